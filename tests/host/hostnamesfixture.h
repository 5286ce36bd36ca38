// The fixture of the host names tests, shared by the tests of the interface's contract
// (test_contractnames.cpp) and each backend's own: a temporary directory to work in,
// the fault hook cleared afterwards, and a DOS name's mapping as one value.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/hostnames.h"
#include "host/hostfaulttesting.h"
#include "support/testsupport.h"

namespace hostnamestest {

struct Mapped {
  std::string Path;
  uint16_t Error;
  bool Exists;
};

inline Mapped Map(const std::string& name) {
  HostName out;
  HostMapName(name, out);
  return {out.Path, out.Error, out.Exists};
}

// A fault hook that refuses every look (a listing or a name's existence) and records
// the paths it was asked about.
inline std::vector<std::string> LookedPaths;
inline int RefuseLooks(HostOp op, const char* path) {
  if (op != HostOp::Stat) return 0;
  LookedPaths.push_back(path);
  return EACCES;
}

}  // namespace hostnamestest

class HostNames : public ::testing::Test {
 protected:
  void TearDown() override { SetHostFaultHook(nullptr); }
  testsupport::TempDir dir;
};
