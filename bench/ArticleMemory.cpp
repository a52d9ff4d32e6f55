// Peak memory of Article::Feed for articles of one shape each.
//
// Usage: ngfetch_article_memory SHAPE [ARTICLES]
//
// Makes the article's wire text (what follows the status line) piece by
// piece, never whole, feeds it to one Article in receive-sized chunks as the
// client does, writes the article to /dev/null, and so on for ARTICLES
// articles (1 unless given), one at a time. Prints the peak resident set
// size of the process (VmHWM) before and after, with the growth per byte of
// one article's wire text. Run each shape in a fresh process: the peak only
// ever rises.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "article/Article.h"
#include "article/ParseResult.h"

namespace {

constexpr size_t ReceiveChunk = 1022;
constexpr size_t Megabyte = 1000 * 1000;
constexpr size_t Piece = 64 * 1024;  // of a long line, as generated

// Gives the next line of the article with its CR LF, or false at the end.
using NextLine = std::function<bool(std::string&)>;

// A header of one field, then `bodyBytes` of body lines `line` CR LF, then
// the "." line.
NextLine RepeatedBody(std::string line, size_t bodyBytes) {
  line += "\r\n";
  size_t count = bodyBytes / line.size();
  size_t step = 0;
  return [line, count, step](std::string& out) mutable {
    if (step == 0) {
      out = "Subject: shape\r\n\r\n";
    } else if (step <= count) {
      out = line;
    } else if (step == count + 1) {
      out = ".\r\n";
    } else {
      return false;
    }
    ++step;
    return true;
  };
}

// A header of `fields` distinct field names, then an empty body.
NextLine ManyFields(size_t fields) {
  size_t step = 0;
  return [fields, step](std::string& out) mutable {
    if (step < fields) {
      char line[32];
      std::snprintf(line, sizeof line, "X-n%07zu: v\r\n", step);
      out = line;
    } else if (step == fields) {
      out = "\r\n.\r\n";
    } else {
      return false;
    }
    ++step;
    return true;
  };
}

// One body line of `length` bytes, given in pieces so that no whole copy of
// it exists outside the article.
NextLine OneLine(size_t length) {
  size_t step = 0;
  size_t pieces = (length + Piece - 1) / Piece;
  return [length, pieces, step](std::string& out) mutable {
    if (step == 0) {
      out = "Subject: shape\r\n\r\n";
    } else if (step <= pieces) {
      size_t at = (step - 1) * Piece;
      out.assign(std::min(Piece, length - at), 'L');
    } else if (step == pieces + 1) {
      out = "\r\n.\r\n";
    } else {
      return false;
    }
    ++step;
    return true;
  };
}

struct Shape {
  const char* name;
  std::function<NextLine()> make;
};

const Shape Shapes[] = {
    {"empty-lines-40MB", [] { return RepeatedBody("", 40 * Megabyte); }},
    {"one-char-lines-40MB", [] { return RepeatedBody("x", 40 * Megabyte); }},
    {"fields-1000000", [] { return ManyFields(1000000); }},
    {"one-line-50MB", [] { return OneLine(50 * Megabyte); }},
    {"one-line-20MB", [] { return OneLine(20 * Megabyte); }},
    {"100-byte-lines-200MB",
     [] { return RepeatedBody(std::string(98, 'a'), 200 * Megabyte); }},
    {"40000-byte-lines-200MB",
     [] { return RepeatedBody(std::string(39998, 'b'), 200 * Megabyte); }},
    {"70000-byte-lines-200MB",
     [] { return RepeatedBody(std::string(69998, 'c'), 200 * Megabyte); }},
    {"70000-byte-and-empty-lines-200MB",
     [] {
       return RepeatedBody(std::string(69998, 'd') + "\r\n", 200 * Megabyte);
     }},
    {"100-byte-lines-1GB",
     [] { return RepeatedBody(std::string(98, 'a'), 1000 * Megabyte); }},
};

// The peak resident set size of this process so far, in KiB.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Feeds one article of `shape` and writes it to `sink`; gives its wire size
// in bytes, or 0 when it did not complete.
uint64_t FeedAndWrite(const Shape& shape, std::ostream& sink) {
  NextLine next = shape.make();
  std::string line;
  std::string chunk;
  Article article;
  uint64_t wire = 0;
  int32_t result = NeedMoreText;
  bool more = true;
  while (result == NeedMoreText && (more || !chunk.empty())) {
    while (more && chunk.size() < ReceiveChunk) {
      more = next(line);
      if (more) chunk += line;
    }
    size_t n = std::min(ReceiveChunk, chunk.size());
    result = article.Feed(std::string_view(chunk).substr(0, n));
    wire += n;
    chunk.erase(0, n);
  }
  article.Write(sink);
  return result > 0 ? wire : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Shape* shape = nullptr;
  for (const Shape& s : Shapes) {
    if (argc >= 2 && std::strcmp(argv[1], s.name) == 0) shape = &s;
  }
  int count = argc == 3 ? std::atoi(argv[2]) : 1;
  if (shape == nullptr || argc > 3 || count < 1) {
    std::fprintf(stderr, "usage: %s SHAPE [ARTICLES]\nshapes:", argv[0]);
    for (const Shape& s : Shapes) std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::ofstream sink("/dev/null", std::ios::binary);
  long before = PeakKb();
  uint64_t wire = 0;
  // As in a run, one article is held at a time; a later one may meet what
  // the allocator kept from an earlier one.
  for (int i = 0; i < count; ++i) {
    wire = FeedAndWrite(*shape, sink);
    if (wire == 0) return 1;
  }
  long after = PeakKb();
  double perByte =
      1024.0 * static_cast<double>(after - before) / static_cast<double>(wire);
  std::printf(
      "%-32s x%d  wire %10llu B each  peak KiB: before %ld, after %ld  "
      "growth %.3f B per wire byte\n",
      shape->name, count, static_cast<unsigned long long>(wire), before, after,
      perByte);
  return 0;
}
