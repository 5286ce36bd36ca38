// A whole run of the program's main sequence inside a test program, with a host fault
// hook set for its length and its error stream in a file.
#pragma once
#include <string>
#include <vector>

#include "host/hostfault.h"

struct Outcome {
  int ExitCode = -1;
  std::string Stderr;
};

// Runs the program with `args` (the program's name left out) in the current directory;
// `hook` asked at every host step (null for none).
Outcome RunInProcess(std::vector<std::string> args, HostFaultHook hook);
