/*
 * Gives tests a scratch directory that lives as long as its TempDir object, plus helpers that read
 * and write whole files. The constructor stores the created path, and the destructor deletes the
 * tree there.
 */
#include "wrenharbor_testing/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace wrenharbor_testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy; pattern
  // keeps the template for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = fs::path(buffer.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without write or search permission behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows symlinks, so the second test keeps chmod off link targets outside the
    // tree. This runs before increment descends into the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& file, std::string_view content) {
  // A bare file name has no parent, and create_directories would fail on an empty path.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  // An empty file sets failbit on text, not an exception, and yields an empty string.
  text << in.rdbuf();
  return text.str();
}

fs::path rclone_program() { return fs::path(WRENHARBOR_RCLONE_FOR_TESTS); }

}  // namespace wrenharbor_testing
