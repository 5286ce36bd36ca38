// The sort engine's interface and in-core sort: records in, records out in order, the
// callback contract, the quicksort's bounds and the heap given back afterwards.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/heap.h"
#include "platform/heaptesting.h"
#include "sortengine/enginestate.h"
#include "sortengine/enginetesting.h"
#include "sortengine/largeblocks.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "sortengine/table.h"

namespace {

// Records of 4 bytes: a big-endian key, so the byte order is the numeric order.
constexpr uint16_t Size = 4;

std::vector<uint32_t> Input;       // what the InputProc puts
std::vector<uint32_t> Output;      // what the OutputProc got
int InputCalls = 0;
int OutputCalls = 0;
int Refused = 0;                   // PutRecord answers of false
bool GetAfterEnd = true;           // GetRecord after the last record
int Comparisons = 0;

void Encode(uint32_t v, uint8_t* r) {
  r[0] = static_cast<uint8_t>(v >> 24);
  r[1] = static_cast<uint8_t>(v >> 16);
  r[2] = static_cast<uint8_t>(v >> 8);
  r[3] = static_cast<uint8_t>(v);
}

uint32_t Decode(const uint8_t* r) {
  return (uint32_t{r[0]} << 24) | (uint32_t{r[1]} << 16) | (uint32_t{r[2]} << 8) | r[3];
}

bool Less(const uint8_t* a, const uint8_t* b) {
  ++Comparisons;
  return std::memcmp(a, b, Size) < 0;
}

void PutAll() {
  ++InputCalls;
  uint8_t r[Size];
  for (uint32_t v : Input) {
    Encode(v, r);
    if (!PutRecord(r)) ++Refused;
  }
}

void GetAll() {
  ++OutputCalls;
  uint8_t r[Size];
  while (GetRecord(r)) Output.push_back(Decode(r));
  GetAfterEnd = GetRecord(r);
}

class SortApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitHeap(DefaultHeapBytes));
    Engine.UseEms = 0;
    Engine.SortMemoryCap = LargestFreeBlock() - 50000;
    Input.clear();
    Output.clear();
    InputCalls = OutputCalls = Refused = 0;
    GetAfterEnd = true;
  }
  uint8_t Sort(int32_t n) { return RunSort(n, Size, ShortString{}, PutAll, Less, GetAll); }
};

struct OrderCase {
  const char* name;
  std::vector<uint32_t> (*make)();
  friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }
};

std::vector<uint32_t> Sequence(int n, uint32_t (*f)(int)) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(f(i));
  return v;
}

class SortOrders : public SortApi, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SortOrders, DeliversEveryRecordInOrder) {
  Input = GetParam().make();
  ASSERT_EQ(Sort(static_cast<int32_t>(Input.size())), SortOk);
  std::vector<uint32_t> expected = Input;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Output, expected);
  EXPECT_EQ(InputCalls, 1);
  EXPECT_EQ(OutputCalls, 1);
  EXPECT_EQ(Refused, 0);
  EXPECT_FALSE(GetAfterEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SortOrders,
    ::testing::Values(
        OrderCase{"One", [] { return std::vector<uint32_t>{42}; }},
        OrderCase{"Two", [] { return std::vector<uint32_t>{2, 1}; }},
        OrderCase{"AllEqual", [] { return Sequence(20000, [](int) { return 7u; }); }},
        OrderCase{"Sorted", [] { return Sequence(20000, [](int i) { return uint32_t(i); }); }},
        OrderCase{"Reversed", [] { return Sequence(20000, [](int i) { return uint32_t(20000 - i); }); }},
        OrderCase{"FewDistinct", [] { return Sequence(20000, [](int i) { return uint32_t(i * 7 % 3); }); }},
        OrderCase{"OrganPipe", [] { return Sequence(20001, [](int i) { return uint32_t(i < 10000 ? i : 20000 - i); }); }},
        OrderCase{"Scrambled", [] { return Sequence(30000, [](int i) { return uint32_t(i) * 2654435761u; }); }},
        // The most slots a table has: the scans' index steps stop at 65,535 and at 0.
        OrderCase{"FullTableReversed", [] { return Sequence(65535, [](int i) { return uint32_t(65535 - i); }); }},
        OrderCase{"FullTableAllEqual", [] { return Sequence(65535, [](int) { return 1u; }); }},
        OrderCase{"FullTableScrambled", [] { return Sequence(65535, [](int i) { return uint32_t(i) * 40503u % 65535u; }); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SortApi, RefusesRecordsBeyondTheCount) {
  Input = {5, 3, 9, 1};
  ASSERT_EQ(Sort(3), SortOk);
  EXPECT_EQ(Refused, 1);
  EXPECT_EQ(Output, (std::vector<uint32_t>{3, 5, 9}));
  EXPECT_EQ(Engine.RecordLimit, NoRecordLimit);
}

// Fewer records than announced means some were lost on the way: the sort fails and
// delivers none, rather than pass a part for the whole.
TEST_F(SortApi, FewerRecordsThanAnnouncedIsAFailure) {
  Input = {5, 3};
  EXPECT_EQ(Sort(1000), SortIoError);
  EXPECT_EQ(OutputCalls, 0);
  EXPECT_TRUE(Output.empty());
}

TEST_F(SortApi, NoRecordPutIsAFailure) {
  EXPECT_EQ(Sort(10), SortIoError);
  EXPECT_EQ(InputCalls, 1);
  EXPECT_EQ(OutputCalls, 0);
}

TEST_F(SortApi, NotEnoughMemoryCallsNothing) {
  Input = {1, 2};
  Engine.SortMemoryCap = 100;
  EXPECT_EQ(Sort(2), SortNoMemory);
  EXPECT_EQ(InputCalls, 0);
  EXPECT_EQ(OutputCalls, 0);
}

TEST_F(SortApi, GivesTheHeapBackAfterASort) {
  HeapPtr top = HeapTop();
  uint16_t entries = FreeListCount();
  Input = Sequence(5000, [](int i) { return uint32_t(i * 31 % 5000); });
  ASSERT_EQ(Sort(5000), SortOk);
  EXPECT_EQ(HeapTop(), top);
  EXPECT_EQ(FreeListCount(), entries);
  EXPECT_EQ(FreeListReserve(), 16);
  EXPECT_FALSE(Engine.InCore);
}

TEST_F(SortApi, CopiesRecordsInAndOut) {
  // The caller's buffer is reused at once after PutRecord; the engine must have kept
  // its own copy.
  Input = {3, 1, 2};
  ASSERT_EQ(Sort(3), SortOk);
  EXPECT_EQ(Output, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(SortApi, WorkDirectoryEndsInOneSeparator) {
  struct Case { const char* given; const char* stored; };
  for (Case c : {Case{"", ""}, Case{"C:\\TMP", "C:\\TMP\\"}, Case{"C:\\TMP\\", "C:\\TMP\\"},
                 Case{"WORK", "WORK\\"}, Case{"var/tmp/", "var/tmp/"}}) {
    Input = {1};
    Output.clear();
    ASSERT_EQ(RunSort(1, Size, MakeShort(c.given), PutAll, Less, GetAll), SortOk);
    EXPECT_EQ(std::string(Sorter.WorkDirectory.View()), c.stored) << c.given;
  }
}

TEST(SortRandom, IsTheLinearCongruentialSequence) {
  ResetSortRandomForTest();
  uint32_t state = 0;
  for (uint16_t n : {uint16_t{10}, uint16_t{1}, uint16_t{0}, uint16_t{65535}, uint16_t{7}, uint16_t{300}}) {
    state = state * 134775813u + 1u;
    uint32_t expected = n == 0 ? 0u : (state >> 16) % n;
    EXPECT_EQ(SortRandom(n), expected) << n;
  }
  ResetSortRandomForTest();
}

TEST_F(SortApi, SameInputPicksTheSamePivots) {
  // The generator is never reseeded within a run, but from the same state the same
  // input costs the same comparisons: the pivots are a pure function of the state.
  Input = Sequence(3000, [](int i) { return uint32_t(i) * 2654435761u; });
  ResetSortRandomForTest();
  Comparisons = 0;
  ASSERT_EQ(Sort(3000), SortOk);
  int first = Comparisons;
  Output.clear();
  ResetSortRandomForTest();
  Comparisons = 0;
  ASSERT_EQ(Sort(3000), SortOk);
  EXPECT_EQ(Comparisons, first);
}

}  // namespace

namespace {

// ---- a LessFunc whose equal records are the same bytes ------------------------------
// Records of 12 bytes compared whole, with a prefix of their first 8: keys made of few
// distinct prefixes, so that buckets of the radix sort stay large through every byte
// and many records tie on the whole prefix.
constexpr uint16_t WideSize = 12;
std::vector<std::string> WideInput, WideOutput;

bool WideLess(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, WideSize) < 0; }
uint64_t WidePrefix(const uint8_t* r) {
  uint64_t p = 0;
  for (int i = 0; i < 8; ++i) p = p << 8 | r[i];
  return p;
}
void PutWide() {
  for (const std::string& r : WideInput) PutRecord(reinterpret_cast<const uint8_t*>(r.data()));
}
void GetWide() {
  uint8_t r[WideSize];
  while (GetRecord(r)) WideOutput.emplace_back(reinterpret_cast<char*>(r), WideSize);
}

TEST_F(SortApi, EqualsIdenticalSortsInAnyCorrectOrder) {
  DeclareOrderPrefix(WideLess, WidePrefix);
  DeclareEqualsIdentical(WideLess);
  for (int records : {10, 47, 48, 5000, 65535, 140000}) {
    WideInput.clear();
    WideOutput.clear();
    uint32_t x = 7;
    for (int i = 0; i < records; ++i) {
      x = x * 1103515245u + 12345u;
      std::string r(WideSize, '\0');
      // Prefix bytes from {a, b} only at four places; the last four bytes vary widely,
      // and one record in eight repeats the one before it.
      for (int b = 0; b < 8; ++b) r[b] = (b % 2 == 0) ? char('a' + (x >> (b + 8) & 1)) : 'z';
      for (int b = 8; b < 12; ++b) r[b] = char(x >> (8 * (b - 8)));
      if (i % 8 == 7) r = WideInput.back();
      WideInput.push_back(r);
    }
    ASSERT_EQ(RunSort(records, WideSize, ShortString{}, PutWide, WideLess, GetWide), SortOk) << records;
    std::vector<std::string> want = WideInput;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(WideOutput, want) << records;
  }
  DeclareOrderPrefix(WideLess, nullptr);
}

// Input already in order or in reverse order, and input that only nearly is: records
// that tie on the prefix and differ after it, so that a look at prefixes alone would
// take the wrong way.
TEST_F(SortApi, EqualsIdenticalSortsPresortedInput) {
  DeclareOrderPrefix(WideLess, WidePrefix);
  DeclareEqualsIdentical(WideLess);
  auto record = [](int prefix, int tail) {
    std::string r(WideSize, 'p');
    r[6] = char('a' + prefix / 26);
    r[7] = char('a' + prefix % 26);
    r[10] = char(tail >> 8);
    r[11] = char(tail);
    return r;
  };
  std::vector<std::string> ascending;
  for (int i = 0; i < 3000; ++i) ascending.push_back(record(i / 7, i % 7 < 2 ? 0 : i % 7));  // ties and equals
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  std::vector<std::string> lastOutOfPlace = ascending;
  lastOutOfPlace.back() = record(0, 0);
  std::vector<std::string> firstOutOfPlace = descending;
  firstOutOfPlace.front() = record(0, 1);
  std::vector<std::string> prefixesDownTailsUp;  // descending prefixes, ascending tails
  for (int i = 0; i < 3000; ++i) prefixesDownTailsUp.push_back(record(500 - i / 6, i % 6));
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"ascending", ascending},
      {"descending", descending},
      {"all equal", std::vector<std::string>(3000, record(3, 3))},
      {"ascending, the last record smallest", lastOutOfPlace},
      {"descending, the first record smallest", firstOutOfPlace},
      {"prefixes descending, tails ascending", prefixesDownTailsUp},
  };
  const int32_t wholeCap = Engine.SortMemoryCap;
  for (const auto& [what, input] : cases) {
    for (bool inCore : {true, false}) {  // one table, or runs through work files
      SCOPED_TRACE(testing::Message() << what << (inCore ? ", in memory" : ", in runs"));
      WideInput = input;
      WideOutput.clear();
      Engine.SortMemoryCap = inCore ? wholeCap : 1200 * (WideSize + 4) + 4000;
      SortPlan plan;
      ASSERT_EQ(PlanSort(static_cast<int32_t>(input.size()), WideSize, plan), SortOk);
      ASSERT_EQ(plan.MaxRecordsInMemory >= static_cast<int32_t>(input.size()), inCore);
      ASSERT_EQ(RunSort(static_cast<int32_t>(input.size()), WideSize, ShortString{}, PutWide, WideLess, GetWide), SortOk);
      std::vector<std::string> want = input;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(WideOutput, want);
    }
  }
  DeclareOrderPrefix(WideLess, nullptr);
}

}  // namespace
