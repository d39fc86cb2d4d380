// Which program an autostart entry may start.

#include <system_error>

#include "desktop/autostart.hpp"

namespace wrenharbor::autostart {

std::optional<fs::path> program_from(const std::optional<fs::path>& exe) {
  if (!exe || exe->empty() || !exe->is_absolute()) return std::nullopt;
  // A program that was removed while it runs reads as "<path> (deleted)": its name differs.
  if (exe->filename() != "wrenharbor") return std::nullopt;
  return exe;
}

std::optional<fs::path> program() {
  static const std::optional<fs::path> kept = [] {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return program_from(error ? std::nullopt : std::optional<fs::path>(std::move(exe)));
  }();
  return kept;
}

}  // namespace wrenharbor::autostart
