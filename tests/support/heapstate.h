// A snapshot of the heap's bookkeeping (top, table bottom, free-list entries) for tests
// that check what an allocation or a release changed.
#pragma once
#include <utility>
#include <vector>

#include "platform/heaptesting.h"

namespace testsupport {

using Range = std::pair<HeapPtr, HeapPtr>;

inline std::vector<Range> Entries() {
  std::vector<Range> out;
  for (uint16_t i = 0; i < FreeListCount(); ++i) out.emplace_back(FreeListAt(i)->Start, FreeListAt(i)->End);
  return out;
}

struct HeapState {
  HeapPtr Top;
  HeapPtr Bottom;
  std::vector<Range> Table;
  bool operator==(const HeapState&) const = default;
};

inline HeapState Snapshot() { return {HeapTop(), FreeListBottom(), Entries()}; }

}  // namespace testsupport
