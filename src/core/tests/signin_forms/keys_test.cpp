// Sign-ins with typed keys through the engine: S3 access keys against a loopback stand-in
// that answers rclone's S3 calls with S3's own XML, and the pixeldrain API key against a
// stand-in of pixeldrain's API, which rclone's pixeldrain backend reaches as well.
#include <atomic>
#include <string>

#include "forms_fixture.hpp"
#include "s3_stand_in.hpp"
#include "wrenharbor_testing/http_server.hpp"

namespace forms_tests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using wrenharbor_testing::CannedHttpServer;

Command::SignInWithAccessKey s3_form(const S3StandIn& s3, std::string bucket, std::string key) {
  return Command::SignInWithAccessKey{"s3",   "  " + s3.http.base() + "/ ", "", std::move(bucket),
                                      std::move(key), "the-secret", std::nullopt};
}

TEST(AccessKeys, GoodKeysMakeTheAccountOfTheBucketFolder) {
  S3StandIn s3;
  Forms fx;
  const auto events = fx.handle(s3_form(s3, " /photos/docs/ ", " GOODKEY "));
  ASSERT_FALSE(has_error(events)) << ::testing::PrintToString(reports(events));

  const auto* account = fx.engine().settings.account("s3");
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->remote_path, "photos/docs");
  EXPECT_THAT(account->pending_pin, ElementsAre("Reports"));
  const json options = fx.remote("s3");
  EXPECT_EQ(options["provider"], "Other");  // no known vendor's domain
  EXPECT_EQ(options["endpoint"], s3.http.base());
  EXPECT_FALSE(options.contains("region"));  // none typed, none in the host
  EXPECT_EQ(options["no_check_bucket"], "true");
  EXPECT_EQ(options["access_key_id"], "GOODKEY");
  EXPECT_EQ(options["secret_access_key"], "the-secret");
  EXPECT_GE(s3.lists.load(), 2);  // the key test and the first folder list
}

TEST(AccessKeys, RclonesS3ErrorsBecomePlainSentencesAndLeaveNoRemote) {
  S3StandIn s3;
  Forms fx;
  struct Case {
    const char* bucket;
    const char* key;
    const char* message;
  } cases[] = {
      {"photos", "WRONGSECRET",
       "Cannot connect the account: the access key ID or the secret access key is not correct"},
      {"photos", "UNKNOWNKEY", "Cannot connect the account: the access key ID or the secret access key is not correct"},
      {"holidays", "GOODKEY",
       "Cannot connect the account: the bucket does not exist. Make it on the website of your provider. Wrenharbor "
       "does not make buckets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto events = fx.handle(s3_form(s3, c.bucket, c.key));
    EXPECT_THAT(reports(events), ElementsAre(std::string("error -: ") + c.message));
    EXPECT_TRUE(steps(events).back().is_idle());
    EXPECT_TRUE(fx.engine().settings.accounts.empty());
    EXPECT_EQ(fx.remote("s3"), json::object());  // the half-made remote is gone
    EXPECT_FALSE(fx.engine().sign_in.has_value());
  }
}

TEST(AccessKeys, FormValuesAreCheckedAgainBeforeAnythingStarts) {
  S3StandIn s3;
  Forms fx;
  struct Case {
    Command::SignInWithAccessKey form;
    const char* message;
  } cases[] = {
      {{"s3", s3.http.base(), "", "photos", "GOOD KEY", "x", std::nullopt},
       "error -: Type the access key ID and the secret access key."},
      {{"s3", s3.http.base(), "", "photos", "GOODKEY", "  ", std::nullopt},
       "error -: Type the access key ID and the secret access key."},
      {{"s3", s3.http.base() + "/path", "", "photos", "GOODKEY", "x", std::nullopt},
       "error -: Cannot connect the account. Check the server address, the region, and the bucket."},
      {{"s3", "http://s3.example.com", "", "photos", "GOODKEY", "x", std::nullopt},
       "error -: Cannot connect the account. Check the server address, the region, and the bucket."},
      {{"s3", s3.http.base(), "eu.west", "photos", "GOODKEY", "x", std::nullopt},
       "error -: Cannot connect the account. Check the server address, the region, and the bucket."},
      {{"s3", s3.http.base(), "", "ph", "GOODKEY", "x", std::nullopt},
       "error -: Cannot connect the account. Check the server address, the region, and the bucket."},
      {{"pixeldrain", s3.http.base(), "", "photos", "GOODKEY", "x", std::nullopt},
       "error -: pixeldrain does not use an access key."},
      {{"nope", s3.http.base(), "", "photos", "GOODKEY", "x", std::nullopt},
       "error -: Wrenharbor does not support \"nope\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto events = fx.handle(c.form);
    EXPECT_THAT(reports(events), ElementsAre(c.message));
    EXPECT_TRUE(steps(events).empty());
  }
  EXPECT_EQ(s3.lists.load(), 0);
  EXPECT_EQ(fx.remote("s3"), json::object());
}

TEST(AccessKeys, SigningInAgainWithAWrongKeyPutsTheWorkingKeysBack) {
  S3StandIn s3;
  Forms fx;
  ASSERT_FALSE(has_error(fx.handle(s3_form(s3, "photos/docs", "GOODKEY"))));

  // The form sends a server and a bucket too: signing in again changes only the keys.
  auto again = s3_form(s3, "holidays", "WRONGSECRET");
  again.server = "https://elsewhere.example.com";
  again.account = "s3";
  const auto events = fx.handle(again);
  EXPECT_THAT(reports(events),
              ElementsAre("error s3: Cannot sign in again: the access key ID or the secret access key is not correct"));
  json options = fx.remote("s3");
  EXPECT_EQ(options["access_key_id"], "GOODKEY");
  EXPECT_EQ(options["secret_access_key"], "the-secret");
  EXPECT_EQ(options["endpoint"], s3.http.base());

  // While the account syncs, nothing starts.
  fx.engine().running.emplace();
  fx.engine().running->account = "s3";
  EXPECT_THAT(reports(fx.handle(again)), ElementsAre("error s3: Wait until the sync is complete, then sign in again."));
  fx.engine().running.reset();

  again.key_id = "GOODKEY";
  again.secret = "the-secret";
  const auto renewed = fx.handle(again);
  EXPECT_THAT(reports(renewed), Contains(HasSubstr("You signed in to")));
}

// pixeldrain's API: "/api/user" names the user of a key; rclone's backend lists the
// filesystem below "/api/filesystem". The key "good" belongs to `user`.
struct PixeldrainStandIn {
  std::string user = "marta";
  CannedHttpServer http{[this](const std::string& request) { return answer(request); }};

  std::string answer(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    // Basic authorization of ":good" and of ":other".
    const bool good = request.find("Basic Omdvb2Q=") != std::string::npos;
    const bool other = request.find("Basic Om90aGVy") != std::string::npos;
    if (!good && !other)
      return CannedHttpServer::reply(401, R"({"success":false,"value":"authentication_failed","message":"no"})");
    if (line.starts_with("GET /api/user ")) {
      return CannedHttpServer::reply(200, R"({"username":")" + std::string(good ? user : "somebody") + R"("})");
    }
    if (line.starts_with("GET /api/filesystem/me/?stat") || line.starts_with("GET /api/filesystem/me?stat")) {
      return CannedHttpServer::reply(
          200, R"({"path":[{"type":"dir","path":"/me","name":"me","created":"2026-01-01T00:00:00Z",)"
               R"("modified":"2026-01-01T00:00:00Z","mode_octal":"755"}],"base_index":0,)"
               R"("children":[{"type":"dir","path":"/me/Music","name":"Music","created":"2026-01-01T00:00:00Z",)"
               R"("modified":"2026-01-01T00:00:00Z","mode_octal":"755"}]})");
    }
    return CannedHttpServer::reply(404, R"({"success":false,"value":"path_not_found","message":"no"})");
  }
};

TEST(ApiKey, AKeyOfAKnownUserMakesTheAccountAndAnotherUsersKeyIsRefused) {
  PixeldrainStandIn pixeldrain;
  Forms fx({{"RCLONE_PIXELDRAIN_API_URL", pixeldrain.http.base() + "/api"}});
  fx.engine().services.pixeldrain = pixeldrain.http.base();

  const auto events = fx.handle(Command::SignInWithApiKey{"pixeldrain", " good ", std::nullopt});
  ASSERT_FALSE(has_error(events)) << ::testing::PrintToString(reports(events))
                                  << ::testing::PrintToString(pixeldrain.http.request_lines());
  const auto* account = fx.engine().settings.account("pixeldrain");
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->remote_user, "marta");
  EXPECT_THAT(account->pending_pin, ElementsAre("Music"));
  EXPECT_EQ(fx.remote("pixeldrain")["api_key"], "good");
  // The user check holds the working step; the run's own steps follow.
  const auto seen = steps(events);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen[0].get<signin::SignInStep::Working>());
  EXPECT_TRUE(seen[1].is_idle());

  // The key of another pixeldrain user would sync that user's files into this account.
  const auto refused = fx.handle(Command::SignInWithApiKey{"pixeldrain", "other", "pixeldrain"});
  EXPECT_THAT(reports(refused),
              ElementsAre("error pixeldrain: This API key is of the pixeldrain user \"somebody\", not of \"marta\". "
                          "Sign in again with a key of \"marta\". To sync the files of \"somebody\", add a new "
                          "account."));
  EXPECT_EQ(fx.remote("pixeldrain")["api_key"], "good");
}

TEST(ApiKey, RefusedKeysAndFormChecks) {
  PixeldrainStandIn pixeldrain;
  Forms fx({{"RCLONE_PIXELDRAIN_API_URL", pixeldrain.http.base() + "/api"}});
  fx.engine().services.pixeldrain = pixeldrain.http.base();

  EXPECT_THAT(reports(fx.handle(Command::SignInWithApiKey{"pixeldrain", "wrong", std::nullopt})),
              ElementsAre("error -: Cannot connect the account: pixeldrain does not accept this API key"));
  EXPECT_THAT(reports(fx.handle(Command::SignInWithApiKey{"pixeldrain", "has space", std::nullopt})),
              ElementsAre("error -: Type the API key."));
  EXPECT_THAT(reports(fx.handle(Command::SignInWithApiKey{"s3", "good", std::nullopt})),
              ElementsAre("error -: S3 does not use an API key."));
  // An account id that no account has: nothing at all.
  EXPECT_TRUE(fx.handle(Command::SignInWithApiKey{"pixeldrain", "good", "gone"}).empty());

  // No connection to pixeldrain: the transfer error is inside the sentence.
  fx.engine().services.pixeldrain = "http://127.0.0.1:9";
  EXPECT_THAT(reports(fx.handle(Command::SignInWithApiKey{"pixeldrain", "good", std::nullopt})),
              ElementsAre(HasSubstr("error -: Cannot connect the account: no connection to pixeldrain: ")));
  EXPECT_EQ(fx.remote("pixeldrain"), json::object());
}

TEST(ApiKey, RclonesRefusalOfTheKeyIsExplained) {
  // The user check passes, but rclone's own listing is refused: the completion's message.
  PixeldrainStandIn pixeldrain;
  CannedHttpServer refusing(CannedHttpServer::reply(401, R"({"success":false,"value":"authentication_failed"})"));
  Forms fx({{"RCLONE_PIXELDRAIN_API_URL", refusing.base() + "/api"}});
  fx.engine().services.pixeldrain = pixeldrain.http.base();
  EXPECT_THAT(reports(fx.handle(Command::SignInWithApiKey{"pixeldrain", "good", std::nullopt})),
              ElementsAre("error -: Cannot connect the account: pixeldrain does not accept this API key"));
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
  EXPECT_EQ(fx.remote("pixeldrain"), json::object());
}

}  // namespace
}  // namespace forms_tests
