#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it
// when the value goes away. Tests make their fixtures inside it.

#include <filesystem>
#include <string>
#include <string_view>

namespace wrenharbor_testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "wrenharbor-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes a file (making its parent folders), replacing what was there.
void write_file(const std::filesystem::path& file, std::string_view content);
// The whole content of a file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// The rclone program the build was configured with (see WRENHARBOR_RCLONE).
std::filesystem::path rclone_program();

}  // namespace wrenharbor_testing
