// The environment's settings of the platform, read from the host's environment.
#include "platform/environment.h"

#include "host/hostprocess.h"
#include "platform/limits.h"

// Parses digits by hand so that signs, spaces and suffixes are refused; value is written only on
// success, and the fallback is stored without a range check.
bool EnvironmentNumber(const char* name, uint32_t minimum, uint32_t maximum, uint32_t fallback,
                       uint32_t& value) {
  const char* text = HostEnvironment(name);
  if (text == nullptr) {
    value = fallback;
    return true;
  }
  // Without this test an empty value would count as 0 and pass where minimum is 0, as for VEKEMS.
  if (*text == '\0') return false;
  uint64_t figure = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    // With a maximum of 65535, "70000" grows 7, 70, 700, 7000 and is refused at its fifth digit.
    figure = figure * 10 + static_cast<uint64_t>(*c - '0');
    if (figure > maximum) return false;  // also stops the figure from growing further
  }
  if (figure < minimum) return false;
  value = static_cast<uint32_t>(figure);
  return true;
}

bool LineEndsFromEnvironment(LineEnds& ends) {
  const char* text = HostEnvironment("VEKEOL");
  ends = LineEnds::CrLf;
  if (text == nullptr) return true;
  // word must be in capitals, since only text is raised; a shorter text mismatches at its
  // terminator, so nothing past it is read.
  auto is = [text](const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i)
      if ((text[i] >= 'a' && text[i] <= 'z' ? text[i] - 32 : text[i]) != word[i]) return false;
    return text[i] == '\0';
  };
  if (is("CRLF")) return true;
  if (!is("LF")) return false;
  ends = LineEnds::Lf;
  return true;
}

bool HeapBytesFromEnvironment(uint32_t& bytes) {
  return EnvironmentNumber("VEKHEAP", MinHeapBytes, MaxHeapBytes, DefaultHeapBytes, bytes);
}

bool EmmPagesFromEnvironment(uint16_t& pages) {
  uint32_t value = 0;
  if (!EnvironmentNumber("VEKEMS", 0, 65535, EmmDefaultPages, value)) return false;
  // Lossless, as the maximum above is 65535.
  pages = static_cast<uint16_t>(value);
  return true;
}
