#pragma once
// Start at login: the XDG autostart entry that starts this program with "--autostart" when the
// user logs in, and the program path it names.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wrenharbor::autostart {

namespace fs = std::filesystem;

// The program an autostart entry can start: `exe` (the running program's own path) when its
// file name is exactly "wrenharbor", an installed program or a build the user ran; nothing for
// the test programs and benchmarks, which carry other names, and for an unknown path.
std::optional<fs::path> program_from(const std::optional<fs::path>& exe);
// The same for the running program, read from /proc/self/exe once and kept.
std::optional<fs::path> program();

// The entry's file: `$XDG_CONFIG_HOME/autostart/<application id>.desktop`, with
// `$HOME/.config` when XDG_CONFIG_HOME is unset or not absolute; an error without either.
std::expected<fs::path, std::string> entry_file();

// One argument of an entry's Exec line, as the Desktop Entry format reads it: in double
// quotes (with `"`, `` ` ``, `$` and `\` escaped) when it holds a reserved character, every
// "%" doubled, and then the string escapes of the key's value (`\\`, `\n`, `\t`, `\r`). An
// error for a path that is not UTF-8 text, which an entry cannot hold.
std::expected<std::string, std::string> exec_argument(std::string_view argument);

// The entry's whole content for `program`.
std::expected<std::string, std::string> entry_content(const fs::path& program);

// Writes the entry for `program` (atomically, and only when its content differs) or removes
// it; the error is a sentence for the activity list.
std::expected<void, std::string> set_for(bool on, const std::optional<fs::path>& program);
// The same for the running program.
inline std::expected<void, std::string> set(bool on) { return set_for(on, program()); }

}  // namespace wrenharbor::autostart
