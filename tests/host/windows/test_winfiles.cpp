// The Windows backend's own files tests: how names are opened and made (regular files
// only unless the run may wait, Windows's devices never opened to look at them), a pipe
// without its reader, looks at entries, case-blind renames, listings in the code page,
// attributes of the private files. The contract both backends keep alike is held in
// host/test_contractfiles.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "host/windows/winsteps.h"
#include "host/hostfilesfixture.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Wide;
using testsupport::WriteFile;

using hostfilestest::Done;
using hostfilestest::OpenOrFail;

namespace {

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }
bool Hidden(const std::string& path) { return (Attributes(path) & FILE_ATTRIBUTE_HIDDEN) != 0; }

// A named pipe of this process's own, its server end waiting for a client.
struct NamedPipe {
  std::string Path;
  HANDLE Server;
};
NamedPipe MakeNamedPipe(DWORD wait = PIPE_WAIT) {
  static int made = 0;
  std::string path = "\\\\.\\pipe\\vektest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
  HANDLE server = CreateNamedPipeW(Wide(path).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | wait, 4, 4096, 4096,
                                   0, nullptr);
  EXPECT_NE(server, INVALID_HANDLE_VALUE);
  return {path, server};
}

// ---- opening ---------------------------------------------------------------------------------

TEST_F(HostFiles, OpensTakeRegularFilesOnlyUnlessTheRunMayWait) {
  WriteFile("file", "x");
  CreateDirectoryW(L"dir", nullptr);
  NamedPipe pipe = MakeNamedPipe(PIPE_NOWAIT);  // its server can ask, without waiting, for a client
  NamedPipe other = MakeNamedPipe();
  struct Case {
    std::string Path;
    uint8_t How;
    uint16_t Code;  // 0: opens
  } cases[] = {
      {"file", HostReading, 0},
      {"FILE", HostReading, 0},  // the host finds a name whatever its case
      {"dir", HostReading, DosAccessDenied},
      {"dir", HostReading | HostMayWait, DosAccessDenied},
      {"NUL", HostReading, DosAccessDenied},  // a device is not even opened
      {"nul.txt", HostWriting | HostCreating, DosAccessDenied},
      {"COM1", HostReading, DosAccessDenied},
      {"NUL", HostReading | HostMayWait, 0},
      {"nul.txt", HostWriting | HostCreating | HostMayWait, 0},
      {pipe.Path, HostReading, DosAccessDenied},  // and the pipe's server never sees a client
      {other.Path, HostReading | HostWriting | HostMayWait, 0},
      {"missing", HostReading, DosFileNotFound},
      {"nodir\\file", HostWriting | HostCreating, DosPathNotFound},
      {"file\\x", HostReading, DosPathNotFound},
      {"a?b", HostWriting | HostCreating, DosPathNotFound},  // no name holds a '?'
  };
  for (const Case& c : cases) {
    HostHandle h = HostNoHandle;
    HostStatus s = HostOpen(c.Path.c_str(), c.How, h);
    EXPECT_EQ(s.Code, c.Code) << c.Path << " how " << int(c.How);
    EXPECT_EQ(h >= 3, c.Code == 0) << c.Path;
    if (h >= 0) {
      EXPECT_TRUE(Done(HostClose(h, "")));
    }
  }
  EXPECT_FALSE(ConnectNamedPipe(pipe.Server, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING)) << "no client ever came";
  CloseHandle(pipe.Server);
  CloseHandle(other.Server);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir", "file"})) << "nul.txt is the device, not a file";
}

TEST_F(HostFiles, ANewFileIsNeverMadeWhereAnythingStandsAndADotNameIsHidden) {
  HostHandle h = HostNoHandle;
  ASSERT_TRUE(Done(HostCreateNew("new", HostWriting, h)));
  EXPECT_TRUE(Done(HostClose(h, "")));
  ASSERT_TRUE(Done(HostCreateNew(".marker", HostWriting, h)));
  EXPECT_TRUE(Done(HostClose(h, "")));
  EXPECT_FALSE(Hidden("new"));
  EXPECT_TRUE(Hidden(".marker")) << "hidden, as POSIX hides a name that begins with a dot";
  ASSERT_TRUE(Done(HostCreateNew("sub.marker", HostWriting, h)));
  EXPECT_TRUE(Done(HostClose(h, "")));
  EXPECT_FALSE(Hidden("sub.marker"));
  CreateDirectoryW(L"dir", nullptr);
  for (const char* taken : {"new", "NEW", ".marker", "dir", "NUL"}) {
    EXPECT_EQ(HostCreateNew(taken, HostWriting, h).Code, DosAccessDenied) << taken;
    EXPECT_EQ(h, HostNoHandle);
  }
}

TEST_F(HostFiles, UniqueFilesGetTheirNameAndTheAttributesAsked) {
  WriteFile("like", "x");
  SetFileAttributesW(L"like", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  HostEntry like;
  ASSERT_TRUE(Done(HostExamine("like", true, like)));
  struct Case {
    HostNewMode Mode;
    bool Hidden;
  } cases[] = {{HostNewMode::Private, true}, {HostNewMode::NewFile, false}, {HostNewMode::Like, true}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    char path[HostPathCapacity];
    std::snprintf(path, sizeof path, "f.%s", HostUniqueMark);  // no dot: wine hides dot names itself
    HostHandle h = HostNoHandle;
    ASSERT_TRUE(Done(HostCreateUnique(path, c.Mode, &like, h)));
    uint32_t put = 0;
    EXPECT_TRUE(Done(HostWrite(h, "", reinterpret_cast<const uint8_t*>("ab"), 2, put)));
    int64_t at = -1;
    EXPECT_TRUE(Done(HostSeek(h, "", 0, HostSeekFrom::Start, at)));
    uint8_t back[2] = {};
    uint32_t got = 0;
    EXPECT_TRUE(Done(HostRead(h, "", back, 2, got))) << "open for reading and writing";
    EXPECT_EQ(got, 2u);
    EXPECT_TRUE(Done(HostClose(h, "")));
    EXPECT_EQ(std::strlen(path), 2 + HostUniqueLength);
    EXPECT_EQ(std::strstr(path, HostUniqueMark), nullptr) << path;
    EXPECT_EQ(Hidden(path), c.Hidden) << path;
    names.push_back(path);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
}

// ---- transfers ----------------------------------------------------------------------------

// Writing to a pipe whose reader has gone fails, and no signal ends the run. (A POSIX
// host sends a signal, which only the backend's signal setup ignores; this test binary
// does not make it, so the case is this backend's alone.)
TEST_F(HostFiles, WritingToAPipeWhoseReaderHasGoneFails) {
  testsupport::PipeEnds pipe = testsupport::MakePipe();
  testsupport::CloseHostHandle(pipe.Read);
  uint32_t moved = 0;
  HostStatus s = HostWrite(pipe.Write, "", reinterpret_cast<const uint8_t*>("xy"), 2, moved);
  EXPECT_EQ(s.Code, RtDiskWriteError);
  EXPECT_EQ(moved, 0u);
  EXPECT_TRUE(Done(HostClose(pipe.Write, "")));
}

// ---- entries ---------------------------------------------------------------------------------

TEST_F(HostFiles, ExaminingTellsKindsLinksAndIdentityWithoutOpening) {
  WriteFile("file", "12345");
  ASSERT_TRUE(CreateHardLinkW(L"second", L"file", nullptr));
  CreateDirectoryW(L"dir", nullptr);
  NamedPipe pipe = MakeNamedPipe();
  struct Case {
    std::string Path;
    HostKind Kind;
  } cases[] = {
      {"file", HostKind::Regular}, {"FILE", HostKind::Regular}, {"dir", HostKind::Directory},
      {"NUL", HostKind::Device},   {"nul.txt", HostKind::Device}, {"dir\\COM1", HostKind::Device},
      {pipe.Path, HostKind::Pipe}, {"missing", HostKind::Missing}, {"nodir\\x", HostKind::Missing},
  };
  for (const Case& c : cases) {
    HostEntry e;
    EXPECT_TRUE(Done(HostExamine(c.Path.c_str(), true, e))) << c.Path;
    EXPECT_EQ(e.Kind, c.Kind) << c.Path;
  }
  CloseHandle(pipe.Server);
  HostEntry a, b, other;
  EXPECT_TRUE(Done(HostExamine("file", false, a)));
  EXPECT_TRUE(Done(HostExamine("SECOND", false, b)));
  WriteFile("other", "");
  EXPECT_TRUE(Done(HostExamine("other", false, other)));
  EXPECT_TRUE(a.Mine);
  EXPECT_EQ(a.Size, 5);
  EXPECT_EQ(a.Links, 2u);
  EXPECT_TRUE(a.Volume == b.Volume && a.Serial == b.Serial) << "two names, one file";
  EXPECT_FALSE(a.Volume == other.Volume && a.Serial == other.Serial);
  EXPECT_FALSE(HostFailed(a.WriteAccess));

  SetFileAttributesW(L"file", FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(Done(HostExamine("file", true, a)));
  EXPECT_EQ(a.WriteAccess.Code, DosAccessDenied) << "a read-only file";
  SetFileAttributesW(L"file", FILE_ATTRIBUTE_NORMAL);
  // Open elsewhere without sharing the right to write, it cannot be written either.
  HANDLE held = CreateFileW(L"file", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(Done(HostExamine("file", true, a)));
  CloseHandle(held);
  EXPECT_EQ(a.WriteAccess.Code, DosAccessDenied) << "a file another holds";

  // The quiet look tells the same, and nothing it cannot look at.
  HostEntry safe;
  EXPECT_TRUE(HostSafeExamine("second", false, safe));
  EXPECT_TRUE(safe.Kind == HostKind::Regular && safe.Serial == b.Serial);
  EXPECT_TRUE(HostSafeExamine("file\\x", false, safe));
  EXPECT_EQ(safe.Kind, HostKind::Missing);
}

TEST_F(HostFiles, NamesWithoutALinkFollowToThemselves) {
  // Links of the host are reparse points, which this host's tests cannot make; a name
  // that is none names itself, whether or not anything stands there.
  WriteFile("file", "x");
  for (const char* path : {"file", "missing", "dir\\new"}) {
    char target[HostPathCapacity] = "";
    EXPECT_TRUE(Done(HostFollowLinks(path, target))) << path;
    EXPECT_STREQ(target, path);
  }
}

// The shared test holds the rest of renaming and removal; here, what the host's
// case-blind names and its devices add.
TEST_F(HostFiles, RenamesAndRemovalsGoByTheHostsCaseAndSpareDevices) {
  WriteFile("a", "A");
  WriteFile("b", "B");
  EXPECT_EQ(HostRename("a", "B", false).Code, DosAccessDenied) << "whatever the case";
  EXPECT_EQ(ReadFile("b"), "B");
  EXPECT_TRUE(Done(HostRemove("a")));
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"b"});
  EXPECT_TRUE(Done(HostRename("b", "B", false))) << "a new case of its own name";
  EXPECT_EQ(HostRemove("NUL").Code, DosAccessDenied) << "never a device";
}

// The shared test holds the listing itself; here, hidden entries, names in the code
// page, the current directory as "" and the host's separators and drives.
TEST_F(HostFiles, AListingGivesEveryEntryButTheDotsInTheCodePage) {
  CreateDirectoryW(L"sub", nullptr);
  for (const char* f : {"sub/a", "sub/.hidden", "sub/b"}) WriteFile(f, "");
  SetFileAttributesW(L"sub\\.hidden", FILE_ATTRIBUTE_HIDDEN);
  // A name of the code page comes back as its byte; one the code page lacks, with '?'.
  HANDLE h = CreateFileW(L"sub\\caf\u00e9", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  h = CreateFileW(L"sub\\\u20ac", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  EXPECT_EQ(hostfilestest::ListingOf("sub"), (std::vector<std::string>{".hidden", "?", "a", "b", "caf\x82"}));
  HostListing listing;
  EXPECT_EQ(HostOpenListing("missing", listing).Code, DosFileNotFound);
  ASSERT_TRUE(Done(HostOpenListing("", listing))) << "the current directory";
  HostCloseListing(listing);
  struct Case {
    const char* Path;
    uint32_t Length;
  } parts[] = {{"sub\\a", 4}, {"sub/a", 4}, {"\\a", 1}, {"C:a", 2}, {"C:\\x\\a", 5}, {"a", 0}};
  for (const Case& c : parts) EXPECT_EQ(HostDirectoryPartLength(c.Path), c.Length) << c.Path;
}

}  // namespace
