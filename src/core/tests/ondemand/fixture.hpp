/*
 * Gives a test its own temporary folder and helpers that take paths relative to it, for building a
 * tree and then looking at the disk. Existence and emptiness are read without following a final
 * symlink, so a dangling link counts as existing.
 */
#pragma once
// A scratch account folder for the files-on-demand tests.

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "wrenharbor_testing/temp_dir.hpp"

namespace ondemand_tests {

namespace fs = std::filesystem;

// "Café" in the two normal forms.
inline const std::string cafe_c = "Caf\xC3\xA9";
// Here the e is followed by the combining accent U+0301, while cafe_c holds the single code point
// U+00E9.
inline const std::string cafe_d = "Cafe\xCC\x81";

class Root {
 public:
  const fs::path& path() const { return dir_.path(); }
  // An absolute rel would replace the folder, as joining paths does, so rel must be relative.
  fs::path operator/(std::string_view rel) const { return dir_.path() / std::string(rel); }

  void file(std::string_view rel, std::string_view content = "") const {
    wrenharbor_testing::write_file(*this / rel, content);
  }
  void folder(std::string_view rel) const { fs::create_directories(*this / rel); }
  void link(std::string_view rel, const fs::path& target) const {
    if ((*this / rel).has_parent_path()) fs::create_directories((*this / rel).parent_path());
    fs::create_symlink(target, *this / rel);
  }
  bool exists(std::string_view rel) const { return fs::exists(fs::symlink_status(*this / rel)); }
  std::string content(std::string_view rel) const { return wrenharbor_testing::read_file(*this / rel); }
  bool is_empty_file(std::string_view rel) const {
    struct stat s {};
    return ::lstat((*this / rel).c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_size == 0;
  }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-ondemand"};
};

}  // namespace ondemand_tests
