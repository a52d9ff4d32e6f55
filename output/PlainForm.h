#pragma once

#include <ostream>
#include <string_view>

#include "article/Article.h"
#include "article/ArticleHeader.h"

// An article as a news spool file holds it: the header lines, an empty
// line, the body lines, each ended by LF, the dot-stuffing of the wire
// undone and no "." line at the end. The body ends at the dot mark, so its
// last line is always whole and ends with LF too; a body of no lines writes
// nothing after the empty line. Lines are written as stored otherwise: a
// lone CR or LF inside one stays. The stream's state is the caller's to
// check.

// A body line as the poster wrote it: a line the server dot-stuffed (it
// starts "..") loses its first '.'. A line starting with a single '.' is
// left whole, since no server that stuffs would have sent it.
std::string_view Unstuffed(std::string_view bodyLine);

// The header lines with LF, then the empty line.
void WritePlainHeader(const ArticleHeader& header, std::ostream& out);

// The header as WritePlainHeader writes it, then each body line unstuffed
// with LF.
void WritePlainArticle(const Article& article, std::ostream& out);
