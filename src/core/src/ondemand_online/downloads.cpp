// Placeholder downloads: an asynchronous rclone copy into the hidden partial file beside
// the placeholder, which the tick's polling moves into place when the job ends.

#include "online.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace wrenharbor_core::engine {

Result<void> Engine::start_download(const settings::Account& account, const std::string& path, bool open) {
  const std::string key = settings::nfc(path);
  for (const auto& running_download : downloads)
    if (running_download.account == account.id && settings::nfc(running_download.path) == key) return {};
  if (!settings::is_safe_relative(path)) return fail(online::unsafe_path(path));
  // rclone writes the partial file in place and follows links: a leftover at the partial
  // name goes first (a link itself, never what it points to), and a link on the way would
  // carry the download out of the account folder.
  ondemand::remove_partial(account.local_dir, path);
  if (settings::link_on_path(account.local_dir, ondemand::partial_path(path))) return fail(online::unsafe_path(path));

  const std::string fs_text = account.remote_fs();
  Download download{account.id, path, 0, std::nullopt, 0, open};
  if (auto info = rclone.client().call("operations/fsinfo", rclone::Json{{"fs", fs_text}});
      info && info->is_object()) {
    auto hashes = info->find("Hashes");
    if (hashes != info->end() && hashes->is_array() && hashes->empty()) {
      if (auto entry = stat_file(fs_text, path)) {
        download.size = entry->size;
        download.mod_time = entry->mod_time;
      }
    }
  }

  // In place: rclone's own temporary name beside the target would not match the filter
  // that keeps partial downloads out of a sync.
  auto reply = rclone.client().call("operations/copyfile",
                                    rclone::Json{{"srcFs", fs_text},
                                                 {"srcRemote", path},
                                                 {"dstFs", settings::display(account.local_dir)},
                                                 {"dstRemote", ondemand::partial_path(path)},
                                                 {"_async", true},
                                                 {"_config", rclone::Json{{"Inplace", true}}}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  std::optional<std::int64_t> job;
  if (reply->is_object()) {
    auto id = reply->find("jobid");
    if (id != reply->end() && id->is_number_integer() &&
        !(id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
      job = id->get<std::int64_t>();
  }
  if (!job) return fail(std::string(i18n::t("rclone did not return a job id")));
  download.job_id = *job;
  downloads.push_back(std::move(download));
  log(account.id, i18n::tf("Downloading \"{file}\"…", {{"file", path}}));
  return {};
}

Result<bool> Engine::download_complete(const settings::Account& account, const Download& download) {
  auto partial = ondemand::stamp(account.local_dir, ondemand::partial_path(download.path));
  if (!partial) return false;
  return online::compare(*this, account, ondemand::partial_path(download.path), download.path, *partial, false);
}

}  // namespace wrenharbor_core::engine
