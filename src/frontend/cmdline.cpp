// The command line: switches, file names and sort keys, tested argument by argument in
// a fixed order; the first bad argument ends the invocation and later ones are not
// looked at.
#include "frontend/cmdline.h"

#include "dossupport/textfmt.h"
#include "frontend/invocation.h"
#include "frontend/messages.h"
#include "frontend/sortrecord.h"
#include "platform/dosfiles.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

CommandLineState CommandLine;

namespace {

// A bad argument ends the invocation with its message (and, on a terminal, a pointer to
// the usage).
[[noreturn]] void Refuse(std::string_view message) {
  Invocation.ArgumentRefused = true;
  EndProgram(message);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The work files as VEKTMP or the text of /T names them. A value of more than five
// characters that holds a separator names a directory, everything up to its last
// separator, kept whole and as typed, and a prefix, the rest of `prefixText` (the
// value as the switch takes it) cut to five: "VEK$$" when nothing follows the
// separator, so that the files bear the program's name rather than bare numbers. Any
// other value is the prefix alone, its first five characters, as it always was (a
// directory in it included).
void SetWorkFiles(std::string_view value, std::string_view prefixText) {
  size_t last = value.size();
  while (last > 0 && !IsSeparator(value[last - 1])) --last;
  if (value.size() > MaxPrefixLength && last > 0) {
    Invocation.WorkDirectory = MakeShort(value.substr(0, last));
    std::string_view rest = prefixText.substr(last);
    Engine.WorkFilePrefix = MakeShort(rest.empty() ? DefaultWorkFilePrefix : rest, MaxPrefixLength);
  } else {
    Invocation.WorkDirectory = ShortString{};
    Engine.WorkFilePrefix = MakeShort(prefixText, MaxPrefixLength);
  }
}

// /T with the rest of the argument. One that holds a separator is noted: typed as a
// name from the root (/tmp/out), it was meant for a file.
void ParseWorkSwitch(const ShortString& a, const ShortString& typed) {
  SetWorkFiles(typed.View().substr(2), a.View().substr(2));
  bool separator = false;
  for (uint8_t i = 2; i < typed.Length; ++i) separator = separator || IsSeparator(typed.Chars[i]);
  if (separator && Invocation.SwitchNoteCount < MaxSwitchNotes)
    Invocation.SwitchNotes[Invocation.SwitchNoteCount++] = typed;
}

bool StartsWith(const ShortString& a, std::string_view prefix) {
  return a.View().substr(0, prefix.size()) == prefix;
}

// The number in characters from..to (1-based, inclusive) of `a`.
bool Convert(const ShortString& a, uint8_t from, uint8_t to, uint16_t& value) {
  ShortString digits;
  if (to >= from) digits = MakeShort(a.View().substr(from - 1, to - from + 1));
  return StrToWord(digits, value);
}

// Claims columns start .. start + length - 1 for the key being built. The bound tests
// have made sure every such column lies in 1..254.
void ClaimColumns(uint16_t start, uint16_t length) {
  if (length == 0) return;
  uint16_t last = static_cast<uint16_t>(start + length - 1);
  for (uint16_t c = start; c <= last; ++c) {
    if (CommandLine.ColumnUse[c] == -1) Refuse(Msg::OverlappingKeys);
    CommandLine.ColumnMap[++CommandLine.Position] = static_cast<uint8_t>(c);
    CommandLine.ColumnUse[c] = -1;
  }
}

// Every column free, position p holding column p.
void ResetColumnMap() {
  for (int c = 1; c <= LineColumns; ++c) {
    CommandLine.ColumnUse[c] = static_cast<int16_t>(c);
    CommandLine.ColumnMap[c] = static_cast<uint8_t>(c);
  }
}

// Key 1, alone, as /R or /+ makes it: the key list starts again.
SortKey& OnlyKey() {
  CommandLine.Position = 0;
  CommandLine.Keys.KeyCount = 1;
  return CommandLine.Keys.Key[1];
}

// A key names only columns 1..254: start + length - 1 at most 254 in 16-bit arithmetic,
// and, beyond that, no start of 0 under a key that claims columns and no range that
// wraps past 65,535.
bool KeyInBounds(uint16_t start, uint16_t length) {
  uint16_t last16 = static_cast<uint16_t>(start + length - 1);
  if (last16 > LastKeyColumn) return false;
  if (length == 0) return true;
  return start >= 1 && static_cast<uint32_t>(start) + length - 1 <= LastKeyColumn;
}

void ParseKey(const ShortString& a, bool ascending) {
  if (Invocation.ReverseGiven || Invocation.StartColumnGiven) Refuse(Msg::KeyAfterSwitch);
  size_t colon = a.View().find(':');
  if (colon == std::string_view::npos || colon == 1) Refuse(Msg::InvalidKey);
  uint8_t p = static_cast<uint8_t>(colon + 1);  // 1-based position of the colon
  if (a.Length < p + 1) Refuse(Msg::InvalidKey);
  KeyList& keys = CommandLine.Keys;
  if (keys.KeyCount == MaxKeys) Refuse(Msg::TooManyKeys);
  SortKey& key = keys.Key[++keys.KeyCount];
  key.Ascending = ascending;
  if (!Convert(a, 2, static_cast<uint8_t>(p - 1), key.Start)) Refuse(Msg::KeyNotNumeric);
  if (!Convert(a, static_cast<uint8_t>(p + 1), a.Length, key.Length)) Refuse(Msg::KeyNotNumeric);
  if (!KeyInBounds(key.Start, key.Length)) Refuse(Msg::KeyOutOfBounds);
  ClaimColumns(key.Start, key.Length);
}

void ParseReverse() {
  if (Invocation.InputNamed || Invocation.OutputNamed) Refuse(Msg::ReverseAfterFileName);
  Invocation.ReverseGiven = true;
  if (!Invocation.StartColumnGiven) {
    SortKey& key = OnlyKey();
    key.Start = 1;
    key.Length = LastKeyColumn;
    ClaimColumns(1, LastKeyColumn);
  }
  CommandLine.Keys.Key[1].Ascending = false;
}

void ParseStartColumn(const ShortString& a) {
  if (Invocation.InputNamed || Invocation.OutputNamed) Refuse(Msg::StartAfterFileName);
  uint16_t start = 0;
  if (!Convert(a, 3, a.Length, start)) Refuse(Msg::StartNotNumeric);
  // /+0 and a start past 255 would name columns a line does not have.
  if (start == 0 || start > LineColumns) Refuse(Msg::KeyOutOfBounds);
  Invocation.StartColumnGiven = true;
  ResetColumnMap();
  SortKey& key = OnlyKey();
  key.Start = start;
  key.Length = static_cast<uint16_t>(LineColumns - start);
  ClaimColumns(key.Start, key.Length);
  if (!Invocation.ReverseGiven) key.Ascending = true;
}

// A file name is kept as it was typed: on this host the name is looked up and a new
// file made under that spelling. A name longer than a file name can be is never cut
// (the cut name could be another file); the invocation refuses it when it would open it.
void ParseFileName(const ShortString& a, const ShortString& typed) {
  if (Invocation.ReverseGiven || Invocation.StartColumnGiven) Refuse(Msg::FileNameAfterSwitch);
  // The invocation's state says whether a name was given, not the name: a first argument
  // spelt like a staging file is still the input.
  if (!Invocation.InputNamed) {
    Invocation.InputName = MakeShort(typed.View(), MaxFileNameLength);
    Invocation.InputNameTooLong = typed.Length > MaxFileNameLength;
    Invocation.InputNamed = true;
  } else if (!Invocation.OutputNamed) {
    Invocation.OutputName = MakeShort(typed.View(), MaxFileNameLength);
    Invocation.OutputNameTooLong = typed.Length > MaxFileNameLength;
    Invocation.OutputNamed = true;
  } else {
    Refuse(FillMessage(Msg::UnknownParameter, {a.View()}).View());
  }
}

}  // namespace

void ResetCommandLine() {
  CommandLine = CommandLineState{};
  ResetColumnMap();
}

void ParseCommandLine() {
  ShortString temp = GetEnvVar("VEKTMP");
  if (temp.Empty()) SetWorkFiles(DefaultWorkFilePrefix, DefaultWorkFilePrefix);
  else SetWorkFiles(temp.View(), temp.View());
  Engine.UseEms = 1;
  CommandLine.Position = 0;
  CommandLine.Keys.KeyCount = 0;
  Invocation.InputName = MakeShort(StagedInputName);
  Invocation.OutputName = MakeShort(StagedOutputName);

  for (uint32_t i = 1; i <= ParamCount(); ++i) {
    ShortString typed = ParamStr(static_cast<uint16_t>(i));
    ShortString a = UpCaseName(typed);
    if (a.Empty()) continue;  // an empty argument matches nothing
    if (a == "/?") EndWithUsage();
    else if (a == "/C") Invocation.SelectedLess = LessIgnoreCase;
    else if (a == "/E") Engine.UseEms = 0;
    else if (a == "/I") Invocation.TrialOnly = true;
    else if (a.Length > 2 && StartsWith(a, "/T")) ParseWorkSwitch(a, typed);
    else if (a == "/R") ParseReverse();
    else if (a.Length > 2 && StartsWith(a, "/+")) ParseStartColumn(a);
    else if (a.Chars[0] == '-') ParseKey(a, false);
    else if (a.Chars[0] == '+') ParseKey(a, true);
    else ParseFileName(a, typed);
  }

  // Every column no key claimed follows the key columns, in ascending order.
  for (int c = 1; c <= LineColumns; ++c) {
    if (CommandLine.ColumnUse[c] != -1) {
      CommandLine.ColumnMap[++CommandLine.Position] = static_cast<uint8_t>(c);
      CommandLine.ColumnUse[c] = -1;
    }
  }
}
