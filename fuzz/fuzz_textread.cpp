// Fuzz target: the text stream. The fuzzer's bytes (after two that pick the buffer
// sizes and one that picks the line ends and a count) are a file; it is read line by
// line through a stream buffer of the picked size and the lines must be those of the
// model of the text-file rules (DOS or Unix line ends); skipped, the same number of
// lines must pass; written back through an output buffer of the other size, the file
// must hold them with their line ends (and one Ctrl-Z for DOS text); copied as staging
// copies them, the copy must read back as the same lines. The buffers are allocated at their exact size, so that a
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

// Opens `name` in the run directory for reading through a buffer of `size`.
void OpenToRead(TextStream& t, const char* name, uint8_t* buffer, uint32_t size) {
  BindText(t, MakeShort(name));
  SetTextBuffer(t, buffer, size);
  static_cast<void>(IoResult());
  OpenTextRead(t);
  FUZZ_CHECK(IoResult() == 0, "open %s", name);
}

int TextReadOneInput(const uint8_t* data, size_t size) {
  fuzz::InRunDir inRunDir;
  fuzz::ByteReader in(data, size);
  uint32_t readSize = PickSize(in.Byte());
  uint32_t writeSize = PickSize(in.Byte());
  // Bit 0: Unix line ends; bits 1 and 2: how many lines a skip or a copy may take.
  uint8_t flags = in.Byte();
  bool unix = (flags & 1) != 0;
  const uint32_t mosts[] = {1, 2, 3, 0xFFFFFFFFu};
  uint32_t most = mosts[(flags >> 1) & 3];
  SetLineEnds(unix ? LineEnds::Lf : LineEnds::CrLf);
  std::string bytes = in.Rest();
  testsupport::WriteFile(fuzz::RunDir() + "/T.TXT", bytes);
  std::unique_ptr<uint8_t[]> readBuffer(new uint8_t[readSize]);
  std::unique_ptr<uint8_t[]> writeBuffer(new uint8_t[writeSize]);

  TextStream t;
  OpenToRead(t, "t.txt", readBuffer.get(), readSize);
  std::vector<std::string> lines;
  while (!TextEof(t)) {
    ShortString line;
    ReadTextLine(t, line);
    FUZZ_CHECK(IoResult() == 0, "read");
    std::string_view v = line.View();
    FUZZ_CHECK(v.size() <= 255, "a line of %zu characters", v.size());
    if (!unix) {
      FUZZ_CHECK(v.find('\r') == std::string_view::npos, "a CR in line %zu", lines.size() + 1);
      FUZZ_CHECK(v.find('\x1A') == std::string_view::npos, "a Ctrl-Z in line %zu", lines.size() + 1);
    } else {
      FUZZ_CHECK(v.find('\n') == std::string_view::npos, "a LF in line %zu", lines.size() + 1);
    }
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

  std::vector<std::string> expected = unix ? fuzz::ModelUnixTextLines(bytes) : fuzz::ModelTextLines(bytes);
  FUZZ_CHECK(lines.size() == expected.size(), "%zu lines, expected %zu (read buffer %u)", lines.size(),
             expected.size(), readSize);
  for (size_t i = 0; i < lines.size(); ++i)
    FUZZ_CHECK(lines[i] == expected[i], "line %zu differs (read buffer %u)", i + 1, readSize);

  // Skipping counts the same lines, `most` at a time.
  OpenToRead(t, "t.txt", readBuffer.get(), readSize);
  size_t skipped = 0;
  while (!TextEof(t)) {
    LineTally tally;
    uint32_t passed = SkipTextLines(t, most, tally);
    FUZZ_CHECK(passed >= 1 && passed <= most, "a skip passed %u lines", passed);
    skipped += passed;
  }
  CloseText(t);
  FUZZ_CHECK(IoResult() == 0 && skipped == lines.size(), "%zu lines skipped, %zu read", skipped, lines.size());

  // Written back line by line: each line and its end, and the end of the text.
  TextStream w;
  BindText(w, MakeShort("w.txt"));
  SetTextBuffer(w, writeBuffer.get(), writeSize);
  CreateTextWrite(w);
  for (const std::string& line : lines) {
    WriteText(w, line.data(), static_cast<uint32_t>(line.size()));
    WriteTextLineEnd(w);
  }
  WriteTextEnd(w);
  CloseText(w);
  FUZZ_CHECK(IoResult() == 0, "write");
  std::string rendered;
  for (const std::string& line : lines) rendered += line + (unix ? "\n" : "\r\n");
  if (!unix) rendered += '\x1A';
  FUZZ_CHECK(testsupport::ReadFile(fuzz::RunDir() + "/w.txt") == rendered, "the written file differs (write buffer %u)", writeSize);

  // Copied as staging copies them: the copy reads back as the same lines.
  OpenToRead(t, "t.txt", readBuffer.get(), readSize);
  BindText(w, MakeShort("c.txt"));
  SetTextBuffer(w, writeBuffer.get(), writeSize);
  CreateTextWrite(w);
  size_t copied = 0;
  while (!TextEof(t)) {
    bool failedReading = false;
    LineTally tally;
    uint32_t n = CopyTextLines(t, w, most, failedReading, tally);
    FUZZ_CHECK(n >= 1 && n <= most && !failedReading, "a copy took %u lines", n);
    copied += n;
  }
  CloseText(t);
  CloseText(w);
  FUZZ_CHECK(IoResult() == 0 && copied == lines.size(), "%zu lines copied, %zu read", copied, lines.size());
  std::vector<uint8_t> again(readSize);
  OpenToRead(t, "c.txt", again.data(), readSize);
  for (size_t i = 0; i < lines.size(); ++i) {
    ShortString line;
    FUZZ_CHECK(!TextEof(t), "the copy ends after %zu lines", i);
    ReadTextLine(t, line);
    FUZZ_CHECK(line.View() == lines[i], "copied line %zu differs", i + 1);
  }
  FUZZ_CHECK(TextEof(t), "the copy holds more lines");
  CloseText(t);
  FUZZ_CHECK(IoResult() == 0, "reading the copy");
  SetLineEnds(LineEnds::CrLf);
  fuzz::RemoveAllIn(fuzz::RunDir());
  return 0;
}

VEK_FUZZ_TARGET(TextReadOneInput, [] {})
