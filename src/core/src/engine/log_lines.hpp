#pragma once
// The lines of a job's log, for the engine's readers of it.
#include <string_view>
#include <vector>

namespace wrenharbor_core::engine {

// Each line of `text` without its line break, nor a carriage return before one.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace wrenharbor_core::engine
