// The command line: switches, file names and sort keys, tested argument by argument in
// a fixed order; the first bad argument ends the run and later ones are not looked at.
#include "frontend/cmdline.h"

#include "dossupport/textfmt.h"
#include "platform/dosfiles.h"
#include "frontend/runstate.h"
#include "frontend/sortrecord.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

uint8_t KeyCount = 0;
uint16_t KeyStart[MaxKeys + 1];
uint16_t KeyLength[MaxKeys + 1];
uint16_t KeyAscending[MaxKeys + 1];
int16_t ColumnUse[LineColumns + 1];
uint8_t ColumnMap[LineColumns + 1];

namespace {

uint8_t Position = 0;  // ColumnMap positions filled so far

// A bad argument ends the run with its message (and, on a terminal, a pointer to the
// usage).
[[noreturn]] void Refuse(std::string_view message) {
  Run.ArgumentRefused = true;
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
    Run.WorkDirectory = MakeShort(value.substr(0, last));
    std::string_view rest = prefixText.substr(last);
    Engine.WorkFilePrefix = MakeShort(rest.empty() ? DefaultWorkFilePrefix : rest, MaxPrefixLength);
  } else {
    Run.WorkDirectory = ShortString{};
    Engine.WorkFilePrefix = MakeShort(prefixText, MaxPrefixLength);
  }
}

// /T with the rest of the argument. One that holds a separator is noted: typed as a
// name from the root (/tmp/out), it was meant for a file.
void ParseWorkSwitch(const ShortString& a, const ShortString& typed) {
  SetWorkFiles(typed.View().substr(2), a.View().substr(2));
  bool separator = false;
  for (uint8_t i = 2; i < typed.Length; ++i) separator = separator || IsSeparator(typed.Chars[i]);
  if (separator && Run.SwitchNoteCount < MaxSwitchNotes) Run.SwitchNotes[Run.SwitchNoteCount++] = typed;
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
    if (ColumnUse[c] == -1) Refuse("Overlapping SORT-keys !");
    ++Position;
    ColumnMap[Position] = static_cast<uint8_t>(c);
    ColumnUse[c] = -1;
  }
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
  if (Run.ReverseGiven || Run.StartColumnGiven) Refuse("Invalid combination /R, /+ and sortkey !");
  size_t colon = a.View().find(':');
  if (colon == std::string_view::npos || colon == 1) Refuse("Invalid SORT-key !");
  uint8_t p = static_cast<uint8_t>(colon + 1);  // 1-based position of the colon
  if (a.Length < p + 1) Refuse("Invalid SORT-key !");
  if (KeyCount == MaxKeys) Refuse("Too many SORT-keys !");
  ++KeyCount;
  KeyAscending[KeyCount] = ascending ? 1 : 0;
  if (!Convert(a, 2, static_cast<uint8_t>(p - 1), KeyStart[KeyCount])) Refuse("SORT-key not num. !");
  if (!Convert(a, static_cast<uint8_t>(p + 1), a.Length, KeyLength[KeyCount]))
    Refuse("SORT-key not num. !");
  if (!KeyInBounds(KeyStart[KeyCount], KeyLength[KeyCount])) Refuse("SORT-key out of bounds !");
  ClaimColumns(KeyStart[KeyCount], KeyLength[KeyCount]);
}

void ParseReverse() {
  if (Run.InputNamed || Run.OutputNamed) Refuse("Invalid combination filenames and /R !");
  Run.ReverseGiven = true;
  if (!Run.StartColumnGiven) {
    Position = 0;
    KeyCount = 1;
    KeyStart[1] = 1;
    KeyLength[1] = LastKeyColumn;
    ClaimColumns(1, LastKeyColumn);
  }
  KeyAscending[1] = 0;
}

void ParseStartColumn(const ShortString& a) {
  if (Run.InputNamed || Run.OutputNamed) Refuse("Invalid combination filenames and /+ !");
  uint16_t start = 0;
  if (!Convert(a, 3, a.Length, start)) Refuse("/+ not numeric !");
  // /+0 and a start past 255 would name columns a line does not have.
  if (start == 0 || start > LineColumns) Refuse("SORT-key out of bounds !");
  Run.StartColumnGiven = true;
  ResetColumnMap();
  Position = 0;
  KeyCount = 1;
  KeyStart[1] = start;
  KeyLength[1] = static_cast<uint16_t>(LineColumns - start);
  ClaimColumns(KeyStart[1], KeyLength[1]);
  if (!Run.ReverseGiven) KeyAscending[1] = 1;
}

// A file name is kept as it was typed: on this host the name is looked up and a new
// file made under that spelling. A name longer than a file name can be is never cut
// (the cut name could be another file); the run refuses it when it would open it.
void ParseFileName(const ShortString& a, const ShortString& typed) {
  if (Run.ReverseGiven || Run.StartColumnGiven) Refuse("Invalid combination /R, /+ and filename(s) !");
  // The run state says whether a name was given, not the name: a first argument
  // spelt like a staging file is still the input.
  if (!Run.InputNamed) {
    Run.InputName = MakeShort(typed.View(), MaxFileNameLength);
    Run.InputNameTooLong = typed.Length > MaxFileNameLength;
    Run.InputNamed = true;
  } else if (!Run.OutputNamed) {
    Run.OutputName = MakeShort(typed.View(), MaxFileNameLength);
    Run.OutputNameTooLong = typed.Length > MaxFileNameLength;
    Run.OutputNamed = true;
  } else {
    ShortString message = MakeShort("Unknown parameter detected <");
    AppendShort(message, a.View());
    AppendShort(message, "> !");
    Refuse(message.View());
  }
}

}  // namespace

void ResetColumnMap() {
  for (int c = 1; c <= LineColumns; ++c) {
    ColumnUse[c] = static_cast<int16_t>(c);
    ColumnMap[c] = static_cast<uint8_t>(c);
  }
}

void ParseCommandLine() {
  ShortString temp = GetEnvVar("VEKTMP");
  if (temp.Empty()) SetWorkFiles(DefaultWorkFilePrefix, DefaultWorkFilePrefix);
  else SetWorkFiles(temp.View(), temp.View());
  Engine.UseEms = 1;
  Position = 0;
  KeyCount = 0;
  Run.InputName = MakeShort(StagedInputName);
  Run.OutputName = MakeShort(StagedOutputName);

  for (uint32_t i = 1; i <= ParamCount(); ++i) {
    ShortString typed = ParamStr(static_cast<uint16_t>(i));
    ShortString a = UpCaseName(typed);
    if (a.Empty()) continue;  // an empty argument matches nothing
    if (a == "/?") EndProgram("?");
    else if (a == "/C") Run.SelectedLess = LessIgnoreCase;
    else if (a == "/E") Engine.UseEms = 0;
    else if (a == "/I") Run.TrialOnly = true;
    else if (a.Length > 2 && StartsWith(a, "/T")) ParseWorkSwitch(a, typed);
    else if (a == "/R") ParseReverse();
    else if (a.Length > 2 && StartsWith(a, "/+")) ParseStartColumn(a);
    else if (a.Chars[0] == '-') ParseKey(a, false);
    else if (a.Chars[0] == '+') ParseKey(a, true);
    else ParseFileName(a, typed);
  }

  // Every column no key claimed follows the key columns, in ascending order.
  for (int c = 1; c <= LineColumns; ++c) {
    if (ColumnUse[c] != -1) {
      ++Position;
      ColumnMap[Position] = static_cast<uint8_t>(c);
      ColumnUse[c] = -1;
    }
  }
}
