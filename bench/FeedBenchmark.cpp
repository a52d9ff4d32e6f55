// Throughput of Article::Feed beside the least work any line splitter does,
// and of Article::Write.
//
// Each case feeds whole articles, in the wire form that follows the status
// line (header, blank line, dot-stuffed body, "." line), to a fresh Article
// in chunks of a fixed size, and builds and drops one Article per article
// as a run of the program does. Its baseline, measured in the same binary on
// the same chunks, only copies each chunk into a store and finds the line
// ends in it with memchr. After the run a summary gives MB/s (10^6 bytes),
// the ratio to the baseline and the cost per byte against the mix in
// receive-sized chunks. The Write cases write the same articles, fed
// beforehand, to a stream that copies what it is given into a buffer of a
// file stream's size and never flushes it: the cost of handing the lines
// over, without the file system's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "article/Article.h"
#include "article/ParseResult.h"
#include "nntp/Buffers.h"

namespace {

constexpr size_t ReceiveChunk = DataReceiveLimit;
constexpr size_t OneLineBodySize = 64 * 1024 * 1024;
constexpr uint32_t CorpusSeed = 20261220;
constexpr size_t CorpusArticles = 200;

// --- the articles ------------------------------------------------------------

std::string Printable(std::mt19937& rng, size_t length) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz "
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ "
      "0123456789 .,;:!?-'()";
  std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) text += Letters[pick(rng)];
  return text;
}

int Between(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

void AddHeader(std::string& wire, std::mt19937& rng, size_t number) {
  // Text is built by appending: GCC 12 warns (-Wrestrict, a false positive)
  // on "literal" + std::string&& at -O3.
  std::string id(1, '<');
  id.append(std::to_string(number)).append(1, '.').append(Printable(rng, 8));
  id.append("@news.example>");
  for (char& c : id) {
    if (c == ' ') c = '_';
  }
  wire += "Path: news.example!feeder.example!not-for-mail\r\n";
  wire.append("From: ")
      .append(Printable(rng, Between(rng, 8, 30)))
      .append(" <poster@example.org>\r\n");
  wire += "Newsgroups: comp.lang.c++,comp.os.linux.misc\r\n";
  wire.append("Subject: Re: ")
      .append(Printable(rng, Between(rng, 10, 70)))
      .append("\r\n");
  wire += "Date: Sun, 20 Dec 2026 12:34:56 +0100\r\n";
  wire.append("Organization: ")
      .append(Printable(rng, Between(rng, 5, 40)))
      .append("\r\n");
  wire.append("Message-ID: ").append(id).append("\r\n");
  if (Between(rng, 0, 2) > 0) {
    // A long References field, folded as posting agents do.
    wire += "References: <a1.b2@news.example>";
    for (int i = Between(rng, 1, 12); i > 0; --i) {
      wire.append("\r\n <")
          .append(std::to_string(Between(rng, 1000, 99999)))
          .append(".ref@news.example>");
    }
    wire += "\r\n";
  }
  wire += "User-Agent: Bench/1.0\r\nMIME-Version: 1.0\r\n";
  wire += "Content-Type: text/plain; charset=ISO-8859-2; format=flowed\r\n";
  wire += "Content-Transfer-Encoding: 8bit\r\n";
  wire.append("Lines: ")
      .append(std::to_string(Between(rng, 1, 500)))
      .append("\r\n");
  wire.append("Xref: news.example comp.lang.c++:")
      .append(std::to_string(number))
      .append("\r\n");
  wire.append("NNTP-Posting-Host: 192.0.2.")
      .append(std::to_string(Between(rng, 1, 254)))
      .append("\r\n");
  wire += "\r\n";
}

// A text line as sent: a leading dot is doubled.
void AddBodyLine(std::string& wire, std::string_view line) {
  if (line.starts_with('.')) wire += '.';
  wire += line;
  wire += "\r\n";
}

void AddText(std::string& wire, std::mt19937& rng, int lines) {
  for (int i = 0; i < lines; ++i) {
    int kind = Between(rng, 0, 19);
    if (kind == 0) {
      AddBodyLine(wire, "");
    } else if (kind < 5) {
      AddBodyLine(
          wire, std::string("> ").append(Printable(rng, Between(rng, 0, 74))));
    } else if (kind == 5) {
      AddBodyLine(wire,
                  std::string(".").append(Printable(rng, Between(rng, 0, 40))));
    } else {
      AddBodyLine(wire, Printable(rng, Between(rng, 1, 78)));
    }
  }
}

// Encoded lines of binary posts: yEnc's 128 characters, uuencode's 61.
void AddEncoded(std::string& wire, std::mt19937& rng, int lines, size_t width) {
  AddBodyLine(wire, "=ybegin part=1 line=128 size=1000000 name=file.bin");
  std::uniform_int_distribution<int> byte(33, 126);
  std::string line(width, 'x');
  for (int i = 0; i < lines; ++i) {
    for (char& c : line) c = static_cast<char>(byte(rng));
    AddBodyLine(wire, line);
  }
  AddBodyLine(wire, "=yend size=1000000 part=1 pcrc32=deadbeef");
}

// By count mostly short discussion posts; by bytes mostly binary parts, as
// on a server that carries both.
std::vector<std::string> MixedArticles() {
  std::mt19937 rng(CorpusSeed);
  std::vector<std::string> articles;
  for (size_t n = 0; n < CorpusArticles; ++n) {
    std::string wire;
    AddHeader(wire, rng, n + 1);
    int kind = Between(rng, 0, 99);
    if (kind < 60) {
      AddText(wire, rng, Between(rng, 3, 60));
    } else if (kind < 85) {
      AddText(wire, rng, Between(rng, 100, 600));
    } else if (kind < 95) {
      AddEncoded(wire, rng, Between(rng, 2000, 6000), 128);
    } else {
      AddEncoded(wire, rng, Between(rng, 500, 1500), 61);
    }
    wire += ".\r\n";
    articles.push_back(std::move(wire));
  }
  return articles;
}

std::vector<std::string> OneLineArticle() {
  std::mt19937 rng(CorpusSeed);
  std::string wire;
  AddHeader(wire, rng, 1);
  wire.append(OneLineBodySize, 'L');
  wire += "\r\n.\r\n";
  return {std::move(wire)};
}

const std::vector<std::string>& Corpus(bool oneLine) {
  static const std::vector<std::string> mix = MixedArticles();
  static const std::vector<std::string> line = OneLineArticle();
  return oneLine ? line : mix;
}

int64_t TotalBytes(const std::vector<std::string>& articles) {
  int64_t total = 0;
  for (const std::string& a : articles) total += static_cast<int64_t>(a.size());
  return total;
}

// --- the cases ---------------------------------------------------------------

// Feeds `wire` to `article` in chunks of `chunk` bytes, as a socket might
// deliver it; false when the article did not come out complete.
bool FeedWhole(Article& article, std::string_view wire, size_t chunk) {
  int32_t result = NeedMoreText;
  while (result == NeedMoreText && !wire.empty()) {
    size_t n = std::min(chunk, wire.size());
    result = article.Feed(wire.substr(0, n));
    wire.remove_prefix(n);
  }
  return result > 0 && article.state == Complete;
}

void FeedArticles(benchmark::State& state, bool oneLine, size_t chunk) {
  const std::vector<std::string>& articles = Corpus(oneLine);
  for (auto _ : state) {
    for (const std::string& wire : articles) {
      Article article;
      if (!FeedWhole(article, wire, chunk)) {
        state.SkipWithError("an article did not complete");
        return;
      }
      benchmark::DoNotOptimize(article.body.lines.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          TotalBytes(articles));
}

void CopyAndFindLineEnds(benchmark::State& state, bool oneLine, size_t chunk) {
  const std::vector<std::string>& articles = Corpus(oneLine);
  size_t longest = 0;
  for (const std::string& a : articles) longest = std::max(longest, a.size());
  std::vector<char> store(longest);
  for (auto _ : state) {
    size_t lineEnds = 0;
    for (const std::string& wire : articles) {
      size_t used = 0;
      for (size_t at = 0; at < wire.size(); at += chunk) {
        size_t n = std::min(chunk, wire.size() - at);
        char* copy = store.data() + used;
        std::memcpy(copy, wire.data() + at, n);
        used += n;
        const char* end = copy + n;
        for (const char* p = copy;
             (p = static_cast<const char*>(std::memchr(
                  p, '\n', static_cast<size_t>(end - p)))) != nullptr;
             ++p) {
          ++lineEnds;
        }
      }
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(lineEnds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          TotalBytes(articles));
}

// A stream buffer that copies every byte into its buffer as a file stream
// does, then starts the buffer over instead of writing it anywhere.
class DroppingBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    for (std::streamsize left = count; left > 0;) {
      size_t n = std::min(static_cast<size_t>(left), kept.size() - used);
      std::memcpy(kept.data() + used, bytes, n);
      bytes += n;
      left -= static_cast<std::streamsize>(n);
      used = used + n == kept.size() ? 0 : used + n;
    }
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      char byte = traits_type::to_char_type(c);
      xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  std::vector<char> kept = std::vector<char>(BUFSIZ);
  size_t used = 0;
};

void WriteArticles(benchmark::State& state, bool oneLine) {
  const std::vector<std::string>& wires = Corpus(oneLine);
  std::vector<std::unique_ptr<Article>> articles;
  for (const std::string& wire : wires) {
    articles.push_back(std::make_unique<Article>());
    if (!FeedWhole(*articles.back(), wire, ReceiveChunk)) {
      state.SkipWithError("an article did not complete");
      return;
    }
  }
  DroppingBuffer dropped;
  std::ostream out(&dropped);
  for (auto _ : state) {
    int64_t lines = 0;
    for (const std::unique_ptr<Article>& article : articles) {
      lines += article->Write(out);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          TotalBytes(wires));
}

struct Case {
  const char* name;
  const char* label;
  bool oneLine;
  size_t chunk;
};

constexpr Case Cases[] = {
    {"mix/chunk:1022", "mix, 1022-byte chunks", false, ReceiveChunk},
    {"mix/chunk:1", "mix, 1-byte chunks", false, 1},
    {"one-64MB-line/chunk:1022", "one 64 MB body line, 1022-byte chunks", true,
     ReceiveChunk},
};

// --- the summary -------------------------------------------------------------

// Keeps the bytes per second of each case (the median when repeated) for
// the summary printed after the console table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // A reporter handed to the library takes no --benchmark_color; colour
  // only for a terminal.
  SummaryReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      // A median replaces single iterations of the same case.
      if (aggregate || medians.count(name) == 0)
        bytesPerSecond[name] = rate->second.value;
      if (aggregate) medians[name] = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double Rate(const std::string& name) const {
    auto found = bytesPerSecond.find(name);
    return found == bytesPerSecond.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> bytesPerSecond;
  std::map<std::string, bool> medians;
};

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintSummary(const SummaryReporter& reporter) {
  constexpr double Mega = 1e6;
  double mixRate = reporter.Rate(std::string("Feed/") + Cases[0].name);
  std::printf("\nArticle::Feed, MB/s = 10^6 bytes per second of CPU time\n");
  std::printf("  %-40s %10s %12s %10s %14s\n", "case", "Feed MB/s",
              "baseline MB/s", "x baseline", "cost/byte x mix");
  for (const Case& c : Cases) {
    double feed = reporter.Rate(std::string("Feed/") + c.name);
    double base = reporter.Rate(std::string("Baseline/") + c.name);
    if (feed <= 0 || base <= 0) {
      std::printf("  %-40s (no result)\n", c.label);
      continue;
    }
    std::printf("  %-40s %10.0f %12.0f %10.2f %14.2f\n", c.label, feed / Mega,
                base / Mega, base / feed, mixRate / feed);
  }
  if (mixRate <= 0) return;
  double mixBase = reporter.Rate(std::string("Baseline/") + Cases[0].name);
  std::printf("  goal: mix in 1022-byte chunks >= 1000 MB/s: %.0f MB/s -> %s\n",
              mixRate / Mega, Verdict(mixRate >= 1000 * Mega));
  if (mixBase > 0) {
    std::printf(
        "  goal: mix in 1022-byte chunks within 4x the baseline: %.2fx -> %s\n",
        mixBase / mixRate, Verdict(mixBase / mixRate <= 4.0));
  }
  for (const Case& c : {Cases[1], Cases[2]}) {
    double feed = reporter.Rate(std::string("Feed/") + c.name);
    if (feed <= 0) continue;
    std::printf(
        "  goal: %s cost per byte within 2x the mix in 1022-byte chunks: %.2fx "
        "-> %s\n",
        c.label, mixRate / feed, Verdict(mixRate / feed <= 2.0));
  }
}

void PrintWriteSummary(const SummaryReporter& reporter) {
  constexpr double Mega = 1e6;
  std::printf("\nArticle::Write of the same articles, MB/s\n");
  for (const Case& c : {Cases[0], Cases[2]}) {
    double write = reporter.Rate(std::string("Write/") + c.name);
    if (write > 0) std::printf("  %-40s %10.0f\n", c.label, write / Mega);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases) {
    benchmark::RegisterBenchmark((std::string("Feed/") + c.name).c_str(),
                                 [c](benchmark::State& state) {
                                   FeedArticles(state, c.oneLine, c.chunk);
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Baseline/") + c.name).c_str(),
                                 [c](benchmark::State& state) {
                                   CopyAndFindLineEnds(state, c.oneLine,
                                                       c.chunk);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  for (const Case& c : {Cases[0], Cases[2]}) {
    benchmark::RegisterBenchmark(
        (std::string("Write/") + c.name).c_str(),
        [c](benchmark::State& state) { WriteArticles(state, c.oneLine); })
        ->Unit(benchmark::kMillisecond);
  }
  std::printf("corpus: %zu articles, %lld bytes; one-line article %lld bytes\n",
              Corpus(false).size(),
              static_cast<long long>(TotalBytes(Corpus(false))),
              static_cast<long long>(TotalBytes(Corpus(true))));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter);
  PrintWriteSummary(reporter);
  return 0;
}
