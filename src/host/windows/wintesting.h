// For tests of the Windows backend only: an interruption raised in the calling thread,
// as POSIX's raise() delivers a signal. Without Windows's own headers, so that a test
// of the layers above may include it.
#pragma once

// Console event `event` (CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1, ...) as the console would
// deliver it, but at once on this thread: ended here when interruptions are not held,
// else when they are released. Before HostStartSignals it does nothing.
void RaiseInterruptForTest(int event);
