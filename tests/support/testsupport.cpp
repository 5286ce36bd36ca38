// The test helpers every host shares: the program's line ends, the banner, line
// generators, the halt catcher and the run of the built program.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "support/testsupport.h"

namespace testsupport {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Steps `n` past one CR LF per banner line. Output with fewer than four line ends gives "", and so
// does output that stops right after the fourth.
std::string AfterBanner(const std::string& err) {
  size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    n = err.find("\r\n", n);
    if (n == std::string::npos) return "";
    n += 2;
  }
  return err.substr(n);
}

std::vector<std::string> Numbered(int n, int seed) {
  std::vector<std::string> lines;
  // The step 7919 is prime, so the numbers stay distinct unless `n` is a multiple of it: n = 5,
  // seed = 1 gives 1, 0, 4, 3, 2. The 64-bit product keeps a large `i` from overflowing int.
  for (int i = 0; i < n; ++i)
    lines.push_back("line " + std::to_string((int64_t{i} * 7919 + seed) % n) + " of " + std::to_string(seed));
  return lines;
}

std::vector<std::string> VariedLines(int n) {
  std::vector<std::string> lines;
  uint64_t x = 12345;
  for (int i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, so the fixed start value gives the same lines on
    // every host.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    int len = static_cast<int>((x >> 33) % 60);
    std::string s;
    // `j % 50` keeps the shift below the 64-bit width; letters run from 'a' to 'g'.
    for (int j = 0; j < len; ++j) s += static_cast<char>('a' + ((x >> (j % 50)) % 7));
    lines.push_back(s);
  }
  return lines;
}

void ThrowOnHalt(uint8_t code) { throw Halted{code}; }

std::string SortedText(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return Crlf(lines) + "\x1A";
}

RunResult RunVek(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& stdinBytes, const std::vector<std::string>& env) {
  return RunProgram(VEK_BINARY, args, cwd, stdinBytes, env);
}

std::string ShownRunName(const std::string& name) {
  // PREFIX-<pid>-<TOKEN>-<n> or PREFIX-<pid>-<TOKEN>-.VEK$<pid>.RUNS, read by hand (no
  // regular expression: the fuzz targets call this between runs of the program, whose
  // way out may free what a library's static state holds).
  auto digits = [](const std::string& t, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  size_t end = name.size();
  size_t last = name.rfind('-');
  if (last == std::string::npos || last == 0) return name;
  std::string tail = name.substr(last + 1);
  bool tailOk = digits(name, last + 1, end);
  // The fixed parts take 10 characters, so a longer tail has at least one character between them,
  // which must be digits.
  if (!tailOk && tail.rfind(".VEK$", 0) == 0 && tail.size() > 10 && tail.compare(tail.size() - 5, 5, ".RUNS") == 0)
    tailOk = digits(tail, 5, tail.size() - 5);
  // With `last` at least 8, `tokenStart` is at least 2, so the index subtractions below cannot
  // wrap.
  if (!tailOk || last < 8) return name;
  size_t tokenStart = last - 6;
  for (size_t i = tokenStart; i < last; ++i) {
    char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return name;
  }
  if (name[tokenStart - 1] != '-') return name;
  size_t pidEnd = tokenStart - 1;
  size_t pidStart = name.rfind('-', pidEnd - 1);
  if (pidStart == std::string::npos || !digits(name, pidStart + 1, pidEnd)) return name;
  // For "VEK$$-123-ABC123-1", `last` is 16, `tokenStart` 10, `pidEnd` 9 and `pidStart` 5, which
  // gives "VEK$$-*-1".
  return name.substr(0, pidStart) + "-*-" + tail;
}

std::string RunFile(const std::string& dir, const std::string& prefix, int n) {
  std::string shown = prefix + "-*-" + std::to_string(n);
  std::vector<std::string> names;
  // Walks the unaltered names, since the path returned must open the real file.
  for (const std::string& name : ListDirAsIs(dir))
    if (ShownRunName(name) == shown) return dir + "/" + name;
  return dir + "/" + shown;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names = ListDirAsIs(path);
  for (std::string& name : names) name = ShownRunName(name);
  // Sorted after the rewriting, which can change the order: "-10-" sorts before "-9-", but both
  // become "-*-". Names that become equal all stay in the list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
