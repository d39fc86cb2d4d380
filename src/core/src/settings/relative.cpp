// The rules for relative paths inside an account folder.
#include <sys/stat.h>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::settings {

namespace fs = std::filesystem;

bool is_safe_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string_view piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool is_below(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() + 1 && path.starts_with(parent) && path[parent.size()] == '/';
}

bool is_at_or_below(std::string_view path, std::string_view parent) { return path == parent || is_below(path, parent); }

bool link_on_path(const fs::path& base, std::string_view relative) {
  fs::path at = base;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view piece = relative.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    at /= std::string(piece);
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) return false;
    if (S_ISLNK(status.st_mode)) return true;
  }
  return false;
}

}  // namespace wrenharbor_core::settings
