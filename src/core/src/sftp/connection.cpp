// The server checks of an SFTP sign-in: the log-in works, the server's file hashes can be
// trusted, and the account's folder exists and is no home or key folder.
#include <system_error>

#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::sftp {

namespace fs = std::filesystem;
using rclone::Json;

namespace {

std::string top(std::string_view remote) { return std::string(remote) + ":"; }

// The "Hashes" object of a stat reply's item, or null.
Json hashes_of(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto item = reply.find("item");
  if (item == reply.end() || !item->is_object()) return nullptr;
  const auto hashes = item->find("Hashes");
  return hashes == item->end() ? Json(nullptr) : *hashes;
}

Result<Json> stat_hashes(rclone::Client& client, const std::string& fs_text, const std::vector<std::string>& names) {
  auto reply = client.call("operations/stat",
                           Json{{"fs", fs_text},
                                {"remote", std::string(HASH_TEST_FILE)},
                                {"opt", Json{{"showHash", true}, {"hashTypes", names}}},
                                {"_config", connect_config()}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return hashes_of(*reply);
}

// Whether the server's value of any hash is missing, empty or not this computer's.
bool differs(const Json& local, const Json& server, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const auto there = server.is_object() ? server.find(name) : server.end();
    if (!server.is_object() || there == server.end() || !there->is_string() || there->get<std::string>().empty())
      return true;
    const auto here = local.is_object() ? local.find(name) : local.end();
    if (!local.is_object() || here == local.end() || !here->is_string() || *here != *there) return true;
  }
  return false;
}

}  // namespace

Result<void> check_connection(rclone::Client& client, std::string_view remote) {
  auto listed = client.call("operations/list", Json{{"fs", top(remote)},
                                                    {"remote", ""},
                                                    {"opt", Json{{"dirsOnly", true}}},
                                                    {"_config", connect_config()}});
  if (!listed) return std::unexpected(std::move(listed.error()));
  return {};
}

Result<bool> hash_check_fails(rclone::Client& client, std::string_view remote, const fs::path& temp_dir) {
  auto info = client.call("operations/fsinfo", Json{{"fs", top(remote)}});
  if (!info) return std::unexpected(std::move(info.error()));
  std::vector<std::string> names;
  if (info->is_object()) {
    if (auto hashes = info->find("Hashes"); hashes != info->end() && hashes->is_array())
      for (const auto& name : *hashes)
        if (name.is_string()) names.push_back(name.get<std::string>());
  }
  if (names.empty()) return false;

  const fs::path local_file = temp_dir / std::string(HASH_TEST_FILE);
  if (auto written = rclone::write_private(local_file, HASH_TEST_TEXT); !written)
    return std::unexpected(std::move(written.error()));
  const std::string local_fs = settings::display(temp_dir);
  auto local = stat_hashes(client, local_fs, names);
  auto uploaded = client.call("operations/copyfile",
                              Json{{"srcFs", local_fs},
                                   {"srcRemote", std::string(HASH_TEST_FILE)},
                                   {"dstFs", top(remote)},
                                   {"dstRemote", std::string(HASH_TEST_FILE)},
                                   // A wrong server hash must not fail the copy: it is what is tested.
                                   {"_config", Json{{"ConnectTimeout", "20s"}, {"IgnoreChecksum", true}}}});
  std::error_code ignored;
  fs::remove(local_file, ignored);
  if (!uploaded) return std::unexpected(std::move(uploaded.error()));

  auto server = stat_hashes(client, top(remote), names);
  // The test file goes from the server after every upload, whatever its stat gave.
  auto deleted = client.call("operations/deletefile", Json{{"fs", top(remote)},
                                                           {"remote", std::string(HASH_TEST_FILE)},
                                                           {"_config", connect_config()}});
  if (!local) return std::unexpected(std::move(local.error()));
  if (!server) return std::unexpected(std::move(server.error()));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return differs(*local, *server, names);
}

Result<void> make_folder(rclone::Client& client, std::string_view remote, std::string_view folder) {
  const std::string prefix = folder.empty() ? top(remote) : top(remote) + std::string(folder) + "/";
  auto made = client.call("operations/mkdir", Json{{"fs", prefix}, {"remote", ""}, {"_config", connect_config()}});
  if (!made) return std::unexpected(std::move(made.error()));
  for (const char* name : {".ssh", "authorized_keys"}) {
    auto stat = client.call("operations/stat", Json{{"fs", prefix}, {"remote", name}, {"_config", connect_config()}});
    if (!stat) return std::unexpected(std::move(stat.error()));
    const auto item = stat->is_object() ? stat->find("item") : stat->end();
    if (stat->is_object() && item != stat->end() && !item->is_null())
      return fail(std::string(i18n::t("the folder on the server is a home folder or a .ssh folder. Type another folder.")));
  }
  return {};
}

}  // namespace wrenharbor_core::sftp
