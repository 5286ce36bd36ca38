// The status line of a long run: on a terminal it shows after a second and is erased
// before the statistics; with VEKPROGRESS=0, or when the error stream is not a
// terminal, nothing of it is written.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/testsupport.h"

namespace {

using testsupport::TempDir;

#if defined(_WIN32)
// Windows: the error stream a pipe (a console needs a terminal under wine; the script
// tests/e2e/windows-console.sh shows the status line on one). The same feeding as below.
std::string RunFedSlowly(const TempDir& dir) {
  testsupport::PipeEnds in = testsupport::MakePipe(), err = testsupport::MakePipe();
  testsupport::Background run = testsupport::StartInBackground({VEK_BINARY}, dir.Path(), {}, in.Read, -1, err.Write);
  testsupport::CloseHostHandle(in.Read);
  testsupport::CloseHostHandle(err.Write);
  std::string got;
  std::thread collect([&] { got = testsupport::ReadToEnd(err.Read); });
  std::string chunk;
  for (int i = 0; i < 3000; ++i) chunk += "line " + std::to_string(i) + "\r\n";
  for (int round = 0; round < 7; ++round) {
    if (!testsupport::WriteToHandle(in.Write, chunk)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  testsupport::CloseHostHandle(in.Write);
  testsupport::WaitForExit(run);
  collect.join();
  testsupport::CloseHostHandle(err.Read);
  return got;
}

TEST(Progress, NeverWhenOffOrNotATerminal) {
  TempDir dir;
  std::string redirected = RunFedSlowly(dir);
  EXPECT_EQ(redirected.find("vek:"), std::string::npos);
  EXPECT_NE(redirected.find("Number of records sorted: 21000\r\n"), std::string::npos) << redirected;
}
#else
// Runs vek as a filter in `dir`, its standard input a pipe that gets 3,000 lines every
// 0.3 s for 2.1 s (so that reading it lasts longer than a second), its error stream a
// new terminal or a pipe; answers what the error stream received.
std::string RunFedSlowly(const TempDir& dir, bool terminal, const char* progress) {
  int master = -1;
  std::string slaveName;
  int errPipe[2] = {-1, -1};
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    slaveName = ptsname(master);
  } else if (pipe(errPipe) != 0) {
    return "no pipe";
  }
  int in[2];
  if (pipe(in) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int err = terminal ? open(slaveName.c_str(), O_RDWR) : errPipe[1];
    int null = open("/dev/null", O_RDWR);
    dup2(in[0], 0);
    dup2(null, 1);
    dup2(err, 2);
    close(in[1]);
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    if (progress != nullptr) setenv("VEKPROGRESS", progress, 1);
    execl(VEK_BINARY, VEK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  if (!terminal) close(errPipe[1]);
  int reader = terminal ? master : errPipe[0];
  std::string got;
  std::thread collect([&] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(reader, buf, sizeof buf);
      if (n <= 0) break;  // the terminal or pipe closes when the program ends
      got.append(buf, static_cast<size_t>(n));
    }
  });
  signal(SIGPIPE, SIG_IGN);
  std::string chunk;
  for (int i = 0; i < 3000; ++i) chunk += "line " + std::to_string(i) + "\r\n";
  for (int round = 0; round < 7; ++round) {
    if (write(in[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  collect.join();
  close(reader);
  return got;
}

TEST(Progress, ShowsOnATerminalAndIsErasedBeforeTheStatistics) {
  TempDir dir;
  std::string shown = RunFedSlowly(dir, true, nullptr);
  size_t line = shown.find("\rvek: reading, ");
  ASSERT_NE(line, std::string::npos) << shown;
  size_t statistics = shown.find("Input  filename");
  ASSERT_NE(statistics, std::string::npos);
  EXPECT_LT(line, statistics);
  // The last line is blanked out and the cursor back at its start before the report.
  size_t last = shown.rfind("\rvek: ", statistics);
  size_t erased = shown.find("\r", last + 1);
  ASSERT_NE(erased, std::string::npos);
  size_t blanks = shown.find_first_not_of(' ', erased + 1);
  EXPECT_GT(blanks, erased + 10) << "the line is covered with blanks";
  EXPECT_EQ(shown[blanks], '\r');
}

TEST(Progress, NeverWhenOffOrNotATerminal) {
  TempDir dir;
  EXPECT_EQ(RunFedSlowly(dir, true, "0").find("vek:"), std::string::npos);
  std::string redirected = RunFedSlowly(dir, false, nullptr);
  EXPECT_EQ(redirected.find("vek:"), std::string::npos);
  EXPECT_NE(redirected.find("Number of records sorted: 21000\r\n"), std::string::npos) << redirected;
}

#endif

}  // namespace
