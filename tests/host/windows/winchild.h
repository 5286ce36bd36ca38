// For the Windows backend's tests: this test program run again as a child for one test
// (the test's own filter, a role in the environment), with pipes to and from it, so that
// a lock can be held or an argument vector looked at in another process.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace winchild {

constexpr const char* RoleVariable = "VEK_HOST_CHILD";

// The role this process was started for ("" in an ordinary run): its fields, which
// the role's text separates with '|'; the first names the role.
inline std::vector<std::string> Fields() {
  std::vector<std::string> fields;
  const char* r = std::getenv(RoleVariable);
  if (r == nullptr || *r == '\0') return fields;
  std::string text = r;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}
inline std::string Role() {
  std::vector<std::string> f = Fields();
  return f.empty() ? "" : f[0];
}

struct Child {
  HANDLE Process = nullptr;
  DWORD Id = 0;
  HANDLE Tell = nullptr;    // its standard input: closing it tells the child to end
  HANDLE Listen = nullptr;  // its standard output
};

// Starts this program for the current test with role `role`; `extra` is put on its
// command line after the filter (as the wide string it is).
inline Child Start(const std::string& role, const std::wstring& extra = L"") {
  Child c;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::wstring command = L"\"" + testsupport::Wide(testsupport::SelfPath()) + L"\" --gtest_filter=" +
                         testsupport::Wide(std::string(info->test_suite_name()) + "." + info->name()) + extra;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0)) return c;
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableA(RoleVariable, role.c_str());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA(RoleVariable, nullptr);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    ADD_FAILURE() << "cannot start the child: " << GetLastError();
    return c;
  }
  CloseHandle(pi.hThread);
  c.Process = pi.hProcess;
  c.Id = pi.dwProcessId;
  c.Tell = inWrite;
  c.Listen = outRead;
  return c;
}

// What the child says next (its own output around it, the test framework's, is passed
// over); "" when it ended without a word.
constexpr const char* Mark = "@@ ";
inline std::string ReadLine(const Child& c) {
  for (;;) {
    std::string line;
    char ch;
    DWORD n;
    bool any = false;
    while (ReadFile(c.Listen, &ch, 1, &n, nullptr) && n == 1) {
      any = true;
      if (ch == '\n') break;
      line += ch;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(Mark, 0) == 0) return line.substr(3);
    if (!any) return "";
  }
}

// Tells the child to end and waits for it; its exit code.
inline DWORD Finish(Child& c) {
  if (c.Tell != nullptr) CloseHandle(c.Tell);
  c.Tell = nullptr;
  WaitForSingleObject(c.Process, 30000);
  DWORD code = 0;
  GetExitCodeProcess(c.Process, &code);
  CloseHandle(c.Process);
  CloseHandle(c.Listen);
  c = Child{};
  return code;
}

// In the child: a line to the parent, and the wait for its word to end.
inline void Say(const std::string& line) {
  std::string l = Mark + line + "\n";
  DWORD n;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), l.data(), static_cast<DWORD>(l.size()), &n, nullptr);
}
inline void AwaitEnd() {
  char ch;
  DWORD n;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ch, 1, &n, nullptr) && n > 0) {
  }
}

}  // namespace winchild
