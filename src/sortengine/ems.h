// Expanded-memory access for the sort engine: whether a manager is present, how many
// pages it has free, the start of EMS use for one sort and the release of every handle
// the engine holds. Until run files live in expanded memory, no manager is used.
#pragma once
#include <cstdint>

bool EmsDriverPresent();      // the manager's device opens
uint16_t EmsFreePages();      // free 16 KB pages; 65,535 when the manager reports an error
bool EmsStart();              // EMS may be used for this sort
void EmsReleaseAll();         // gives back every handle still held
// Registers the engine's exit procedure, which gives back any handle still held.
void InstallSortEngineExit();
