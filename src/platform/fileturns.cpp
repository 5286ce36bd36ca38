// The file turns, taken and given back through the host.
#include "platform/fileturns.h"

#include "host/hostfiles.h"
#include "host/hostnames.h"
#include "platform/namesonhost.h"

namespace {

struct TurnState {
  bool Held = false;  // a set of file turns
};
TurnState Turns;

}  // namespace

void TakeFileTurns(const ShortString* names, const bool* writing, int count) {
  if (Turns.Held) return;
  DosNameOnHost mapped[HostMaxFileTurns];
  HostTurnFile files[HostMaxFileTurns];
  int n = 0;
  for (int i = 0; i < count && i < HostMaxFileTurns; ++i) {
    MapDosName(names[i], mapped[n]);
    const HostName& host = mapped[n].Host;
    // A name that stands for nothing yet is still handed on: should a file appear
    // under it while the turns are taken, they are taken anew with its turn.
    if (host.Error != 0 || mapped[n].Device != NoDevice) continue;
    files[n] = HostTurnFile{host.Path, writing[i]};
    ++n;
  }
  Turns.Held = HostTakeFileTurns(files, n, true);
}

void GiveBackFileTurns() {
  HostGiveFileTurns();
  Turns.Held = false;
}
