// The critical-error vector.
#include "platform/criticalvector.h"

namespace {

struct VectorState {
  CriticalErrorVector Handler = nullptr;
};
VectorState Vector;

}  // namespace

CriticalErrorVector GetCriticalErrorVector() { return Vector.Handler; }
// Replaces the handler without returning the old one; to restore it later, call
// GetCriticalErrorVector first.
void SetCriticalErrorVector(CriticalErrorVector handler) { Vector.Handler = handler; }
