// Real GTK dialogs: without a display every dialog answers an error at once; on a private
// X server a folder dialog opens, is answered by typed keys while the window loop goes on
// drawing frames, and its answer is polled.
// GoogleTest first: the X11 headers define macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop.hpp"
#include "stand_in.hpp"
#include "support.hpp"
#include "vetra_dialogs/dialogs.hpp"
#include "vetra_dialogs/gtk.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace vetra_dialogs {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vetra_dialogs_tests::Background;
using vetra_dialogs_tests::Desktop;
using wrenharbor_testing::ChildOutcome;
using wrenharbor_testing::run_in_child;
using Queue = Dialogs<std::string>;

// A failed check inside the child process, reported back to the test.
struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void check(bool ok, const std::string& what) {
  if (!ok) throw Failed(what);
}

Request save_with_formats() {
  return Request{FileDialog(FileDialogKind::Save).add_filter("PDF", {"pdf"}).add_filter("Text", {"txt"})};
}

TEST(GtkDialogs, WithoutADisplayEveryDialogAnswersAnErrorAtOnce) {
  const ChildOutcome outcome = run_in_child([] {
    ::alarm(60);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    Queue dialogs;
    dialogs.push(Request{FileDialog(FileDialogKind::PickFolder)}, "folder");
    dialogs.push(save_with_formats(), "save");
    dialogs.push(Request{Message{"Title", "Text"}}, "message");
    const Frame frame{DisplayHandle{Platform::X11, nullptr}, WindowHandle{Platform::X11, 0x400001}};
    const auto start = Clock::now();
    dialogs.show_pending(frame);
    check(Clock::now() - start < std::chrono::seconds(5), "showing took too long");
    check(!dialogs.open && dialogs.pending.empty(), "a dialog is still open or waiting");
    const auto answers = dialogs.take_answers();
    check(answers.size() == 3, "three answers");
    for (const auto& [tag, answer] : answers)
      check(answer == Answer{Answer::Error{gtk::kNoDisplay}}, tag + " did not answer the no-display error");
    check(!gtk::ready(), "GTK is tried once and stays down");
    return ChildOutcome{0, ""};
  });
  EXPECT_EQ(outcome.code, 0) << outcome.said;
}

// The X11 window id of a GTK window.
unsigned long xid_of(GtkWidget* window) { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); }

// The toplevel windows of the X server, bottom first.
std::vector<unsigned long> stacking(Display* display) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  std::vector<unsigned long> order(children, children + count);
  if (children) XFree(children);
  return order;
}

bool above(Display* display, unsigned long upper, unsigned long lower) {
  const auto order = stacking(display);
  const auto up = std::ranges::find(order, upper), low = std::ranges::find(order, lower);
  return up != order.end() && low != order.end() && up > low;
}

GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  g_list_free(toplevels);
  return found;
}

// One frame of the window loop: what the application's loop does between drawing.
void frame(Queue& dialogs, const Frame& handles) {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  dialogs.show_pending(handles);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Points this process at the private desktop, with a home of its own, and starts GTK.
void use_desktop(const Desktop& desktop, const fs::path& home) {
  ::alarm(60);
  ::setenv("DISPLAY", desktop.display().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    ::setenv(name, (home / name).c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::unsetenv("GTK_USE_PORTAL");
  ::unsetenv("WAYLAND_DISPLAY");
  check(gtk::ready(), "GTK starts on the private display");
}

// The application's window, as the window framework gives it to the dialogs.
GtkWidget* app_window() {
  GtkWidget* app = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app), "Wrenharbor test window");
  gtk_widget_show(app);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return app;
}

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

Frame frame_of(GtkWidget* app) {
  return Frame{DisplayHandle{Platform::X11, x_display()}, WindowHandle{Platform::X11, xid_of(app)}};
}

ChildOutcome folder_dialog_on(const Desktop& desktop, const fs::path& home, const fs::path& chosen) {
  use_desktop(desktop, home);
  GtkWidget* app = app_window();
  Display* x = x_display();
  const Frame handles = frame_of(app);
  check(!gtk::sheet_parent(&handles), "the window can own dialogs");
  const Frame gone{DisplayHandle{Platform::X11, x}, WindowHandle{Platform::X11, 0x7ffffff}};
  check(gtk::sheet_parent(&gone) == gtk::kNotOnScreen, "a window that does not exist is refused");

  vetra_dialogs_tests::WakeCounter woken;
  Queue dialogs(woken.wake());
  dialogs.push(Request{FileDialog(FileDialogKind::PickFolder).set_title("Choose the sync folder").set_directory(home)},
               "acct-1");
  const auto start = Clock::now();
  dialogs.show_pending(handles);
  check(Clock::now() - start < std::chrono::seconds(5), "showing the dialog returned at once");
  check(dialogs.open && dialogs.open->window, "the folder dialog is open with its window");
  frame(dialogs, handles);
  GtkWidget* chooser = shown_chooser();
  check(chooser != nullptr, "GTK shows its file chooser");
  ::Window parent = 0;
  check(XGetTransientForHint(x, xid_of(chooser), &parent) && parent == xid_of(app),
        "the chooser is kept above the application's window");

  // The application's window comes to the front; a new request brings the dialog back.
  gdk_window_raise(gtk_widget_get_window(app));
  XSync(x, False);
  check(above(x, xid_of(app), xid_of(chooser)), "the window is in front of the dialog");
  vetra_dialogs_tests::StandIn zenity;  // the message box that waits behind the folder dialog
  zenity.answer({"", 0});
  dialogs.push(Request{Message{"Folder chosen", "Syncing starts soon."}}, "acct-2");
  XSync(x, False);
  check(above(x, xid_of(chooser), xid_of(app)), "pushing raised the open dialog");
  check(dialogs.pending.size() == 1, "the message box waits");

  // The user types the folder's path and presses Enter, while the loop keeps drawing.
  Background keys({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Choose the sync folder$", "windowfocus",
                   "--sync", "%1", "sleep", "0.3", "type", "--delay", "15", chosen.string()});
  std::optional<Background> enter;  // pressed once the path is typed
  int frames = 0;
  std::vector<std::pair<std::string, Answer>> answers;
  const auto deadline = Clock::now() + std::chrono::seconds(40);
  while (answers.size() < 2 && Clock::now() < deadline) {
    frame(dialogs, handles);
    ++frames;
    for (auto& answer : dialogs.take_answers()) answers.push_back(std::move(answer));
    if (!enter && keys.ended()) enter.emplace(std::vector<std::string>{"xdotool", "sleep", "0.3", "key", "Return"});
  }
  const auto keys_status = keys.ended();
  check(answers.size() == 2, "both dialogs answered in time (" + std::to_string(answers.size()) +
                                 " answers, xdotool " + (keys_status ? std::to_string(*keys_status) : "running") + ")");
  check(answers[0].first == "acct-1" && answers[0].second == Answer{Answer::Paths{{chosen}}},
        "the typed folder is the answer");
  check(answers[1].first == "acct-2" && answers[1].second == Answer{Answer::Button{Answer::Button::Kind::Ok, ""}},
        "the message box was shown after the folder dialog");
  check(frames > 20, "the window loop ran on while the dialog was open (" + std::to_string(frames) + " frames)");
  check(woken.count() >= 4, "each push and each answer woke the window");
  const auto args = zenity.arguments();
  check(std::ranges::find(args, "--attach=" + std::to_string(xid_of(app))) != args.end(),
        "the message box belongs to the application's window");
  return ChildOutcome{0, ""};
}

// Runs `body` in a child process of its own, where GTK starts fresh on the private desktop.
template <class Body>
ChildOutcome in_child(Body body) {
  return run_in_child([&] {
    try {
      return body();
    } catch (const Failed& failed) {
      return ChildOutcome{1, failed.what()};
    }
  });
}

TEST(GtkDialogs, FolderDialogOnAnXServerIsAnsweredWhileTheWindowLoopRuns) {
  Desktop desktop;
  wrenharbor_testing::TempDir home("vetra-dialogs-home");
  const fs::path chosen = home / "Cloud Folder";
  fs::create_directories(chosen);
  const ChildOutcome outcome = in_child([&] { return folder_dialog_on(desktop, home.path(), chosen); });
  EXPECT_EQ(outcome.code, 0) << outcome.said;
}

// A save dialog with two formats: picking the other format renames the suggested file, and
// the answer reports the format it was saved as.
ChildOutcome save_dialog_on(const Desktop& desktop, const fs::path& home) {
  use_desktop(desktop, home);
  GtkWidget* app = app_window();
  const Frame handles = frame_of(app);
  Queue dialogs;
  dialogs.push(Request{FileDialog(FileDialogKind::Save)
                           .set_title("Save the list")
                           .set_directory(home)
                           .set_file_name("notes.txt")
                           .add_filter("Text", {"txt"})
                           .add_filter("Markdown", {".MD", "markdown"})},
               "list");
  dialogs.show_pending(handles);
  frame(dialogs, handles);
  GtkWidget* chooser = shown_chooser();
  check(chooser != nullptr && dialogs.open, "GTK shows the save dialog");
  auto* files = GTK_FILE_CHOOSER(chooser);
  GSList* filters = gtk_file_chooser_list_filters(files);
  check(g_slist_length(filters) == 2, "one filter per format");
  auto* markdown = GTK_FILE_FILTER(g_slist_nth_data(filters, 1));
  const std::string second_name = gtk_file_filter_get_name(markdown);
  check(gtk_file_chooser_get_filter(files) == g_slist_nth_data(filters, 0), "the suggested name's format comes first");
  check(gtk_file_chooser_get_do_overwrite_confirmation(files), "saving over a file asks first");
  g_slist_free(filters);
  check(second_name == "Markdown", "the format's title");

  gtk_file_chooser_set_filter(files, markdown);  // what choosing it in the list does
  frame(dialogs, handles);
  gchar* shown = gtk_file_chooser_get_current_name(files);
  const std::string renamed = shown ? shown : "";
  g_free(shown);
  check(renamed == "notes.md", "picking Markdown renamed the file to " + renamed);
  // A name without an extension is saved in the format chosen at the end.
  gtk_file_chooser_set_current_name(files, "plain");

  Background enter({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Save the list$", "windowfocus", "--sync",
                    "%1", "sleep", "0.3", "key", "Return"});
  std::vector<std::pair<std::string, Answer>> answers;
  for (const auto deadline = Clock::now() + std::chrono::seconds(40); answers.empty() && Clock::now() < deadline;) {
    frame(dialogs, handles);
    answers = dialogs.take_answers();
  }
  check(answers.size() == 1, "the save dialog answered in time");
  check(answers[0].second == Answer{Answer::Saved{home / "plain", 1}}, "saved as plain in the Markdown format");

  // One format is no choice: the worker fallback shows that save dialog, and names no format.
  vetra_dialogs_tests::StandIn zenity;
  zenity.answer({(home / "one.pdf").string() + "\n", 0});
  dialogs.push(Request{FileDialog(FileDialogKind::Save).set_file_name("one.pdf").add_filter("PDF", {"pdf"})}, "one");
  answers.clear();
  for (const auto deadline = Clock::now() + std::chrono::seconds(20); answers.empty() && Clock::now() < deadline;) {
    frame(dialogs, handles);
    answers = dialogs.take_answers();
  }
  check(answers.size() == 1 && answers[0].second == Answer{Answer::Saved{home / "one.pdf", std::nullopt}},
        "the fallback saved without a format");
  check(zenity.arguments().at(1) == "--save", "zenity showed the save dialog");
  return ChildOutcome{0, ""};
}

TEST(GtkDialogs, SaveDialogFormatChoiceRenamesAndIsReported) {
  Desktop desktop;
  wrenharbor_testing::TempDir home("vetra-dialogs-home");
  const ChildOutcome outcome = in_child([&] { return save_dialog_on(desktop, home.path()); });
  EXPECT_EQ(outcome.code, 0) << outcome.said;
}

}  // namespace
}  // namespace vetra_dialogs
