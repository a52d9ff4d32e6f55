#include "cli/Progress.h"

#include <cstdio>

#include "platform/Terminal.h"

namespace {

// At most this many redraws a second.
constexpr auto RedrawEvery = std::chrono::milliseconds(100);

// Erases from the cursor to the end of the line.
constexpr char EraseToLineEnd[] = "\x1b[K";

std::string Bytes(uint64_t count) {
  char text[32];
  if (count < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f kB",
                  static_cast<double>(count) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB",
                  static_cast<double>(count) / 1e6);
  }
  return text;
}

}  // namespace

Progress::Progress(bool show, std::string name, uint64_t count)
    : shown(show),
      group(std::move(name)),
      total(count),
      start(std::chrono::steady_clock::now()) {}

void Progress::Advance(uint64_t written) {
  if (!shown) return;
  ++done;
  bytes += written;
  if (std::chrono::steady_clock::now() - drawn >= RedrawEvery) Draw();
}

void Progress::Finish() {
  if (!shown) return;
  Draw();
  WriteToErrors("\n");
  shown = false;
}

void Progress::Draw() {
  drawn = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(drawn - start).count();
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // The group's name can be longer than any fixed line: it is not formatted.
  char line[128];
  std::snprintf(line, sizeof line, ": %llu/%llu articles, %s, %.0f/s",
                static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total), Bytes(bytes).c_str(),
                rate);
  std::string text = "\r" + group + line;
  if (done < total && rate > 0) {
    std::snprintf(line, sizeof line, ", %.0f s left",
                  static_cast<double>(total - done) / rate);
    text += line;
  }
  text += EraseToLineEnd;
  WriteToErrors(text);
}
