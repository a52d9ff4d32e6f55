#pragma once

// The download run's own log texts, each spelled here once. The client's
// operations log theirs where they fail.

// "error while connecting", with a bell and an empty line after it. The
// literal is split because a hex escape takes every hex digit after it: it
// would swallow the "c".
constexpr char ConnectFailedText[] =
    "blad przy po\xb3\xb1"
    "czeniu\a\n";
// "error while logging in".
constexpr char LoginFailedText[] = "blad przy logowaniu";
constexpr char ClosedText[] = "CLOSE";
// "end": the last line of every run.
constexpr char EndText[] = "KONIEC";
constexpr char OpenOutputFailedText[] = "fail open output";
constexpr char WriteOutputFailedText[] = "fail write output";
constexpr char ReadPasswordFailedText[] = "fail read password";
constexpr char MemoryFailedText[] = "fail memory";
// The netrc file may not be used (others can read it, or it is broken).
constexpr char NetrcFailedText[] = "fail netrc";
// The CAFILE cannot be read.
constexpr char CaFileFailedText[] = "fail cafile";
// The state file cannot be locked, read or saved.
constexpr char StateFailedText[] = "fail state";
// The group's last article lies below the mark a state file keeps for it.
constexpr char MarkAboveLastText[] = "mark above last";
// COUNTMSG left out new articles behind the saved mark; their count follows.
constexpr char SkippedText[] = "COUNTMSG skipped ";
