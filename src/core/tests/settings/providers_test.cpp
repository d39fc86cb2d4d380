// The provider catalogue and the validators of typed server addresses.
#include <gtest/gtest.h>

#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace {

using namespace wrenharbor_core::providers;
namespace sftp = wrenharbor_core::sftp;
namespace nextcloud = wrenharbor_core::nextcloud;

// Compares the provider catalogue with fixed expectations, then tries the functions that read
// typed server addresses. provider() hands out pointers into all(), and lookups by remote type are
// checked against those same entries. A server address is read in two ways: a parser
// (sftp::server, nextcloud::server) returns the normalised value, and a yes-or-no check
// (sftp_server, nextcloud_server) only judges it. The tables feed both the same input, so the two
// must agree.
TEST(Providers, Catalogue) {
  // The order matters: the loop below compares by index, so a provider inserted in the middle of
  // the catalogue shifts each one after it.
  const std::vector<std::string_view> ids = {"onedrive", "drive",       "dropbox", "box",  "pcloud",
                                             "kdrive",   "hidrive",     "yandex",  "iclouddrive", "mega",
                                             "nextcloud", "sftp",       "s3",      "pixeldrain"};
  ASSERT_EQ(all().size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(all()[i].id, ids[i]);
    // Addresses are compared, not contents: the lookup must return the catalogue's own entry and
    // not a copy. Later tests rely on this when they compare Provider pointers.
    EXPECT_EQ(provider(ids[i]), &all()[i]);
    EXPECT_TRUE(all()[i].available);
    // True for mega alone; a new provider that needs the flag must be added to this condition.
    EXPECT_EQ(all()[i].resync_keeps_path1, ids[i] == "mega") << ids[i];
  }
  EXPECT_EQ(provider("OneDrive"), nullptr);
  EXPECT_EQ(provider_label("dropbox"), "Dropbox");
  // An unknown id is returned as its own label, so there is always some text to show.
  EXPECT_EQ(provider_label("unknown-x"), "unknown-x");
  EXPECT_EQ(available_providers().size(), 14u);

  const Provider& nc = *provider("nextcloud");
  EXPECT_EQ(nc.rclone_type, "webdav");
  EXPECT_TRUE(nc.kind.is<SignInKind::LoginFlow>());
  EXPECT_EQ(nc.option("vendor"), "nextcloud");
  ASSERT_TRUE(nc.server);
  EXPECT_EQ(nc.server->key, "url");

  const auto* mega = provider("mega")->kind.get<SignInKind::Password>();
  // get() yields nullptr when the entry has another kind of sign-in, so the test stops here before
  // the pointer is used.
  ASSERT_NE(mega, nullptr);
  ASSERT_TRUE(mega->code_field);
  EXPECT_EQ(mega->code_field->key, "2fa");
  EXPECT_EQ(mega->password_key, "pass");
  EXPECT_EQ(std::vector<std::string_view>(mega->session_keys.begin(), mega->session_keys.end()),
            (std::vector<std::string_view>{"session_id", "master_key"}));
  EXPECT_EQ(provider("iclouddrive")->kind.get<SignInKind::Password>()->user_key, "apple_id");
  // This is a position in the list of sign-in kinds, so adding or moving a kind ahead of it
  // changes the number.
  EXPECT_EQ(provider("sftp")->kind.index(), 3u);
  EXPECT_EQ(provider("pixeldrain")->kind.get<SignInKind::ApiKey>()->key, "api_key");
  const auto* google = provider("drive")->kind.get<SignInKind::GoogleApp>();
  ASSERT_NE(google, nullptr);
  ASSERT_EQ(google->steps.size(), 7u);
  EXPECT_FALSE(google->steps[6].link);
  EXPECT_TRUE(google->steps[1].link->ends_with("/apis/library/drive.googleapis.com"));
  EXPECT_EQ(provider("drive")->option("scope"), "drive");
  EXPECT_EQ(provider("s3")->option("no_check_bucket"), "true");
}

TEST(Providers, PickerOrder) {
  std::vector<std::string_view> labels;
  for (const Provider* p : picker_order()) labels.push_back(p->label);
  // The order ignores case: "iCloud Drive" stands between "HiDrive" and "kDrive", whereas plain
  // byte order would put the lower-case names after "Yandex Disk".
  EXPECT_EQ(labels, (std::vector<std::string_view>{"Box", "Dropbox", "Google Drive", "HiDrive", "iCloud Drive", "kDrive",
                                                   "MEGA", "Nextcloud", "OneDrive", "pCloud", "pixeldrain", "S3",
                                                   "SFTP", "Yandex Disk"}));
}

TEST(Providers, ProviderOfRemote) {
  struct Case {
    const char* type;
    std::optional<std::string_view> vendor;
    const char* expected;  // provider id or nullptr
  };
  // Type and vendor must both fit. "webdav" matches only with the vendor "nextcloud", while
  // "drive" and "s3" match only without a vendor: even "AWS" turns s3 into no match.
  const Case cases[] = {
      {"webdav", std::nullopt, nullptr}, {"webdav", "nextcloud", "nextcloud"}, {"webdav", "owncloud", nullptr},
      {"drive", std::nullopt, "drive"},  {"drive", "x", nullptr},              {"s3", "AWS", nullptr},
      {"s3", std::nullopt, "s3"},        {"local", std::nullopt, nullptr},     {"onedrive", std::nullopt, "onedrive"},
  };
  for (const auto& c : cases) {
    const Provider* found = provider_of_remote(c.type, c.vendor);
    // The null case needs its own branch, because a string_view must not be built from a null
    // pointer.
    if (c.expected == nullptr)
      EXPECT_EQ(found, nullptr) << c.type;
    else
      EXPECT_EQ(found, provider(c.expected)) << c.type;
  }
}

TEST(Providers, FieldAccept) {
  const Field& sftp_field = *provider("sftp")->server;
  const Field& nc_field = *provider("nextcloud")->server;
  EXPECT_EQ(sftp_field.accept("  \t "), std::nullopt);
  // Trimming covers Unicode spaces such as U+00A0 and U+3000. The text is otherwise returned as
  // typed: accept() validates, but leaves lower-casing to the parser.
  EXPECT_EQ(sftp_field.accept(" \u00a0FILES.Example.COM:2222\u3000 "), "FILES.Example.COM:2222");
  EXPECT_EQ(sftp_field.accept("me@host"), std::nullopt);
  // The trailing slash survives here, while nextcloud::server removes it.
  EXPECT_EQ(nc_field.accept(" cloud.example.com/ "), "cloud.example.com/");
  EXPECT_EQ(nc_field.accept("ftp://cloud.example.com"), std::nullopt);
}

TEST(SftpServer, Table) {
  // 253 characters is the longest host accepted; the table adds one more "a" to cross the limit.
  const std::string long_host(253, 'a');
  struct Case {
    std::string typed;
    std::optional<sftp::Server> expected;
  };
  const Case cases[] = {
      {"  sftp://Files.Example.COM:2222 ", sftp::Server{"files.example.com", 2222}},
      {"SFTP://files.example.com:2222", std::nullopt},
      {"host", sftp::Server{"host", std::nullopt}},
      {"10.0.0.1:0022", sftp::Server{"10.0.0.1", 22}},
      {"host:65535", sftp::Server{"host", 65535}},
      {"host:1", sftp::Server{"host", 1}},
      {long_host, sftp::Server{long_host, std::nullopt}},
      {long_host + "a", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:99999999999999999999", std::nullopt},
      {"host:+22", std::nullopt},
      {"host:", std::nullopt},
      {"host:22:22", std::nullopt},
      {"-host", std::nullopt},
      {"host.", std::nullopt},
      {".host", std::nullopt},
      {"host-", std::nullopt},
      {"me@host", std::nullopt},
      {"host/path", std::nullopt},
      {"[::1]:22", std::nullopt},
      {"h\xC3\xB6st", std::nullopt},
      {"", std::nullopt},
      {"sftp://", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sftp::server(c.typed), c.expected) << c.typed;
    EXPECT_EQ(sftp_server(c.typed), c.expected.has_value()) << c.typed;
  }
  // The default is applied only on request, so the parsed value can still tell "no port typed"
  // from an explicit 22.
  EXPECT_EQ(sftp::server("host")->port_or_default(), 22);
}

TEST(NextcloudServer, Table) {
  struct Case {
    const char* typed;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"cloud.example.com", "https://cloud.example.com"},
      {"  HTTPS://Cloud.Example.com/nc/// ", "https://cloud.example.com/nc"},
      {"Cloud.EXAMPLE.com/Team/NC", "https://cloud.example.com/Team/NC"},
      {"https://cloud.example.com:99999/a_b/c~d/e.f-g", "https://cloud.example.com:99999/a_b/c~d/e.f-g"},
      {"cloud.example.com//x", "https://cloud.example.com//x"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1/nc", "http://127.0.0.1/nc"},
      {"http://cloud.example.com", std::nullopt},
      {"ftp://cloud.example.com", std::nullopt},
      {"cloud.example.com:123456", std::nullopt},
      {"cloud.example.com:", std::nullopt},
      {"cloud.example.com:8a", std::nullopt},
      {"cloud.example.com/a/../b", std::nullopt},
      {"cloud.example.com/a b", std::nullopt},
      {"cloud.example.com/a?x=1", std::nullopt},
      {"cloud.example.com/%2e", std::nullopt},
      {"me@cloud.example.com", std::nullopt},
      {"-cloud.example.com", std::nullopt},
      {".cloud", std::nullopt},
      {"", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextcloud::server(c.typed), c.expected) << c.typed;
    EXPECT_EQ(nextcloud_server(c.typed), c.expected.has_value()) << c.typed;
  }
}

}  // namespace
