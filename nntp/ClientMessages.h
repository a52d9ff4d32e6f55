#pragma once

// Log texts of the client's operations that callers look for in
// LastMessage to tell one failure from another, each spelled here once.

// A user name or password that holds a line end or is too long for a
// command line: it is never sent.
constexpr char SendUserNameFailedText[] = "fail send username";
constexpr char SendPasswordFailedText[] = "fail send password";
// A group name that cannot be sent, or a GROUP with no reply.
constexpr char GroupFailedText[] = "fail GROUP";
