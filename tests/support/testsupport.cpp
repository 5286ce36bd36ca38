// The test helpers every host shares: the program's line ends, the banner, line
// generators, the halt catcher and the run of the built program.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>

#include "support/testsupport.h"

namespace testsupport {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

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
  for (int i = 0; i < n; ++i)
    lines.push_back("line " + std::to_string((int64_t{i} * 7919 + seed) % n) + " of " + std::to_string(seed));
  return lines;
}

std::vector<std::string> VariedLines(int n) {
  std::vector<std::string> lines;
  uint64_t x = 12345;
  for (int i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    int len = static_cast<int>((x >> 33) % 60);
    std::string s;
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
  static const std::regex run(R"(^(.*)-[0-9]+-[A-Z0-9]{6}-([0-9]+|\.VEK\$[0-9]+\.RUNS)$)");
  std::smatch m;
  if (!std::regex_match(name, m, run)) return name;
  return m[1].str() + "-*-" + m[2].str();
}

std::string RunFile(const std::string& dir, const std::string& prefix, int n) {
  std::string shown = prefix + "-*-" + std::to_string(n);
  std::vector<std::string> names;
  for (const std::string& name : ListDirAsIs(dir))
    if (ShownRunName(name) == shown) return dir + "/" + name;
  return dir + "/" + shown;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names = ListDirAsIs(path);
  for (std::string& name : names) name = ShownRunName(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
