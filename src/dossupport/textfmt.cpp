// Text and number formatting: the routines behind the command-line numbers, the
// banner, the reports and the elapsed-time display.
#include "dossupport/textfmt.h"

#include "platform/codepage.h"

namespace {

constexpr uint8_t FileNamePartLength = 64;      // a report shows a name without its path, cut to this
constexpr uint8_t TimeMaskLength = 20;
constexpr uint64_t DecimalLimit = 2147483647;   // the largest signed 32-bit value
constexpr uint64_t HexLimit = 0xFFFFFFFFu;      // 32 bits

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsFileNameDelimiter(char c) { return c == '\0' || c == ':' || c == '\\'; }

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 32) : c; }

// The working text of FormatTime.
struct TimeText {
  char Chars[TimeMaskLength];
  int Length;
};

int FindChar(const TimeText& t, char c) {
  for (int i = 0; i < t.Length; ++i)
    if (t.Chars[i] == c) return i;
  return -1;
}

bool IsFieldLetter(char c, char lower) { return ToLower(c) == lower; }

// Writes `value` into the first run of the field letter `lower` (the lower-case run
// when there is one, else the upper-case one), low-order digits at the run's right
// end. Lower-case places take '0' where the number has no digit, upper-case a blank.
void FillField(TimeText& t, char lower, int32_t value) {
  int at = FindChar(t, lower);
  if (at < 0) at = FindChar(t, ToUpper(lower));
  if (at < 0) return;
  int p = at;
  while (p + 1 < t.Length && IsFieldLetter(t.Chars[p + 1], lower)) ++p;

  // The number right-aligned in as many columns as the mask can hold.
  char digits[TimeMaskLength];
  std::memset(digits, ' ', sizeof digits);
  ShortString n = LongToStr(value);
  int len = n.Length < TimeMaskLength ? n.Length : TimeMaskLength;
  std::memcpy(digits + TimeMaskLength - len, n.Chars + n.Length - len, len);

  int next = TimeMaskLength - 1;
  while (p >= 0 && next >= 0 && IsFieldLetter(t.Chars[p], lower)) {
    char d = digits[next--];
    if (IsLower(t.Chars[p]) && d == ' ') d = '0';
    t.Chars[p--] = d;
  }
}

}  // namespace

bool StrToWord(const ShortString& text, uint16_t& out) {
  int len = text.Length;
  while (len > 0 && text.Chars[len - 1] == ' ') --len;
  const char* c = text.Chars;

  int i = 0;
  while (i < len && c[i] == ' ') ++i;
  bool negative = false;
  if (i < len && (c[i] == '+' || c[i] == '-')) negative = c[i++] == '-';
  bool hex = false;
  if (i < len && c[i] == '$') {
    hex = true;
    ++i;
  }
  // A sign or '$' must be followed by at least one digit; an empty text stops at 1.
  if (i >= len) {
    out = static_cast<uint16_t>(i + 1);
    return false;
  }
  uint64_t value = 0;
  for (; i < len; ++i) {
    int d = DigitValue(c[i], hex);
    if (d >= 0) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (d < 0 || value > (hex ? HexLimit : DecimalLimit)) {
      out = static_cast<uint16_t>(i + 1);
      return false;
    }
  }
  uint32_t word = static_cast<uint32_t>(value);
  if (negative) word = 0u - word;
  out = static_cast<uint16_t>(word & 0xFFFFu);
  return true;
}

ShortString LongToStr(int64_t n) {
  // Digits are taken from the magnitude as unsigned, so the most negative value works.
  uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortString s;
  if (n < 0) s.Chars[s.Length++] = '-';
  while (count > 0) s.Chars[s.Length++] = digits[--count];
  return s;
}

ShortString FillString(char c, uint8_t count) {
  ShortString s;
  std::memset(s.Chars, c, count);
  s.Length = count;
  return s;
}

ShortString PadLeftWith(const ShortString& s, char fill, uint8_t width) {
  if (s.Length >= width) return s;
  ShortString r = FillString(fill, static_cast<uint8_t>(width - s.Length));
  AppendShort(r, s.View());
  return r;
}

ShortString PadLeft(const ShortString& s, uint8_t width) { return PadLeftWith(s, ' ', width); }

ShortString FileNamePart(const ShortString& path) {
  int start = path.Length;
  while (start > 0 && !IsFileNameDelimiter(path.Chars[start - 1])) --start;
  return MakeShort(path.View().substr(start), FileNamePartLength);
}

uint8_t UpCaseChar(uint8_t c) { return Cp437UpCase(c); }

ShortString UpCaseString(const ShortString& s) {
  ShortString r;
  r.Length = s.Length;
  for (int i = 0; i < s.Length; ++i)
    r.Chars[i] = static_cast<char>(UpCaseChar(static_cast<uint8_t>(s.Chars[i])));
  return r;
}

ShortString FormatTime(const ShortString& mask, int32_t seconds) {
  TimeText t;
  t.Length = mask.Length < TimeMaskLength ? mask.Length : TimeMaskLength;
  std::memcpy(t.Chars, mask.Chars, t.Length);

  bool blank = seconds == -1;
  int32_t hour = 0, minute = 0, second = 0;
  if (!blank) {
    // The hour is shown in 8 bits; minutes and seconds come from the whole hour count,
    // so they stay right even when the hour wraps.
    int32_t wholeHours = seconds / 3600;
    int32_t rest = seconds - wholeHours * 3600;
    hour = static_cast<uint8_t>(wholeHours);
    minute = rest / 60;
    second = rest - minute * 60;
  }

  int markerSecond = -1;
  int marker = FindChar(t, 't');
  if (marker >= 0) {
    char letter = AmPmLetters[hour < 12 ? 0 : 1];
    t.Chars[marker] = UpperAmPm ? ToUpper(letter) : letter;
    markerSecond = FindChar(t, 'e');
    if (hour == 0)
      hour = 12;
    else if (hour >= 13 && hour <= 23)
      hour -= 12;
  }

  if (blank) {
    for (int i = 0; i < t.Length; ++i) {
      char l = ToLower(t.Chars[i]);
      if (l == 'h' || l == 'm' || l == 's') t.Chars[i] = ' ';
    }
  } else {
    FillField(t, 'h', hour);
    FillField(t, 'm', minute);
    FillField(t, 's', second);
  }

  for (int i = 0; i < t.Length; ++i)
    if (t.Chars[i] == ':') t.Chars[i] = TimeSeparator;
  if (markerSecond >= 0) t.Chars[markerSecond] = UpperAmPm ? 'M' : 'm';

  return MakeShort(std::string_view(t.Chars, t.Length));
}
