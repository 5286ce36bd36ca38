// DOS names on the host: the case-blind lookup, the names a failure is given a DOS
// number for, the NUL device and the devices the program registers.
#include "platform/dosfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfilesfixture.h"
#include "platform/dosnamestesting.h"
#include "support/testsupport.h"

using testsupport::ListDir;
using testsupport::ReadFile;
using testsupport::WriteFile;
using dosfilestest::DosFilesTest;
using dosfilestest::S;
using dosfilestest::Str;

namespace {

// ---- names -------------------------------------------------------------------------

// A relative host path as this host writes it ('/' between its components on POSIX, '\\' on
// Windows).
std::string HostPath(std::string path) {
#if defined(_WIN32)
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

TEST_F(DosFilesTest, NamesAreFoundWhateverTheirCase) {
  mkdir("Data", 0777);
  mkdir("Data/sub", 0777);
  WriteFile("in.txt", "a");
  WriteFile("Data/sub/File.Txt", "b");
  EXPECT_EQ(Str(ResolveDosName(S("IN.TXT"))), "in.txt");
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\SUB\\FILE.TXT"))), HostPath("Data/sub/File.Txt"));
  EXPECT_EQ(Str(ResolveDosName(S("data/SUB\\file.txt"))), HostPath("Data/sub/File.Txt"));
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\\SUB\\FILE.TXT"))), HostPath("Data/sub/File.Txt"));
#if !defined(_WIN32)
  // Host names are UTF-8: only ASCII letters fold, other bytes must match as they are.
  WriteFile("Data/\xC3\xBC" "ber.txt", "c"); // u-umlaut in UTF-8
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\xC3\xBC" "BER.TXT"))), "Data/\xC3\xBC" "ber.txt");
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\xC3\x9C" "BER.TXT"))), "Data/\xC3\x9C" "BER.TXT")
      << "U-umlaut is another character, not found";
#else
  // Names are code page 437 here, and the host folds every letter it knows a case of.
  WriteFile("Data/\x81" "ber.txt", "c"); // u-umlaut in code page 437
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\\x9A" "BER.TXT"))), "Data\\\x81" "ber.txt") << "U-umlaut finds it";
#endif
  EXPECT_EQ(Str(ResolveDosName(S(dir.Path() + "\\DATA\\SUB\\FILE.TXT"))),
            dir.Path() + HostPath("/Data/sub/File.Txt"));
  EXPECT_EQ(Str(ResolveDosName(S("DATA\\NEW.TXT"))), HostPath("Data/NEW.TXT")) << "a new name stays as given";

  DosFile f;
  BindFile(f, S("DATA\\SUB\\FILE.TXT"));
  OpenFile(f, 1);
  EXPECT_EQ(IoResult(), 0);
  char c = 0;
  BlockRead(f, &c, 1);
  EXPECT_EQ(c, 'b');
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
}

#if !defined(_WIN32)  // a Windows directory never holds two names that differ in case alone
TEST_F(DosFilesTest, SeveralMatchesPreferTheExactNameThenByteOrder) {
  WriteFile("ab.txt", "1");
  WriteFile("AB.TXT", "2");
  WriteFile("Ab.txt", "3");
  EXPECT_EQ(Str(ResolveDosName(S("Ab.txt"))), "Ab.txt");
  EXPECT_EQ(Str(ResolveDosName(S("ab.txt"))), "ab.txt");
  EXPECT_EQ(Str(ResolveDosName(S("aB.TXT"))), "AB.TXT") << "first of AB.TXT, Ab.txt, ab.txt";
}
#endif

TEST_F(DosFilesTest, CreatingUsesAnExistingFileOrTheNameAsGiven) {
  mkdir("out", 0777);
  WriteFile("out/old.txt", "old contents");
  TextStream t;
  BindText(t, S("OUT\\OLD.TXT"));
  CreateTextWrite(t);
  WriteTextString(t, "new");
  CloseText(t);
  BindText(t, S("OUT\\Fresh.Txt"));
  CreateTextWrite(t);
  CloseText(t);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ListDir("out"), (std::vector<std::string>{"Fresh.Txt", "old.txt"}));
  EXPECT_EQ(ReadFile("out/old.txt"), "new");
}

TEST_F(DosFilesTest, NameFailuresGiveDosNumbers) {
  mkdir("dir", 0777);
  WriteFile("file.txt", "x");
  struct Case {
    const char* Name;
    uint16_t Open, Create;
  } cases[] = {
#if !defined(_WIN32)
      {"C:\\FILE.TXT", DosInvalidDrive, DosInvalidDrive},
#endif
      {"a:file.txt", DosInvalidDrive, DosInvalidDrive},  // no host has drive A: here
      {"NODIR\\X.TXT", DosPathNotFound, DosPathNotFound},
      {"FILE.TXT\\X.TXT", DosPathNotFound, DosPathNotFound},
      {"MISSING.TXT", DosFileNotFound, 0},
      {"", DosFileNotFound, DosFileNotFound},
      {"DIR", DosAccessDenied, DosAccessDenied},
      {"DIR\\", DosAccessDenied, DosAccessDenied},
#if !defined(_WIN32)
      // DOS's other device names are ordinary files on this host.
      {"CON", DosFileNotFound, 0},
      {"prn.txt", DosFileNotFound, 0},
      {"DIR\\LPT1", DosFileNotFound, 0},
#else
      // They are the host's own devices on Windows, which no untyped file opens.
      {"CON", DosAccessDenied, DosAccessDenied},
      {"prn.txt", DosAccessDenied, DosAccessDenied},
      {"DIR\\LPT1", DosAccessDenied, DosAccessDenied},
#endif
  };
  for (const Case& c : cases) {
    DosFile f;
    BindFile(f, S(c.Name));
    OpenFile(f, 128);
    EXPECT_EQ(IoResult(), c.Open) << "open " << c.Name;
    EXPECT_EQ(f.Mode, c.Open == 0 ? FileMode::Input : FileMode::Closed) << c.Name;
    if (f.Mode != FileMode::Closed) CloseFile(f);
    CreateFile(f, 128);
    EXPECT_EQ(IoResult(), c.Create) << "create " << c.Name;
    if (f.Mode != FileMode::Closed) CloseFile(f);
  }
#if !defined(_WIN32)
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"CON", "MISSING.TXT", "dir", "file.txt", "prn.txt"}));
  EXPECT_EQ(ListDir("dir"), (std::vector<std::string>{"LPT1"}));
#else
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"MISSING.TXT", "dir", "file.txt"}));
  EXPECT_TRUE(ListDir("dir").empty());
#endif
}

TEST_F(DosFilesTest, NulDeviceDiscardsWritesAndReadsEmpty) {
  mkdir("dir", 0777);
  for (const char* name : {"NUL", "nul", "Nul", "DIR\\NUL", "dir/nul"}) {
    TextStream t;
    BindText(t, S(name));
    CreateTextWrite(t);
    EXPECT_NE(t.Device, 0) << name;
    WriteTextString(t, "gone");
    CloseText(t);
    OpenTextRead(t);
    EXPECT_TRUE(TextEof(t)) << name;
    CloseText(t);
    EXPECT_EQ(IoResult(), 0) << name;

    DosFile f;
    BindFile(f, S(name));
    OpenFile(f, 128, true);
    uint8_t block[256] = {};
    uint16_t done = 99;
    BlockWrite(f, block, 2, &done);
    EXPECT_EQ(done, 2);
    BlockRead(f, block, 2, &done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(FileSizeOf(f), 0);
    EXPECT_EQ(SeekHandle(f.Handle, 0, 2), 0);
    CloseFile(f);
    EXPECT_EQ(IoResult(), 0) << name;
    EXPECT_EQ(ResolveDosName(S(name)).Length, 0) << "a device has no host path";
  }
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir"}));
  EXPECT_TRUE(ListDir("dir").empty());
  // With an extension it is an ordinary file; on Windows, the host's own device, which
  // only a run that may wait opens.
  TextStream t;
  BindText(t, S("nul.txt"));
  CreateTextWrite(t);
  EXPECT_EQ(t.Device, 0);
  WriteTextString(t, "kept");
  CloseText(t);
#if !defined(_WIN32)
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("nul.txt"), "kept");
#else
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"dir"}));
#endif

  DosFile f;
  BindFile(f, S("NODIR\\NUL"));
  OpenFile(f, 128);
  EXPECT_EQ(IoResult(), DosPathNotFound) << "the directory must exist";
}

// What the program does to delete a file that may not exist.
TEST_F(DosFilesTest, RegisteredDeviceOpensExactlyWhenItsHookSays) {
  static bool installed = false;
  RegisterDevice("EMMXXXX0", DeviceHooks{[] { return installed; }});
  WriteFile("emmxxxx0", "a stray file must not pass for the driver");
  DosFile f;
  BindFile(f, S("EMMXXXX0"));
  installed = false;
  OpenFile(f, 128, true);
  EXPECT_EQ(IoResult(), DosFileNotFound);
  EXPECT_EQ(f.Mode, FileMode::Closed);
  installed = true;
  OpenFile(f, 128, true);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_NE(f.Device, 0);
  CloseFile(f);
  EXPECT_EQ(IoResult(), 0);
  EraseFile(f);
  EXPECT_EQ(IoResult(), DosAccessDenied);
  EXPECT_EQ(ReadFile("emmxxxx0"), "a stray file must not pass for the driver");
  installed = false;
}

}  // namespace
