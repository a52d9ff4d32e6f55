#include "cli/OutOfMemory.h"

#include <cstdlib>
#include <new>

#include "cli/DownloadRun.h"
#include "cli/RunMessages.h"
#include "log/Log.h"
#include "output/ArticleOutput.h"
#include "platform/Terminal.h"

namespace {

// Enough for the log lines and the last write of the output.
constexpr size_t ReserveSize = 256 * 1024;

void* reserve = nullptr;
ArticleOutput* runOutput = nullptr;
bool ending = false;

void OutOfMemory() {
  // Writing the log ran out of memory too: leave with what is on disk.
  if (ending) std::_Exit(RunFailed);
  ending = true;
  std::free(reserve);
  reserve = nullptr;
  if (runOutput != nullptr) runOutput->Close(/*sync=*/false);
  LogMessage(MemoryFailedText);
  LogMessage(EndText);
  WriteToErrors("ngfetch: out of memory\n");
  std::_Exit(RunFailed);
}

}  // namespace

void EndRunWhenMemoryRunsOut(ArticleOutput* output) {
  runOutput = output;
  if (reserve == nullptr) reserve = std::malloc(ReserveSize);
  std::set_new_handler(output != nullptr ? OutOfMemory : nullptr);
}
