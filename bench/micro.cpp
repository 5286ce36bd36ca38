// Micro-benchmarks of the hot paths: record coding, the two comparisons, the quicksort
// of a full table alone, the in-core sort of a memory load through the engine, and an
// external sort whose runs go through expanded memory, with the work files' compact
// record forms or with whole records.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/cmdline.h"
#include "frontend/sortrecord.h"
#include "platform/emm.h"
#include "platform/emmtesting.h"
#include "platform/heap.h"
#include "sortengine/largeblocks.h"
#include "sortengine/planning.h"
#include "sortengine/sortapi.h"
#include "sortengine/table.h"

namespace {

std::vector<std::string> Lines(size_t n) {
  std::mt19937 gen(1);
  std::vector<std::string> v;
  for (size_t i = 0; i < n; ++i) {
    std::string s;
    size_t len = gen() % 101;
    for (size_t j = 0; j < len; ++j) s += (j % 6 == 5) ? ' ' : static_cast<char>('a' + gen() % 26);
    v.push_back(s);
  }
  return v;
}

void WholeLineKeys() {
  KeyList keys = {};
  uint8_t map[LineColumns + 1];
  for (int c = 1; c <= LineColumns; ++c) map[c] = static_cast<uint8_t>(c);
  PrepareRecordCodec(keys, map);
}

void TwoKeys() {
  // +20:10 -1:5: the key columns first, then the rest.
  KeyList keys = {};
  keys.KeyCount = 2;
  keys.Key[1] = {20, 10, true};
  keys.Key[2] = {1, 5, false};
  uint8_t map[LineColumns + 1];
  int p = 0;
  for (int c = 20; c < 30; ++c) map[++p] = static_cast<uint8_t>(c);
  for (int c = 1; c < 6; ++c) map[++p] = static_cast<uint8_t>(c);
  for (int c = 6; c < 20; ++c) map[++p] = static_cast<uint8_t>(c);
  for (int c = 30; c <= 255; ++c) map[++p] = static_cast<uint8_t>(c);
  PrepareRecordCodec(keys, map);
}

void BM_EncodeLine(benchmark::State& state) {
  state.range(0) ? TwoKeys() : WholeLineKeys();
  std::vector<ShortString> lines;
  for (const std::string& l : Lines(1024)) lines.push_back(MakeShort(l));
  uint8_t record[SortRecordSize];
  size_t i = 0;
  for (auto _ : state) {
    // The line arrives as the reader leaves it: its length and its characters.
    const ShortString& line = lines[i++ & 1023];
    EncodeLine(line, record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_EncodeLine)->Arg(0)->Arg(1);

void BM_DecodeRecord(benchmark::State& state) {
  state.range(0) ? TwoKeys() : WholeLineKeys();
  uint8_t record[SortRecordSize];
  EncodeLine(MakeShort(Lines(1)[0]), record);
  ShortString line;
  for (auto _ : state) {
    DecodeRecord(record, line);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_DecodeRecord)->Arg(0)->Arg(1);

std::vector<std::array<uint8_t, SortRecordSize>> Records(size_t n) {
  WholeLineKeys();
  std::vector<std::array<uint8_t, SortRecordSize>> v(n);
  auto lines = Lines(n);
  for (size_t i = 0; i < n; ++i) {
    EncodeLine(MakeShort(lines[i]), v[i].data());
  }
  return v;
}

template <bool (*Less)(const uint8_t*, const uint8_t*)>
void BM_Compare(benchmark::State& state) {
  auto recs = Records(1024);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Less(recs[i & 1023].data(), recs[(i * 7 + 3) & 1023].data()));
    ++i;
  }
}
BENCHMARK(BM_Compare<LessExact>);
BENCHMARK(BM_Compare<LessIgnoreCase>);

std::vector<std::array<uint8_t, SortRecordSize>> SortInput;

void PutSortInput() {
  for (auto& r : SortInput) PutRecord(r.data());
}
void TakeSortOutput() {
  uint8_t r[SortRecordSize];
  while (GetRecord(r)) benchmark::DoNotOptimize(r);
}

// A whole in-core sort of one memory load: set-up, copy-in, quicksort, delivery.
void BM_InCoreSort(benchmark::State& state) {
  InitHeap(DefaultHeapBytes);
  Engine.UseEms = 0;
  SortInput = Records(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Engine.SortMemoryCap = LargestFreeBlock() - 50000;
    RunSort(static_cast<int32_t>(SortInput.size()), SortRecordSize, ShortString{}, PutSortInput,
            LessExact, TakeSortOutput);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InCoreSort)->Arg(60000)->Unit(benchmark::kMillisecond);

// The quicksort of a full table of 65,535 records alone: the clock runs only between
// the end of the input and the start of the output, where the engine sorts.
benchmark::State* Timed = nullptr;
void PutSortInputThenTime() {
  PutSortInput();
  Timed->ResumeTiming();
}
void StopTimeThenTake() {
  Timed->PauseTiming();
  TakeSortOutput();
}

template <bool (*Less)(const uint8_t*, const uint8_t*)>
void BM_QuickSort(benchmark::State& state) {
  InitHeap(DefaultHeapBytes);
  Engine.UseEms = 0;
  SortInput = Records(65535);
  if (Less == LessIgnoreCase) {
    // Lines that differ in case only: many records equal under the fold.
    for (size_t i = 0; i < SortInput.size(); i += 2)
      for (uint8_t& c : SortInput[i])
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 0x20);
  }
  Timed = &state;
  for (auto _ : state) {
    state.PauseTiming();
    Engine.SortMemoryCap = LargestFreeBlock() - 50000;
    RunSort(static_cast<int32_t>(SortInput.size()), SortRecordSize, ShortString{},
            PutSortInputThenTime, Less, StopTimeThenTake);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}
BENCHMARK(BM_QuickSort<LessExact>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickSort<LessIgnoreCase>)->Unit(benchmark::kMillisecond);

// 200,000 records sorted in runs of some 16,000, every run in expanded memory (no disk
// in the figure): the records put and taken, the runs written and read back (their
// coding and the transfers through the page frame), and the merge. Arg 1: the compact
// forms the program declares; Arg 0: whole records of 256 bytes.
void BM_ExternalSortInEms(benchmark::State& state) {
  InitHeap(DefaultHeapBytes);
  InitEmm(16384);
  Engine.UseEms = 1;
  SortInput = Records(200000);  // declares the compact forms
  if (state.range(0) == 0) DeclareRecordPacking(SortRecordSize, nullptr, nullptr);
  for (auto _ : state) {
    Engine.SortMemoryCap = 4 << 20;
    if (RunSort(static_cast<int32_t>(SortInput.size()), SortRecordSize, ShortString{}, PutSortInput,
                LessExact, TakeSortOutput) != SortOk || EmmHandlesAllocated() != 0) {
      state.SkipWithError("the sort failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 200000);
  state.counters["EMS handles"] = static_cast<double>(EmmCallCount(EmmService::AllocatePages)) / static_cast<double>(state.iterations());
  InitEmm(0);
}
BENCHMARK(BM_ExternalSortInEms)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
