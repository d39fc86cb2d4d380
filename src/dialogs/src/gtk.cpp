// GTK's native file chooser for the queue's file, folder and save dialogs.
#include "vetra_dialogs/gtk.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "glob.hpp"
#include "vetra_dialogs/format_menu.hpp"

namespace vetra_dialogs::gtk {

namespace {

enum class Start { NotTried, Running, Failed };
Start started = Start::NotTried;  // touched on the main thread only

// Holds one GObject reference.
struct Ref {
  gpointer object = nullptr;
  explicit Ref(gpointer o = nullptr) : object(o) {}
  Ref(Ref&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  Ref& operator=(Ref&&) = delete;
  ~Ref() {
    if (object) g_object_unref(object);
  }
};

// The file chooser window GTK shows in this process for a native dialog (none when the
// desktop's portal shows it), brought to the front again on request.
class ChooserWindow final : public Window {
 public:
  explicit ChooserWindow(GtkWindow* window) : window_(g_object_ref(window)) {}
  void raise() override {
    auto* window = GTK_WINDOW(window_.object);
    if (gtk_widget_get_visible(GTK_WIDGET(window))) gtk_window_present(window);
  }

 private:
  Ref window_;
};

// The frame's window as GDK knows it, or null when it is not an X11 window on GTK's display.
GdkWindow* foreign_parent(const Frame* frame) {
  if (!frame || !frame->window || frame->window->platform != Platform::X11) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_window_foreign_new_for_display(display, static_cast<::Window>(frame->window->window));
}

std::vector<GtkWindow*> file_chooser_windows() {
  std::vector<GtkWindow*> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) found.push_back(GTK_WINDOW(item->data));
  g_list_free(toplevels);
  return found;
}

// The chooser window that showing a dialog added, kept above the frame's window (the window
// system's transient-for hint); null when GTK shows none in this process (the portal's).
GtkWindow* shown_chooser(const std::vector<GtkWindow*>& before, const Frame* frame) {
  for (GtkWindow* window : file_chooser_windows()) {
    if (std::ranges::find(before, window) != before.end() || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (GdkWindow* parent = foreign_parent(frame)) {
      if (GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_set_transient_for(own, parent);
      // The hint names the parent; the parent's GDK object lives as long as the chooser.
      g_object_set_data_full(G_OBJECT(window), "vetra-dialogs-parent", parent, g_object_unref);
    }
    return window;
  }
  return nullptr;
}

// A GTK filter of `extensions` under `name`; the chooser takes it over.
GtkFileFilter* new_filter(const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, extension_glob(extension).c_str());
  return filter;
}

// An open dialog's filters: each with its patterns as written, leading dots removed.
void add_open_filters(GtkFileChooser* chooser, const std::vector<filter::Filter>& filters) {
  for (const auto& filter : filters) {
    std::vector<std::string> extensions;
    for (const auto& pattern : filter.patterns) {
      const auto first = pattern.find_first_not_of('.');
      if (first != std::string::npos) extensions.push_back(pattern.substr(first));
    }
    if (!extensions.empty()) gtk_file_chooser_add_filter(chooser, new_filter(filter.name, extensions));
  }
}

void set_start_folder(GtkFileChooser* chooser, const FileDialog& dialog) {
  if (dialog.directory && !dialog.directory->empty())
    gtk_file_chooser_set_current_folder(chooser, dialog.directory->c_str());
}

std::string take_string(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Native dialogs are released after their response, once GTK has finished with the signal.
void release_later(GtkFileChooserNative* native) {
  g_idle_add(
      [](gpointer object) -> gboolean {
        g_object_unref(object);
        return G_SOURCE_REMOVE;
      },
      native);
}

// What an open dialog's response signal needs.
struct PanelState {
  Reply reply;
  FileDialogKind kind;
};

void panel_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<PanelState*>(data);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  Answer::Paths chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Items without a local path are skipped; the chooser offers local files only.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) chosen.paths.emplace_back(static_cast<const char*>(item->data));
    g_slist_free_full(names, g_free);
  }
  if (chosen.paths.empty()) {
    state->reply.send(Answer{Answer::Cancelled{}});
  } else {
    state->reply.send(Answer{std::move(chosen)});
  }
  release_later(GTK_FILE_CHOOSER_NATIVE(dialog));
}

// What a save dialog with a format choice keeps until it answers.
struct SaveState {
  Reply reply;
  std::vector<filter::Filter> filters;
  std::vector<std::size_t> entries;
  std::vector<GtkFileFilter*> menu;  // one per entry, owned by the chooser
  std::optional<std::string> file_name;
  std::optional<std::string> shown_name;  // the name shown after the last format change, when GTK changed it
  GtkWindow* window = nullptr;            // GTK's own chooser window, whose format list the user changes
  gulong format_handler = 0;
};

std::ptrdiff_t selected(const SaveState& state, GtkFileChooser* chooser) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  const auto found = std::ranges::find(state.menu, current);
  return found == state.menu.end() ? -1 : found - state.menu.begin();
}

// The user picked another format: the typed name takes that format's extension.
void format_changed(GObject* object, GParamSpec*, gpointer data) {
  auto* state = static_cast<SaveState*>(data);
  auto* chooser = GTK_FILE_CHOOSER(object);
  const std::ptrdiff_t position = selected(*state, chooser);
  if (position < 0 || state->entries[static_cast<std::size_t>(position)] >= state->filters.size()) return;
  const auto& chosen = state->filters[state->entries[static_cast<std::size_t>(position)]];
  const std::string name = format_menu::renamed(take_string(gtk_file_chooser_get_current_name(chooser)), chosen,
                                                state->filters);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  const std::string shown = take_string(gtk_file_chooser_get_current_name(chooser));
  state->shown_name = shown != name ? std::optional<std::string>(shown) : std::nullopt;
}

void save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<SaveState*>(data);
  if (state->format_handler) g_signal_handler_disconnect(state->window, std::exchange(state->format_handler, 0));
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  const std::string path = response == GTK_RESPONSE_ACCEPT ? take_string(gtk_file_chooser_get_filename(chooser)) : "";
  if (path.empty()) {
    state->reply.send(Answer{Answer::Cancelled{}});
  } else {
    const std::string saved_name = take_string(g_path_get_basename(path.c_str()));
    const auto format = format_menu::answered_type(saved_name, state->shown_name, state->file_name, state->filters,
                                                   state->entries, selected(*state, chooser));
    state->reply.send(Answer{Answer::Saved{path, format}});
  }
  release_later(GTK_FILE_CHOOSER_NATIVE(dialog));
}

template <class State>
void free_state(gpointer data, GClosure*) {
  delete static_cast<State*>(data);
}

// Hands the response of `native` to `respond` with `state`, which is freed with the chooser.
template <class State>
void connect_response(GtkFileChooserNative* native, State* state, void (*respond)(GtkNativeDialog*, gint, gpointer)) {
  g_signal_connect_data(native, "response", G_CALLBACK(respond), state, &free_state<State>, GConnectFlags{});
}

GtkFileChooserNative* new_chooser(const FileDialog& dialog, GtkFileChooserAction action) {
  return gtk_file_chooser_native_new(dialog.title ? dialog.title->c_str() : nullptr, nullptr, action, nullptr, nullptr);
}

GtkFileChooserAction action_for(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::PickFolder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::Save: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::PickFile:
    case FileDialogKind::PickFiles: break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

bool main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

bool ready() {
  if (!main_thread()) return false;
  if (started == Start::NotTried) {
    // The window is an X11 window: GTK's dialogs share its display where they can. GTK must
    // not change the process's locale, which the rest of the program reads.
    gdk_set_allowed_backends("x11,*");
    gtk_disable_setlocale();
    // GDK puts its own handler of a broken display connection in place, which ends the
    // program with status 1; the program's own handler, which ends it in order, stays.
    const XIOErrorHandler program_handler = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(program_handler);
    started = gtk_init_check(nullptr, nullptr) ? Start::Running : Start::Failed;
    XSetIOErrorHandler(program_handler);
  }
  return started == Start::Running;
}

std::optional<std::string> sheet_parent(const Frame* frame) {
  if (!main_thread()) return kMainThreadOnly;
  if (!ready()) return kNoDisplay;
  if (!frame || !frame->window) return kNoWindow;
  if (frame->window->platform != Platform::X11) return kNoX11Window;
  GdkWindow* parent = foreign_parent(frame);
  if (!parent) return kNotOnScreen;
  g_object_unref(parent);
  return std::nullopt;
}

std::shared_ptr<Window> show_panel(const FileDialog& dialog, Reply reply, const Frame* frame) {
  if (!main_thread()) {
    reply.send(Answer{Answer::Error{kMainThreadOnly}});
    return nullptr;
  }
  if (!ready()) {
    reply.send(Answer{Answer::Error{kNoDisplay}});
    return nullptr;
  }
  const auto before = file_chooser_windows();
  GtkFileChooserNative* native = new_chooser(dialog, action_for(dialog.kind));
  if (!native) return nullptr;  // the reply goes unsent: the dialog stopped without an answer
  connect_response(native, new PanelState{std::move(reply), dialog.kind}, &panel_response);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, dialog.kind == FileDialogKind::PickFiles);
  gtk_file_chooser_set_create_folders(chooser, dialog.kind == FileDialogKind::PickFolder);
  add_open_filters(chooser, dialog.filters);
  set_start_folder(chooser, dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  GtkWindow* window = shown_chooser(before, frame);
  return window ? std::make_shared<ChooserWindow>(window) : nullptr;
}

std::optional<Reply> show_save_sheet(const FileDialog& dialog, const Frame* frame, Reply reply) {
  auto entries = format_menu::entries(dialog.filters);
  if (entries.empty() || !ready()) return reply;
  GdkWindow* parent = foreign_parent(frame);
  if (!parent) return reply;
  g_object_unref(parent);

  const auto before = file_chooser_windows();
  GtkFileChooserNative* native = new_chooser(dialog, GTK_FILE_CHOOSER_ACTION_SAVE);
  if (!native) {
    reply.send(Answer{Answer::Error{kNoSaveDialog}});
    return std::nullopt;
  }
  auto* state = new SaveState{std::move(reply), dialog.filters, std::move(entries), {}, dialog.file_name, {}};
  connect_response(native, state, &save_response);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  set_start_folder(chooser, dialog);
  const std::string name = dialog.file_name.value_or("");
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());

  // The format choice is the chooser's filter list: one filter per format, titled apart.
  const auto titles = format_menu::titles(state->filters, state->entries);
  for (std::size_t position = 0; position < state->entries.size(); ++position) {
    std::vector<std::string> extensions;
    for (const auto& pattern : state->filters[state->entries[position]].patterns) {
      std::string normal_form = service::normal(pattern);
      if (!normal_form.empty()) extensions.push_back(std::move(normal_form));
    }
    GtkFileFilter* filter = new_filter(titles[position], extensions);
    gtk_file_chooser_add_filter(chooser, filter);
    state->menu.push_back(filter);
  }
  gtk_file_chooser_set_filter(chooser, state->menu[format_menu::initial(name, state->filters, state->entries)]);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  // The native dialog does not pass a format change on while it is shown: its own window
  // does. A portal's dialog gives the format only with its answer.
  state->window = shown_chooser(before, frame);
  if (state->window)
    state->format_handler = g_signal_connect(state->window, "notify::filter", G_CALLBACK(format_changed), state);
  return std::nullopt;
}

}  // namespace vetra_dialogs::gtk
