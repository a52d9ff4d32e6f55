#pragma once

#include <chrono>
#include <string>
#include <vector>

// Standard output of `program` with `arguments`, run without a shell in
// between (message-ids and paths hold characters a shell would act on),
// with standard input from /dev/null. A program that runs longer than
// `bound` is stopped; its output then goes as far as it got.
std::string ToolOutput(const std::string& program,
                       const std::vector<std::string>& arguments,
                       std::chrono::seconds bound = std::chrono::seconds(60));
