// The machine identity's text, kept the same way by every backend.
#include "host/hostidentity.h"

uint32_t KeepMachineIdentity(const char* from, size_t n, char (&text)[HostMachineIdentityLength + 1]) {
  uint32_t length = 0;
  while (length < n && length < HostMachineIdentityLength && from[length] > ' ' && from[length] < 0x7F) {
    text[length] = from[length];
    ++length;
  }
  text[length] = '\0';
  return length;
}
