// The SFTP form's folder check, the options of a new remote and the fingerprint of the
// server key that rclone keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_core/sftp.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace sftp = wrenharbor_core::sftp;
using Options = std::vector<std::pair<std::string, std::string>>;

TEST(SftpFolder, TypedFoldersAreNormalisedOrRefused) {
  struct Case {
    const char* typed;
    std::optional<std::string> folder;
  } cases[] = {
      {" ~/Documents/ ", "Documents"},
      {"\t/srv/data \u00a0", "/srv/data"},
      {"~//a//", "a"},
      {"Photos/2024", "Photos/2024"},
      {"a b/c", "a b/c"},
      {"~user", "~user"},
      {"/.zfs/x", "/.zfs/x"},
      {"~/", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"a//b", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/../b", std::nullopt},
      {"a /b", std::nullopt},
      {"a/ b", std::nullopt},
      {".ssh", std::nullopt},
      {"a/.ssh/b", std::nullopt},
      {"/home/me/.ssh", std::nullopt},
      {"~/~", std::nullopt},
      {".zfs/snapshot", std::nullopt},
      {"a\\b", std::nullopt},
      {"a\x01" "b", std::nullopt},
      {"a\u0085b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(sftp::folder(c.typed), c.folder);
  }
}

TEST(SftpOptions, StorageBoxesGetTheirPortAndNoHashCheck) {
  struct Case {
    const char* address;
    Options options;
  } cases[] = {
      {"u1.your-storagebox.de",
       {{"disable_hashcheck", "true"}, {"host", "u1.your-storagebox.de"}, {"port", "23"}, {"user", "me"},
        {"pin_host_key", "true"}}},
      {"u1.your-storagebox.de:22",
       {{"disable_hashcheck", "true"}, {"host", "u1.your-storagebox.de"}, {"port", "23"}, {"user", "me"},
        {"pin_host_key", "true"}}},
      {"u1.your-storagebox.de:2222",
       {{"disable_hashcheck", "true"}, {"host", "u1.your-storagebox.de"}, {"port", "2222"}, {"user", "me"},
        {"pin_host_key", "true"}}},
      {"Files.Example.com", {{"host", "files.example.com"}, {"user", "me"}, {"pin_host_key", "true"}}},
      {"files.example.com:0022",
       {{"host", "files.example.com"}, {"port", "22"}, {"user", "me"}, {"pin_host_key", "true"}}},
      {"your-storagebox.de", {{"host", "your-storagebox.de"}, {"user", "me"}, {"pin_host_key", "true"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto server = sftp::server(c.address);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(sftp::remote_options(*server, "me"), c.options);
  }
}

TEST(SftpFingerprint, TheFirstKeptKeyAsOpenSshShowsIt) {
  // A key made by ssh-keygen, whose own fingerprint is the reference.
  wrenharbor_testing::TempDir dir;
  const std::string key = (dir / "host").string();
  if (std::system(("ssh-keygen -q -t ed25519 -N '' -C x -f '" + key + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "needs ssh-keygen";
  const auto env = wrenharbor_core::rclone::child_environment({});
  auto shown = wrenharbor_core::rclone::run_capture("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", key + ".pub"}, env);
  ASSERT_TRUE(shown.has_value());
  const auto start = shown->find("SHA256:");
  const std::string expected = shown->substr(start, shown->find(' ', start) - start);

  std::string line = wrenharbor_testing::read_file(key + ".pub");
  line = line.substr(0, line.find(" x"));  // rclone keeps type and data
  EXPECT_EQ(sftp::fingerprint(line), expected);
  EXPECT_EQ(sftp::fingerprint(" " + line + " ,ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB"), expected);
  EXPECT_EQ(sftp::fingerprint(""), std::nullopt);
  EXPECT_EQ(sftp::fingerprint("ssh-ed25519"), std::nullopt);
  EXPECT_EQ(sftp::fingerprint("ssh-ed25519 not-base64!"), std::nullopt);
  // Data of another key type than the text names.
  EXPECT_EQ(sftp::fingerprint("ssh-rsa " + line.substr(line.find(' ') + 1)), std::nullopt);
}

}  // namespace
