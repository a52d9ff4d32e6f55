#include "cli/DownloadRun.h"

// The arguments reach the parser by themselves; main does not read them.
int main(int, char**) { return DownloadRun(); }
