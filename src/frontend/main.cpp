// Start-up: the platform layer, then the modules that hook the exit chain (the
// critical-error trap first, then the sort engine), then the main sequence.
#include "dossupport/criterr.h"
#include "frontend/driver.h"
#include "platform/process.h"
#include "sortengine/sortapi.h"

int main(int argc, char** argv) {
  InitPlatform(argc, argv);
  InstallCriticalErrorTrap();
  InstallEmsExitHook();
  MainSequence();
}
