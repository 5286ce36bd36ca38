// What the DOS layer does when the host cannot look: a caller's name in a directory
// that cannot be listed is never made anew or replaced beside a file spelt otherwise,
// while the program's own files, made exactly as spelt, still are; and the looks that
// guard a step on the program's own files are part of that step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfiles.h"
#include "host/hostfaulttesting.h"
#include "support/testsupport.h"

using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

ShortString S(std::string_view text) { return MakeShort(text); }

int ListingAnswer = 0;
std::vector<std::string> Looks;
int RefuseListings(HostOp op, const char* path) {
  if (op != HostOp::Stat) return 0;
  Looks.push_back(path);
  return ListingAnswer;
}

class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    Looks.clear();
    ListingAnswer = EACCES;
  }
  void TearDown() override {
    SetHostFaultHook(nullptr);
    DiscardReplacement();
    EXPECT_EQ(IoResult(), 0) << "a test left a result pending";
  }
  TempDir dir;
};

#if !defined(_WIN32)  // the Windows host finds a name spelt otherwise itself: its mapping reads no listing
TEST_F(Lookups, ACallersNameThatCannotBeLookedUpIsNeverWrittenBesideAnother) {
  WriteFile("OUT", "old\n");
  SetHostFaultHook(RefuseListings);
  TextStream t;
  BindText(t, S("out"));
  CreateTextWrite(t);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "created";
  EXPECT_EQ(t.Mode, FileMode::Closed);
  CreateTextReplacement(t, false);
  EXPECT_EQ(IoResult(), DosAccessDenied) << "replaced";
  EXPECT_FALSE(ReplacementPending());
  DosFile f;
  BindFile(f, S("OUT"));
  RenameFile(f, S("new"));
  EXPECT_EQ(IoResult(), DosAccessDenied) << "renamed onto";
  ListingAnswer = EIO;  // a critical error goes to the vector, which is not set: it fails
  BindText(t, S("out"));
  CreateTextWrite(t);
  EXPECT_EQ(IoResult(), DosFailOnCriticalError);
  SetHostFaultHook(nullptr);
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"OUT"});
  EXPECT_EQ(ReadFile("OUT"), "old\n");
}
#endif

TEST_F(Lookups, TheProgramsOwnFilesAreMadeAsSpeltAndTheirGuardsAskNothing) {
  SetHostFaultHook(RefuseListings);
  TextStream t;
  BindText(t, S("VEK$$$$$.OUT"));
  CreateTextWrite(t, FileOwner::Program);
  EXPECT_EQ(IoResult(), 0);
  WriteTextString(t, "x");
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
#if defined(_WIN32)
  EXPECT_TRUE(Looks.empty()) << "the host finds names itself: no listing";
#else
  EXPECT_EQ(Looks, std::vector<std::string>{"."}) << "the one look: the listing for the new name";
#endif
  Looks.clear();
  DosFile f;
  BindFile(f, S("VEK$$$$$.OUT"));
  EraseFile(f, FileOwner::Program);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(Looks.empty()) << "the look that guards the erase is part of it";
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(ListDir(".").empty());
}

}  // namespace
