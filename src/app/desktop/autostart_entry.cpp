// The autostart entry: where it lives, what it holds, and writing or removing it.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <glib.h>

#include "desktop/app_id.hpp"
#include "desktop/autostart.hpp"
#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::autostart {

namespace {

// Characters that make the Desktop Entry format read an Exec argument as more than one word
// or as something else than itself, unless it is quoted.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
// Inside double quotes these four still need a backslash.
constexpr std::string_view escaped_in_quotes = "\"`$\\";

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

std::expected<fs::path, std::string> entry_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config != nullptr && fs::path(config).is_absolute()) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = fs::path(home) / ".config";
  } else {
    return std::unexpected("cannot find the home folder");
  }
  return base / "autostart" / (std::string(desktop::app_id) + ".desktop");
}

std::expected<std::string, std::string> exec_argument(std::string_view argument) {
  if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr))
    return std::unexpected("the program's path is not UTF-8 text");
  // First the Exec line's own quoting and its field codes ("%" is one)...
  const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string word;
  if (quote) word += '"';
  for (char c : argument) {
    if (quote && escaped_in_quotes.find(c) != std::string_view::npos) word += '\\';
    word += c;
    if (c == '%') word += '%';
  }
  if (quote) word += '"';
  // ...then the escapes of every string value of a desktop file.
  std::string value;
  for (char c : word) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::expected<std::string, std::string> entry_content(const fs::path& program) {
  auto exec = exec_argument(program.native());
  if (!exec) return std::unexpected(exec.error());
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Wrenharbor\n"
         "Exec=" + *exec + " --autostart\n"
         "Icon=" + std::string(desktop::app_id) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> set_for(bool on, const std::optional<fs::path>& program) {
  using wrenharbor_core::i18n::tf;
  auto file = entry_file();
  if (!file) return std::unexpected(file.error());
  if (!on) {
    std::error_code error;
    fs::remove(*file, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return std::unexpected(tf("cannot remove {file}: {error}", {{"file", file->string()}, {"error", error.message()}}));
    return {};
  }
  if (!program) return std::unexpected("cannot find the program's own file");
  auto content = entry_content(*program);
  if (!content) return std::unexpected(content.error());
  if (read_text(*file) == *content) return {};
  std::error_code error;
  fs::create_directories(file->parent_path(), error);
  if (error) return std::unexpected(error.message());
  // Written whole or not at all: a desktop never reads half an entry.
  if (auto written = vetra_atomic::atomic_write(*file, *content); !written)
    return std::unexpected(tf("cannot write {file}: {error}", {{"file", file->string()}, {"error", written.error().message()}}));
  return {};
}

}  // namespace wrenharbor::autostart
