// Online look-ups of files on demand: folder listings, existence, file details, and the
// account a local file belongs to.

#include <algorithm>

#include "online.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::engine {

// Only builds the message. Callers test the path with settings::is_safe_relative first and use
// this to say why they refused it.
Error online::unsafe_path(std::string_view path) {
  return Error(i18n::tf("the path {path} leads outside the account folder", {{"path", path}}));
}

// Joins the two texts as they are, so the account's remote text has to end in a form that a path
// can follow directly. move_online needs this for folders, because sync/move takes a whole remote
// for each side instead of a remote and a path.
std::string Engine::remote_path(const settings::Account& account, const std::string& path) {
  return account.remote_fs() + path;
}

// Lists one level of the folder. The name goes out in rclone's form and the found names come back
// in this computer's form. A failed call must come back as an error and never as an empty list,
// because plan_folder takes a recorded item that is absent from the listing as deleted online.
Result<std::vector<ondemand::Listed>> Engine::list_entries(const settings::Account& account,
                                                           const std::string& folder) {
  auto reply = rclone.client().call(
      "operations/list",
      rclone::Json{{"fs", account.remote_fs()}, {"remote", rclone::rclone_name(folder)}, {"opt", rclone::Json::object()}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  std::vector<ondemand::Listed> out;
  if (!reply->is_object()) return out;
  auto list = reply->find("list");
  if (list == reply->end() || !list->is_array()) return out;
  for (const auto& element : *list) {
    auto name = online::text_member(element, "Name");
    if (!name) continue;
    auto is_dir = element.find("IsDir");
    // An entry whose "IsDir" is missing or not a boolean counts as a file.
    out.push_back({rclone::local_name(*name), is_dir != element.end() && is_dir->is_boolean() && is_dir->get<bool>()});
  }
  return out;
}

Result<std::vector<std::string>> Engine::list_dir(const std::string& account_id, const std::string& folder) {
  const settings::Account* account = settings.account(account_id);
  if (!account) return fail(std::string(i18n::t("This account does not exist any more.")));
  auto reply = rclone.client().call(
      "operations/list",
      rclone::Json{
          {"fs", account->remote_fs()}, {"remote", rclone::rclone_name(folder)}, {"opt", rclone::Json{{"dirsOnly", true}}}});
  if (!reply) return std::unexpected(std::move(reply.error()));

  const auto* provider = providers::provider(account->provider);
  // Only the top folder of an SFTP account hides ".ssh" and ".zfs"; deeper down, folders with
  // these names are listed like others.
  const bool hide_ssh = folder.empty() && provider && provider->rclone_type == "sftp";
  std::vector<std::string> names;
  if (reply->is_object()) {
    auto list = reply->find("list");
    if (list != reply->end() && list->is_array()) {
      for (const auto& element : *list) {
        auto name = online::text_member(element, "Name");
        if (!name) continue;
        if (hide_ssh && (*name == ".ssh" || *name == ".zfs")) continue;
        // The names of this computer, as the account's sets hold them.
        names.push_back(rclone::local_name(*name));
      }
    }
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

bool Engine::exists_online(const settings::Account& account, const std::string& path) {
  auto reply = rclone.client().call("operations/stat", rclone::Json{{"fs", account.remote_fs()}, {"remote", path}});
  // What cannot be checked counts as taken.
  if (!reply || !reply->is_object()) return true;
  auto item = reply->find("item");
  // rclone answers with a null item when nothing lies at the path, so only a present, non-null
  // item means that the name is taken.
  return item != reply->end() && !item->is_null();
}

// A failed call, a missing file and an incomplete reply all give no result, so a caller cannot
// tell them apart.
std::optional<StatEntry> Engine::stat_file(const std::string& fs_text, const std::string& path) {
  auto reply = rclone.client().call(
      "operations/stat", rclone::Json{{"fs", fs_text}, {"remote", path}, {"opt", rclone::Json{{"filesOnly", true}}}});
  if (!reply || !reply->is_object()) return std::nullopt;
  auto item = reply->find("item");
  if (item == reply->end() || !item->is_object()) return std::nullopt;
  auto found_path = online::text_member(*item, "Path");
  auto size = online::unsigned_member(*item, "Size");
  auto mod_time = online::text_member(*item, "ModTime");
  // All three values are needed. A negative size is refused by unsigned_member and so ends here
  // too.
  if (!found_path || !size || !mod_time) return std::nullopt;
  return StatEntry{std::move(*found_path), *size, std::move(*mod_time)};
}

Result<std::pair<settings::Account, std::string>> Engine::account_of_file(
    const std::vector<settings::Account>& accounts, const fs::path& path) {
  // The first account whose folder holds the path decides. If one of the checks below fails for
  // it, the search ends with that error and later accounts are not tried.
  for (const auto& account : accounts) {
    auto rel = ondemand::relative(account.local_dir, path);
    if (!rel) continue;
    if (auto plain = settings::name_without_nul(account, path.native()); !plain)
      return std::unexpected(std::move(plain.error()));
    std::vector<fs::path> others;
    // Accounts are told apart by id, so the folder is checked against the folders of the others
    // but not against itself.
    for (const auto& other : accounts)
      if (other.id != account.id) others.push_back(other.local_dir);
    const fs::path home = settings::home_dir().value_or(fs::path("/"));
    if (auto checked = settings::check_local_dir(account.local_dir, home, others); !checked)
      return std::unexpected(std::move(checked.error()));
    // The pair holds a copy of the account, so the result stays valid when the settings change
    // later.
    return std::pair{account, std::move(*rel)};
  }
  return fail(std::string(i18n::t("this file is not in the folder of an account")));
}

}  // namespace wrenharbor_core::engine
