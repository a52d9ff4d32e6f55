#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bytes in files and in failure messages.

// The whole content of a file, or nothing when it does not exist.
std::optional<std::string> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The bytes as a C string literal would spell them: CR, LF, TAB, NUL and
// 8-bit bytes stay visible in failure messages.
std::string Escaped(std::string_view bytes);
