// A whole run of the main sequence in the test program.
#include "frontend/inprocess.h"

#include <cstdio>

#include "dossupport/criterr.h"
#include "frontend/driver.h"
#include "host/hostfaulttesting.h"
#include "platform/dosfiles.h"
#include "platform/process.h"
#include "platform/processtesting.h"
#include "sortengine/sortapi.h"
#include "support/testsupport.h"

// Points handle 2 at a temporary file, runs MainSequence with both hooks set and turns the
// exception a halt throws into the exit code, then clears the hooks, restores the handle and
// returns the captured text.
Outcome RunInProcess(std::vector<std::string> args, HostFaultHook hook) {
  args.insert(args.begin(), "vek");
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so the name goes in first: a later insertion
  // could move them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string errName = testsupport::NewTempFile();
  int32_t savedErr = testsupport::ReplaceStandardHandle(2, testsupport::OpenForWriting(errName));
  Outcome out;
  InitPlatform(static_cast<int>(args.size()), argv.data());
  InstallCriticalErrorTrap();
  InstallEmsExitHook();
  SetHaltHook(testsupport::ThrowOnHalt);
  SetHostFaultHook(hook);
  try {
    MainSequence();
  } catch (testsupport::Halted h) {
    // Reached only through a halt; if MainSequence simply returns, ExitCode stays -1.
    out.ExitCode = h.Code;
  }
  SetHostFaultHook(nullptr);
  SetHaltHook(nullptr);
  GiveBackFileTurns();
  testsupport::RestoreStandardHandle(2, savedErr);
  out.Stderr = testsupport::ReadFile(errName);
  std::remove(errName.c_str());
  return out;
}
