#pragma once
// Start at login: the XDG autostart entry that starts this program with "--autostart" when the
// user logs in, and the program path it names.

#include <filesystem>
#include <optional>
#include <string>

namespace wrenharbor::autostart {

namespace fs = std::filesystem;

// The program an autostart entry can start: `exe` (the running program's own path) when its
// file name is exactly "wrenharbor", an installed program or a build the user ran; nothing for
// the test programs and benchmarks, which carry other names, and for an unknown path.
std::optional<fs::path> program_from(const std::optional<fs::path>& exe);
// The same for the running program, read from /proc/self/exe once and kept.
std::optional<fs::path> program();

}  // namespace wrenharbor::autostart
