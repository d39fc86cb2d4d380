// Files the desktop hands over: the reading of file URLs, and org.freedesktop.Application on a
// private bus filling the queue that the controller empties.

#include <gtest/gtest.h>

#include "desktop/app_id.hpp"
#include "desktop/application_service.hpp"
#include "desktop/bus.hpp"
#include "desktop/open_documents.hpp"
#include "desktop/tests/bus_fixture.hpp"
#include "shell/tests/shell_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace docs = wrenharbor::open_documents;
using namespace desktop_test;
using wrenharbor::instance::FileAction;
using wrenharbor::instance::FileRequest;

// A path in the table is the expected result, and nullopt means that the item yields nothing.
// Percent escapes are decoded to raw bytes with no check for UTF-8, so %FF stays the single byte
// 0xFF, and a trailing slash is kept.
TEST(FilesOf, TakesLocalFileUrlsDecodedAndSkipsOnlyTheItemsItCannotRead) {
  // The split literals are needed: a hex escape takes every hex digit that follows, so the "b" of
  // "bung" and of "byte" would otherwise become part of it.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"file:///home/ana/Docs/My%20Report.pdf.wrenharbor", "/home/ana/Docs/My Report.pdf.wrenharbor"},
      {"file://localhost/home/ana/Docs/My%20Report.pdf.wrenharbor", "/home/ana/Docs/My Report.pdf.wrenharbor"},
      {"file:///home/ana/Docs/", "/home/ana/Docs/"},
      {"file:///tmp/%C3%9Cbung%2b%25.txt", "/tmp/\xC3\x9C" "bung+%.txt"},
      {"file:///tmp/raw%FFbyte", "/tmp/raw\xFF" "byte"},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%", std::nullopt},
      {"https://example.com/x", std::nullopt},
      {"file://otherhost/share/x", std::nullopt},
      {"file:relative", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    // Each URL is passed alone, so an empty result can only come from that item.
    auto got = docs::files_of({uri});
    if (path) {
      EXPECT_EQ(got, std::vector<fs::path>{*path}) << uri;
    } else {
      EXPECT_TRUE(got.empty()) << uri;
    }
  }
  // A bad item among good ones: the others stay, in order.
  EXPECT_EQ(docs::files_of({"file:///a", "file:///b%2", "file:///c"}), (std::vector<fs::path>{"/a", "/c"}));
}

// The queue is shared by the whole process, so the first take() clears what an earlier test may
// have left.
TEST(OpenDocuments, TheQueueKeepsTheOrderAndIsTakenOnce) {
  (void)docs::take();
  // One call with three files becomes three requests, each carrying the action, so files of
  // different actions can wait in one ordered queue.
  docs::add(FileAction::FreeUp, {"/a", "/b", "/c"});
  docs::add(FileAction::Download, {"/d"});
  EXPECT_TRUE(docs::pending());
  EXPECT_EQ(docs::take(), (std::vector<FileRequest>{{FileAction::FreeUp, "/a"},
                                                    {FileAction::FreeUp, "/b"},
                                                    {FileAction::FreeUp, "/c"},
                                                    {FileAction::Download, "/d"}}));
  EXPECT_FALSE(docs::pending());
  EXPECT_TRUE(docs::take().empty());
}

// Plays the desktop from a second connection, with the calls sent to the program's well-known
// name. That name must be owned first, or the bus would have nobody to deliver them to.
TEST(ApplicationService, TheDesktopsOpenAndActionsReachTheQueueAndActivateAsksForTheWindow) {
  desktop_bus::SessionBus session;
  ASSERT_FALSE(session.address().empty());
  auto bus = wrenharbor::desktop::Bus::connect(session.address());
  ASSERT_TRUE(bus) << bus.error();
  // Atomic, as the wake callback may run on another thread than the test's.
  std::atomic<int> wakes = 0;
  auto service = wrenharbor::desktop::ApplicationService::start(*bus, [&] { ++wakes; });
  ASSERT_TRUE(service) << service.error();
  ASSERT_TRUE(serve_until([&] { return (*service)->owns_name(); }));
  (void)docs::take();
  (void)docs::take_window_request();

  GDBusConnection* desktop = connect(session.address());
  ASSERT_NE(desktop, nullptr);
  // The call blocks until its reply, and the service can reply only while its side is being
  // served, so while_serving does both at once. An error reply gives a null variant, which becomes
  // false.
  auto invoke = [&](const char* method, GVariant* arguments, std::string* error = nullptr) {
    GVariant* reply = while_serving([&] {
      return call(desktop, wrenharbor::desktop::app_id, wrenharbor::desktop::app_path, "org.freedesktop.Application",
                  method, arguments, error);
    });
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  };
  // Makes a new value for each call: g_variant_new takes over the floating reference of an
  // argument passed with "@", so one value could not be used twice.
  auto empty_data = [] { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); };
  // The null at the end is required by "^as", which finds the array's length by it. Two of the
  // four URLs survive: "%G1" is no valid escape and "trash" is not the file scheme. "%2F" decodes
  // to a slash, so "x%2Fy" becomes "x/y".
  const char* opened[] = {"file:///home/ana/Wrenharbor/OneDrive/Plan%20B.odt.wrenharbor",
                          "file://localhost/home/ana/x%2Fy.wrenharbor", "file:///home/ana/bad%G1", "trash:///z",
                          nullptr};
  ASSERT_TRUE(invoke("Open", g_variant_new("(^as@a{sv})", opened, empty_data())));
  EXPECT_EQ(docs::take(), (std::vector<FileRequest>{{FileAction::Open, "/home/ana/Wrenharbor/OneDrive/Plan B.odt.wrenharbor"},
                                                    {FileAction::Open, "/home/ana/x/y.wrenharbor"}}));
  EXPECT_GT(wakes.load(), 0);

  // The actions carry their URLs as their parameter.
  const char* freed[] = {"file:///a/one", "file:///a/tw%C3%B6", nullptr};
  // An action's URLs may come as an array of strings or as one plain string inside the variant;
  // both forms are sent. The builder is finished by g_variant_builder_end and must be initialised
  // again before its second use.
  GVariantBuilder parameter;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&parameter, "v", g_variant_new_strv(freed, -1));
  ASSERT_TRUE(invoke("ActivateAction", g_variant_new("(s@av@a{sv})", "free-up", g_variant_builder_end(&parameter), empty_data())));
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&parameter, "v", g_variant_new_string("file:///a/three"));
  ASSERT_TRUE(invoke("ActivateAction", g_variant_new("(s@av@a{sv})", "download", g_variant_builder_end(&parameter), empty_data())));
  EXPECT_EQ(docs::take(), (std::vector<FileRequest>{{FileAction::FreeUp, "/a/one"},
                                                    {FileAction::FreeUp, "/a/tw\xC3\xB6"},
                                                    {FileAction::Download, "/a/three"}}));
  std::string error;
  // An unknown action is answered with an error and adds nothing to the queue.
  EXPECT_FALSE(invoke("ActivateAction", g_variant_new("(s@av@a{sv})", "delete", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0), empty_data()), &error));
  EXPECT_NE(error.find("no such action"), std::string::npos) << error;
  EXPECT_TRUE(docs::take().empty());

  // Opening files and running actions did not ask for the window; only Activate does, and the
  // request is gone once taken.
  EXPECT_FALSE(docs::take_window_request());
  ASSERT_TRUE(invoke("Activate", g_variant_new("(@a{sv})", empty_data())));
  EXPECT_TRUE(docs::take_window_request());
  EXPECT_FALSE(docs::take_window_request());
  g_dbus_connection_close_sync(desktop, nullptr, nullptr);
  g_object_unref(desktop);
}

// The window may stay hidden at creation only when files are waiting and a tray exists. With the
// tray gone, the same waiting files no longer hide it.
TEST(OpenDocuments, FilesHandedOverBeforeTheWindowKeepItHiddenBehindATrayAndReachTheEngine) {
  using wrenharbor_core::engine::Command;
  (void)docs::take();
  shell_test::Wired wired;
  wrenharbor::App& app = *wired.app;
  app.tray = std::make_unique<shell_test::RecordingTray>();
  app.creations = 1;
  EXPECT_TRUE(app.shown_at_creation());
  docs::add(FileAction::Open, {"/home/ana/W/a.pdf.wrenharbor"});
  docs::add(FileAction::FreeUp, {"/home/ana/W/b.pdf"});
  EXPECT_FALSE(app.shown_at_creation());
  app.tray.reset();
  EXPECT_TRUE(app.shown_at_creation());

  // The next frame sends them (one open, one free-up), and a launcher's activation shows
  // the window.
  app.shown = false;
  docs::request_window();
  auto viewport = wired.frame();
  const auto sent = wired.sent();
  // Must stop the test on a mismatch, since the next lines index both elements. std::get also
  // throws if a command is of another kind, so the order of the two actions is checked as well.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<Command::OpenPlaceholder>(sent[0].value).path, fs::path("/home/ana/W/a.pdf.wrenharbor"));
  EXPECT_EQ(std::get<Command::FreeUpFiles>(sent[1].value).paths, std::vector<fs::path>{"/home/ana/W/b.pdf"});
  EXPECT_TRUE(app.shown);
  // The frame took the requests out of the queue, so a later frame cannot send them again.
  EXPECT_FALSE(docs::pending());
}

}  // namespace
