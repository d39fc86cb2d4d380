// Download progress on a private bus: a stand-in of KDE's job-view service records what is
// published, updated and ended.

#include <gtest/gtest.h>

#include "desktop/bus.hpp"
#include "desktop/job_views.hpp"
#include "desktop/tests/bus_fixture.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;
using wrenharbor::desktop::DownloadJob;
using wrenharbor::desktop::JobViews;

// org.kde.JobViewServer: each requested view is an object of its own; every call on it is
// recorded as "<view number> <method> <arguments>".
class StandInJobServer {
 public:
  // Plays the service over a bus connection of its own, so the code under test reaches it only
  // through the bus. The object's address goes to GDBus as the handlers' data, so it must not move
  // while registered; the tests therefore create it with make_unique.
  explicit StandInJobServer(const std::string& address) : bus_(connect(address)) {
    static const char* server_xml =
        "<node><interface name='org.kde.JobViewServer'><method name='requestView'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='o' direction='out'/></method></interface></node>";
    static const char* view_xml =
        "<node><interface name='org.kde.JobViewV2'>"
        "<method name='terminate'><arg type='s' direction='in'/></method>"
        "<method name='setInfoMessage'><arg type='s' direction='in'/></method>"
        "<method name='setPercent'><arg type='u' direction='in'/></method>"
        "<method name='setTotalAmount'><arg type='t' direction='in'/><arg type='s' direction='in'/></method>"
        "<method name='setProcessedAmount'><arg type='t' direction='in'/><arg type='s' direction='in'/></method>"
        "<method name='setDestUrl'><arg type='v' direction='in'/></method>"
        "</interface></node>";
    server_ = g_dbus_node_info_new_for_xml(server_xml, nullptr);
    view_ = g_dbus_node_info_new_for_xml(view_xml, nullptr);
    static const GDBusInterfaceVTable table = {&StandInJobServer::call, nullptr, nullptr, {}};
    // Exported before the name is owned: a client that sees the name appear may call requestView
    // at once and must find the object there.
    g_dbus_connection_register_object(bus_, "/JobViewServer", server_->interfaces[0], &table, this, nullptr, nullptr);
    owned_ = own_name(bus_, "org.kde.JobViewServer");
  }
  ~StandInJobServer() {
    // Closing the connection also makes the bus give up the name, so clients see the service
    // leave.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(server_);
    g_dbus_node_info_unref(view_);
  }
  bool ready() const { return owned_; }
  // Copies the record and leaves it in place, so a wait can poll it; take() empties it, so the
  // next comparison starts from nothing.
  std::vector<std::string> calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }
  std::vector<std::string> take() {
    std::lock_guard guard(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  // One handler serves both interfaces and tells them apart by the method's name. GDBus runs it in
  // the main context that was the thread's default at registration, not necessarily on the thread
  // that reads the record, hence the mutex.
  static void call(GDBusConnection* bus, const gchar*, const gchar* path, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInJobServer*>(data);
    std::lock_guard guard(self->mutex_);
    if (std::string_view(method) == "requestView") {
      // Counted up before use, so the first view is number 1, at /JobViewServer/JobView_1.
      const std::string view = "/JobViewServer/JobView_" + std::to_string(++self->views_);
      static const GDBusInterfaceVTable table = {&StandInJobServer::call, nullptr, nullptr, {}};
      // The view's object exists before the reply carries its path, so the client's first call on
      // it cannot miss.
      g_dbus_connection_register_object(bus, view.c_str(), self->view_->interfaces[0], &table, self, nullptr, nullptr);
      const gchar* app = nullptr;
      // "&s" borrows the string from the parameters without a copy; the two null pointers skip the
      // arguments that are not recorded.
      g_variant_get(parameters, "(&s&si)", &app, nullptr, nullptr);
      self->calls_.push_back(std::to_string(self->views_) + " requestView " + app);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", view.c_str()));
      return;
    }
    // The view's number is read back from the path: "/JobViewServer/JobView_2" gives "2".
    const std::string number = std::string(path).substr(std::string(path).rfind('_') + 1);
    // FALSE leaves out type annotations, so an amount prints as 1000 and not as "uint64 1000". A
    // tuple of one value keeps its trailing comma, as in "(25,)".
    gchar* arguments = g_variant_print(parameters, FALSE);
    self->calls_.push_back(number + " " + method + " " + arguments);
    g_free(arguments);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  GDBusConnection* bus_;
  GDBusNodeInfo* server_;
  GDBusNodeInfo* view_;
  bool owned_ = false;
  // Not reset by take(), so a second job is number 2 even after the first one's calls were taken.
  int views_ = 0;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

struct JobViewsOnBus : ::testing::Test {
  void SetUp() override {
    // Set before anything is published, as the tests compare the jobs' texts word for word.
    wrenharbor_core::i18n::set_language("");
    ASSERT_FALSE(session.address().empty());
    auto connected = wrenharbor::desktop::Bus::connect(session.address());
    ASSERT_TRUE(connected) << connected.error();
    bus = *connected;
  }
  // Declared before the bus, so it is destroyed after the fixture's reference to the connection is
  // gone.
  desktop_bus::SessionBus session;
  std::shared_ptr<wrenharbor::desktop::Bus> bus;
};

// Serves the program's side until the stand-in recorded `count` calls; they, taken.
std::vector<std::string> calls_after(Served<StandInJobServer>& server, std::size_t count) {
  // The count only ends the wait early. With too few calls this gives up after 3 s and the
  // caller's comparison shows what did arrive; with too many, the extra ones are in the result and
  // fail it too.
  serve_until([&] { return server->calls().size() >= count; }, 3s);
  // Anything more that would still come.
  serve_until([] { return false; }, 100ms);
  return server->take();
}

TEST_F(JobViewsOnBus, EachDownloadIsPublishedOnceUpdatedAndEndedWhenNoLongerListed) {
  Served<StandInJobServer> server([&] { return std::make_unique<StandInJobServer>(session.address()); });
  ASSERT_TRUE(server->ready());
  JobViews views(bus);
  ASSERT_TRUE(serve_until([&] { return views.service_present(); }));

  // A download of unknown size: published without a percentage.
  EXPECT_FALSE(views.update({{"/home/ana/W/Docs/a b.pdf.wrenharbor", 100, 0}}));
  // The total of 0 stands for an unknown size, so there is no setPercent and five calls are all.
  // The message drops the placeholder's suffix, while the URL keeps it and escapes the space as
  // %20.
  EXPECT_EQ(calls_after(server, 5),
            (std::vector<std::string>{"1 requestView Wrenharbor", "1 setInfoMessage ('Downloading \"a b.pdf\"…',)",
                                      "1 setDestUrl (<'file:///home/ana/W/Docs/a%20b.pdf.wrenharbor'>,)",
                                      "1 setTotalAmount (0, 'bytes')", "1 setProcessedAmount (100, 'bytes')"}));
  // Its size becomes known; the same list again changes nothing.
  views.update({{"/home/ana/W/Docs/a b.pdf.wrenharbor", 250, 1000}});
  // If this repeat published anything, the comparison below would find more than three calls. The
  // percentage is 250 of 1000, so 25.
  views.update({{"/home/ana/W/Docs/a b.pdf.wrenharbor", 250, 1000}});
  EXPECT_EQ(calls_after(server, 3),
            (std::vector<std::string>{"1 setTotalAmount (1000, 'bytes')",
                                      "1 setProcessedAmount (250, 'bytes')", "1 setPercent (25,)"}));
  // A second download joins, listed twice with the same path (compared by components): one job,
  // updated in list order.
  views.update({{"/home/ana/W/Docs/a b.pdf.wrenharbor", 250, 1000},
                {"/home/ana/W/c.wrenharbor", 10, 20},
                {"/home/ana/W//c.wrenharbor", 20, 20}});
  // The amount 10 never shows up: both entries are handled in one update, before the service's
  // answer is served, so the job is first filled in with the later values, 20 of 20. The first
  // download is unchanged and gets no call.
  EXPECT_EQ(calls_after(server, 6),
            (std::vector<std::string>{"2 requestView Wrenharbor", "2 setInfoMessage ('Downloading \"c\"…',)",
                                      "2 setDestUrl (<'file:///home/ana/W/c.wrenharbor'>,)",
                                      "2 setTotalAmount (20, 'bytes')",
                                      "2 setProcessedAmount (20, 'bytes')", "2 setPercent (100,)"}));
  // The first one ends; then an empty list ends the other.
  views.update({{"/home/ana/W/c.wrenharbor", 20, 20}});
  // Exactly one call: the job missing from the list ends, and the one still listed with the same
  // amounts stays silent.
  EXPECT_EQ(calls_after(server, 1), (std::vector<std::string>{"1 terminate ('',)"}));
  views.update({});
  EXPECT_EQ(calls_after(server, 1), (std::vector<std::string>{"2 terminate ('',)"}));
}

TEST_F(JobViewsOnBus, ADownloadThatEndsBeforeTheServiceAnsweredIsEndedWhenItAnswers) {
  Served<StandInJobServer> server([&] { return std::make_unique<StandInJobServer>(session.address()); });
  JobViews views(bus);
  ASSERT_TRUE(serve_until([&] { return views.service_present(); }));
  // Both events in one go, before the program's side runs again.
  views.update({{"/x/quick.wrenharbor", 1, 2}});
  views.update({});
  // The view's path is known only from the reply to requestView, so the end has to wait for it. By
  // then the download is over, and no message, URL or amount is sent for it.
  EXPECT_EQ(calls_after(server, 2), (std::vector<std::string>{"1 requestView Wrenharbor", "1 terminate ('',)"}));
}

// Waits for service_known(), which turns true once the bus has answered, even when the answer is
// that the service is absent; service_present() would stay false here.
TEST_F(JobViewsOnBus, WithoutTheServiceNothingIsPublishedAndTheUserIsToldOnce) {
  JobViews views(bus);
  // The bus answers that nobody owns the name.
  ASSERT_TRUE(serve_until([&] { return views.service_known(); }));
  EXPECT_FALSE(views.service_present());
  // An empty list has no progress to show, so it neither gives the note nor uses it up.
  EXPECT_FALSE(views.update({}));
  auto note = views.update({{"/x/a.wrenharbor", 1, 2}});
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, "This desktop shows no progress of downloads: it has no job view service.");
  // The same download moves on to 2 of 2, yet the note is not repeated.
  EXPECT_FALSE(views.update({{"/x/a.wrenharbor", 2, 2}}));

  // The service starts later: the running download gets its job at the next event.
  Served<StandInJobServer> server([&] { return std::make_unique<StandInJobServer>(session.address()); });
  ASSERT_TRUE(serve_until([&] { return views.service_present(); }));
  EXPECT_FALSE(views.update({{"/x/a.wrenharbor", 2, 4}}));
  auto calls = calls_after(server, 5);
  // Guards front() and back(), which are undefined on an empty vector.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "1 requestView Wrenharbor");
  EXPECT_EQ(calls.back(), "1 setPercent (50,)");
}

// Checks the step from the engine's events to the jobs: the account's local folder, the relative
// path and the placeholder's suffix together make the path that is published.
TEST_F(JobViewsOnBus, TheControllerShowsTheDownloadsOfKnownAccountsAtTheirPlaceholders) {
  using wrenharbor_core::engine::DownloadProgress;
  using wrenharbor_core::engine::Event;
  Served<StandInJobServer> server([&] { return std::make_unique<StandInJobServer>(session.address()); });
  shell_test::Wired wired;
  wired.app->job_views = std::make_shared<JobViews>(bus);
  ASSERT_TRUE(serve_until([&] { return wired.app->job_views->service_present(); }));
  auto account = shell_test::account("a");
  account.local_dir = "/home/ana/Wrenharbor/A";
  // The second entry belongs to no account of the settings, so it has no folder and must not
  // become a job. All six calls expected below are job 1's.
  const Event downloads{Event::Downloads{{DownloadProgress{"a", "Docs/r.pdf", 5, 10},
                                          DownloadProgress{"unknown", "x.txt", 1, 2}}}};
  // The settings go in first, since the downloads name their account only by its id and the folder
  // comes from the settings.
  wired.feed(shell_test::settings_event({account}));
  wired.feed(downloads);
  wired.frame();
  EXPECT_EQ(calls_after(server, 6),
            (std::vector<std::string>{"1 requestView Wrenharbor", "1 setInfoMessage ('Downloading \"r.pdf\"…',)",
                                      "1 setDestUrl (<'file:///home/ana/Wrenharbor/A/Docs/r.pdf.wrenharbor'>,)",
                                      "1 setTotalAmount (10, 'bytes')", "1 setProcessedAmount (5, 'bytes')",
                                      "1 setPercent (50,)"}));
  // The account was signed out: the next event ends its job.
  wired.feed(shell_test::settings_event({}));
  // The same downloads again, but now neither id belongs to an account. The list that reaches the
  // job views has no entry left for job 1, which ends it.
  wired.feed(downloads);
  wired.frame();
  EXPECT_EQ(calls_after(server, 1), (std::vector<std::string>{"1 terminate ('',)"}));
}

}  // namespace
