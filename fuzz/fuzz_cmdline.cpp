// Fuzz target: the command-line parser. The first byte picks VEKTMP and the form of the
// arguments: either raw bytes split at NUL (anything an argument can hold), checked
// for the invariants every accepted command line must leave, or a script of keys and
// switches (fuzzsupport's alphabet), checked against the model of the parse, message
// for message. Every input is parsed twice: the second parse must end the same way.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "dossupport/textfmt.h"
#include "frontend/cmdline.h"
#include "frontend/driver.h"
#include "frontend/invocation.h"
#include "frontend/sortrecord.h"
#include "fuzzsupport.h"
#include "support/testsupport.h"
#include "platform/ownfiles.h"
#include "platform/process.h"
#include "sortengine/planning.h"
#include "sortengine/workfiles.h"

namespace {

void ParseOnce() {
  InitFrontEnd();
  ParseCommandLine();
  PrepareRecordCodec(CommandLine.Keys, CommandLine.ColumnMap);
}

std::string CmdlineFileName(int index) {
  static const char* const names[] = {"in.txt", "OUT", "sub\\b.txt", "x"};
  return names[index % 4];
}

// Everything the parse leaves, to compare two parses of one command line.
std::string ParseState() {
  std::string s;
  auto add = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
  const KeyList& keys = CommandLine.Keys;
  add(&keys.KeyCount, sizeof keys.KeyCount);
  for (const SortKey& key : keys.Key) {  // field by field: a key's padding is no setting
    add(&key.Start, sizeof key.Start);
    add(&key.Length, sizeof key.Length);
    add(&key.Ascending, sizeof key.Ascending);
  }
  add(CommandLine.ColumnUse, sizeof CommandLine.ColumnUse);
  add(CommandLine.ColumnMap, sizeof CommandLine.ColumnMap);
  s += Invocation.InputName.View();
  s += '|';
  s += Invocation.OutputName.View();
  s += '|';
  s += Engine.WorkFilePrefix.View();
  s += '|';
  s += Invocation.WorkDirectory.View();
  const InvocationState& i = Invocation;
  bool flags[] = {i.InputNamed, i.OutputNamed, i.TrialOnly, i.ReverseGiven, i.StartColumnGiven,
                  i.SelectedLess == LessIgnoreCase, Engine.UseEms != 0};
  add(flags, sizeof flags);
  return s;
}

// What holds after any accepted command line.
void CheckAccepted(const std::vector<std::string>& args, const std::string& vektmp, bool vektmpSet) {
  const KeyList& list = CommandLine.Keys;
  FUZZ_CHECK(list.KeyCount <= MaxKeys, "%u keys", list.KeyCount);
  std::vector<fuzz::ModelKey> keys;
  for (uint8_t k = 1; k <= list.KeyCount; ++k) {
    const SortKey& key = list.Key[k];
    FUZZ_CHECK(key.Length == 0 || (key.Start >= 1 && key.Start + key.Length - 1 <= LastKeyColumn),
               "key %u is %u:%u", k, key.Start, key.Length);
    keys.push_back({key.Start, key.Length, key.Ascending});
  }
  // The key list decides the layout: its columns in key order, then the rest.
  std::vector<int> layout = fuzz::ModelLayout(keys);
  for (int p = 1; p <= LineColumns; ++p) {
    FUZZ_CHECK(CommandLine.ColumnMap[p] == layout[static_cast<size_t>(p - 1)], "ColumnMap[%d] = %u", p,
               CommandLine.ColumnMap[p]);
    FUZZ_CHECK(CommandLine.ColumnUse[p] == -1, "column %d left unclaimed", p);
  }
  if (Invocation.ReverseGiven) FUZZ_CHECK(list.KeyCount == 1 && !list.Key[1].Ascending, "/R key");
  if (Invocation.StartColumnGiven)
    FUZZ_CHECK(list.KeyCount == 1 && list.Key[1].Start + list.Key[1].Length == LineColumns &&
                   list.Key[1].Ascending == !Invocation.ReverseGiven,
               "/+ key %u:%u", list.Key[1].Start, list.Key[1].Length);
  if (Invocation.ReverseGiven || Invocation.StartColumnGiven)
    FUZZ_CHECK(!Invocation.InputNamed, "file name with /R or /+");
  FUZZ_CHECK(!Invocation.OutputNamed || Invocation.InputNamed, "an output name without an input name");
  FUZZ_CHECK(Invocation.InputName.Length <= MaxFileNameLength && Invocation.OutputName.Length <= MaxFileNameLength,
             "name length");
  if (!Invocation.InputNamed) FUZZ_CHECK(Invocation.InputName == StagedInputName, "input name without a file name");
  if (!Invocation.OutputNamed) FUZZ_CHECK(Invocation.OutputName == StagedOutputName, "output name without a file name");
  // The work files: VEKTMP, then every /T. A value of more than five characters with a
  // separator is a directory (up to its last separator, as typed) and a prefix (the
  // rest, as the switch takes it, cut to five; VEK$$ when empty); any other value is
  // the prefix, its first five characters.
  std::string directory;
  std::string prefix = "VEK$$";
  auto take = [&](const std::string& value, const std::string& asTaken) {
    size_t last = value.find_last_of("\\/");
    if (value.size() > 5 && last != std::string::npos) {
      directory = value.substr(0, last + 1);
      std::string rest = asTaken.substr(last + 1, 5);
      prefix = rest.empty() ? "VEK$$" : rest;
    } else {
      directory.clear();
      prefix = asTaken.substr(0, 5);
    }
  };
  if (vektmpSet && !vektmp.empty()) take(vektmp, vektmp);
  for (const std::string& raw : args) {
    std::string typed(MakeShort(raw).View());
    ShortString a = UpCaseName(MakeShort(raw));
    if (a.Length > 2 && a.Chars[0] == '/' && a.Chars[1] == 'T') take(typed.substr(2), std::string(a.View().substr(2)));
  }
  FUZZ_CHECK(Engine.WorkFilePrefix == prefix, "prefix '%.*s', expected '%s'", Engine.WorkFilePrefix.Length,
             Engine.WorkFilePrefix.Chars, prefix.c_str());
  FUZZ_CHECK(Invocation.WorkDirectory == directory, "work directory '%.*s', expected '%s'",
             Invocation.WorkDirectory.Length, Invocation.WorkDirectory.Chars, directory.c_str());
  // The codec the parse prepared: the line made of the arguments goes there and back.
  std::string line;
  for (const std::string& a : args) line += a;
  line = fuzz::CutLine(line);
  uint8_t coded[SortRecordSize];
  EncodeLine(MakeShort(line), coded);
  std::string record(reinterpret_cast<const char*>(coded), SortRecordSize);
  FUZZ_CHECK(record == fuzz::RecordModel(keys, false).Record(line), "the record of the line");
  ShortString back;
  DecodeRecord(coded, back);
  FUZZ_CHECK(back.View() == line, "the line does not come back");
}

}  // namespace

int CmdlineOneInput(const uint8_t* data, size_t size) {
  fuzz::InRunDir inRunDir;
  fuzz::ByteReader in(data, size);
  uint8_t mode = in.Byte();
  static const char* const temps[] = {nullptr, "", "abcdefg", "w"};
  bool vektmpSet = (mode & 3) != 0;
  std::string vektmp = vektmpSet ? temps[mode & 3] : "";
  if (vektmpSet) setenv("VEKTMP", vektmp.c_str(), 1);
  else unsetenv("VEKTMP");

  bool scripted = (mode & 4) != 0;
  fuzz::ArgScript script;
  std::vector<std::string> args;
  if (scripted) {
    script = fuzz::BuildArgs(in, CmdlineFileName);
    args = script.Args;
  } else {
    std::string rest = in.Rest();
    size_t at = 0;
    while (at <= rest.size() && !rest.empty()) {
      size_t nul = rest.find('\0', at);
      if (nul == std::string::npos) nul = rest.size();
      args.push_back(rest.substr(at, nul - at));
      at = nul + 1;
    }
  }

  fuzz::StartPlatform(args);
  std::string err;
  int code;
  {
    fuzz::Capture capture(2, fuzz::BaseDir() + "/cmdline.err");
    code = fuzz::RunUntilHalt(ParseOnce);
    err = capture.Stop();
  }
  GiveBackFileTurns();
  std::string state = ParseState();
  {
    fuzz::Capture capture(2, fuzz::BaseDir() + "/cmdline.err");
    int again = fuzz::RunUntilHalt(ParseOnce);
    GiveBackFileTurns();
    FUZZ_CHECK(again == code, "a second parse ended with %d, the first with %d", again, code);
    FUZZ_CHECK(capture.Stop() == err, "a second parse wrote something else");
  }
  FUZZ_CHECK(ParseState() == state, "a second parse left other settings");

  if (code == -1) {
    CheckAccepted(args, vektmp, vektmpSet);
  } else if (code == 8) {
    bool asked = false;
    for (const std::string& a : args) asked = asked || a == "/?";
    FUZZ_CHECK(asked, "the usage text without /?");
  } else {
    FUZZ_CHECK(code == 16, "exit code %d", code);
    FUZZ_CHECK(fuzz::ErrorMessage(err, 0) != "<no message>", "an error without its message line");
  }
  if (scripted) {
    FUZZ_CHECK(code == script.ExitCode, "the parse ended with %d, expected %d ('%s')", code, script.ExitCode,
               script.Message.c_str());
    if (code == 16) {
      std::string message = fuzz::ErrorMessage(err, 0);
      FUZZ_CHECK(message == script.Message, "message '%s', expected '%s'", message.c_str(),
                 script.Message.c_str());
    }
    if (code == -1) fuzz::CheckParsedAgainst(script);
  }
  FUZZ_CHECK(testsupport::ListDir(fuzz::RunDir()).empty(), "the parse left files behind");
  return 0;
}

// The parse needs no heap and no expanded memory.
void CmdlineSetUp() {
  setenv("VEKHEAP", "1024", 1);
  setenv("VEKEMS", "0", 1);
}

VEK_FUZZ_TARGET(CmdlineOneInput, CmdlineSetUp)
