// The rules of a run that need no daemon: the parameters of "sync/bisync", the progress
// line, the folder OneDrive refuses to list, and the SFTP error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace {

namespace engine = wrenharbor_core::engine;
namespace settings = wrenharbor_core::settings;
namespace sftp = wrenharbor_core::sftp;
using Json = nlohmann::json;

// Every field but the provider is fixed, and the expected parameters below are built from these
// values: the id and the remote path give "acct:Sync/Here/", with the colon and the closing slash
// added by bisync_parameters.
settings::Account account(const std::string& provider) {
  settings::Account a;
  a.id = "acct";
  a.provider = provider;
  a.remote_path = "Sync/Here";
  a.local_dir = "/home/u/Wrenharbor/Acct";
  return a;
}

// The whole JSON objects are compared, so a key too many fails just as a missing one does. A
// resync that also sent "resilient" would fail here, since that key belongs to ordinary runs.
TEST(BisyncParameters, OrdinaryRunsAndResyncsSendExactlyTheirKeys) {
  struct Case {
    std::string name;
    std::string provider;
    bool resync;
    bool storage_box;
    bool on_demand;
    Json expected_extra;  // the keys beyond the ones every run sends
  };
  // The provider decides who wins, and the two kinds of run spell it differently: "mega" gives
  // conflictResolve "none" in an ordinary run and resyncMode "path1" in a resync, while the
  // others, an unknown name included, give "newer" in both.
  const std::vector<Case> cases = {
      {"ordinary", "onedrive", false, false, false,
       {{"resilient", true},
        {"conflictResolve", "newer"},
        {"conflictLoser", "num"},
        {"_config", {{"SuffixKeepExtension", true}}}}},
      {"resync", "onedrive", true, false, false, {{"resyncMode", "newer"}}},
      {"ordinary, provider keeping path1", "mega", false, false, false,
       {{"resilient", true},
        {"conflictResolve", "none"},
        {"conflictLoser", "num"},
        {"_config", {{"SuffixKeepExtension", true}}}}},
      {"resync, provider keeping path1", "mega", true, false, false, {{"resyncMode", "path1"}}},
      {"unknown provider", "nosuch", true, false, false, {{"resyncMode", "newer"}}},
      {"storage box, ordinary", "sftp", false, true, false,
       {{"resilient", true},
        {"conflictResolve", "newer"},
        {"conflictLoser", "num"},
        {"_config", {{"SuffixKeepExtension", true}, {"Checkers", 4}}}}},
      {"storage box, resync", "sftp", true, true, false, {{"resyncMode", "newer"}, {"_config", {{"Checkers", 4}}}}},
      {"files on demand", "onedrive", true, false, true,
       {{"resyncMode", "newer"}, {"_filter", {{"ExcludeRule", {"*.wrenharbor", "/Docs/a.txt"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Account a = account(c.provider);
    // The exclude patterns are passed in every case, but "_filter" is expected only in the one
    // where the account has an online-only folder. It is the account that switches the filter on,
    // not a list with entries.
    if (c.on_demand) a.online_only.insert("Docs");
    const Json params = engine::bisync_parameters(a, "/cfg/filters-acct.txt", "/cfg/rclone/bisync", c.resync,
                                                  c.storage_box, {"*.wrenharbor", "/Docs/a.txt"});
    Json expected = {
        {"path1", "/home/u/Wrenharbor/Acct"},
        {"path2", "acct:Sync/Here/"},
        {"filtersFile", "/cfg/filters-acct.txt"},
        {"workdir", "/cfg/rclone/bisync"},
        {"resync", c.resync},
        {"_async", true},
        {"maxLock", "2m"},
        {"recover", true},
        {"maxDelete", 50},
    };
    // update() replaces whole top-level values and does not merge nested ones, so each case has to
    // spell out its "_config" in full, as the ordinary storage box does with both
    // SuffixKeepExtension and Checkers.
    expected.update(c.expected_extra);
    EXPECT_EQ(params, expected) << params.dump();
  }
}

// Without the last argument the key must be absent, not merely false. Forcing turns off bisync's
// own stop when too much has changed, so it may not slip in by default.
TEST(BisyncParameters, ForcingIsOnlyEverAskedFor) {
  const Json plain = engine::bisync_parameters(account("onedrive"), "/f", "/w", false, false, {});
  EXPECT_FALSE(plain.contains("force"));
  const Json forced = engine::bisync_parameters(account("onedrive"), "/f", "/w", false, false, {}, true);
  EXPECT_EQ(forced.value("force", false), true);
}

// The total picks the singular or the plural: 1 gives "0 of 1 file", 10 gives "3 of 10 files". The
// sizes are worded by i18n::bytes on both sides of the comparison, so this test does not fix their
// format.
TEST(ProgressText, CountsFilesAndSizes) {
  namespace i18n = wrenharbor_core::i18n;
  EXPECT_EQ(engine::progress_text(0, 1, 0, 1024), "0 of 1 file · " + i18n::bytes(0) + " of " + i18n::bytes(1024));
  EXPECT_EQ(engine::progress_text(3, 10, 1536, 5u << 20),
            "3 of 10 files · " + i18n::bytes(1536) + " of " + i18n::bytes(5u << 20));
  // Guards the checks above: if bytes() gave the same text for every number, they would hold even
  // with the sizes swapped.
  EXPECT_NE(i18n::bytes(1536), i18n::bytes(5u << 20));
}

// The log sits two levels deep, as output.output, and the last two cases of the next test break
// this shape on purpose.
Json status_with_log(const std::string& log) { return Json{{"output", {{"output", log}}}}; }

// The name is what stands between "ERROR : " and the next colon, and it counts only if the line
// also holds the marker. A nested path such as "A/B" does not end the search: the next marked line
// gives "C". A name like ".." is refused, because the result stands for a single folder directly
// below the root. A null or numeric log must give no folder rather than throw.
TEST(UnreadableFolder, FindsTheFirstSafeTopLevelFolderOfTheMarkedLines) {
  const std::string marker = "invalidResourceId: ObjectHandle is Invalid";
  struct Case {
    std::string name;
    Json status;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"reading", status_with_log("x ERROR : Vault: error reading source directory: " + marker + "\n"), "Vault"},
      {"listing", status_with_log("ERROR : Personal Vault: error listing: " + marker), "Personal Vault"},
      {"nested folder skipped, next line taken",
       status_with_log("ERROR : A/B: error listing: " + marker + "\nERROR : C: error listing: " + marker), "C"},
      {"unsafe name", status_with_log("ERROR : ..: error listing: " + marker), std::nullopt},
      {"no marker", status_with_log("ERROR : Vault: error listing: something else"), std::nullopt},
      {"no ERROR part", status_with_log("Vault: error listing: " + marker), std::nullopt},
      {"no log", Json{{"output", nullptr}}, std::nullopt},
      {"log not a string", Json{{"output", {{"output", 5}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::unreadable_folder(c.status), c.folder);
  }
}

// The lines are rclone 1.75's own, from runs with a file named so that bisync's lines about
// it end like the line of a run without changes.
TEST(FoundNoChanges, OnlyBisyncsOwnLineCounts) {
  // The text alone proves nothing, since it can be part of a file name. In the third case the file
  // is called "y INFO  : No changes found", so two of its lines end exactly like the real one, and
  // a search for the text or for a line ending would wrongly say that nothing changed. The level
  // counts too: the same words after ERROR are no match.
  struct Case {
    std::string name;
    std::string log;
    bool none;
  };
  const std::string start = "2026/12/31 17:24:06 INFO  : Path2 checking for diffs\n";
  const std::vector<Case> cases = {
      {"nothing to do", start + "2026/12/31 17:24:06 INFO  : No changes found\n2026/12/31 17:24:06 INFO  : Updating listings\n", true},
      {"at the end, without a line break, with a carriage return", start + "2026/12/31 17:24:06 INFO  : No changes found\r", true},
      {"a new file of that name",
       start + "2026/12/31 17:24:06 INFO  : - Path1             File is new                                 - y INFO  : No changes found\n"
               "2026/12/31 17:24:06 INFO  : - Path1             Queue copy to Path2                         - /tmp/lk/b/y INFO  : No changes found\n"
               "2026/12/31 17:24:06 INFO  : y INFO  : No changes found: Copied (new)\n",
       false},
      {"changes applied", start + "2026/12/31 17:24:06 INFO  : Applying changes\n", false},
      {"another level", start + "2026/12/31 17:24:06 ERROR : No changes found\n", false},
      {"no log", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::found_no_changes(c.log), c.none) << c.name;
}

// A host is a storage box only if a non-empty name and a dot stand before the suffix. "u1." plus
// the suffix passes; the bare suffix, a lone dot before it and "u1x" without a dot do not.
TEST(SftpErrors, StorageBoxesAndTheWordingOfSshErrors) {
  struct Host {
    std::string host;
    bool storage_box;
  };
  const std::string suffix(sftp::STORAGE_BOX_SUFFIX);
  for (const Host& h : {Host{suffix, false}, Host{"." + suffix, false}, Host{"u1." + suffix, true},
                        Host{"u1x" + suffix, false}, Host{"files.example.com", false}}) {
    EXPECT_EQ(sftp::is_storage_box(h.host), h.storage_box) << h.host;
  }

  struct Text {
    std::string error;
    bool refused;
    bool changed;
    std::string wording;
  };
  const std::string refused = "the server did not accept the user name or the password";
  const std::string changed_key =
      "the server has a different key than at the first sign-in. Somebody can be between this computer and the "
      "server. Ask the administrator of the server.";
  // The case of the letters does not matter in either check. A text can match both, and then the
  // wording for the refused sign-in wins, as the fourth entry shows. A text that matches neither
  // reaches the user unchanged.
  for (const Text& t : {Text{"ssh: Unable To Authenticate, attempted methods [none password]", true, false, refused},
                        Text{"ssh: handshake failed: unexpected message type 51", true, false, refused},
                        Text{"knownhosts: HOST KEY MISMATCH", false, true, changed_key},
                        Text{"unable to authenticate and host key mismatch", true, true, refused},
                        Text{"connection refused", false, false, "connection refused"}}) {
    SCOPED_TRACE(t.error);
    EXPECT_EQ(sftp::refused(t.error), t.refused);
    EXPECT_EQ(sftp::host_key_changed(t.error), t.changed);
    EXPECT_EQ(sftp::sign_in_error(t.error), t.wording);
  }
}

}  // namespace
