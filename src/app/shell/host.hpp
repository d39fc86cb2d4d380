#pragma once
// The Linux window host: one GLFW window with an OpenGL 3 context that Dear ImGui draws
// into, driven by one loop on the main thread. The loop sleeps between frames (at most as
// long as the frame asked, never longer than a second), wakes at once for window-system
// input, a wake-up call or a ready GLib source, and runs each frame as the controller
// (`App::logic`) and then the drawing.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"

struct GLFWwindow;

namespace wrenharbor {

// Makes the menu-bar icon with the wake-up callback and the sender of its actions, or says
// why it cannot.
using TrayMaker = std::function<std::expected<std::unique_ptr<tray::Tray>, std::string>(
    engine::Wake wake, engine::Sender<tray::TrayAction> actions)>;

struct HostOptions {
  // The persisted preferences and the toolkit's memory; none keeps both in memory only.
  std::optional<std::filesystem::path> state_dir;
  // None: the application runs without a menu-bar icon (closing the window quits).
  TrayMaker make_tray;
  // The window's icon: straight-alpha RGBA pixels of a square picture and its edge.
  std::optional<std::pair<std::vector<std::uint8_t>, std::uint32_t>> icon;
  // Tools that drive the window (the benchmark): told the window once it exists, and run on
  // the window's thread before every frame (what they ask of the window, that frame sees).
  std::function<void(GLFWwindow*)> window_made;
  std::function<void(GLFWwindow*)> before_frame;
};

// Window sizes, in points (logical pixels: the monitor's content scale multiplies them).
inline constexpr int window_width = 980;
inline constexpr int window_height = 660;
inline constexpr int window_min_width = 780;
inline constexpr int window_min_height = 540;

// Runs the window until the application quits: at the end the preferences are saved and
// the engine is shut down. An error text when the window system cannot start.
std::expected<void, std::string> run_window(App& app, const HostOptions& options);

}  // namespace wrenharbor
