#pragma once

// Exit statuses of a download run.
constexpr int RunSucceeded = 0;
constexpr int RunFailed = 1;    // no connection, login, group or output file,
                                // or the connection broke during a fetch
constexpr int LineRefused = 2;  // the command line did not match the template

// The whole program: parses the command line, connects, logs in, selects the
// group and writes its newest articles (or headers) into the output file.
// Progress and failures go to the log. Returns one of the statuses above.
int DownloadRun();
