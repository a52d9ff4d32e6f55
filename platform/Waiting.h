#pragma once

#include <cstdint>

// Waiting on one descriptor, for the socket library and its TLS sessions.
// Only platform/*.cpp include this header.

enum class WaitResult { Ready, TimedOut, Interrupted, Failed };

// Waits until `fd` can be read (or written, when `forWriting`) or
// `milliseconds` have passed; a negative count waits without a bound. A
// break signal ends it (Interrupted), also one that came just before the
// wait began or long before.
WaitResult WaitForDescriptor(int fd, bool forWriting, int64_t milliseconds);

// The errno value a wait that did not end Ready leaves for its call:
// `timedOut` for a bound that ran out, EINTR for a break signal.
int WaitError(WaitResult result, int timedOut);

// Milliseconds left until `deadline` (of MonotonicMilliseconds), at least 0;
// a negative deadline means none and gives -1.
int64_t MillisecondsLeft(int64_t deadline);

// A clock for deadlines, in milliseconds.
int64_t MonotonicMilliseconds();
// The same clock in microseconds, for short spans.
int64_t MonotonicMicroseconds();

// Waits at most `microseconds` for `fd` to become readable; true when it
// is. A short wait: a break signal or any other end just makes it false.
bool ReadableWithin(int fd, uint32_t microseconds);
