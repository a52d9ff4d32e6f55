#pragma once

// Ctrl-C, a hang-up or a polite kill (SIGINT, SIGHUP, SIGTERM) asks the run
// to stop: the socket library's waits end at once with EINTR, and the run
// winds down in order. A write to a pipe whose reader has gone fails with
// EPIPE instead of killing the process.

// Installs the handlers. Calls made before it keep the default actions.
void CatchBreakSignals();

// The signal that asked the run to stop, or 0.
int BreakSignal();
