// The persisted UI preferences.

#include "shell/prefs.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor::prefs {

// Finds the state folder, reads the window's preferences from their JSON file and writes them
// back. A relative $XDG_STATE_HOME is passed over for the home folder. The text that read()
// returns can be given to Saver::known(); save() compares it byte for byte with what text_of()
// builds and writes only on a difference.
std::optional<fs::path> state_dir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    return fs::path(state) / "wrenharbor";
  if (auto home = wrenharbor_core::settings::home_dir()) return *home / ".local" / "state" / "wrenharbor";
  return std::nullopt;
}

Stored read(const fs::path& file) {
  Stored stored;
  std::ifstream in(file, std::ios::binary);
  if (!in) return stored;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return stored;
  stored.text = text.str();
  auto json = nlohmann::json::parse(stored.text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return stored;
  // One value that is not a string rejects the whole file, so the typed reads below cannot meet
  // another type; stored.text is kept all the same.
  for (const auto& [key, value] : json.items())
    if (!value.is_string()) return stored;
  if (auto appearance = json.find("appearance"); appearance != json.end()) {
    const auto& value = appearance->get_ref<const std::string&>();
    if (value == "light") stored.appearance = 1;
    if (value == "dark") stored.appearance = 2;
  }
  if (auto language = json.find("language"); language != json.end())
    stored.language = language->get<std::string>();
  stored.valid = true;
  return stored;
}

std::string text_of(std::uint8_t appearance, const std::string& language) {
  const char* names[] = {"system", "light", "dark"};
  // An appearance outside the table is written as "system": 7 becomes index 0.
  nlohmann::json json = {{"appearance", names[appearance <= 2 ? appearance : 0]}, {"language", language}};
  return json.dump(2) + "\n";
}

std::optional<std::string> Saver::save(std::uint8_t appearance, const std::string& language) {
  std::string text = text_of(appearance, language);
  if (last_ == text) return std::nullopt;
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  if (error) return "cannot create " + file_.parent_path().string() + ": " + error.message();
  if (auto written = vetra_atomic::atomic_write(file_, text); !written) return written.error().message();
  // Set only after a successful write, so a failed save is tried again at the next call.
  last_ = std::move(text);
  return std::nullopt;
}

}  // namespace wrenharbor::prefs
