// For tests only: what the expanded-memory manager (platform/emm.h) has done, counted,
// and the refusals a test asks of it. The program includes none of this.
#pragma once
#include <cstdint>

#include "platform/emm.h"

// The manager's services, as the counters and faults tell them apart.
enum class EmmService : uint8_t { GetPageFrame, GetFreePages, AllocatePages, MapPage, DeallocatePages };
constexpr uint8_t EmmServiceCount = 5;

uint16_t EmmHandlesAllocated();
// What window `physicalPage` shows: false when no page is mapped there.
bool EmmWindowMapping(uint8_t physicalPage, uint16_t& handle, uint16_t& logicalPage);
// Calls of a service, and opens of the device, since InitEmm.
uint32_t EmmCallCount(EmmService service);
uint32_t EmmDeviceOpenCount();
// The `countdown`-th next call of `service` (1: the very next) is refused with
// EmmSoftwareFault, as a manager's refusal: nothing is allocated or given back, and a
// refused mapping leaves its window showing no page. 0 cancels a pending fault.
void SetEmmFaultForTest(EmmService service, uint16_t countdown);
