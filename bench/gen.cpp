// Deterministic input for the benchmarks: `gen KIND LINES` writes LINES lines with CR LF
// ends to standard output.
//   words    random words, 0 to 120 characters a line (about 50 on average)
//   records  fixed 80-column records with a numeric key in columns 20-29
//   repeated 1,000 distinct lines, repeated
//   sorted   words, already in order
//   reversed words, in reverse order
//   mixed    words with about a quarter of their letters in capitals (for /C)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t State = 0x9E3779B97F4A7C15ull;

uint64_t Next() {  // splitmix64: the same stream on every machine
  uint64_t z = (State += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string WordsLine() {
  size_t target = Next() % 121;
  std::string line;
  while (line.size() < target) {
    if (!line.empty()) line += ' ';
    size_t n = 1 + Next() % 9;
    for (size_t i = 0; i < n; ++i) line += static_cast<char>('a' + Next() % 26);
  }
  if (line.size() > target) line.resize(target);
  return line;
}

std::string MixedLine() {
  std::string line = WordsLine();
  for (char& c : line)
    if (c != ' ' && Next() % 4 == 0) c = static_cast<char>(c - 'a' + 'A');
  return line;
}

std::string RecordLine() {
  char buf[96];
  std::string pad;
  for (int i = 0; i < 19; ++i) pad += static_cast<char>('A' + Next() % 26);
  std::snprintf(buf, sizeof buf, "%s%010llu", pad.c_str(),
                static_cast<unsigned long long>(Next() % 10000000000ull));
  std::string line = buf;
  while (line.size() < 80) line += static_cast<char>('a' + Next() % 26);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen words|records|repeated|sorted|reversed|mixed LINES\n");
    return 2;
  }
  std::string kind = argv[1];
  long lines = std::atol(argv[2]);
  std::vector<std::string> all;
  if (kind == "words") {
    for (long i = 0; i < lines; ++i) std::printf("%s\r\n", WordsLine().c_str());
    return 0;
  }
  if (kind == "mixed") {
    for (long i = 0; i < lines; ++i) std::printf("%s\r\n", MixedLine().c_str());
    return 0;
  }
  if (kind == "records") {
    for (long i = 0; i < lines; ++i) std::printf("%s\r\n", RecordLine().c_str());
    return 0;
  }
  if (kind == "repeated") {
    std::vector<std::string> distinct;
    for (int i = 0; i < 1000; ++i) distinct.push_back(WordsLine());
    for (long i = 0; i < lines; ++i) std::printf("%s\r\n", distinct[Next() % 1000].c_str());
    return 0;
  }
  if (kind == "sorted" || kind == "reversed") {
    for (long i = 0; i < lines; ++i) all.push_back(WordsLine());
    std::sort(all.begin(), all.end());
    if (kind == "reversed") std::reverse(all.begin(), all.end());
    for (const std::string& l : all) std::printf("%s\r\n", l.c_str());
    return 0;
  }
  std::fprintf(stderr, "gen: unknown kind %s\n", kind.c_str());
  return 2;
}
