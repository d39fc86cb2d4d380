#pragma once
// Small helpers shared by the files-on-demand sources.

#include <string>
#include <string_view>
#include <vector>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::ondemand::detail {

// The name in normal form C, then in form D, the second left out when it is the same.
inline std::vector<std::string> forms(std::string_view name) {
  std::vector<std::string> out{settings::nfc(name)};
  std::string d = settings::nfd(name);
  if (d != out.front()) out.push_back(std::move(d));
  return out;
}

// The folder part of a relative path ("a/b" for "a/b/c"; "" for a top-level name) and the
// path of a name inside a folder.
inline std::string_view folder_part(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return path.substr(0, slash);
}
inline std::string join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  out += '/';
  out += name;
  return out;
}

}  // namespace wrenharbor_core::ondemand::detail

namespace wrenharbor_core::ondemand::detail {

// True when the bytes are valid UTF-8.
bool valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace wrenharbor_core::ondemand::detail

#include "wrenharbor_core/dirfd.hpp"

namespace wrenharbor_core::ondemand::detail {

// Makes the placeholder "<name>.wrenharbor" in an open folder (an empty regular file
// already there is accepted) and removes it again while it is one.
dirfd::FileStatus make_placeholder_in(const dirfd::Dir& dir, const std::string& name);
dirfd::FileStatus remove_placeholder_in(const dirfd::Dir& dir, const std::string& name);

// Whether an errno of a status or open means that the item is not there.
inline bool missing(int code) { return code == ENOENT || code == ENOTDIR; }

}  // namespace wrenharbor_core::ondemand::detail
