// The whole Nextcloud login flow through the engine: a loopback server serves the flow's
// start and poll addresses and the user query, and behind them "rclone serve webdav" is the
// account's data side; the account made at the end syncs.
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "forms_fixture.hpp"
#include "nextcloud_stand_in.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_testing/http_server.hpp"
#include "wrenharbor_testing/process.hpp"

namespace forms_tests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using wrenharbor_testing::CannedHttpServer;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

bool idle_after_error(const std::vector<Event>& events) { return has_error(events); }

const signin::SignInStep::InBrowser* page(const std::vector<Event>& events) {
  for (const auto& event : events)
    if (const auto* step = event.get<Event::SignIn>())
      if (const auto* browser = step->step.get<signin::SignInStep::InBrowser>(); browser && browser->url)
        return browser;
  return nullptr;
}

TEST(NextcloudLoginFlow, TheApprovedLoginBecomesAnAccountWhoseSyncRuns) {
  Nextcloud server;
  write_file(server.files.path() / "Notes" / "online.txt", "from the cloud");
  Forms fx;
  const auto started = fx.handle(Command::ConnectAccount{"nextcloud", " " + server.base() + "/ "});
  ASSERT_THAT(steps(started), ElementsAre(signin::SignInStep{signin::SignInStep::InBrowser{}}));
  EXPECT_THAT(reports(started), ElementsAre("info -: Sign in to Nextcloud in the browser window that opens."));

  const auto flow = fx.pump([&](const std::vector<Event>& seen) {
    return fx.engine().settings.account("nextcloud") != nullptr || has_error(seen);
  });
  ASSERT_FALSE(has_error(flow)) << ::testing::PrintToString(reports(flow));
  const auto* opened = page(flow);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(*opened->url, server.base() + "/login/v2/flow/abc");

  // The remote reaches the user's WebDAV folder with the login name and the app password,
  // which rclone holds obscured; no event ever showed it.
  const json options = fx.remote("nextcloud");
  EXPECT_EQ(options["url"], server.base() + "/remote.php/dav/files/marta");
  EXPECT_EQ(options["vendor"], "nextcloud");
  EXPECT_EQ(options["user"], "marta");
  EXPECT_NE(options["pass"], app_password);
  EXPECT_THAT(read_file(fx.settings_dir() / "rclone.conf"), ::testing::Not(HasSubstr(app_password)));
  EXPECT_FALSE(shows(fx.all_events(), app_password));
  EXPECT_FALSE(shows(fx.all_events(), "poll-token"));

  // The account syncs with the server's files: the folder listed at the sign-in is kept.
  EXPECT_THAT(fx.engine().settings.account("nextcloud")->pending_pin, ElementsAre("Notes"));
  write_file(fx.engine().settings.account("nextcloud")->local_dir / "here.txt", "from this computer");
  fx.handle(Command::StartAfterSelection{"nextcloud"});
  fx.engine().runtimes.at("nextcloud").requested = true;
  const auto synced = fx.until_sync_ends();
  const auto* account = fx.engine().settings.account("nextcloud");
  ASSERT_NE(account, nullptr);
  EXPECT_THAT(reports(synced), ::testing::Not(Contains(HasSubstr("error"))));
  EXPECT_EQ(read_file(server.files.path() / "here.txt"), "from this computer");
  EXPECT_EQ(read_file(account->local_dir / "Notes" / "online.txt"), "from the cloud");
}

TEST(NextcloudLoginFlow, SigningInAgainAsAnotherUserIsRefusedAndTheRemoteStays) {
  Nextcloud server;
  Forms fx;
  fx.handle(Command::ConnectAccount{"nextcloud", server.base()});
  fx.pump([&](const std::vector<Event>& seen) {
    return fx.engine().settings.account("nextcloud") != nullptr || has_error(seen);
  });
  ASSERT_NE(fx.engine().settings.account("nextcloud"), nullptr);
  const json before = fx.remote("nextcloud");

  server.user_id = "other user";
  server.pending = 0;
  fx.handle(Command::SignInAgain{"nextcloud"});
  const auto events = fx.pump(idle_after_error);
  EXPECT_THAT(reports(events),
              Contains("error nextcloud: Cannot sign in again: this is a different Nextcloud account. Sign in with "
                       "the account that you used before."));
  EXPECT_EQ(fx.remote("nextcloud"), before);
  EXPECT_FALSE(fx.engine().sign_in.has_value());
}

TEST(NextcloudLoginFlow, CancelEndsThePollingAndLeavesRcloneUntouched) {
  Nextcloud server;
  server.approve = false;
  Forms fx;
  fx.handle(Command::ConnectAccount{"nextcloud", server.base()});
  fx.pump([](const std::vector<Event>& seen) { return page(seen) != nullptr; });

  const auto asked = std::chrono::steady_clock::now();
  fx.handle(Command::CancelSignIn{});
  const auto events = fx.pump(idle_after_error, 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);  // within one pause and one poll
  EXPECT_THAT(reports(events), ElementsAre("error -: Cannot connect the account: You stopped the sign-in."));
  EXPECT_TRUE(steps(events).back().is_idle());
  EXPECT_EQ(fx.remote("nextcloud"), json::object());

  // A page address that arrives after the run has ended is dropped.
  EXPECT_TRUE(fx.handle(Command::LoginFlowUrl{server.base() + "/late"}).empty());
}

TEST(NextcloudLoginFlow, OnlyWebPagesAreOpened) {
  Forms fx;
  engine::SignInRun run;
  run.remote = "nextcloud";
  run.provider = "nextcloud";
  run.cancel = std::make_shared<std::atomic<bool>>(false);
  fx.engine().sign_in = run;
  EXPECT_TRUE(fx.handle(Command::LoginFlowUrl{"file:///etc/passwd"}).empty());
  EXPECT_TRUE(fx.handle(Command::LoginFlowUrl{"javascript:alert(1)"}).empty());
  EXPECT_EQ(steps(fx.handle(Command::LoginFlowUrl{"https://cloud.example.com/login/v2/flow/x"})).size(), 1u);
}

}  // namespace
}  // namespace forms_tests
