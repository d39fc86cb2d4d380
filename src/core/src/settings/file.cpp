// Reading and writing "settings.toml": our own emitter keeps the keys in record order
// (the TOML library would sort them); toml++ reads the text back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>

#include "settings_internal.hpp"
#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/read_file.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::settings {

namespace fs = std::filesystem;
using conflicts::Conflict;
using conflicts::ConflictCopy;

namespace {

// ---- Writing ----

class Emitter {
 public:
  // A bad value does not stop the writing: the first error is kept and finish() returns it in
  // place of the text. So emit_account needs no test after each key.
  void key_string(std::string_view key, std::string_view value) {
    if (!failed_ && !is_valid_utf8(value)) {
      failed_ = true;
      error_ = "the value of \"" + std::string(key) + "\" is not valid UTF-8";
    }
    out_ << key << " = ";
    quoted(value);
    out_ << '\n';
  }
  void key_bool(std::string_view key, bool value) { out_ << key << " = " << (value ? "true" : "false") << '\n'; }
  void key_unsigned(std::string_view key, std::uint64_t value) {
    // TOML integers are signed 64-bit: larger values are written as the largest one.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    out_ << key << " = " << (value > max ? max : value) << '\n';
  }
  // The whole set goes on one line, and an empty one is written as "[]". Each entry is checked for
  // UTF-8, and the error names the key, not the entry, whose bytes could not be shown as text.
  void key_set(std::string_view key, const PathSet& set) {
    out_ << key << " = [";
    bool first = true;
    for (const auto& text : set) {
      if (!failed_ && !is_valid_utf8(text)) {
        failed_ = true;
        error_ = "an entry of \"" + std::string(key) + "\" is not valid UTF-8";
      }
      out_ << (first ? "" : ", ");
      quoted(text);
      first = false;
    }
    out_ << "]\n";
  }
  void raw(std::string_view text) { out_ << text; }

  // The one place where a failure comes out. Text written after a bad value is dropped here, so no
  // half-right file reaches the disk.
  Result<std::string> finish() {
    if (failed_) return fail(error_);
    return out_.str();
  }

 private:
  // Every control character is escaped, C1 ones too (some editors take U+0085 for a line
  // break), so each line of the file is one key or one header whatever the names hold.
  void quoted(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    out_ << '"';
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
          static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
        const auto point = static_cast<unsigned char>(text[++at]);
        out_ << "\\u00" << hex[point >> 4] << hex[point & 15];
        continue;
      }
      switch (c) {
        case '"': out_ << "\\\""; break;
        case '\\': out_ << "\\\\"; break;
        case '\b': out_ << "\\b"; break;
        case '\t': out_ << "\\t"; break;
        case '\n': out_ << "\\n"; break;
        case '\f': out_ << "\\f"; break;
        case '\r': out_ << "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            out_ << "\\u00" << hex[c >> 4] << hex[c & 15];
          else
            out_ << static_cast<char>(c);
      }
    }
    out_ << '"';
  }

  std::ostringstream out_;
  bool failed_ = false;
  std::string error_;
};

// The keys must match those in read_account. Plain keys have to come before the conflicts: a
// [[accounts.conflicts]] header ends the account's own table, and a key written after it would
// belong to that conflict.
void emit_account(Emitter& out, const Account& account) {
  out.raw("\n[[accounts]]\n");
  out.key_string("id", account.id);
  out.key_string("name", account.name);
  out.key_string("provider", account.provider);
  out.key_string("remote_path", account.remote_path);
  out.key_string("local_dir", account.local_dir.native());
  out.key_set("pinned", account.pinned);
  out.key_set("online_only", account.online_only);
  out.key_bool("root_on_demand", account.root_on_demand);
  out.key_set("pending_free", account.pending_free);
  out.key_set("pending_deletes", account.pending_deletes);
  out.key_set("pending_pin", account.pending_pin);
  out.key_set("pending_unpin", account.pending_unpin);
  out.key_set("local_only", account.local_only);
  out.key_bool("needs_resync", account.needs_resync);
  out.key_bool("awaiting_selection", account.awaiting_selection);
  out.key_set("blocked_files", account.blocked_files);
  out.key_set("skipped_files", account.skipped_files);
  out.key_set("unreadable", account.unreadable);
  out.key_bool("needs_sign_in", account.needs_sign_in);
  out.key_string("remote_user", account.remote_user);
  // An empty list can be a plain key, since no header has been opened below the account yet.
  if (account.conflicts.empty()) {
    out.raw("conflicts = []\n");
    return;
  }
  for (const auto& conflict : account.conflicts) {
    // TOML attaches this header to the latest [[accounts]] entry, and the copies header below to
    // the latest conflict. The nesting therefore rests only on the order of writing.
    out.raw("\n[[accounts.conflicts]]\n");
    out.key_string("path", conflict.path);
    if (conflict.copies.empty()) {
      out.raw("copies = []\n");
      continue;
    }
    for (const auto& copy : conflict.copies) {
      out.raw("\n[[accounts.conflicts.copies]]\n");
      out.key_string("path", copy.path);
      // An unknown side is left out rather than written as an empty text, which read_copy would
      // have to match against a side name.
      if (copy.from) out.key_string("from", conflicts::side_name(*copy.from));
    }
  }
}

// ---- Reading ----

std::string where(const toml::node& node) {
  const auto& begin = node.source().begin;
  if (begin.line == 0) return "";
  return " (line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column) + ")";
}

// Returns the bare error, which converts to a Result of any type, so readers with different
// results can all return it directly.
std::unexpected<Error> wrong_type(std::string_view key, const toml::node& node, std::string_view expected) {
  return fail("invalid type of \"" + std::string(key) + "\"" + where(node) + ": expected " + std::string(expected));
}

// A missing key is no error: `into` keeps the value it had, which is how a file without a newer
// key still loads with the default. A key of the wrong type is an error. The other readers of
// single values and sets keep the same rule.
Result<void> read_string(const toml::table& table, std::string_view key, std::string& into) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  if (!node->is_string()) return wrong_type(key, *node, "a string");
  into = node->as_string()->get();
  return {};
}

Result<void> read_path(const toml::table& table, std::string_view key, fs::path& into) {
  std::string text;
  // An empty text and a missing key would look the same after read_string, so presence is asked
  // for separately. Only a key that is there replaces the path, even when its value is empty.
  const bool present = table.contains(key);
  if (auto read = read_string(table, key, text); !read) return read;
  if (present) into = fs::path(text);
  return {};
}

Result<void> read_bool(const toml::table& table, std::string_view key, bool& into) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  if (!node->is_boolean()) return wrong_type(key, *node, "a boolean");
  into = node->as_boolean()->get();
  return {};
}

Result<void> read_unsigned(const toml::table& table, std::string_view key, std::uint64_t& into) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  // TOML integers are signed, so a negative one must be refused before the cast: -1 would turn
  // into 18446744073709551615. Zero is accepted.
  if (!node->is_integer() || node->as_integer()->get() < 0) return wrong_type(key, *node, "an unsigned integer");
  into = static_cast<std::uint64_t>(node->as_integer()->get());
  return {};
}

Result<void> read_set(const toml::table& table, std::string_view key, PathSet& into) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  if (!node->is_array()) return wrong_type(key, *node, "an array of strings");
  // Filled apart from `into`, so a wrong element in the middle leaves the old set whole. On
  // success the set is replaced, not merged.
  PathSet set;
  for (const auto& element : *node->as_array()) {
    if (!element.is_string()) return wrong_type(key, element, "an array of strings");
    set.insert(element.as_string()->get());
  }
  into = std::move(set);
  return {};
}

// A list of records: an array whose elements are tables (array of tables or inline tables).
Result<std::vector<const toml::table*>> read_records(const toml::table& table, std::string_view key,
                                                     std::string_view record) {
  // The pointers refer to tables inside the parsed document and hold only while it lives. A
  // missing key gives an empty list, just as an empty array does.
  std::vector<const toml::table*> records;
  const toml::node* node = table.get(key);
  if (node == nullptr) return records;
  if (!node->is_array()) return wrong_type(key, *node, "a sequence of struct " + std::string(record));
  for (const auto& element : *node->as_array()) {
    if (!element.is_table()) return wrong_type(key, element, "struct " + std::string(record));
    records.push_back(element.as_table());
  }
  return records;
}

// Leaves the calling function with the error of a failed step. It passes on only the error, so it
// fits functions whose Result holds another type than the step's. The do-while makes it a single
// statement, also after an "if" without braces.
#define WRENHARBOR_TRY(expr)             \
  do {                                   \
    if (auto done_ = (expr); !done_)     \
      return std::unexpected(std::move(done_).error()); \
  } while (false)

Result<ConflictCopy> read_copy(const toml::table& table) {
  ConflictCopy copy;
  WRENHARBOR_TRY(read_string(table, "path", copy.path));
  // A copy without this key has no known side, and `from` stays empty. A text that names no side
  // is refused instead of being taken as unknown, so a typing mistake is reported with its place.
  if (const toml::node* node = table.get("from")) {
    if (!node->is_string()) return wrong_type("from", *node, "\"here\" or \"online\"");
    auto side = conflicts::parse_side(node->as_string()->get());
    if (!side)
      return fail("unknown side \"" + node->as_string()->get() + "\"" + where(*node) +
                  ": expected \"here\" or \"online\"");
    copy.from = side;
  }
  return copy;
}

Result<Conflict> read_conflict(const toml::table& table) {
  Conflict conflict;
  WRENHARBOR_TRY(read_string(table, "path", conflict.path));
  auto copies = read_records(table, "copies", "ConflictCopy");
  if (!copies) return std::unexpected(copies.error());
  for (const toml::table* copy_table : *copies) {
    auto copy = read_copy(*copy_table);
    if (!copy) return std::unexpected(copy.error());
    conflict.copies.push_back(std::move(*copy));
  }
  return conflict;
}

// The account's own paths with their keys: the folder on this computer and the folder
// online.
std::vector<std::pair<std::string_view, std::string_view>> own_paths(const Account& account) {
  // The views point into the account, so they must be used before it changes or goes away.
  return {{"local_dir", account.local_dir.native()}, {"remote_path", account.remote_path}};
}

// The names of folders and files inside the account with their keys: the sets that the user
// chose and those that the sync recorded, and the conflicts.
std::vector<std::pair<std::string_view, std::string_view>> inner_names(const Account& account) {
  std::vector<std::pair<std::string_view, std::string_view>> values;
  // A new set of names in Account belongs in this list too, or refuse_controls will not look into
  // it. As in own_paths, the results are views into the account.
  const std::pair<std::string_view, const PathSet*> sets[] = {
      {"pinned", &account.pinned},
      {"online_only", &account.online_only},
      {"pending_free", &account.pending_free},
      {"pending_deletes", &account.pending_deletes},
      {"pending_pin", &account.pending_pin},
      {"pending_unpin", &account.pending_unpin},
      {"local_only", &account.local_only},
      {"blocked_files", &account.blocked_files},
      {"skipped_files", &account.skipped_files},
      {"unreadable", &account.unreadable}};
  for (const auto& [key, set] : sets)
    for (const auto& entry : *set) values.emplace_back(key, entry);
  for (const auto& conflict : account.conflicts) {
    // The paths of conflicts and of their copies share one key, so an error message says
    // "conflicts" for either.
    values.emplace_back("conflicts", conflict.path);
    for (const auto& copy : conflict.copies) values.emplace_back("conflicts", copy.path);
  }
  return values;
}

// A hand-edited file can put a NUL or a line break into a path: the system would then see
// one folder and rclone another. The account's own folders hold no control character; a
// name inside the account may hold any character but NUL, which no file name can hold.
// Such an account is refused as a whole.
Result<void> refuse_controls(const Account& account) {
  // The name is only for the messages: the id stands in for an empty name, and control characters
  // are made visible, since this text may itself hold the character that is complained about.
  const std::string name = display_controls(account.name.empty() ? account.id : account.name);
  for (const auto& [key, value] : own_paths(account))
    if (has_control(value))
      return fail(i18n::tf("The account \"{name}\" has a control character, such as a line break or a tab, in {key}: {value}",
                           {{"name", name}, {"key", std::string(key)}, {"value", display_controls(value)}}));
  for (const auto& [key, value] : inner_names(account))
    if (value.find('\0') != std::string_view::npos)
      return fail(i18n::tf("The account \"{name}\" has a NUL character in {key}: {value}",
                           {{"name", name}, {"key", std::string(key)}, {"value", display_controls(value)}}));
  return {};
}

// Called both on loading and on saving, so a path that to_toml writes is one that read_settings
// accepts.
Result<void> refuse_program_controls(const fs::path& program) {
  if (!has_control(program.native())) return {};
  return fail(i18n::tf("The setting {key} has a control character, such as a line break or a tab: {value}",
                       {{"key", "rclone_path"}, {"value", display_controls(program.native())}}));
}

// The counterpart of emit_account: a field written there must be read here, or the next save puts
// the default in its place. The first failing key ends the reading, and no partly filled account
// is returned.
Result<Account> read_account(const toml::table& table) {
  Account account;
  WRENHARBOR_TRY(read_string(table, "id", account.id));
  WRENHARBOR_TRY(read_string(table, "name", account.name));
  WRENHARBOR_TRY(read_string(table, "provider", account.provider));
  WRENHARBOR_TRY(read_string(table, "remote_path", account.remote_path));
  WRENHARBOR_TRY(read_path(table, "local_dir", account.local_dir));
  WRENHARBOR_TRY(read_set(table, "pinned", account.pinned));
  WRENHARBOR_TRY(read_set(table, "online_only", account.online_only));
  WRENHARBOR_TRY(read_bool(table, "root_on_demand", account.root_on_demand));
  WRENHARBOR_TRY(read_set(table, "pending_free", account.pending_free));
  WRENHARBOR_TRY(read_set(table, "pending_deletes", account.pending_deletes));
  WRENHARBOR_TRY(read_set(table, "pending_pin", account.pending_pin));
  WRENHARBOR_TRY(read_set(table, "pending_unpin", account.pending_unpin));
  WRENHARBOR_TRY(read_set(table, "local_only", account.local_only));
  WRENHARBOR_TRY(read_bool(table, "needs_resync", account.needs_resync));
  WRENHARBOR_TRY(read_bool(table, "awaiting_selection", account.awaiting_selection));
  WRENHARBOR_TRY(read_set(table, "blocked_files", account.blocked_files));
  WRENHARBOR_TRY(read_set(table, "skipped_files", account.skipped_files));
  WRENHARBOR_TRY(read_set(table, "unreadable", account.unreadable));
  WRENHARBOR_TRY(read_bool(table, "needs_sign_in", account.needs_sign_in));
  WRENHARBOR_TRY(read_string(table, "remote_user", account.remote_user));
  auto records = read_records(table, "conflicts", "Conflict");
  if (!records) return std::unexpected(records.error());
  for (const toml::table* record : *records) {
    auto conflict = read_conflict(*record);
    if (!conflict) return std::unexpected(conflict.error());
    account.conflicts.push_back(std::move(*conflict));
  }
  // read_string accepts a missing id without complaint, so the id is judged here, whether it was
  // read or kept its default. The place in the message is that of the account's table.
  if (!is_valid_account_id(account.id))
    return fail("the account id \"" + account.id + "\"" + where(table) + " is not a valid rclone remote name");
  // Has to follow all the reads, since it looks through every path and set of the finished
  // account.
  WRENHARBOR_TRY(refuse_controls(account));
  return account;
}

Result<toml::table> parse_text(std::string_view text) {
  try {
    // toml::parse reports bad syntax by throwing. The exception is caught here and becomes a
    // Result, so callers handle syntax errors like any other failure.
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    std::string message(error.description());
    const auto& begin = error.source().begin;
    if (begin.line != 0)
      message += " (line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column) + ")";
    return fail(message);
  }
}

// One bad account fails the whole read. Skipping it would let the next save write the file without
// it.
Result<Settings> read_settings(const toml::table& table) {
  Settings settings;
  WRENHARBOR_TRY(read_path(table, "rclone_path", settings.rclone_path));
  WRENHARBOR_TRY(refuse_program_controls(settings.rclone_path));
  WRENHARBOR_TRY(read_unsigned(table, "sync_interval_minutes", settings.sync_interval_minutes));
  WRENHARBOR_TRY(read_bool(table, "download_blocked_files", settings.download_blocked_files));
  WRENHARBOR_TRY(read_bool(table, "start_at_login", settings.start_at_login));
  WRENHARBOR_TRY(read_bool(table, "check_updates", settings.check_updates));
  auto records = read_records(table, "accounts", "Account");
  if (!records) return std::unexpected(records.error());
  for (const toml::table* record : *records) {
    auto account = read_account(*record);
    if (!account) return std::unexpected(account.error());
    settings.accounts.push_back(std::move(*account));
  }
  return settings;
}

// The older layout: one OneDrive account described by top-level keys.
struct OneAccountSettings {
  // Empty when the file has no "remote" key; load_from takes that as a sign that there is no old
  // account to convert.
  std::optional<std::string> remote;
  std::optional<fs::path> local_dir;
  PathSet pinned, pending_pin, pending_unpin, local_only, blocked_files;
  // Keeps a missing key apart from a written false: load_from turns the missing one into true.
  std::optional<bool> needs_resync;
  bool awaiting_selection = false;
};

// Reads the same table as read_settings. Each of the two looks only for its own keys and passes
// over the rest, so both can run on one file.
Result<OneAccountSettings> read_legacy(const toml::table& table) {
  OneAccountSettings legacy;
  // The optional is filled only when the key is there, while a key of the wrong type is still an
  // error.
  if (table.contains("remote")) {
    std::string remote;
    WRENHARBOR_TRY(read_string(table, "remote", remote));
    legacy.remote = remote;
  }
  if (table.contains("local_dir")) {
    fs::path dir;
    WRENHARBOR_TRY(read_path(table, "local_dir", dir));
    legacy.local_dir = dir;
  }
  WRENHARBOR_TRY(read_set(table, "pinned", legacy.pinned));
  WRENHARBOR_TRY(read_set(table, "pending_pin", legacy.pending_pin));
  WRENHARBOR_TRY(read_set(table, "pending_unpin", legacy.pending_unpin));
  WRENHARBOR_TRY(read_set(table, "local_only", legacy.local_only));
  if (table.contains("needs_resync")) {
    bool value = true;
    WRENHARBOR_TRY(read_bool(table, "needs_resync", value));
    legacy.needs_resync = value;
  }
  WRENHARBOR_TRY(read_bool(table, "awaiting_selection", legacy.awaiting_selection));
  WRENHARBOR_TRY(read_set(table, "blocked_files", legacy.blocked_files));
  if (legacy.remote && !is_valid_account_id(*legacy.remote))
    return fail("the account id \"" + *legacy.remote + "\" is not a valid rclone remote name");
  return legacy;
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// A settings file may be a link (a dotfile manager's); its size grows with the accounts' sets.
Result<std::string> read_whole(const fs::path& file) {
  auto read = files::read_regular(file, files::large_file_cap, files::Links::Follow);
  if (!read) return fail(read.error().message());
  return std::move(*read);
}

// Two accounts with one id would share one rclone remote, filter file, snapshot and
// on-demand record, and only the first could be reached. The first stays; each later one is
// left out, and the note says so, because the next save writes the settings without it.
std::vector<std::string> drop_duplicate_ids(std::vector<Account>& accounts) {
  std::vector<std::string> notes;
  std::vector<Account> kept;
  for (auto& account : accounts) {
    // Searches `kept`, not `accounts`, because accounts already kept have been moved out of the
    // old list. With the ids a, b, a, the third finds the first, and one note names both. A
    // dropped account is not moved, so its name and folder are still there for the note.
    auto first = std::find_if(kept.begin(), kept.end(), [&](const Account& k) { return k.id == account.id; });
    if (first == kept.end()) {
      kept.push_back(std::move(account));
      continue;
    }
    notes.push_back(i18n::tf(
        "Two accounts have the id \"{id}\": \"{name}\" and \"{other}\". Wrenharbor leaves out the second one, \"{other}\", and removes it from the settings at the next save. Its folder {folder} stays on this computer.",
        {{"id", account.id},
         {"name", display_controls(first->name)},
         {"other", display_controls(account.name)},
         {"folder", display_controls(account.local_dir.native())}}));
  }
  accounts = std::move(kept);
  return notes;
}

// lstat looks at the link itself, so a link that points nowhere also counts as existing.
bool exists_no_follow(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

// The checks of read_account run here too. One refused account fails the whole text, so save_to
// stops before it touches the file.
Result<std::string> Settings::to_toml() const {
  // Nothing is written that a later load would refuse.
  if (auto usable = refuse_program_controls(rclone_path); !usable) return std::unexpected(std::move(usable).error());
  Emitter out;
  // The top-level keys must come before the first account: after an [[accounts]] header they would
  // be read as keys of that account.
  out.key_string("rclone_path", rclone_path.native());
  out.key_unsigned("sync_interval_minutes", sync_interval_minutes);
  out.key_bool("download_blocked_files", download_blocked_files);
  out.key_bool("start_at_login", start_at_login);
  out.key_bool("check_updates", check_updates);
  if (accounts.empty()) out.raw("accounts = []\n");
  for (const auto& account : accounts) {
    // A file with such an id could not be loaded again.
    if (!is_valid_account_id(account.id))
      return fail("the account id \"" + account.id + "\" is not a valid rclone remote name");
    if (auto usable = refuse_controls(account); !usable) return std::unexpected(std::move(usable).error());
    emit_account(out, account);
  }
  return out.finish();
}

// Works on the text alone: accounts with the same id stay, and the older layout is not converted.
// Both of these are left to load_from.
Result<Settings> Settings::from_toml(std::string_view text) {
  auto table = parse_text(text);
  if (!table) return std::unexpected(table.error());
  return read_settings(*table);
}

Result<Settings> Settings::load(std::vector<std::string>* notes) { return load_from(dir(), notes); }

// Can change the disk as well as read it: old temporary files are swept, and a file in the older
// layout is converted, its side files renamed and the result saved. `notes` may be null; the
// duplicates are then dropped without a word to the caller.
Result<Settings> Settings::load_from(const fs::path& dir, std::vector<std::string>* notes) {
  using i18n::tf;
  const fs::path file = dir / "settings.toml";
  auto context = [&] { return tf("cannot read {file}", {{"file", file.string()}}); };

  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    // Only a file that is not there means a first start; any other failure must not let
    // the first save replace a real settings file with the defaults.
    if (errno == ENOENT) return Settings{};
    return fail(Error(errno_text(errno)).context(context()));
  }
  // A pipe or a device would hold the engine's start forever (or without end of data).
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    return fail(Error("not a regular file").context(context()));
  // Leftovers of saves that died; the result does not matter here.
  (void)vetra_atomic::sweep_temp_files(dir, vetra_atomic::Age{3600, 0});
  auto text = read_whole(file);
  if (!text) return fail(std::move(text).error().context(context()));

  // Parsed here and not through from_toml, because the same table is read a second time for the
  // older layout.
  auto table = parse_text(*text);
  if (!table) return fail(std::move(table).error().context(context()));
  auto settings = read_settings(*table);
  if (!settings) return fail(std::move(settings).error().context(context()));
  // Any account in the new layout settles the matter: old top-level keys beside it are not looked
  // at, and nothing is written back here. New notes are added after those the caller already has.
  if (!settings->accounts.empty()) {
    auto dropped = drop_duplicate_ids(settings->accounts);
    if (notes) notes->insert(notes->end(), dropped.begin(), dropped.end());
    return settings;
  }

  auto legacy = read_legacy(*table);
  if (!legacy) return fail(std::move(legacy).error().context(context()));
  // Neither layout names an account, so the settings go back with an empty list and the file stays
  // as it is.
  if (!legacy->remote) return settings;

  Account account;
  account.id = *legacy->remote;
  account.name = "OneDrive";
  account.provider = "onedrive";
  if (legacy->local_dir) account.local_dir = *legacy->local_dir;
  account.pinned = std::move(legacy->pinned);
  account.pending_pin = std::move(legacy->pending_pin);
  account.pending_unpin = std::move(legacy->pending_unpin);
  account.local_only = std::move(legacy->local_only);
  account.blocked_files = std::move(legacy->blocked_files);
  // Without the key the account starts with a resync; only a written false prevents it.
  account.needs_resync = legacy->needs_resync.value_or(true);
  account.awaiting_selection = legacy->awaiting_selection;
  // read_legacy checks the id but not the paths and names, so that is done here, before any file
  // is renamed or saved.
  if (auto usable = refuse_controls(account); !usable) return fail(std::move(usable).error().context(context()));
  settings->accounts.push_back(std::move(account));

  // `account` has been moved from, so the id is taken from the list. The reference holds because
  // no account is added after this.
  const std::string& id = settings->accounts.back().id;
  // The older layout had one set of side files without an id in their names; each now gets the
  // name that belongs to its account.
  const std::pair<fs::path, fs::path> renames[] = {
      {dir / "filters.txt", filters_file(dir, id)},
      {dir / "filters.txt.md5", fs::path(filters_file(dir, id).native() + ".md5")},
      {dir / "snapshot.json", snapshot_file(dir, id)},
  };
  // A target that exists is not overwritten. If the program stops between these renames and the
  // save, the next load still finds the old keys, passes over the files already moved and finishes
  // the rest.
  for (const auto& [from, to] : renames)
    if (exists_no_follow(from) && !exists_no_follow(to)) ::rename(from.c_str(), to.c_str());

  // Writes the new layout, without the old keys, so the next load takes the branch for existing
  // accounts. If the save fails, the load fails with it, although the files may already have their
  // new names.
  if (auto saved = settings->save_to(dir); !saved) return std::unexpected(saved.error());
  return settings;
}

Result<void> Settings::save() const { return save_to(dir()); }

Result<void> Settings::save_to(const fs::path& dir) const {
  // The errors go out as they are: the caller puts them into its own sentence, and the
  // atomic writer's already name the file.
  if (auto made = create_private_dir(dir); !made) return fail(made.error().message());
  if (auto writable = require_writable_dir(dir); !writable) return writable;
  // The text is complete before the write starts, so settings that are refused leave the existing
  // file untouched.
  auto text = to_toml();
  if (!text) return std::unexpected(std::move(text).error());
  // The atomic write replaces the file as a whole: a reader finds either the old text or the new
  // one, not a part of it.
  auto written = vetra_atomic::WriteOptions{}.atomic_write(dir / "settings.toml", *text);
  if (!written) return fail(written.error().message());
  return {};
}

}  // namespace wrenharbor_core::settings
