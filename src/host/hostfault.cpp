// The fault hook in force, shared by every backend.
#include "host/backend.h"
#include "host/hostfaulttesting.h"

HostFaultHook ActiveFaultHook = nullptr;

void SetHostFaultHook(HostFaultHook hook) { ActiveFaultHook = hook; }

int AskFaultHookSlowly(HostOp op, std::string_view name) {
  char path[HostPathCapacity];
  size_t n = name.size() < sizeof path - 1 ? name.size() : sizeof path - 1;
  for (size_t i = 0; i < n; ++i) path[i] = name[i];
  path[n] = '\0';
  return ActiveFaultHook(op, path);
}
