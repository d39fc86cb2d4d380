// The per-account on-demand record and its file "ondemand-{id}.json".

#include <cstring>

#include "forms.hpp"
#include "json_strict.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::ondemand {

using nlohmann::json;

namespace {

// Both arguments must be in form C already; nothing is normalised here.
bool at_or_below(const std::string& nfc_path, const std::string& nfc_root) {
  return settings::is_at_or_below(nfc_path, nfc_root);
}

// For `rename`: the new spelling of `path` when it is `from` or lies below it.
std::optional<std::string> moved(const std::string& path, const std::string& from, std::string_view to) {
  std::string n = settings::nfc(path);
  if (n == from) return std::string(to);
  // `from` must be in form C. Moving "a" to "b" turns "a/x" into "b" + "/x": the cut at
  // `from.size()` keeps the slash.
  if (settings::is_below(n, from)) return std::string(to) + n.substr(from.size());
  return std::nullopt;
}

// A wrong type fails the whole read, while an unsafe path is dropped and the rest is kept.
Result<std::set<std::string>> read_set(const json& value, std::string_view key) {
  if (!value.is_array()) return fail("invalid type for `" + std::string(key) + "`: expected a sequence");
  std::set<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return fail("invalid type in `" + std::string(key) + "`: expected a string");
    const auto& path = item.get_ref<const std::string&>();
    // A path that could leave the account folder never enters the record.
    if (settings::is_safe_relative(path)) out.insert(path);
  }
  return out;
}

// The field is required. The value is checked in 128 bits before the cast, because -1 or
// 18446744073709551616 would otherwise wrap silently to another valid number.
Result<std::uint64_t> read_u64(const json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end()) return fail("missing field `" + std::string(key) + "`");
  auto value = jsonio::integer_of(*it);
  if (!value || *value < 0 || *value > static_cast<Int128>(UINT64_MAX))
    return fail("invalid value for `" + std::string(key) + "`: expected an unsigned 64-bit integer");
  return static_cast<std::uint64_t>(*value);
}

// `dev` and `ino` must be there. `created` may be absent or null, which leaves it unset, but a
// value that is no integer is an error.
Result<FileId> read_id(const json& value) {
  if (!value.is_object()) return fail("invalid type for an identity: expected struct FileId");
  FileId id;
  auto dev = read_u64(value, "dev");
  if (!dev) return std::unexpected(dev.error());
  auto ino = read_u64(value, "ino");
  if (!ino) return std::unexpected(ino.error());
  id.dev = *dev;
  id.ino = *ino;
  if (auto it = value.find("created"); it != value.end() && !it->is_null()) {
    auto created = jsonio::integer_of(*it);
    if (!created) return fail("invalid value for `created`: expected a 128-bit integer");
    id.created = *created;
  }
  return id;
}

// `last` leaves out the comma after the value, as JSON allows none before the closing brace.
void write_set(std::string& out, std::string_view key, const std::set<std::string>& set, bool last) {
  out += "  " + jsonio::json_string(key) + ": ";
  if (set.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    bool first = true;
    for (const auto& path : set) {
      if (!first) out += ",\n";
      first = false;
      out += "    " + jsonio::json_string(path);
    }
    out += "\n  ]";
  }
  out += last ? "\n" : ",\n";
}

void add_rules(std::vector<std::string>& out, const std::string& path, std::string_view tail) {
  for (const auto& form : detail::forms(path)) out.push_back(settings::rule_pattern(form) + std::string(tail));
}

}  // namespace

std::filesystem::path OnDemand::file(std::string_view account_id) {
  return file(settings::Settings::dir(), account_id);
}

std::filesystem::path OnDemand::file(const std::filesystem::path& settings_dir, std::string_view account_id) {
  return settings_dir / ("ondemand-" + std::string(account_id) + ".json");
}

// No file yet means an empty record. Other read errors are passed on, because an empty record in
// their place would forget what is only online.
Result<OnDemand> OnDemand::load(const std::filesystem::path& path) {
  auto text = jsonio::read_whole_file(path.string());
  if (!text) {
    if (text.error() == ENOENT) return OnDemand{};
    return fail(std::strerror(text.error()));
  }
  return parse(*text);
}

// Absent keys leave their member empty and unknown keys are ignored. An error anywhere returns no
// record at all, never a half-filled one.
Result<OnDemand> OnDemand::parse(std::string_view text) {
  auto doc = jsonio::parse_strict_json(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return fail("invalid type: expected struct OnDemand");
  OnDemand out;
  for (auto [key, target] : {std::pair{"open_folders", &out.open_folders}, std::pair{"online_files", &out.online_files},
                             std::pair{"closed_folders", &out.closed_folders}}) {
    if (auto it = doc->find(key); it != doc->end()) {
      auto set = read_set(*it, key);
      if (!set) return std::unexpected(set.error());
      *target = std::move(*set);
    }
  }
  if (auto it = doc->find("ids"); it != doc->end()) {
    if (!it->is_object()) return fail("invalid type for `ids`: expected a map");
    for (const auto& [path, value] : it->items()) {
      // The identity is read before the path is checked, so a malformed one fails the parse even
      // under a path that would have been dropped.
      auto id = read_id(value);
      if (!id) return std::unexpected(id.error());
      if (settings::is_safe_relative(path)) out.ids.emplace(path, *id);
    }
  }
  return out;
}

// The sets and the map are sorted, so equal records give equal text. What is written here must
// stay readable by `parse`.
std::string OnDemand::to_json() const {
  std::string out = "{\n";
  write_set(out, "open_folders", open_folders, false);
  write_set(out, "online_files", online_files, false);
  write_set(out, "closed_folders", closed_folders, false);
  out += "  \"ids\": ";
  if (ids.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [path, id] : ids) {
      if (!first) out += ",\n";
      first = false;
      out += "    " + jsonio::json_string(path) + ": {\n";
      out += "      \"dev\": " + std::to_string(id.dev) + ",\n";
      out += "      \"ino\": " + std::to_string(id.ino) + ",\n";
      // An unknown creation time is written as null, which `read_id` turns back into an unset
      // value.
      out += "      \"created\": " + (id.created ? jsonio::int128_text(*id.created) : std::string("null")) + "\n";
      out += "    }";
    }
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

Result<void> OnDemand::save(const std::filesystem::path& path) const {
  return jsonio::save_atomically(path, to_json());
}

// Compares in form C but returns the member as it is stored, which may be spelled differently from
// `path`. A path in both sets is reported as a file.
std::optional<Placeholder> OnDemand::placeholder(std::string_view path) const {
  std::string n = settings::nfc(path);
  for (const auto& member : online_files)
    if (settings::nfc(member) == n) return Placeholder{Placeholder::File, member};
  for (const auto& member : closed_folders)
    if (settings::nfc(member) == n) return Placeholder{Placeholder::Folder, member};
  return std::nullopt;
}

// Only the folder itself counts: a folder below an open one is not open unless it is listed too.
bool OnDemand::is_open(std::string_view path) const {
  std::string n = settings::nfc(path);
  for (const auto& member : open_folders)
    if (settings::nfc(member) == n) return true;
  return false;
}

// Drops the path and everything below it from all four members: "a" takes "a/b" along but not
// "ab".
void OnDemand::forget(std::string_view path) {
  std::string n = settings::nfc(path);
  auto gone = [&](const std::string& member) { return at_or_below(settings::nfc(member), n); };
  std::erase_if(open_folders, gone);
  std::erase_if(online_files, gone);
  std::erase_if(closed_folders, gone);
  std::erase_if(ids, [&](const auto& entry) { return gone(entry.first); });
}

// Elements of a set cannot be changed in place, so each set is rebuilt. Members outside `from`
// keep their stored spelling, and two members that end up with the same name become one.
void OnDemand::rename(std::string_view from, std::string_view to) {
  std::string f = settings::nfc(from);
  auto remap = [&](std::set<std::string>& set) {
    std::set<std::string> out;
    for (const auto& member : set) out.insert(moved(member, f, to).value_or(member));
    set = std::move(out);
  };
  remap(open_folders);
  remap(online_files);
  remap(closed_folders);
  std::map<std::string, FileId> out;
  // If two paths end up the same, the identity of the later one in the old order is kept.
  for (const auto& [path, id] : ids) out.insert_or_assign(moved(path, f, to).value_or(path), id);
  ids = std::move(out);
}

// Cuts the record down to the given roots and makes sure each named root is listed as open. The
// empty root stands for the files directly in the account folder, not for everything below it.
void OnDemand::keep_roots(const std::set<std::string>& roots) {
  bool account_root = false;
  std::vector<std::string> kept_roots;
  for (const auto& root : roots) {
    std::string n = settings::nfc(root);
    if (n.empty())
      account_root = true;
    else
      kept_roots.push_back(std::move(n));
  }
  auto inside = [&](const std::string& member) {
    std::string n = settings::nfc(member);
    for (const auto& r : kept_roots)
      if (at_or_below(n, r)) return true;
    return false;
  };
  // With the roots "" and "Docs", the files "note.txt" and "Docs/a.txt" stay while "Pics/a.txt"
  // goes.
  auto file_kept = [&](const std::string& member) {
    return inside(member) || (account_root && member.find('/') == std::string::npos);
  };
  std::erase_if(open_folders, [&](const std::string& m) { return !inside(m); });
  std::erase_if(closed_folders, [&](const std::string& m) { return !inside(m); });
  std::erase_if(online_files, [&](const std::string& m) { return !file_kept(m); });
  // The keys of `ids` do not tell files from folders, so the wider test for files applies to both.
  std::erase_if(ids, [&](const auto& entry) { return !file_kept(entry.first); });
  // `is_open` compares in form C, so a root already listed in another spelling is not added twice.
  for (const auto& r : kept_roots)
    if (!is_open(r)) open_folders.insert(r);
}

// Rebuilds `ids` from the disk; an item without a readable identity loses its old entry. Paths in
// `except` are left out as open folders only, their old identity included, while placeholders are
// always looked up.
void OnDemand::record_ids(const std::filesystem::path& local_dir, const std::set<std::string>& except) {
  std::set<std::string> skipped;
  for (const auto& path : except) skipped.insert(settings::nfc(path));
  std::map<std::string, FileId> out;
  for (const auto* set : {&online_files, &closed_folders}) {
    for (const auto& path : *set) {
      // The identity belongs to the placeholder file, but the key is the item's path without the
      // suffix. `detect` adds the suffix again when it looks for the file.
      if (auto id = file_id(local_dir, path + std::string(placeholder_suffix))) out.insert_or_assign(path, *id);
    }
  }
  for (const auto& path : open_folders) {
    if (skipped.contains(settings::nfc(path))) continue;
    if (auto id = file_id(local_dir, path)) out.insert_or_assign(path, *id);
  }
  ids = std::move(out);
}

// The first rule hides the placeholders themselves. The others hide the real names, which exist
// online but not here and would look like a difference to a sync. For a closed folder the rule
// covers its contents.
std::vector<std::string> OnDemand::exclude_rules() const {
  std::vector<std::string> out{"*" + std::string(placeholder_suffix)};
  for (const auto& path : online_files) add_rules(out, path, "");
  for (const auto& path : closed_folders) add_rules(out, path, "/**");
  return out;
}

}  // namespace wrenharbor_core::ondemand
