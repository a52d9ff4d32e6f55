#include "output/PlainForm.h"

namespace {

constexpr std::string_view StuffedDot = "..";

void WriteLine(std::string_view line, std::ostream& out) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.put('\n');
}

}  // namespace

std::string_view Unstuffed(std::string_view bodyLine) {
  return bodyLine.starts_with(StuffedDot) ? bodyLine.substr(1) : bodyLine;
}

void WritePlainHeader(const ArticleHeader& header, std::ostream& out) {
  for (std::string_view line : header.lines) WriteLine(line, out);
  out.put('\n');
}

void WritePlainArticle(const Article& article, std::ostream& out) {
  WritePlainHeader(article.header, out);
  for (std::string_view line : article.body.lines) {
    WriteLine(Unstuffed(line), out);
  }
}
