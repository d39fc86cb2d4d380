// The GLFW and OpenGL window host and its frame loop.

#define GLFW_INCLUDE_NONE
#include "shell/host.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <csignal>
#include <cfloat>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "desktop/accessibility.hpp"
#include "shell/display.hpp"
#include "shell/frame.hpp"
#include "shell/gl_textures.hpp"
#include "shell/glib_pump.hpp"
#include "shell/native_frame.hpp"
#include "shell/prefs.hpp"
#include "shell/system_look.hpp"
#include "ui/layout.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The framework saves the preferences this often (only when they changed) and at exit.
constexpr auto save_interval = 30s;
// Frames drawn after input without sleeping, so hover and press states settle.
constexpr int frames_after_input = 2;
// While a dialog is open the loop sleeps at most this long: the dialog's own drawing and
// typing run through the GLib main context, which is served between frames.
constexpr auto dialog_wait = 15ms;

std::string& last_glfw_error() {
  static std::string text;
  return text;
}

// Input arrived: a few frames follow without sleeping. Set from GLFW's callbacks.
int& input_frames() {
  static int frames = 0;
  return frames;
}
void note_input() { input_frames() = frames_after_input; }
bool& scale_changed() {
  static bool changed = false;
  return changed;
}
// The window's pixels were lost or resized (an expose, a new size): the next frame is
// drawn even when it equals the last one.
bool& pixels_lost() {
  static bool lost = true;
  return lost;
}
void note_lost_pixels() {
  pixels_lost() = true;
  note_input();
}


// Callbacks installed before ImGui's, which calls them after its own.
void install_input_notes(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { note_input(); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow*, int, int, int) { note_input(); });
  glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { note_input(); });
  glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) { note_input(); });
  glfwSetCharCallback(window, [](GLFWwindow*, unsigned int) { note_input(); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow*, int) { note_input(); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow*, int) { note_input(); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow*, int, int) { note_lost_pixels(); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { note_lost_pixels(); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { note_lost_pixels(); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int) { note_lost_pixels(); });
  glfwSetWindowCloseCallback(window, [](GLFWwindow*) { note_input(); });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float, float) {
    scale_changed() = true;
    note_lost_pixels();
  });
}

float content_scale(GLFWwindow* window) {
  float x = 1, y = 1;
  if (window) {
    glfwGetWindowContentScale(window, &x, &y);
  } else if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    glfwGetMonitorContentScale(monitor, &x, &y);
  }
  const float scale = std::max(x, y);
  return scale >= 0.5f && scale <= 8.0f ? scale : 1.0f;
}

// The desktop answers the question of its look within this time at the start, or the
// window opens light and turns dark when the answer comes.
constexpr auto desktop_look_wait = 250ms;

// ImGui works in points: the backend reports window pixels, which the scale divides.
void to_points(GLFWwindow* window, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  int width = 0, height = 0, fb_width = 0, fb_height = 0;
  glfwGetWindowSize(window, &width, &height);
  glfwGetFramebufferSize(window, &fb_width, &fb_height);
  io.DisplaySize = ImVec2(static_cast<float>(width) / scale, static_cast<float>(height) / scale);
  if (width > 0 && height > 0)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(fb_width) / io.DisplaySize.x,
                                        static_cast<float>(fb_height) / io.DisplaySize.y);
  if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
    io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

// A digest of everything the frame would draw: an idle window that shows the same picture
// again is not drawn again (software rendering makes every frame cost).
ImU32 digest(const ImDrawData* data) {
  ImU32 hash = ImHashData(&data->DisplaySize, sizeof data->DisplaySize);
  hash = ImHashData(&data->FramebufferScale, sizeof data->FramebufferScale, hash);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    hash = ImHashData(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.size_in_bytes()), hash);
    hash = ImHashData(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.size_in_bytes()), hash);
    for (const ImDrawCmd& command : list->CmdBuffer) {
      hash = ImHashData(&command.ClipRect, sizeof command.ClipRect, hash);
      hash = ImHashData(&command.TextureId, sizeof command.TextureId, hash);
      hash = ImHashData(&command.ElemCount, sizeof command.ElemCount, hash);
      hash = ImHashData(&command.IdxOffset, sizeof command.IdxOffset, hash);
      hash = ImHashData(&command.VtxOffset, sizeof command.VtxOffset, hash);
    }
  }
  return hash;
}

// The name of the renderer of the current OpenGL context ("llvmpipe (LLVM 15.0.6, 256 bits)",
// "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), or none when the driver gives none.
std::optional<std::string> renderer_name() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

void carry_out(GLFWwindow* window, const std::vector<ViewportCommand>& commands) {
  for (ViewportCommand command : commands) {
    switch (command) {
      case ViewportCommand::Visible:
        if (!glfwGetWindowAttrib(window, GLFW_VISIBLE)) pixels_lost() = true;
        glfwShowWindow(window);
        break;
      case ViewportCommand::Invisible: glfwHideWindow(window); break;
      case ViewportCommand::Restore:
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
        break;
      case ViewportCommand::Focus: glfwFocusWindow(window); break;
      case ViewportCommand::Close: glfwSetWindowShouldClose(window, GLFW_TRUE); break;
      case ViewportCommand::CancelClose: glfwSetWindowShouldClose(window, GLFW_FALSE); break;
    }
  }
}

// What happens once the window exists: wake-ups reach it, the menu-bar icon is made at the
// first creation, and the window shows unless it starts hidden behind a menu-bar icon.
void window_created(App& app, const HostOptions& options, GLFWwindow* window, float scale,
                    const SystemLook& desktop, wake::Repaint repaint) {
  theme::install(ImGui::GetCurrentContext(), scale);
  theme::set_dark(dark_look(app.appearance, desktop.prefers_dark()));
  app.wake->set_window(std::move(repaint));
  // A texture of an earlier window is not one of this window's.
  app.icon.reset();
  if (auto sender = std::exchange(app.tray_sender, std::nullopt); sender && options.make_tray) {
    auto made = options.make_tray(wake::Wake::callback(app.wake), std::move(*sender));
    if (made) {
      app.tray = std::move(*made);
    } else {
      wrenharbor_core::i18n::print_error_line("No tray icon: " + made.error());
      app.push_entry(EntryKind::Info, std::nullopt,
                     wrenharbor_core::i18n::tf("No tray icon: {error}. Closing the window quits Wrenharbor.",
                                               {{"error", made.error()}}));
    }
  }
  ++app.creations;
  app.shown = app.shown_at_creation();
  if (app.shown) glfwShowWindow(window);
  app.focused = false;
  app.focus_lost.reset();
  // OpenGL asks for no adapter: the driver picks the device (Mesa follows DRI_PRIME), and
  // names the renderer it chose.
  app.gpu = renderer_name();
}

// The one object the frame loop drives: it opens the window, runs each frame as the
// controller and then the drawing, and closes everything at the end.
class Window {
 public:
  Window(App& app, const HostOptions& options) : app_(app), options_(options) {}

  std::expected<void, std::string> run() {
    if (wake_fd_ < 0) return std::unexpected(std::string("cannot make the window's wake-up: ") + std::strerror(errno));
    if (auto opened = open(); !opened) return opened;
    look_.emplace();
    look_->wait_for_answer(desktop_look_wait);
    window_created(app_, options_, window_, scale_, *look_, [fd = wake_fd_] {
      const std::uint64_t one = 1;
      (void)!::write(fd, &one, sizeof one);
    });
    if (options_.window_made) options_.window_made(window_);
    loop();
    close();
    return {};
  }

 private:
  std::expected<void, std::string> open() {
    glfwSetErrorCallback([](int, const char* text) { last_glfw_error() = text ? text : ""; });
    if (!glfwInit()) return std::unexpected("cannot start the window system: " + last_glfw_error());
    glfw_ = true;
    display::on_lost_display([this] { quit_without_display(); });
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Wrenharbor");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "wrenharbor");
    scale_ = content_scale(nullptr);
    window_ = glfwCreateWindow(static_cast<int>(window_width * scale_), static_cast<int>(window_height * scale_),
                               "Wrenharbor", nullptr, nullptr);
    if (!window_) return std::unexpected("cannot open the window: " + last_glfw_error());
    if (options_.icon) {
      auto icon = *options_.icon;  // GLFW takes the pixels as writable
      GLFWimage image{static_cast<int>(icon.second), static_cast<int>(icon.second), icon.first.data()};
      glfwSetWindowIcon(window_, 1, &image);
    }
    scale_ = content_scale(window_);
    limit_size();
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    if (options_.state_dir) {
      ini_file_ = (*options_.state_dir / "imgui.ini").string();
      std::error_code ignored;
      std::filesystem::create_directories(*options_.state_dir, ignored);
      io.IniFilename = ini_file_.c_str();
      saver_.emplace(*options_.state_dir / "ui.json");
      const auto stored = prefs::read(*options_.state_dir / "ui.json");
      saver_->known(stored.text);
    }
    install_input_notes(window_);
    frame_ = native_frame(window_);
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    return {};
  }

  void limit_size() {
    glfwSetWindowSizeLimits(window_, static_cast<int>(window_min_width * scale_),
                            static_cast<int>(window_min_height * scale_), GLFW_DONT_CARE, GLFW_DONT_CARE);
  }

  void frame() {
    if (scale_changed()) {
      scale_changed() = false;
      // Moved to a screen of another density: sizes in points stay, pixels follow.
      scale_ = content_scale(window_);
      limit_size();
      theme::set_font_scale(scale_);
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    // The appearance chosen, or the desktop's look it follows, changed.
    if (const bool dark = dark_look(app_.appearance, look_->prefers_dark()); dark != theme::current().dark)
      theme::set_dark(dark);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    to_points(window_, scale_);
    ImGui::NewFrame();

    Viewport viewport;
    viewport.focused = glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0;
    viewport.minimized = glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0;
    viewport.close_requested = glfwWindowShouldClose(window_) != 0;
    viewport.frame = frame_;
    viewport.textures = &textures_;
    app_.logic(viewport);
    draw_frame(app_, viewport);
    // A text field's caret blinks; a tooltip shows after the pointer rests a moment, with no
    // input event to wake the loop.
    if (ImGui::GetIO().WantTextInput) viewport.request_repaint_within(500ms);
    if (ImGui::IsAnyItemHovered() && GImGui->HoveredIdTimer < 1.0f) viewport.request_repaint_within(50ms);
    ImGui::Render();
    publish_accessibility(glfwGetWindowAttrib(window_, GLFW_VISIBLE) && !glfwGetWindowAttrib(window_, GLFW_ICONIFIED),
                          viewport.focused.value_or(false));
    // A widget that moves (a switch's knob, a pressed button) asks for the next frame at once.
    if (ui::take_repaint_request()) viewport.request_repaint_within(0ms);
    carry_out(window_, viewport.commands);
    repaint_within_ = viewport.repaint_within.value_or(1000ms);

    // A hidden or minimized window is not drawn at all, and a shown one only when its picture
    // changed or its pixels were lost: an idle window costs almost nothing.
    const ImU32 drawn = digest(ImGui::GetDrawData());
    const bool on_screen = glfwGetWindowAttrib(window_, GLFW_VISIBLE) && !glfwGetWindowAttrib(window_, GLFW_ICONIFIED);
    if (on_screen && (drawn != last_digest_ || pixels_lost())) {
      last_digest_ = drawn;
      pixels_lost() = false;
      int width = 0, height = 0;
      glfwGetFramebufferSize(window_, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window_);
    }
  }

  // The frame's widgets on the desktop's accessibility bus, once it answered.
  void publish_accessibility(bool on_screen, bool focused) {
    if (!accessibility_) return;
    accessibility::WindowView view;
    view.shown = on_screen;
    view.focused = focused;
    view.scale = scale_;
    view.width = ImGui::GetIO().DisplaySize.x;
    view.height = ImGui::GetIO().DisplaySize.y;
    GLFWwindow* window = window_;
    view.origin = [window] {
      int x = 0, y = 0;
      glfwGetWindowPos(window, &x, &y);
      return std::pair<int, int>{x, y};
    };
    accessibility_->frame(ui::recorded(), view);
  }

  // The end of the desktop session (or a terminal's interrupt) quits as "Quit Wrenharbor"
  // does, so the engine stops rclone instead of leaving its daemon behind.
  static gboolean quit_on_signal(gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->app_.quitting = true;
    glfwSetWindowShouldClose(self->window_, GLFW_TRUE);
    return G_SOURCE_CONTINUE;
  }

  void loop() {
    GlibPump glib(wake::Wake::callback(app_.wake));
    accessibility_ = accessibility::Bridge::start([] { glfwPostEmptyEvent(); });
    std::vector<guint> signal_sources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) signal_sources.push_back(g_unix_signal_add(signal, quit_on_signal, this));
    run_frames(glib);
    for (guint source : signal_sources) g_source_remove(source);
    accessibility_.reset();
  }

  void run_frames(GlibPump& glib) {
    auto last_save = Clock::now();
    while (true) {
      if (options_.before_frame) options_.before_frame(window_);
      frame();
      if (glfwWindowShouldClose(window_)) break;
      if (Clock::now() - last_save >= save_interval) {
        save();
        last_save = Clock::now();
      }
      sleep(glib);
    }
  }

  // Sleeps until input, a wake-up, a ready GLib source or the frame's deadline.
  void sleep(GlibPump& glib) {
    auto limit = repaint_within_;
    if (auto glib_limit = glib.before_sleep()) limit = std::min(limit, std::chrono::milliseconds(*glib_limit));
    if (app_.dialogs.open) limit = std::min<std::chrono::milliseconds>(limit, dialog_wait);
    if (input_frames() > 0) {
      --input_frames();
      limit = 0ms;
    }
    if (limit > 0ms) display::wait_for_input(wake_fd_, limit);
    glfwPollEvents();
    glib.after_sleep();
  }

  void save() {
    if (saver_) (void)saver_->save(app_.appearance, wrenharbor_core::i18n::selected());
    if (ImGui::GetCurrentContext() && ImGui::GetIO().IniFilename)
      ImGui::SaveIniSettingsToDisk(ImGui::GetIO().IniFilename);
  }

  // The display went away: the program ends as "Quit Wrenharbor" ends it, up to the point
  // where the window would be closed, which is gone with the display.
  void quit_without_display() {
    app_.quitting = true;
    save();
    app_.engine.shutdown();
    app_.wake->set_window(std::nullopt);
  }

  void close() {
    // The framework's exit: the preferences are saved, then the engine is shut down.
    save();
    app_.engine.shutdown();
    look_.reset();
    // No wake-up may reach GLFW once it is gone.
    app_.wake->set_window(std::nullopt);
    textures_.release();
    app_.icon.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    window_ = nullptr;
    glfwTerminate();
    glfw_ = false;
    display::on_lost_display(nullptr);
  }

 public:
  ~Window() {
    if (window_) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
    display::on_lost_display(nullptr);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

 private:
  App& app_;
  const HostOptions& options_;
  GLFWwindow* window_ = nullptr;
  bool glfw_ = false;
  // Wake-ups from other threads (engine events, the tray, the GLib helper) land here; only
  // the window's thread talks to the display.
  int wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  float scale_ = 1.0f;
  std::chrono::milliseconds repaint_within_{1000};
  ImU32 last_digest_ = 0;
  std::string ini_file_;
  std::optional<prefs::Saver> saver_;
  vetra_dialogs::Frame frame_;
  GlTextures textures_;
  std::optional<SystemLook> look_;
  std::unique_ptr<accessibility::Bridge> accessibility_;
};

}  // namespace

std::expected<void, std::string> run_window(App& app, const HostOptions& options) {
  Window window(app, options);
  return window.run();
}

}  // namespace wrenharbor
