// The bare I/O of a sort's merge schedule, as a reference for the whole program's time:
// it reads the input once, writes each run's bytes as the work files hold them (an
// entry per line: the length byte and the line's own characters), reads the runs back
// and writes their merge at every intermediate merge of the five-way schedule, reads the
// final group and writes the output. It sorts nothing and compares nothing; only the
// bytes move, with the buffer sizes the program uses.
//
// Usage: vekfloor INPUT OUTPUT [RECORDS_A_RUN]   (default 65535: a full table)
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t InputPiece = 65536;   // the text stream's buffer
constexpr size_t RunPiece = 65280;     // the run output buffer of the default plan
constexpr size_t MergePiece = 61440;   // the merge's input buffers
constexpr int MergeOrder = 5;

std::vector<char> Buffer(RunPiece > InputPiece ? RunPiece : InputPiece);

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Writes `bytes` bytes of the buffer's contents to a new file `path`, a piece at a time.
void WriteFile(const std::string& path, uint64_t bytes, size_t piece) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) Fail(path.c_str());
  while (bytes > 0) {
    size_t n = bytes < piece ? static_cast<size_t>(bytes) : piece;
    if (write(fd, Buffer.data(), n) != static_cast<ssize_t>(n)) Fail("write");
    bytes -= n;
  }
  close(fd);
}

// Reads file `path` to its end in pieces, then deletes it.
void ReadAndDelete(const std::string& path, size_t piece) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail(path.c_str());
  std::vector<char> in(piece);
  while (read(fd, in.data(), piece) > 0) {
  }
  close(fd);
  unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vekfloor INPUT OUTPUT [RECORDS_A_RUN]\n");
    return 2;
  }
  uint64_t perRun = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 65535;
  // Reads the input and notes the bytes of each run: a line is a length byte and its
  // characters (at most 255) on a work file.
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) Fail(argv[1]);
  std::vector<uint64_t> runBytes(1, 0);
  uint64_t inRun = 0, lineLength = 0, inputBytes = 0;
  ssize_t n;
  while ((n = read(fd, Buffer.data(), InputPiece)) > 0) {
    inputBytes += static_cast<uint64_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      char c = Buffer[static_cast<size_t>(i)];
      if (c == '\n') continue;
      if (c != '\r') {
        ++lineLength;
        continue;
      }
      runBytes.back() += 1 + (lineLength < 255 ? lineLength : 255);
      lineLength = 0;
      if (++inRun == perRun) {
        runBytes.push_back(0);
        inRun = 0;
      }
    }
  }
  close(fd);
  if (runBytes.back() == 0) runBytes.pop_back();
  // The runs as the sort writes them, then the schedule: the five oldest unmerged
  // runs into a new one until five or fewer are left, which go to the output.
  auto name = [](size_t run) { return "floor." + std::to_string(run); };
  for (size_t r = 0; r < runBytes.size(); ++r) WriteFile(name(r), runBytes[r], RunPiece);
  size_t first = 0;
  while (runBytes.size() - first > MergeOrder) {
    uint64_t total = 0;
    for (int i = 0; i < MergeOrder; ++i) {
      ReadAndDelete(name(first + i), MergePiece);
      total += runBytes[first + i];
    }
    runBytes.push_back(total);
    WriteFile(name(runBytes.size() - 1), total, RunPiece);
    first += MergeOrder;
  }
  for (size_t r = first; r < runBytes.size(); ++r) ReadAndDelete(name(r), MergePiece);
  WriteFile(argv[2], inputBytes, InputPiece);
  return 0;
}
