// The error stream and how names are written on it.
#include "frontend/errorstream.h"

#include "dossupport/handles.h"
#include "platform/codepage.h"

// Sends text to handle 2 through one shared stream, which has to be open before anything is
// written; names alone are tested first, to choose between raw bytes and ordinary text.
TextStream ErrorStream;

// Handle 2 is standard error.
bool OpenErrorStream() { return OpenStdHandleText(ErrorStream, 2); }

void WriteErrorLine(std::string_view text) {
  WriteTextString(ErrorStream, text);
  WriteTextLineEnd(ErrorStream);
}

bool ShownAsTyped(const ShortString& name) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.Chars);
  bool beyondAscii = false;
  for (uint8_t i = 0; i < name.Length; ++i) beyondAscii = beyondAscii || bytes[i] >= 0x80;
  // An empty or pure ASCII name fails at the first test; a 6-byte name whose UTF-8 prefix ends
  // after 4 fails at the last.
  return beyondAscii && ShowsHostNames(ErrorStream) && Utf8PrefixLength(bytes, name.Length) == name.Length;
}

void WriteErrorName(const ShortString& name) {
  if (ShownAsTyped(name)) WriteTextAsIs(ErrorStream, name.Chars, name.Length);
  else WriteTextString(ErrorStream, name.View());
}
