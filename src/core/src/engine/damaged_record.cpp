// An on-demand record that is no longer JSON (a disk fault, a hand edit) would stop every
// sync of its account until the user found the file. It is kept aside for inspection and
// the account starts an empty record. An empty record knows no placeholder, so nothing can
// look deleted by the user: the next refresh makes the placeholders again from what is
// online, and only what it then records counts from that refresh on.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "../ondemand/json_strict.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace wrenharbor_core::engine {

namespace {

// The first free name beside the record: "ondemand-{id}.damaged.json", then ".damaged-2.json"...
std::optional<fs::path> aside_name(const fs::path& record, const std::string& id) {
  for (int n = 1; n < 1000; ++n) {
    const std::string suffix = n == 1 ? ".damaged.json" : ".damaged-" + std::to_string(n) + ".json";
    const fs::path candidate = record.parent_path() / ("ondemand-" + id + suffix);
    struct stat status{};
    if (::lstat(candidate.c_str(), &status) != 0 && errno == ENOENT) return candidate;
  }
  return std::nullopt;
}

}  // namespace

void Engine::set_aside_damaged_record(const std::string& id) {
  const fs::path file = ondemand::OnDemand::file(id);
  // A record that cannot be read at all (no permission, say) is no damaged content: the
  // sync reports that error as it is.
  auto text = jsonio::read_whole_file(file.string());
  if (!text) return;
  auto parsed = ondemand::OnDemand::parse(*text);
  if (parsed) return;
  const auto aside = aside_name(file, id);
  if (!aside) return;
  std::error_code code;
  fs::rename(file, *aside, code);
  if (code) return;
  if (auto saved = ondemand::OnDemand{}.save(file); !saved) {
    error(id, saved.error().render());
    return;
  }
  log(id, i18n::tf("The list of the files that are only online was damaged ({error}). Wrenharbor kept it as {file} and starts a new list: the placeholders are made again from what is online, and nothing is deleted online.",
                   {{"error", parsed.error().render()}, {"file", settings::display(*aside)}}));
}

}  // namespace wrenharbor_core::engine
