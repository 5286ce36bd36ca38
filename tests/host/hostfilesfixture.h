// The fixture of the host files tests, shared by the tests of the interface's contract
// (test_contractfiles.cpp) and each backend's own: a temporary directory to work in and
// a fault hook that records every step it is asked about.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostfaulttesting.h"
#include "host/hostnames.h"
#include "support/testsupport.h"

namespace hostfilestest {

inline bool Done(HostStatus s) { return !HostFailed(s); }

struct Asked {
  HostOp Op;
  std::string Path;
};
inline std::vector<Asked> AskedSteps;
inline int HookAnswer = 0;  // what every step is answered

inline int RecordingHook(HostOp op, const char* path) {
  AskedSteps.push_back({op, path});
  return HookAnswer;
}

inline HostHandle OpenOrFail(const char* path, uint8_t how) {
  HostHandle h = HostNoHandle;
  HostStatus s = HostOpen(path, how, h);
  EXPECT_TRUE(Done(s)) << path << ": " << s.Code;
  return h;
}

// The names a listing of `dir` gives, sorted (a listing that does not open fails the test).
inline std::vector<std::string> ListingOf(const char* dir) {
  HostListing listing;
  std::vector<std::string> names;
  EXPECT_TRUE(Done(HostOpenListing(dir, listing))) << dir;
  while (const char* name = HostNextEntry(listing)) names.push_back(name);
  HostCloseListing(listing);
  EXPECT_EQ(HostNextEntry(listing), nullptr) << "a closed listing has nothing";
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace hostfilestest

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    hostfilestest::AskedSteps.clear();
    hostfilestest::HookAnswer = 0;
  }
  void TearDown() override { SetHostFaultHook(nullptr); }
  static void Record(int answer = 0) {
    hostfilestest::AskedSteps.clear();
    hostfilestest::HookAnswer = answer;
    SetHostFaultHook(hostfilestest::RecordingHook);
  }
  testsupport::TempDir dir;
};
