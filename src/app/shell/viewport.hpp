#pragma once
// One frame's view of the window: what the window system reports (focus, minimized, a
// close request) and the commands the frame sends back, which the window host carries out
// after the frame in the order they were sent. Headless frames fill it by hand.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace wrenharbor {

enum class ViewportCommand : std::uint8_t { Visible, Invisible, Restore, Focus, Close, CancelClose };

struct Viewport {
  std::optional<bool> focused;     // none: the window system does not say
  std::optional<bool> minimized;   // none: the window system does not say
  bool close_requested = false;    // the user asked to close the window
  std::vector<ViewportCommand> commands;
  // The latest moment by which another frame must run, relative to this one.
  std::optional<std::chrono::milliseconds> repaint_within;

  void send(ViewportCommand command) { commands.push_back(command); }
  void request_repaint_within(std::chrono::milliseconds limit) {
    if (!repaint_within || limit < *repaint_within) repaint_within = limit;
  }
};

}  // namespace wrenharbor
