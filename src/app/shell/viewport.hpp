#pragma once
// One frame's view of the window: what the window system reports (focus, minimized, a
// close request) and the commands the frame sends back, which the window host carries out
// after the frame in the order they were sent. Headless frames fill it by hand.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vetra_dialogs/frame.hpp"

namespace wrenharbor {

// Loads pictures into the window's renderer, for the toolkit to draw (the window host's; a
// headless frame may give its own). A texture lives as long as the window.
class TextureLoader {
 public:
  virtual ~TextureLoader() = default;
  // Straight-alpha RGBA pixels, row by row from the top, drawn with linear filtering. The
  // handle, or none when the renderer cannot take it.
  virtual std::optional<ImTextureID> load(std::string_view name, std::span<const std::uint8_t> rgba, int width,
                                          int height) = 0;
};

enum class ViewportCommand : std::uint8_t { Visible, Invisible, Restore, Focus, Close, CancelClose };

struct Viewport {
  std::optional<bool> focused;     // none: the window system does not say
  std::optional<bool> minimized;   // none: the window system does not say
  bool close_requested = false;    // the user asked to close the window
  // The window's native handles, for the dialogs shown over it (empty in a headless frame).
  vetra_dialogs::Frame frame;
  // The renderer's pictures; none when nothing can be loaded (a headless frame).
  TextureLoader* textures = nullptr;
  std::vector<ViewportCommand> commands;
  // The latest moment by which another frame must run, relative to this one.
  std::optional<std::chrono::milliseconds> repaint_within;

  void send(ViewportCommand command) { commands.push_back(command); }
  void request_repaint_within(std::chrono::milliseconds limit) {
    if (!repaint_within || limit < *repaint_within) repaint_within = limit;
  }
};

}  // namespace wrenharbor
