// Fuzz target: the text stream. The fuzzer's bytes (after two that pick the buffer
// sizes) are a file; it is read line by line through a stream buffer of the picked
// size and the lines must be those of the model of the text-file rules; they are then
// written back through an output buffer of the other size and the file must hold them
// with CR LF and one Ctrl-Z. The buffers are allocated at their exact size, so that a
// read or write past them is caught.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "fuzzsupport.h"
#include "support/testsupport.h"
#include "platform/dosfiles.h"

namespace {

constexpr uint32_t BufferSizes[] = {1, 2, 3, 4, 5, 7, 128, 255, 256, 4096, 65536};

uint32_t PickSize(uint8_t b) { return BufferSizes[b % (sizeof BufferSizes / sizeof BufferSizes[0])]; }

}  // namespace

int TextReadOneInput(const uint8_t* data, size_t size) {
  fuzz::InRunDir inRunDir;
  fuzz::ByteReader in(data, size);
  uint32_t readSize = PickSize(in.Byte());
  uint32_t writeSize = PickSize(in.Byte());
  std::string bytes = in.Rest();
  std::string path = fuzz::RunDir() + "/T.TXT";
  testsupport::WriteFile(path, bytes);

  std::unique_ptr<uint8_t[]> readBuffer(new uint8_t[readSize]);
  TextStream t;
  BindText(t, MakeShort("t.txt"));
  SetTextBuffer(t, readBuffer.get(), readSize);
  IoResult();
  OpenTextRead(t);
  FUZZ_CHECK(IoResult() == 0, "open");
  std::vector<std::string> lines;
  while (!TextEof(t)) {
    ShortString line;
    ReadTextLine(t, line);
    FUZZ_CHECK(IoResult() == 0, "read");
    std::string_view v = line.View();
    FUZZ_CHECK(v.size() <= 255, "a line of %zu characters", v.size());
    FUZZ_CHECK(v.find('\r') == std::string_view::npos, "a CR in line %zu", lines.size() + 1);
    FUZZ_CHECK(v.find('\x1A') == std::string_view::npos, "a Ctrl-Z in line %zu", lines.size() + 1);
    lines.emplace_back(v);
    FUZZ_CHECK(lines.size() <= bytes.size(), "more lines than bytes: the reader does not advance");
  }
  // Past the end a read gives an empty line and the end stays.
  ShortString after;
  after.Length = 7;
  ReadTextLine(t, after);
  FUZZ_CHECK(after.Length == 0 && TextEof(t), "a read past the end");
  CloseText(t);
  FUZZ_CHECK(IoResult() == 0, "close");

  std::vector<std::string> expected = fuzz::ModelTextLines(bytes);
  FUZZ_CHECK(lines.size() == expected.size(), "%zu lines, expected %zu (read buffer %u)", lines.size(),
             expected.size(), readSize);
  for (size_t i = 0; i < lines.size(); ++i)
    FUZZ_CHECK(lines[i] == expected[i], "line %zu differs (read buffer %u)", i + 1, readSize);

  std::unique_ptr<uint8_t[]> writeBuffer(new uint8_t[writeSize]);
  TextStream w;
  BindText(w, MakeShort("w.txt"));
  SetTextBuffer(w, writeBuffer.get(), writeSize);
  CreateTextWrite(w);
  for (const std::string& line : lines) {
    WriteText(w, line.data(), static_cast<uint32_t>(line.size()));
    WriteTextLineEnd(w);
  }
  WriteTextChar(w, '\x1A');
  CloseText(w);
  FUZZ_CHECK(IoResult() == 0, "write");
  std::string rendered;
  for (const std::string& line : lines) rendered += line + "\r\n";
  rendered += '\x1A';
  FUZZ_CHECK(testsupport::ReadFile(fuzz::RunDir() + "/w.txt") == rendered, "the written file differs (write buffer %u)", writeSize);
  fuzz::RemoveAllIn(fuzz::RunDir());
  return 0;
}

VEK_FUZZ_TARGET(TextReadOneInput, [] {})
