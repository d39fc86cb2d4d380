#pragma once
// The window's persisted UI preferences: one small file of text keys and text values,
// "ui.json" in the per-user state folder ($XDG_STATE_HOME/wrenharbor, else
// ~/.local/state/wrenharbor), holding "appearance" and "language". The toolkit's own
// memory ("imgui.ini") lives beside it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace wrenharbor::prefs {

namespace fs = std::filesystem;

// The state folder of the window; none without a home folder or an absolute $XDG_STATE_HOME.
std::optional<fs::path> state_dir();

struct Stored {
  std::uint8_t appearance = 0;          // 0 follow the system, 1 light, 2 dark
  std::optional<std::string> language;  // the catalog code chosen ("" follows the system)
  bool valid = false;                   // the file was there and well-formed
  std::string text;                     // the file's whole text, when it could be read
};

// What the file holds; a missing, unreadable or malformed file (not an object of texts)
// gives the defaults, and the file is left as it is.
Stored read(const fs::path& file);
// The file's text for the appearance and the language choice.
std::string text_of(std::uint8_t appearance, const std::string& language);

// Writes the preferences atomically, only when they differ from what was last read or
// written, so an idle window never touches the disk.
class Saver {
 public:
  explicit Saver(fs::path file) : file_(std::move(file)) {}
  // Nothing, or the reason the file could not be written.
  std::optional<std::string> save(std::uint8_t appearance, const std::string& language);
  // Remembers the file's text found at start-up, so an unchanged choice is not written again.
  void known(std::string text) { last_ = std::move(text); }

 private:
  fs::path file_;
  std::optional<std::string> last_;
};

}  // namespace wrenharbor::prefs
