/*
 * Lays out the folders first and gathers the settings text and the ids on the way, then writes
 * both configuration files in one go. Each id serves as folder name, account id and remote name,
 * which ties the three together.
 */
#include "wrenharbor_testing/idle_accounts.hpp"

#include <fstream>
#include <string>
#include <vector>

#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace wrenharbor_testing {

namespace fs = std::filesystem;

void write_idle_accounts(const fs::path& root, std::size_t count) {
  std::string settings_text = "check_updates = false\n";
  std::vector<std::string> ids;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string id = "a" + std::to_string(i);
    const fs::path local = root / "local" / id;
    const fs::path cloud = root / "cloud" / id;
    fs::create_directories(local / "Docs");
    fs::create_directories(cloud);
    for (int f = 0; f < 200; ++f) std::ofstream(local / "Docs" / ("file-" + std::to_string(f) + ".txt")) << f;
    // substr(1) drops the leading slash of an absolute root: "/tmp/x/cloud/a1" is written as
    // "tmp/x/cloud/a1".
    settings_text += "\n[[accounts]]\nid = \"" + id + "\"\nname = \"Account " + std::to_string(i) +
                     "\"\nprovider = \"onedrive\"\nlocal_dir = \"" + local.string() + "\"\nremote_path = \"" +
                     cloud.string().substr(1) + "\"\npinned = [\"Docs\"]\n";
    ids.push_back(id);
  }
  const fs::path config_dir = root / "config" / "wrenharbor";
  write_file(config_dir / "settings.toml", settings_text);
  // With a count of 0 this file is empty and the settings hold just their first line.
  write_file(config_dir / "rclone.conf", local_remotes_config(ids));
}

}  // namespace wrenharbor_testing
