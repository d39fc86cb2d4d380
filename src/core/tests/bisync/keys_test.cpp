// This computer's SSH key of an SFTP remote: the key file, its comment, the temporary folder
// and the editing of authorized_keys texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_core/sftp.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace sftp = wrenharbor_core::sftp;
using wrenharbor_core::Error;
using wrenharbor_core::Result;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

constexpr const char* data = "AAAAC3NzaC1lZDI1NTE5AAAAIIB9VpusbpaKioH8C+zN6CSXF7221xdA/5yHx8YRk98O";
const std::string mine = std::string("ssh-ed25519 ") + data + " wrenharbor@laptop";

std::optional<std::pair<std::string, std::string>> owned(std::string_view line) {
  auto key = sftp::key_of(line);
  if (!key) return std::nullopt;
  return std::pair<std::string, std::string>(key->first, key->second);
}

TEST(KeyOf, TheFirstTypeAndDataPairOfALineThatIsNoComment) {
  using Key = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::string line;
    Key key;
  };
  const std::vector<Case> cases = {
      {"ssh-ed25519 AAAAxyz me@host", Key{{"ssh-ed25519", "AAAAxyz"}}},
      {"  \tssh-rsa AAAAB3 me", Key{{"ssh-rsa", "AAAAB3"}}},
      {"command=\"/bin/true\",no-pty ssh-ed25519 AAAAq other", Key{{"ssh-ed25519", "AAAAq"}}},
      {"ecdsa-sha2-nistp256 AAAAE2 x", Key{{"ecdsa-sha2-nistp256", "AAAAE2"}}},
      {"sk-ssh-ed25519@openssh.com AAAAGn", Key{{"sk-ssh-ed25519@openssh.com", "AAAAGn"}}},
      {"ssh-ed25519\u3000AAAAwide", Key{{"ssh-ed25519", "AAAAwide"}}},  // ideographic space
      {"ssh-a AAAA1 ssh-b AAAA2", Key{{"ssh-a", "AAAA1"}}},
      {"ssh-ed25519 AAAAcr\r\n", Key{{"ssh-ed25519", "AAAAcr"}}},
      {"# ssh-ed25519 AAAAq", std::nullopt},
      {"   #ssh-ed25519 AAAAq", std::nullopt},
      {"ssh-ed25519 BBBBq", std::nullopt},
      {"ssh-ed25519", std::nullopt},
      {"rsa-sha2 AAAAq", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(owned(c.line), c.key);
  }
  // The parts are slices of the line itself.
  const std::string line = "x ssh-ed25519 AAAAz";
  const auto key = sftp::key_of(line);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->first.data(), line.data() + 2);
}

TEST(AddKey, AppendsTheLineOnlyWhenNoLineHoldsTheKey) {
  const std::string line = mine + "\n";
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {"no file", "", line},
      {"other keys", "ssh-rsa AAAAB3 other\n", "ssh-rsa AAAAB3 other\n" + line},
      {"no final line feed", "ssh-rsa AAAAB3 other", "ssh-rsa AAAAB3 other\n" + line},
      {"CRLF without a final line end", "a\r\nb", "a\r\nb\n" + line},
      {"options before the key", "no-pty,command=\"/bin/true\" ssh-ed25519 " + std::string(data) + " x\n",
       std::nullopt},
      {"another comment", "ssh-ed25519 " + std::string(data) + " someone@else\r\n", std::nullopt},
      {"in the middle", "a\nssh-ed25519 " + std::string(data) + "\nb", std::nullopt},
      {"only in a comment line", "# ssh-ed25519 " + std::string(data) + "\n",
       "# ssh-ed25519 " + std::string(data) + "\n" + line},
      {"another key of the type", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIother\n",
       "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIother\n" + line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sftp::add_key(c.text, mine), c.result);
  }
  // The public text is trimmed; a text without a key adds nothing.
  EXPECT_EQ(sftp::add_key("", "  " + mine + " \n"), line);
  EXPECT_EQ(sftp::add_key("a\n", "not a key"), std::nullopt);
}

TEST(RemoveKey, DropsEveryLineOfTheKeyAndKeepsTheOthersByteForByte) {
  const std::string key = "ssh-ed25519 " + std::string(data);
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {"two lines, CRLF kept",
       "ssh-rsa AAAAB3 a\r\n" + key + " one\r\n# note\r\n\r\nfrom=\"10.0.0.1\" " + key + " two\r\nlast",
       "ssh-rsa AAAAB3 a\r\n# note\r\n\r\nlast"},
      {"last line without a line feed", "a\n" + key, "a\n"},
      {"the only line", key + " wrenharbor@laptop\n", ""},
      {"absent", "ssh-rsa AAAAB3 a\n", std::nullopt},
      {"only in a comment line", "# " + key + "\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sftp::remove_key(c.text, mine), c.result);
  }
  EXPECT_EQ(sftp::remove_key(key + "\n", "no key here"), std::nullopt);
}

TEST(KeyComment, KeepsOnlyTheAllowedAsciiCharactersOfTheHostName) {
  struct Case {
    std::string host;
    std::string comment;
  };
  const std::vector<Case> cases = {
      {"laptop.local", "wrenharbor@laptop.local"},
      {"Anna's M\u00fcller Book_2-x", "wrenharbor@AnnasMllerBook_2-x"},
      {"\u00e4\u00f6 \u00fc", "wrenharbor"},
      {"", "wrenharbor"},
      {"bad\xff\xfe-utf8", "wrenharbor@bad-utf8"},
      {std::string(100, 'a'), "wrenharbor@" + std::string(64, 'a')},
      {"\u00e9" + std::string(70, 'b'), "wrenharbor@" + std::string(64, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(sftp::comment_for_host(c.host), c.comment);
  }
  EXPECT_TRUE(sftp::comment().starts_with("wrenharbor"));
}

std::optional<fs::path> ssh_keygen() {
  for (const char* path : {"/usr/bin/ssh-keygen", "/usr/local/bin/ssh-keygen"})
    if (fs::exists(path)) return fs::path(path);
  return std::nullopt;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(DeviceKey, MakesAKeyOnceAndReadsTheSameKeyBack) {
  wrenharbor_testing::TempDir dir;
  const fs::path file = sftp::key_file(dir.path(), "sf");
  EXPECT_EQ(file, dir.path() / "ssh-key-sf");
  EXPECT_EQ(sftp::existing_public_key(file), std::nullopt);

  auto made = sftp::device_key(file);
  ASSERT_TRUE(made) << made.error().render();
  EXPECT_TRUE(made->starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI")) << *made;
  EXPECT_TRUE(made->ends_with(" " + sftp::comment())) << *made;
  const std::string text = read_file(file);
  EXPECT_TRUE(text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  EXPECT_TRUE(text.ends_with("\n-----END OPENSSH PRIVATE KEY-----\n"));
  // The Base64 lines are 70 columns wide, the last one at most.
  std::vector<std::string> lines;
  for (std::size_t at = 36; at < text.size();) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 3u);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 70u) << i;
  EXPECT_LE(lines[lines.size() - 2].size(), 70u);
  struct stat status{};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  auto again = sftp::device_key(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(read_file(file), text);
  EXPECT_EQ(sftp::existing_public_key(file), *made);

  // Another remote gets another key.
  auto other = sftp::device_key(sftp::key_file(dir.path(), "other"));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *made);

  // OpenSSH reads the file as the same key.
  const auto keygen = ssh_keygen();
  if (!keygen) GTEST_SKIP() << "ssh-keygen is not installed";
  const auto env = wrenharbor_core::rclone::child_environment({});
  auto public_text = wrenharbor_core::rclone::run_capture(*keygen, {"-y", "-f", file.string()}, env);
  ASSERT_TRUE(public_text) << public_text.error().render();
  EXPECT_EQ(first_line(*public_text), *made);
  auto fingerprint = wrenharbor_core::rclone::run_capture(*keygen, {"-l", "-f", file.string()}, env);
  ASSERT_TRUE(fingerprint) << fingerprint.error().render();
  EXPECT_TRUE(fingerprint->starts_with("256 SHA256:")) << *fingerprint;
  EXPECT_NE(fingerprint->find("(ED25519)"), std::string::npos) << *fingerprint;
}

TEST(DeviceKey, AFileThatIsNoKeyIsReplacedByANewKey) {
  wrenharbor_testing::TempDir dir;
  const fs::path file = dir.path() / "ssh-key-sf";
  auto first = sftp::device_key(file);
  ASSERT_TRUE(first);
  const std::string good = read_file(file);

  // One character of the armoured text changed, the armour cut off, other content.
  std::string changed = good;
  changed[120] = changed[120] == 'A' ? 'B' : 'A';
  for (const std::string& content : {changed, good.substr(0, good.size() - 20), std::string("not a key\n"),
                                     std::string("\xff\xfe binary")}) {
    write_file(file, content);
    EXPECT_EQ(sftp::existing_public_key(file), std::nullopt);
    auto replaced = sftp::device_key(file);
    ASSERT_TRUE(replaced) << replaced.error().render();
    EXPECT_NE(*replaced, *first);
    EXPECT_TRUE(replaced->ends_with(" " + sftp::comment()));
    EXPECT_EQ(sftp::existing_public_key(file), *replaced);
  }

  // A folder where the file belongs cannot be replaced.
  const fs::path blocked = dir.path() / "ssh-key-blocked";
  fs::create_directories(blocked);
  auto refused = sftp::device_key(blocked);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().render().starts_with("cannot write " + blocked.string() + ": "))
      << refused.error().render();
}

// A named pipe or a link to /dev/zero at the key's path: reading it neither waits nor grows,
// and no new key is written into it (the key would be gone, or the writer would wait).
TEST(DeviceKey, ASpecialFileAtTheKeyPathIsNeitherReadNorWritten) {
  wrenharbor_testing::TempDir dir;
  const fs::path pipe = dir.path() / "ssh-key-pipe";
  const fs::path zero = dir.path() / "ssh-key-zero";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& file : {pipe, zero}) {
    SCOPED_TRACE(file.string());
    const auto outcome = wrenharbor_testing::run_bounded(
        [&]() -> wrenharbor_testing::ChildOutcome {
          if (sftp::existing_public_key(file)) return {2, "a key was read"};
          auto made = sftp::device_key(file);
          if (made) return {3, "a key was made: " + *made};
          return {0, made.error().render()};
        },
        10, std::size_t{256} << 20);
    EXPECT_EQ(outcome.code, 0) << outcome.said;
  }
  EXPECT_EQ(fs::read_symlink(zero), "/dev/zero");
}

TEST(DeviceKey, AKeyThatOpenSshMadeIsReadWithItsComment) {
  const auto keygen = ssh_keygen();
  if (!keygen) GTEST_SKIP() << "ssh-keygen is not installed";
  wrenharbor_testing::TempDir dir;
  const fs::path file = dir.path() / "ssh-key-sf";
  const auto env = wrenharbor_core::rclone::child_environment({});
  ASSERT_TRUE(wrenharbor_core::rclone::run_capture(
      *keygen, {"-q", "-t", "ed25519", "-N", "", "-C", "made by openssh", "-f", file.string()}, env));
  const std::string expected = first_line(read_file(dir.path() / "ssh-key-sf.pub"));
  EXPECT_EQ(sftp::existing_public_key(file), expected);
  auto key = sftp::device_key(file);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, expected);

  // A key with a passphrase is none that this computer can use.
  const fs::path locked = dir.path() / "ssh-key-locked";
  ASSERT_TRUE(wrenharbor_core::rclone::run_capture(
      *keygen, {"-q", "-t", "ed25519", "-N", "secret phrase", "-C", "x", "-f", locked.string()}, env));
  EXPECT_EQ(sftp::existing_public_key(locked), std::nullopt);
}

TEST(KeyTempDir, IsAPrivateFolderMadeAnewAndRemovedWithItsValue) {
  wrenharbor_testing::TempDir dir;
  const fs::path path = dir.path() / "ssh-sf.tmp";
  write_file(path / "authorized_keys", "left by a crash");
  {
    auto temp = sftp::TempDir::make(dir.path(), "sf");
    ASSERT_TRUE(temp) << temp.error().render();
    EXPECT_EQ(temp->path(), path);
    EXPECT_TRUE(fs::is_empty(path));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    sftp::TempDir moved = std::move(*temp);
    write_file(path / "authorized_keys", "copy");
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));

  // A settings folder that does not exist yet is made private as well, whatever the umask.
  {
    const mode_t old_mask = ::umask(0);
    auto fresh = sftp::TempDir::make(dir.path() / "new" / "settings", "sf");
    ::umask(old_mask);
    ASSERT_TRUE(fresh) << fresh.error().render();
    for (const fs::path& made : {dir.path() / "new", dir.path() / "new" / "settings", fresh->path()})
      EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }

  // A settings folder that is a file: the system's error.
  write_file(dir.path() / "file", "x");
  auto refused = sftp::TempDir::make(dir.path() / "file", "sf");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().render().empty());
}

TEST(EditAuthorizedKeys, WritesOnlyWhenTwoReadsAgreeAndGivesUpAfterThreeAttempts) {
  struct Server {
    std::string text;
    int reads = 0;
    int changes_left = 0;  // reads that see another program's new line first
    std::vector<std::string> writes;
  };
  auto run = [](Server& server, const sftp::EditText& edit) {
    return sftp::edit_authorized_keys(
        [&]() -> Result<std::string> {
          ++server.reads;
          if (server.reads > 1 && server.changes_left > 0) {
            --server.changes_left;
            server.text += "ssh-rsa AAAA" + std::to_string(server.reads) + "\n";
          }
          return server.text;
        },
        [&](const std::string& text) -> Result<void> {
          server.writes.push_back(text);
          server.text = text;
          return {};
        },
        edit);
  };
  auto add = [](std::string_view text) { return sftp::add_key(text, mine); };

  {  // Another program appends a line between the two reads of every attempt.
    Server server{"ssh-rsa AAAA0\n", 0, 100, {}};
    auto outcome = run(server, add);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().render(),
              "another program changes .ssh/authorized_keys on the server now. Try again later.");
    EXPECT_EQ(server.reads, 4);
    EXPECT_TRUE(server.writes.empty());
  }
  {  // One change: the second attempt edits the newest text.
    Server server{"ssh-rsa AAAA0\n", 0, 1, {}};
    auto outcome = run(server, add);
    ASSERT_TRUE(outcome) << outcome.error().render();
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(server.reads, 3);
    ASSERT_EQ(server.writes.size(), 1u);
    EXPECT_EQ(server.writes[0], "ssh-rsa AAAA0\nssh-rsa AAAA2\n" + mine + "\n");
  }
  {  // Nothing to change: one read, no write.
    Server server{mine + "\n", 0, 0, {}};
    auto outcome = run(server, add);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(server.reads, 1);
    EXPECT_TRUE(server.writes.empty());
  }
  {  // A failed read is the error.
    int reads = 0;
    auto outcome = sftp::edit_authorized_keys(
        [&]() -> Result<std::string> {
          if (++reads == 2) return std::unexpected(Error("operations/stat: gone"));
          return std::string();
        },
        [](const std::string&) -> Result<void> {
          ADD_FAILURE() << "written";
          return {};
        },
        add);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().render(), "operations/stat: gone");
  }
}

TEST(ConnectConfig, IsTheConnectionTimeOut) {
  EXPECT_EQ(sftp::connect_config(), wrenharbor_core::rclone::Json({{"ConnectTimeout", "20s"}}));
}

}  // namespace
