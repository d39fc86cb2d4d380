// The drive choice: Graph's and kDrive's recorded answers served from loopback, and the
// engine's step after a new OneDrive or kDrive sign-in over a real daemon.

#include "../../src/signin/drives.hpp"
#include "signin_fixture.hpp"

namespace signin_tests {
namespace {

namespace onedrive = wrenharbor_core::onedrive;
namespace kdrive = wrenharbor_core::kdrive;
using wrenharbor_core::signin::Drive;

// The access_token value is all that may reach a server, as the bearer header of the request. The
// word SECRET in it is a marker that the tests search for in events and error texts, so keep it
// when this token changes.
const std::string token_text = R"({"access_token":"graph-SECRET","token_type":"Bearer","expiry":"2030-01-01T00:00:00Z"})";

// Every test server listens on loopback. Without the bypass, a proxy configured on the test
// machine could take these requests, and the request lines that the servers record would be
// missing.
wrenharbor_core::rclone::HttpAgent loopback_agent() {
  auto agent = wrenharbor_core::rclone::http_agent(std::chrono::seconds(10));
  agent.bypass_proxies();
  return agent;
}

// Seven entries come in and three go out. d1 from the default request is named "Your OneDrive" and
// its second appearance in the list is dropped; d3 is left out although its id and type are
// complete, d4 has no driveType, and one entry has an empty id. d5 has only blanks for a name, so
// its id stands in for it.
TEST(OneDriveDrives, TheDefaultDriveFirstThenTheOthersOnceEach) {
  GraphServer graph({200, R"({"id":"d1","name":"OneDrive","driveType":"personal"})"},
                    {200, R"({"value":[{"id":"d1","name":"OneDrive","driveType":"personal"},
                                       {"id":"d2","name":"Team files","driveType":"business"},
                                       {"id":"d3","name":"PersonalCacheLibrary","driveType":"personal"},
                                       {"id":"d4","name":"No type"},
                                       {"id":"","name":"No id","driveType":"business"},
                                       {"id":"d5","name":"   ","driveType":"documentLibrary"}]})"});
  auto agent = loopback_agent();
  auto drives = onedrive::drives(token_text, graph.base(), agent);
  ASSERT_TRUE(drives) << drives.error().render();
  EXPECT_EQ(*drives, (std::vector<onedrive::Drive>{{"d1", "Your OneDrive", "personal"},
                                                   {"d2", "Team files", "business"},
                                                   {"d5", "d5", "documentLibrary"}}));
  // The order matters: the default drive is asked for first, which is what puts it at the head of
  // the result. The header check below reads the last request, so it covers the list request.
  EXPECT_THAT(graph.request_lines(),
              ElementsAre("GET /v1.0/me/drive?$select=id,name,driveType HTTP/1.1",
                          "GET /v1.0/me/drives?$select=id,name,driveType HTTP/1.1"));
  EXPECT_THAT(graph.last_request(), HasSubstr("Authorization: Bearer graph-SECRET\r\n"));
}

// One usable answer is enough for success. When neither request yields a drive, the error comes
// from the first one: with 401 "token expired" and then 500 "not json", the result is "token
// expired" and the 500 is not mentioned.
TEST(OneDriveDrives, ErrorsCountOnlyWhenNoDriveIsFound) {
  struct Case {
    std::string name;
    std::pair<int, std::string> drive;
    std::pair<int, std::string> drives;
    std::vector<std::string> ids;  // or the error below
    std::string error;
  };
  // An error text falls back to the HTTP status when the body has no message, even if that status
  // is 200: {"id":"x"} has no driveType and so is no drive, which ends as "HTTP 200". An account
  // with no drives at all is an error here too, not an empty list.
  const std::vector<Case> cases = {
      {"the default request refused, the list answers", {401, R"({"error":{"message":"token expired"}})"},
       {200, R"({"value":[{"id":"a","driveType":"business"},{"id":"b","driveType":"business"}]})"}, {"a", "b"}, ""},
      {"both refused", {401, R"({"error":{"message":"token expired"}})"}, {500, "not json"}, {}, "token expired"},
      {"a body that is not JSON", {500, "<html>"}, {200, R"({"other":1})"}, {}, "HTTP 500"},
      {"an answer that is no drive", {200, R"({"id":"x"})"}, {404, "{}"}, {}, "HTTP 200"},
      {"no drives at all", {200, R"({"id":"","driveType":"personal"})"}, {200, R"({"value":[]})"}, {}, "HTTP 200"},
  };
  // Each case gets its own server, because the two answers are fixed when the server is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphServer graph(c.drive, c.drives);
    auto agent = loopback_agent();
    auto drives = onedrive::drives(token_text, graph.base(), agent);
    if (c.error.empty()) {
      ASSERT_TRUE(drives) << drives.error().render();
      std::vector<std::string> ids;
      for (const auto& drive : *drives) ids.push_back(drive.id);
      EXPECT_EQ(ids, c.ids);
    } else {
      ASSERT_FALSE(drives);
      EXPECT_EQ(drives.error().render(), c.error);
    }
  }
}

// The token is checked before the network is used, so neither call may reach the server. The
// message for broken JSON gives a byte position and must not quote the text around it, since that
// text is the token itself.
TEST(OneDriveDrives, ATokenWithoutAnAccessTokenIsRefusedWithoutShowingIt) {
  GraphServer graph({200, "{}"}, {200, "{}"});
  auto agent = loopback_agent();
  auto not_json = onedrive::drives("{\"access_token\": SECRET-broken", graph.base(), agent);
  ASSERT_FALSE(not_json);
  EXPECT_THAT(not_json.error().render(), HasSubstr("the OneDrive token is not valid: syntax error at byte"));
  EXPECT_THAT(not_json.error().render(), Not(HasSubstr("SECRET")));
  auto no_access = onedrive::drives(R"({"refresh_token":"r"})", graph.base(), agent);
  ASSERT_FALSE(no_access);
  EXPECT_EQ(no_access.error().render(), "the OneDrive token is not valid");
  EXPECT_TRUE(graph.request_lines().empty());
}

// Of nine entries three survive. 102 is not active, 103 has a deletion time (a null one, as in
// 101, does not count), "104" is text, -5 and 7.5 are no valid ids, and the second 101 is a
// repeat. Ids become text, and a blank or absent name is replaced by the id, as for 105 and 106.
TEST(KDriveDrives, OnlyActiveDrivesWithWholeNumberIdsOnceEach) {
  const Json body = Json::parse(R"({"result":"success","data":[
      {"drive_id":101,"drive_name":"Team","status":"active","deleted_at":null},
      {"drive_id":102,"drive_name":"Locked","status":"locked"},
      {"drive_id":103,"drive_name":"Gone","status":"active","deleted_at":1700000000},
      {"drive_id":"104","drive_name":"Text id","status":"active"},
      {"drive_id":-5,"drive_name":"Negative","status":"active"},
      {"drive_id":7.5,"drive_name":"Fraction","status":"active"},
      {"drive_id":101,"drive_name":"Twice","status":"active"},
      {"drive_id":105,"drive_name":"  ","status":"active"},
      {"drive_id":106,"status":"active"}]})");
  EXPECT_EQ(kdrive::parse(body), (std::vector<Drive>{{"101", "Team"}, {"105", "105"}, {"106", "106"}}));
  // A body without "data" parses to an empty list. The parser does not judge whether the service
  // succeeded; drives() does that, as the next test shows.
  EXPECT_TRUE(kdrive::parse(Json::parse(R"({"result":"success"})")).empty());
}

// Unlike OneDrive, an empty list from a successful answer is a valid result here, and the engine
// decides later what it means. Status 200 alone is not success: the body's "result" must say so
// too, otherwise the call fails with the service's description or, without one, the status.
TEST(KDriveDrives, AnswersAndFailuresOfTheService) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::vector<Drive> drives;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one drive", 200, R"({"result":"success","data":[{"drive_id":9,"drive_name":"Mine","status":"active"}]})",
       {{"9", "Mine"}}, ""},
      {"no drive", 200, R"({"result":"success","data":[]})", {}, ""},
      {"not a success", 200, R"({"result":"error"})", {}, "kDrive did not give the list of your drives: HTTP 200"},
      {"refused", 403, R"({"result":"error","error":{"code":"x","description":"no access"}})", {},
       "kDrive did not give the list of your drives: no access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wrenharbor_testing::CannedHttpServer api(wrenharbor_testing::CannedHttpServer::reply(c.status, c.body));
    auto agent = loopback_agent();
    auto drives = kdrive::drives(token_text, api.base(), agent);
    if (c.error.empty()) {
      ASSERT_TRUE(drives) << drives.error().render();
      EXPECT_EQ(*drives, c.drives);
      EXPECT_THAT(api.request_lines(), ElementsAre("GET /2/drive/users/current/drives HTTP/1.1"));
    } else {
      ASSERT_FALSE(drives);
      EXPECT_EQ(drives.error().render(), c.error);
    }
  }
  auto agent = loopback_agent();
  // Nothing listens on a port that was just found free, so the connection itself fails. That has
  // its own message, separate from a bad answer.
  auto nobody = kdrive::drives(token_text, "http://127.0.0.1:" + std::to_string(wrenharbor_testing::free_port()), agent);
  ASSERT_FALSE(nobody);
  EXPECT_THAT(nobody.error().render(), HasSubstr("no connection to kDrive: "));
}

// A new account's remote as rclone leaves it after the browser step: here an alias of a
// local folder with one folder in it, so that the account's first listing works.
class NewAccount {
 public:
  // Brings the engine to the point where the browser step has just ended: the remote exists with
  // its token, and a run for it is in place. Call sign_in_complete() next. Entries in extra are
  // added to the remote's parameters and replace equal keys, for example a drive_id that rclone
  // already chose.
  NewAccount(Bisync& fx, const std::string& remote, const std::string& provider, Json extra = Json::object())
      : fx_(fx) {
    // The first listing finds this folder, and the new account then has "Docs" in pending_pin.
    fs::create_directories(online_ / "Docs");
    Json parameters{{"remote", online_.path().string()}, {"token", token_text}};
    parameters.update(extra);
    rc(fx, "config/create", Json{{"name", remote}, {"type", "alias"}, {"parameters", parameters}});
    engine::SignInRun run;
    run.remote = remote;
    run.provider = provider;
    run.cancel = std::make_shared<std::atomic<bool>>(false);  // the browser worker's, until the drives are read
    fx.engine().sign_in = std::move(run);
    // Drops whatever the setup caused, so that a test sees only the events of its own steps.
    fx.drain();
  }

 private:
  Bisync& fx_;
  // The alias remote points into this folder, so the object must stay in scope until the engine
  // has made its first listing. That is why the tests keep it in a local variable they otherwise
  // do not use.
  wrenharbor_testing::TempDir online_{"wrenharbor-online"};
};

// The run stops at the offer and keeps the drives, so that a later ChooseDrive can be checked
// against them. Choosing writes the drive to the remote and only then makes the account.
TEST(DriveChoice, TwoDrivesAreOfferedAndTheChosenOneIsWritten) {
  Bisync fx(0);
  GraphServer graph({200, R"({"id":"d1","name":"OneDrive","driveType":"personal"})"},
                    {200, R"({"value":[{"id":"d2","name":"Team","driveType":"business"}]})"});
  fx.engine().services.graph = graph.base();
  NewAccount created(fx, "onedrive", "onedrive");
  fx.engine().sign_in_complete();
  auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working", "drives d1,d2"));
  // This relies on the offer being the last event: back() must be a sign-in event, or the pointer
  // that is followed here is null.
  const auto* pick = events.back().get<Event::SignIn>()->step.get<SignInStep::PickDrive>();
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->provider, "onedrive");
  EXPECT_EQ(pick->drives, (std::vector<Drive>{{"d1", "Your OneDrive"}, {"d2", "Team"}}));
  ASSERT_TRUE(fx.engine().sign_in);
  EXPECT_FALSE(fx.engine().sign_in->cancel);  // a cancel now ends the run at once

  // An id that was not offered is ignored without a message, and the offer stays open with both
  // drives, so a valid choice can still follow.
  handle(fx, Command::ChooseDrive{"d9"});
  EXPECT_TRUE(fx.drain().empty());
  ASSERT_TRUE(fx.engine().sign_in);
  EXPECT_EQ(fx.engine().sign_in->drives.size(), 2u);

  handle(fx, Command::ChooseDrive{"d2"});
  events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("working", "working", "idle"));
  const Json options = remote(fx, "onedrive");
  EXPECT_EQ(text_of(options, "drive_id"), "d2");
  // The command carries only the id "d2". The type has to come from the drives kept in the run,
  // which is why they must survive until the choice.
  EXPECT_EQ(text_of(options, "drive_type"), "business");
  const auto* account = fx.engine().settings.account("onedrive");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->name, "OneDrive");
  EXPECT_THAT(account->pending_pin, ElementsAre("Docs"));
  EXPECT_THAT(reports(events), Contains("info onedrive: The account \"OneDrive\" is connected."));
  EXPECT_THAT(event_texts(events), Not(HasSubstr("graph-SECRET")));

  handle(fx, Command::ChooseDrive{"d1"});  // the choice was made once
  EXPECT_TRUE(fx.drain().empty());
  EXPECT_EQ(text_of(remote(fx, "onedrive"), "drive_id"), "d2");
}

// Both answers name d1, so one drive is left after repeats are dropped. The steps then go on
// without a "drives" step, yet the id and type are still written to the remote.
TEST(DriveChoice, OneDriveIsTakenWithoutAsking) {
  Bisync fx(0);
  GraphServer graph({200, R"({"id":"d1","name":"OneDrive","driveType":"personal"})"},
                    {200, R"({"value":[{"id":"d1","name":"OneDrive","driveType":"personal"}]})"});
  fx.engine().services.graph = graph.base();
  NewAccount created(fx, "onedrive", "onedrive");
  fx.engine().sign_in_complete();
  EXPECT_THAT(steps(fx.drain()), ElementsAre("working", "working", "idle"));
  EXPECT_EQ(text_of(remote(fx, "onedrive"), "drive_id"), "d1");
  EXPECT_EQ(text_of(remote(fx, "onedrive"), "drive_type"), "personal");
  EXPECT_TRUE(fx.engine().settings.account("onedrive"));
}

// What decides is whether the remote already has a drive_id. With one, the failure is only an info
// message and the account is made with that drive; without one, the sign-in ends and the remote is
// deleted. The second half uses another remote name because the first account stays in the engine.
TEST(DriveChoice, UnreadableDrivesKeepTheDriveRcloneChoseOrEndTheSignIn) {
  Bisync fx(0);
  GraphServer graph({401, R"({"error":{"message":"denied"}})"}, {401, R"({"error":{"message":"denied"}})"});
  fx.engine().services.graph = graph.base();
  {
    NewAccount created(fx, "onedrive", "onedrive", Json{{"drive_id", "rclone-pick"}});
    fx.engine().sign_in_complete();
    const auto events = fx.drain();
    EXPECT_THAT(reports(events), Contains("info -: Cannot read the drives of your OneDrive: denied. Wrenharbor uses the "
                                          "first drive of the account."));
    EXPECT_TRUE(fx.engine().settings.account("onedrive"));
    EXPECT_EQ(text_of(remote(fx, "onedrive"), "drive_id"), "rclone-pick");
  }
  {
    NewAccount created(fx, "onedrive-2", "onedrive");
    fx.engine().sign_in_complete();
    const auto events = fx.drain();
    EXPECT_THAT(steps(events), ElementsAre("working", "idle"));
    EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: denied"));
    EXPECT_TRUE(remote(fx, "onedrive-2").empty());
    EXPECT_FALSE(fx.engine().settings.account("onedrive-2"));
  }
}

TEST(DriveChoice, KDriveTakesItsOnlyDriveAndRefusesALoginWithoutOne) {
  Bisync fx(0);
  {
    wrenharbor_testing::CannedHttpServer api(wrenharbor_testing::CannedHttpServer::reply(
        200, R"({"result":"success","data":[{"drive_id":77,"drive_name":"Mine","status":"active"}]})"));
    // The engine reads the address from services, so it must be pointed at the new server in each
    // block; the earlier one is gone when its block ends.
    fx.engine().services.kdrive = api.base();
    NewAccount created(fx, "kdrive", "kdrive");
    fx.engine().sign_in_complete();
    EXPECT_THAT(steps(fx.drain()), ElementsAre("working", "working", "idle"));
    const Json options = remote(fx, "kdrive");
    EXPECT_EQ(text_of(options, "drive_id"), "77");
    // A kDrive drive has no type, so only the id may be written.
    EXPECT_FALSE(options.contains("drive_type"));
    EXPECT_TRUE(fx.engine().settings.account("kdrive"));
  }
  {
    wrenharbor_testing::CannedHttpServer api(wrenharbor_testing::CannedHttpServer::reply(200, R"({"result":"success","data":[]})"));
    fx.engine().services.kdrive = api.base();
    NewAccount created(fx, "kdrive-2", "kdrive");
    fx.engine().sign_in_complete();
    // The service's empty list, valid in itself, becomes the failure here, because an account
    // without a drive has nothing to sync.
    EXPECT_THAT(reports(fx.drain()), ElementsAre("error -: Cannot connect the account: this Infomaniak account has no kDrive"));
    EXPECT_TRUE(remote(fx, "kdrive-2").empty());
  }
}

TEST(DriveChoice, CancelWhileTheDrivesAreOfferedDeletesTheRemote) {
  Bisync fx(0);
  GraphServer graph({200, R"({"id":"d1","driveType":"personal"})"}, {200, R"({"value":[{"id":"d2","driveType":"business"}]})"});
  fx.engine().services.graph = graph.base();
  NewAccount created(fx, "onedrive", "onedrive");
  fx.engine().sign_in_complete();
  // Removes the "working" step and the drive offer, so that the check after the cancel sees "idle"
  // alone.
  fx.drain();
  handle(fx, Command::CancelSignIn{});
  const auto events = fx.drain();
  EXPECT_THAT(steps(events), ElementsAre("idle"));
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_TRUE(remote(fx, "onedrive").empty());
  EXPECT_FALSE(fx.engine().sign_in);
}

}  // namespace
}  // namespace signin_tests
