// Fuzz target: the record codec and the two comparisons. A script of keys and switches
// (fuzzsupport's alphabet) is parsed as a command line; when the parse accepts it, the
// rest of the bytes are lines (split at LF, any other byte allowed, cut to 255). Every
// line's record must be the model's record, decode back to the line, and the two
// comparisons must agree with the model's byte order and be strict weak orders.
#include <cstdlib>
#include <cstring>

#include "frontend/cmdline.h"
#include "frontend/driver.h"
#include "frontend/invocation.h"
#include "frontend/sortrecord.h"
#include "fuzzsupport.h"
#include "support/testsupport.h"
#include "platform/ownfiles.h"

namespace {

void ParseScript() {
  InitFrontEnd();
  ParseCommandLine();
  PrepareRecordCodec(CommandLine.Keys, CommandLine.ColumnMap);
}

std::string CodecFileName(int index) { return index == 0 ? "in.txt" : "out.txt"; }

int ModelCompare(const std::string& a, const std::string& b) {
  return std::memcmp(a.data(), b.data(), SortRecordSize);
}

// Irreflexive, asymmetric, transitive, and incomparability transitive, on a triple.
void CheckStrictWeakOrder(LessFunc less, const uint8_t* a, const uint8_t* b, const uint8_t* c) {
  FUZZ_CHECK(!less(a, a), "a record sorts before itself");
  FUZZ_CHECK(!(less(a, b) && less(b, a)), "two records sort before each other");
  if (less(a, b) && less(b, c)) FUZZ_CHECK(less(a, c), "the order is not transitive");
  bool abSame = !less(a, b) && !less(b, a);
  bool bcSame = !less(b, c) && !less(c, b);
  if (abSame && bcSame) FUZZ_CHECK(!less(a, c) && !less(c, a), "equivalence is not transitive");
}

}  // namespace

int CodecOneInput(const uint8_t* data, size_t size) {
  fuzz::InRunDir inRunDir;
  fuzz::ByteReader in(data, size);
  fuzz::ArgScript script = fuzz::BuildArgs(in, CodecFileName);
  fuzz::StartPlatform(script.Args);
  int code;
  {
    fuzz::Capture capture(2, fuzz::BaseDir() + "/codec.err");
    code = fuzz::RunUntilHalt(ParseScript);
  }
  GiveBackFileTurns();
  FUZZ_CHECK(code == script.ExitCode, "the parse ended with %d, expected %d ('%s')", code, script.ExitCode,
             script.Message.c_str());
  if (code != -1) return 0;
  fuzz::CheckParsedAgainst(script);

  std::vector<std::string> lines;
  std::string rest = in.Rest();
  for (size_t at = 0; at < rest.size() && lines.size() < 64;) {
    size_t lf = rest.find('\n', at);
    if (lf == std::string::npos) lf = rest.size();
    lines.push_back(fuzz::CutLine(rest.substr(at, lf - at)));
    at = lf + 1;
  }
  fuzz::RecordModel exact(script.Keys, false), folded(script.Keys, true);
  std::vector<std::string> records, models, foldedModels;
  for (const std::string& line : lines) {
    uint8_t coded[SortRecordSize];
    EncodeLine(MakeShort(line), coded);
    std::string record(reinterpret_cast<const char*>(coded), SortRecordSize);
    models.push_back(exact.Record(line));
    foldedModels.push_back(folded.Record(line));
    FUZZ_CHECK(record == models.back(), "the record of line %zu is not the model's", records.size() + 1);
    records.push_back(record);

    ShortString back;
    DecodeRecord(coded, back);
    FUZZ_CHECK(back.View() == line, "line %zu does not come back from its record", records.size());
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(records[i].data());
    for (size_t j = 0; j < records.size(); ++j) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(records[j].data());
      FUZZ_CHECK(LessExact(a, b) == (ModelCompare(models[i], models[j]) < 0), "LessExact on lines %zu, %zu",
                 i + 1, j + 1);
      FUZZ_CHECK(LessIgnoreCase(a, b) == (ModelCompare(foldedModels[i], foldedModels[j]) < 0),
                 "LessIgnoreCase on lines %zu, %zu", i + 1, j + 1);
      if (i < 16 && j < 16) {
        for (size_t k = 0; k < records.size() && k < 16; ++k) {
          const uint8_t* c = reinterpret_cast<const uint8_t*>(records[k].data());
          CheckStrictWeakOrder(LessExact, a, b, c);
          CheckStrictWeakOrder(LessIgnoreCase, a, b, c);
        }
      }
    }
  }
  return 0;
}

// The parse needs no heap and no expanded memory; the prefix is not looked at.
void CodecSetUp() {
  setenv("VEKHEAP", "1024", 1);
  setenv("VEKEMS", "0", 1);
  unsetenv("VEKTMP");
}

VEK_FUZZ_TARGET(CodecOneInput, CodecSetUp)
