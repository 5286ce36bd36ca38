// DOS handle services: streams on the standard handles, file sizes taken from a
// handle without moving it, and the millisecond clock.
#include "dossupport/handles.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/hostfaulttesting.h"
#include "support/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

ShortString S(const std::string& text) { return MakeShort(text); }

// Puts a file under standard handle `fd` for the life of the object and gives the old
// handle back afterwards. Standard output is flushed first so that no test report
// lands in the file.
class RedirectFd {
 public:
  RedirectFd(int fd, const std::string& path) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = testsupport::ReplaceStandardHandle(fd, testsupport::OpenForWriting(path));
  }
  ~RedirectFd() { testsupport::RestoreStandardHandle(fd_, saved_); }
 private:
  int fd_;
  int32_t saved_;
};

// Opens `t` on standard handle `handle` with the file `path` under that descriptor and
// runs `body` while it is there. `body` must not report test failures: the descriptor
// may be the one the reports go to.
template <class Body>
bool OpenRedirected(TextStream& t, uint16_t handle, const std::string& path, Body body) {
  RedirectFd redirect(handle, path);
  bool opened = OpenStdHandleText(t, handle);
  if (opened) body();
  return opened;
}

// ---- OpenStdHandleText ------------------------------------------------------------------

TEST(OpenStdHandleText, RefusesOtherHandlesAndLeavesTheStreamAlone) {
  for (int handle : {3, 5, 6, 255, 65535}) {
    TextStream t;
    t.Handle = 42;
    t.Mode = FileMode::Input;
    t.BufSize = 77;
    t.BufPos = 5;
    t.Name = S("KEEP.TXT");
    EXPECT_FALSE(OpenStdHandleText(t, static_cast<uint16_t>(handle))) << handle;
    EXPECT_EQ(t.Handle, 42) << handle;
    EXPECT_EQ(t.Mode, FileMode::Input) << handle;
    EXPECT_EQ(t.BufSize, 77u) << handle;
    EXPECT_EQ(t.BufPos, 5u) << handle;
    EXPECT_EQ(t.Name, std::string_view("KEEP.TXT")) << handle;
  }
  EXPECT_EQ(IoResult(), 0);
}

struct StdHandleCase {
  uint16_t Handle;
  uint32_t BufSize;
  const char* AfterChar;   // what the descriptor has after one character
  const char* AfterLine;   // ... after the rest of the line
};

TEST(OpenStdHandleText, OnlyTheErrorHandleHoldsNothingBack) {
  const StdHandleCase cases[] = {
      {2, 1, "a", "abc\r\n"},
      {1, TextOwnBufferSize, "", ""},
#if !defined(_WIN32)  // Windows puts no file under a handle number of the caller's choice
      {4, TextOwnBufferSize, "", ""},
#endif
  };
  for (const StdHandleCase& c : cases) {
    TempDir dir;
    std::string path = dir.File("handle.txt");
    std::string afterChar, afterLine, afterFlush;
    TextStream t;
    ASSERT_TRUE(OpenRedirected(t, c.Handle, path, [&] {
      WriteTextChar(t, 'a');
      afterChar = ReadFile(path);
      WriteTextString(t, "bc");
      WriteTextLineEnd(t);
      afterLine = ReadFile(path);
      FlushText(t);
      afterFlush = ReadFile(path);
    })) << c.Handle;
    EXPECT_EQ(t.Mode, FileMode::Output) << c.Handle;
    EXPECT_EQ(t.Handle, c.Handle) << c.Handle;
    EXPECT_EQ(t.BufSize, c.BufSize) << c.Handle;
    EXPECT_EQ(afterChar, c.AfterChar) << c.Handle;
    EXPECT_EQ(afterLine, c.AfterLine) << c.Handle;
    EXPECT_EQ(afterFlush, "abc\r\n") << c.Handle;
    EXPECT_EQ(IoResult(), 0) << c.Handle;
  }
}

TEST(OpenStdHandleText, ClosedDescriptorIsAFailure) {
  // In a child: the handle must be closed, which this process cannot afford.
  if (testsupport::ChildRole() == "closed") {
    testsupport::ReplaceStandardHandle(2, -1);
    TextStream t;
    bool opened = OpenStdHandleText(t, 2);
    uint16_t left = IoResult();  // the failure must not be left pending
    std::_Exit(opened ? 1 : left != 0 ? 2 : t.Mode != FileMode::Closed ? 3 : 0);
  }
  testsupport::RunResult r = testsupport::RunTestInChild("closed");
  EXPECT_EQ(r.ExitCode, 0) << "1: opened on a closed handle, 2: result left pending, 3: stream left open";
}

// ---- FileSizeByHandle ---------------------------------------------------------------------

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + " of the input\r\n";
  return text;
}

TEST(FileSizeByHandle, KeepsTheReadingPositionOfATextStream) {
  TempDir dir;
  const int lines = 400;  // far more than one stream buffer
  std::string text = NumberedLines(lines);
  WriteFile(dir.File("IN.TXT"), text);

  TextStream t;
  BindText(t, S("IN.TXT"));
  OpenTextRead(t);
  ASSERT_EQ(IoResult(), 0);
  ShortString line;
  for (int i = 0; i < 10; ++i) ReadTextLine(t, line);
  EXPECT_EQ(FileSizeByHandle(t), static_cast<int64_t>(text.size()));
  EXPECT_EQ(IoResult(), 0);
  for (int i = 10; i < lines; ++i) {
    ASSERT_FALSE(TextEof(t)) << i;
    ReadTextLine(t, line);
    ASSERT_EQ(std::string(line.View()), "line " + std::to_string(i) + " of the input");
  }
  EXPECT_TRUE(TextEof(t));
  // Taken after the last line, as the input callback does.
  EXPECT_EQ(FileSizeByHandle(t), static_cast<int64_t>(text.size()));
  CloseText(t);
  EXPECT_EQ(FileSizeByHandle(t), -1);
  EXPECT_EQ(IoResult(), 0);
}

TEST(FileSizeByHandle, KeepsTheRecordPositionOfAFile) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 10; ++i) bytes += std::string(16, static_cast<char>('A' + i));
  WriteFile(dir.File("DATA.BIN"), bytes);

  DosFile f;
  BindFile(f, S("DATA.BIN"));
  OpenFile(f, 16);
  ASSERT_EQ(IoResult(), 0);
  char records[3 * 16];
  BlockRead(f, records, 3);
  EXPECT_EQ(FileSizeByHandle(f), 160);
  EXPECT_EQ(FilePosOf(f), 3);
  char record[16];
  BlockRead(f, record, 1);
  EXPECT_EQ(std::string(record, 16), std::string(16, 'D'));
  CloseFile(f);
  EXPECT_EQ(FileSizeByHandle(f), -1);
  EXPECT_EQ(IoResult(), 0);
}

TEST(FileSizeByHandle, EmptyAndClosedFiles) {
  TempDir dir;
  WriteFile(dir.File("EMPTY.TXT"), "");
  TextStream t;
  BindText(t, S("EMPTY.TXT"));
  OpenTextRead(t);
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(FileSizeByHandle(t), 0);
  CloseText(t);

  TextStream neverOpened;
  EXPECT_EQ(FileSizeByHandle(neverOpened), -1);
  DosFile neverOpenedFile;
  EXPECT_EQ(FileSizeByHandle(neverOpenedFile), -1);
  EXPECT_EQ(IoResult(), 0);
}

// Fails the seek steps from number `FailFromSeek` on (counted from 1).
int SeekCount = 0;
int FailFromSeek = 0;
int FailSeeks(HostOp op, const char*) {
  if (op != HostOp::Seek) return 0;
  return ++SeekCount >= FailFromSeek ? EIO : 0;
}

TEST(FileSizeByHandle, AFailedMoveGivesMinusOneAndNoError) {
  TempDir dir;
  WriteFile(dir.File("DATA.BIN"), std::string(300, 'x'));
  // The first move (where am I), the second (the end), the third (back again).
  for (int failing = 1; failing <= 3; ++failing) {
    DosFile f;
    BindFile(f, S("DATA.BIN"));
    OpenFile(f, 1);
    ASSERT_EQ(IoResult(), 0);
    SeekCount = 0;
    FailFromSeek = failing;
    SetHostFaultHook(FailSeeks);
    int64_t size = FileSizeByHandle(f);
    SetHostFaultHook(nullptr);
    EXPECT_EQ(size, -1) << failing;
    EXPECT_EQ(SeekCount, failing) << "a failed move must end the query";
    EXPECT_EQ(IoResult(), 0) << failing;
    CloseFile(f);
    static_cast<void>(IoResult());
  }
}

// ---- TimeOfDayMs ----------------------------------------------------------------------------

// From the precise clock: time() may run a tick behind it.
int HostSecondsSinceMidnight() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  struct tm local;
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
}

TEST(TimeOfDayMs, FollowsTheLocalClockInStepsOfTenMs) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int before = HostSecondsSinceMidnight();
    int32_t ms = TimeOfDayMs();
    int after = HostSecondsSinceMidnight();
    ASSERT_GE(ms, 0);
    ASSERT_LE(ms, 86399990);
    EXPECT_EQ(ms % 10, 0);
    if (after < before) continue;  // passed midnight: try again
    EXPECT_GE(ms / 1000, before);
    EXPECT_LE(ms / 1000, after);
    return;
  }
}

}  // namespace
