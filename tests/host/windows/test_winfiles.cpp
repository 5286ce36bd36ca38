// The Windows backend's files: how names are opened and made (regular files only unless
// the run may wait, Windows's devices never opened to look at them), transfers and
// their counts on files and pipes, looks at entries, renames, listings, attributes of
// the private files, and the fault hook asked by every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "host/hostprocess.h"
#include "host/windows/winsteps.h"
#include "support/testsupport.h"

using testsupport::FileExists;
using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

bool Done(HostStatus s) { return !HostFailed(s); }

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }
bool Hidden(const std::string& path) { return (Attributes(path) & FILE_ATTRIBUTE_HIDDEN) != 0; }

// ---- the fault hook's record ------------------------------------------------------------

struct Asked {
  HostOp Op;
  std::string Path;
};
std::vector<Asked> AskedSteps;
int HookAnswer = 0;  // what every step is answered

int RecordingHook(HostOp op, const char* path) {
  AskedSteps.push_back({op, path});
  return HookAnswer;
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    AskedSteps.clear();
    HookAnswer = 0;
  }
  void TearDown() override { SetHostFaultHook(nullptr); }
  static void Record(int answer = 0) {
    AskedSteps.clear();
    HookAnswer = answer;
    SetHostFaultHook(RecordingHook);
  }
  TempDir dir;
};

HostHandle OpenOrFail(const char* path, uint8_t how) {
  HostHandle h = HostNoHandle;
  HostStatus s = HostOpen(path, how, h);
  EXPECT_TRUE(Done(s)) << path << ": " << s.Code;
  return h;
}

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
    if (h >= 0) HostClose(h, "");
  }
  EXPECT_FALSE(ConnectNamedPipe(pipe.Server, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING)) << "no client ever came";
  CloseHandle(pipe.Server);
  CloseHandle(other.Server);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir", "file"})) << "nul.txt is the device, not a file";
}

TEST_F(HostFiles, CreatingEmptiesAFileAndKeepsOffTheStandardHandles) {
  WriteFile("out", "old contents");
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  HostHandle h = OpenOrFail("out", HostWriting | HostCreating);
  bool zeroOpen = HostHandleIsOpen(HostStdIn);
  SetStdHandle(STD_INPUT_HANDLE, saved);
  EXPECT_GE(h, 3);
  EXPECT_FALSE(zeroOpen);
  uint32_t put = 0;
  EXPECT_TRUE(Done(HostWrite(h, "out", reinterpret_cast<const uint8_t*>("new\n"), 4, put)));
  EXPECT_EQ(put, 4u);
  EXPECT_TRUE(Done(HostClose(h, "out")));
  EXPECT_EQ(ReadFile("out"), "new\n") << "bytes as they are: no text translation";
  EXPECT_FALSE(HostHandleIsOpen(h));
  EXPECT_TRUE(HostHandleIsOpen(HostStdIn));
}

TEST_F(HostFiles, ANewFileIsNeverMadeWhereAnythingStandsAndADotNameIsHidden) {
  HostHandle h = HostNoHandle;
  ASSERT_TRUE(Done(HostCreateNew("new", HostWriting, h)));
  HostClose(h, "");
  ASSERT_TRUE(Done(HostCreateNew(".marker", HostWriting, h)));
  HostClose(h, "");
  EXPECT_FALSE(Hidden("new"));
  EXPECT_TRUE(Hidden(".marker")) << "hidden, as POSIX hides a name that begins with a dot";
  ASSERT_TRUE(Done(HostCreateNew("sub.marker", HostWriting, h)));
  HostClose(h, "");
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
    HostClose(h, "");
    EXPECT_EQ(std::strlen(path), 2 + HostUniqueLength);
    EXPECT_EQ(std::strstr(path, HostUniqueMark), nullptr) << path;
    EXPECT_EQ(Hidden(path), c.Hidden) << path;
    names.push_back(path);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
}

// ---- transfers ----------------------------------------------------------------------------

TEST_F(HostFiles, ShortReadsAndWritesShowInTheCount) {
  WriteFile("f", std::string(100, 'a'));
  HostHandle h = OpenOrFail("f", HostReading | HostWriting);
  uint8_t buffer[200];
  uint32_t got = 0;
  Record(HostShortTransfer);
  EXPECT_TRUE(Done(HostRead(h, "f", buffer, 80, got)));
  EXPECT_EQ(got, 40u) << "the hook's short read moves half";
  SetHostFaultHook(nullptr);
  EXPECT_TRUE(Done(HostRead(h, "f", buffer, 200, got)));
  EXPECT_EQ(got, 60u) << "the rest, then the end";
  EXPECT_TRUE(Done(HostRead(h, "f", buffer, 200, got)));
  EXPECT_EQ(got, 0u);

  // A write goes on after short pieces: everything is taken, a piece a step.
  Record(HostShortTransfer);
  uint32_t put = 0;
  EXPECT_TRUE(Done(HostWrite(h, "f", buffer, 8, put)));
  EXPECT_EQ(put, 8u);
  EXPECT_EQ(AskedSteps.size(), 4u) << "pieces of 4, 2, 1 and 1";

  // A full disk and a size limit show only in the count; other failures say why.
  struct Case {
    int Errno;
    uint16_t Code;
  } cases[] = {{ENOSPC, 0}, {EFBIG, 0}, {EPIPE, RtDiskWriteError}, {EBADF, DosInvalidHandle}};
  for (const Case& c : cases) {
    Record(c.Errno);
    HostStatus s = HostWrite(h, "f", buffer, 8, put);
    EXPECT_EQ(s.Code, c.Code) << c.Errno;
    EXPECT_EQ(put, 0u) << c.Errno;
  }
  SetHostFaultHook(nullptr);
  HostClose(h, "f");
}

TEST_F(HostFiles, SeeksSizesAndPipesWithoutAPosition) {
  WriteFile("f", "0123456789");
  HostHandle h = OpenOrFail("f", HostReading | HostWriting);
  int64_t at = -1;
  EXPECT_TRUE(Done(HostSeek(h, "f", 3, HostSeekFrom::Start, at)));
  EXPECT_EQ(at, 3);
  EXPECT_TRUE(Done(HostSeek(h, "f", 2, HostSeekFrom::Current, at)));
  EXPECT_EQ(at, 5);
  EXPECT_TRUE(Done(HostSeek(h, "f", -1, HostSeekFrom::End, at)));
  EXPECT_EQ(at, 9);
  EXPECT_EQ(HostSeek(h, "f", -20, HostSeekFrom::Start, at).Code, DosSeekError);
  int64_t size = 0;
  EXPECT_TRUE(Done(HostSizeOf(h, "f", size)));
  EXPECT_EQ(size, 10);
  EXPECT_TRUE(Done(HostSeek(h, "f", 8, HostSeekFrom::Start, at)));
  EXPECT_TRUE(Done(HostTruncate(h, "f", 4)));
  EXPECT_TRUE(Done(HostSeek(h, "f", 0, HostSeekFrom::Current, at)));
  EXPECT_EQ(at, 8) << "cutting the file leaves the position alone";
  EXPECT_TRUE(Done(HostSizeOf(h, "f", size)));
  EXPECT_EQ(size, 4);
  EXPECT_TRUE(Done(HostSync(h, "f")));
  HostClose(h, "f");
  EXPECT_EQ(ReadFile("f"), "0123");

  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  HostHandle r = static_cast<HostHandle>(reinterpret_cast<intptr_t>(readEnd));
  HostHandle w = static_cast<HostHandle>(reinterpret_cast<intptr_t>(writeEnd));
  at = -1;
  EXPECT_TRUE(Done(HostSeek(r, "", 0, HostSeekFrom::End, at)));
  EXPECT_EQ(at, 0) << "a pipe is what DOS calls a character device";
  EXPECT_TRUE(Done(HostSizeOf(r, "", size)));
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(Done(HostSync(w, ""))) << "a pipe has nothing to force out";
  uint32_t moved = 0;
  EXPECT_TRUE(Done(HostWrite(w, "", reinterpret_cast<const uint8_t*>("xy"), 2, moved)));
  HostClose(w, "");
  uint8_t buffer[8];
  EXPECT_TRUE(Done(HostRead(r, "", buffer, 8, moved)));
  EXPECT_EQ(moved, 2u);
  EXPECT_TRUE(Done(HostRead(r, "", buffer, 8, moved))) << "the writer gone is the end";
  EXPECT_EQ(moved, 0u);
  HostClose(r, "");
  EXPECT_EQ(HostSeek(r, "", 0, HostSeekFrom::Start, at).Code, DosInvalidHandle);

  // Writing to a pipe whose reader has gone fails (no signal ends the run).
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  CloseHandle(readEnd);
  w = static_cast<HostHandle>(reinterpret_cast<intptr_t>(writeEnd));
  HostStatus s = HostWrite(w, "", reinterpret_cast<const uint8_t*>("xy"), 2, moved);
  EXPECT_EQ(s.Code, RtDiskWriteError);
  EXPECT_EQ(moved, 0u);
  HostClose(w, "");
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
  HostExamine("file", false, a);
  HostExamine("SECOND", false, b);
  WriteFile("other", "");
  HostExamine("other", false, other);
  EXPECT_TRUE(a.Mine);
  EXPECT_EQ(a.Size, 5);
  EXPECT_EQ(a.Links, 2u);
  EXPECT_TRUE(a.Volume == b.Volume && a.Serial == b.Serial) << "two names, one file";
  EXPECT_FALSE(a.Volume == other.Volume && a.Serial == other.Serial);
  EXPECT_FALSE(HostFailed(a.WriteAccess));

  SetFileAttributesW(L"file", FILE_ATTRIBUTE_READONLY);
  HostExamine("file", true, a);
  EXPECT_EQ(a.WriteAccess.Code, DosAccessDenied) << "a read-only file";
  SetFileAttributesW(L"file", FILE_ATTRIBUTE_NORMAL);
  // Open elsewhere without sharing the right to write, it cannot be written either.
  HANDLE held = CreateFileW(L"file", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HostExamine("file", true, a);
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

TEST_F(HostFiles, RenamesReplaceOnlyWhenAsked) {
  WriteFile("a", "A");
  WriteFile("b", "B");
  EXPECT_EQ(HostRename("a", "b", false).Code, DosAccessDenied);
  EXPECT_EQ(HostRename("a", "B", false).Code, DosAccessDenied) << "whatever the case";
  EXPECT_EQ(ReadFile("b"), "B");
  EXPECT_TRUE(Done(HostRename("a", "c", false)));
  EXPECT_TRUE(Done(HostRename("c", "b", true)));
  EXPECT_EQ(ReadFile("b"), "A");
  EXPECT_EQ(ListDir("."), std::vector<std::string>{"b"});
  EXPECT_TRUE(Done(HostRename("b", "B", false))) << "a new case of its own name";
  EXPECT_EQ(HostRename("a", "d", false).Code, DosFileNotFound);
  EXPECT_TRUE(Done(HostRemove("b")));
  EXPECT_EQ(HostRemove("b").Code, DosFileNotFound);
  CreateDirectoryW(L"dir", nullptr);
  EXPECT_EQ(HostRemove("dir").Code, DosAccessDenied) << "never a directory";
  EXPECT_EQ(HostRemove("NUL").Code, DosAccessDenied) << "never a device";
  HostSafeRemove("dir");
  EXPECT_TRUE(FileExists("dir"));
}

TEST_F(HostFiles, AListingGivesEveryEntryButTheDotsInTheCodePage) {
  CreateDirectoryW(L"sub", nullptr);
  for (const char* f : {"sub/a", "sub/.hidden", "sub/b"}) WriteFile(f, "");
  SetFileAttributesW(L"sub\\.hidden", FILE_ATTRIBUTE_HIDDEN);
  // A name of the code page comes back as its byte; one the code page lacks, with '?'.
  HANDLE h = CreateFileW(L"sub\\caf\u00e9", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  h = CreateFileW(L"sub\\\u20ac", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  HostListing listing;
  ASSERT_TRUE(Done(HostOpenListing("sub", listing)));
  std::vector<std::string> names;
  while (const char* name = HostNextEntry(listing)) names.push_back(name);
  HostCloseListing(listing);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "?", "a", "b", "caf\x82"}));
  EXPECT_EQ(HostNextEntry(listing), nullptr) << "a closed listing has nothing";
  EXPECT_EQ(HostOpenListing("missing", listing).Code, DosFileNotFound);
  ASSERT_TRUE(Done(HostOpenListing("", listing))) << "the current directory";
  HostCloseListing(listing);
  struct Case {
    const char* Path;
    uint32_t Length;
  } parts[] = {{"sub\\a", 4}, {"sub/a", 4}, {"\\a", 1}, {"C:a", 2}, {"C:\\x\\a", 5}, {"a", 0}};
  for (const Case& c : parts) EXPECT_EQ(HostDirectoryPartLength(c.Path), c.Length) << c.Path;
}

// ---- the fault hook ----------------------------------------------------------------------------

// Every step that reads or changes the file system asks the hook first, with its kind
// and its path (or the name its caller gives for an open handle); refused, it fails
// with the host's answer for that failure and does nothing.
TEST_F(HostFiles, EveryStepAsksTheHookFirstAndARefusalDoesNothing) {
  WriteFile("file", "0123456789");
  CreateDirectoryW(L"dir", nullptr);
  HostHandle open = OpenOrFail("file", HostReading | HostWriting);
  struct Case {
    const char* What;
    HostOp Op;
    std::string Path;
    std::function<HostStatus()> Step;
  };
  uint8_t buffer[16];
  uint32_t n = 0;
  int64_t at = 0;
  HostEntry entry;
  HostListing listing;
  HostFreeSpace space;
  char target[HostPathCapacity];
  char unique[HostPathCapacity];
  std::vector<Case> cases = {
      {"open", HostOp::Open, "file", [&] { HostHandle h; return HostOpen("file", HostReading, h); }},
      {"create", HostOp::Create, "made", [&] { HostHandle h; return HostOpen("made", HostWriting | HostCreating, h); }},
      {"create new", HostOp::Create, "new", [&] { HostHandle h; return HostCreateNew("new", HostWriting, h); }},
      {"create unique", HostOp::Create, ".u.XXXXXX",
       [&] {
         HostHandle h;
         std::strcpy(unique, ".u.XXXXXX");
         return HostCreateUnique(unique, HostNewMode::Private, nullptr, h);
       }},
      {"read", HostOp::Read, "bound", [&] { return HostRead(open, "bound", buffer, 4, n); }},
      {"write", HostOp::Write, "bound", [&] { return HostWrite(open, "bound", buffer, 4, n); }},
      {"seek", HostOp::Seek, "bound", [&] { return HostSeek(open, "bound", 0, HostSeekFrom::End, at); }},
      {"size", HostOp::Seek, "bound", [&] { return HostSizeOf(open, "bound", at); }},
      {"truncate", HostOp::Write, "bound", [&] { return HostTruncate(open, "bound", 0); }},
      {"sync", HostOp::Sync, "bound", [&] { return HostSync(open, "bound"); }},
      {"examine", HostOp::Stat, "file", [&] { return HostExamine("file", false, entry); }},
      {"follow", HostOp::Stat, "file", [&] { return HostFollowLinks("file", target); }},
      {"remove", HostOp::Erase, "file", [&] { return HostRemove("file"); }},
      {"rename", HostOp::Rename, "file", [&] { return HostRename("file", "other", false); }},
      {"listing", HostOp::Stat, "dir", [&] { return HostOpenListing("dir", listing); }},
      {"free space", HostOp::Stat, ".", [&] { return HostFreeSpaceHere(space); }},
  };
  for (const Case& c : cases) {
    Record(EACCES);
    HostStatus s = c.Step();
    SetHostFaultHook(nullptr);
    ASSERT_EQ(AskedSteps.size(), 1u) << c.What;
    EXPECT_EQ(AskedSteps[0].Op, c.Op) << c.What;
    EXPECT_EQ(AskedSteps[0].Path, c.Path) << c.What;
    EXPECT_EQ(s.Code, DosAccessDenied) << c.What;
  }
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir", "file"})) << "no refused step made or removed a file";
  EXPECT_EQ(ReadFile("file"), "0123456789") << "nor wrote or cut one";

  // A critical failure the hook asks for is the host's own critical error.
  Record(EIO);
  HostStatus s = HostRead(open, "bound", buffer, 4, n);
  EXPECT_TRUE(HostIsCritical(s));
  EXPECT_EQ(s.Critical, CritReadFault);
  // Closing asks too, and the handle is gone all the same.
  Record(EIO);
  s = HostClose(open, "bound");
  SetHostFaultHook(nullptr);
  EXPECT_EQ(AskedSteps.size(), 1u);
  EXPECT_TRUE(HostIsCritical(s));
  EXPECT_FALSE(HostHandleIsOpen(open));

  // The quiet steps never ask.
  Record(EACCES);
  HostSafeExamine("file", false, entry);
  HostSafeRemove("file");
  HostSyncDirectory("dir");  // asks, and a refusal leaves nothing to report
  SetHostFaultHook(nullptr);
  ASSERT_EQ(AskedSteps.size(), 1u);
  EXPECT_EQ(AskedSteps[0].Op, HostOp::Sync);
  EXPECT_EQ(AskedSteps[0].Path, "dir");
  EXPECT_FALSE(FileExists("file"));
}

}  // namespace
