#pragma once
// The window on the desktop's accessibility bus (AT-SPI 2): an application named "Wrenharbor",
// its window, and below it one accessible object per card, row, dialog and widget of the
// frame's record, with its role, name, description, states and place on the screen; "click"
// presses a widget in the next frame as the pointer would, and fields answer with their text
// (never a hidden field's). Built as an ATK tree handed to the toolkit bridge (atk-bridge), as
// GTK applications do, so the bus protocol, the registry and the listeners' filters are the
// bridge's; it runs on the default GLib main context, which the window's loop serves.

#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "ui/record.hpp"

namespace wrenharbor::accessibility {

// What the bridge needs of the window in a frame.
struct WindowView {
  bool shown = false;    // mapped and not minimised
  bool focused = false;  // has the keyboard focus of the desktop
  float scale = 1;       // pixels per point
  float width = 0;       // the window's size in points
  float height = 0;
  // The window's top-left corner on the screen, in pixels; asked only when a reader asks for
  // a place on the screen.
  std::function<std::pair<int, int>()> origin;
};

class Bridge {
 public:
  // Starts looking for the accessibility bus without waiting for it (nothing at all with
  // NO_AT_BRIDGE=1); once the bus answers, the application joins it. `wake` asks the window
  // for a frame (after a "click" from a reader). One bridge per process.
  static std::unique_ptr<Bridge> start(std::function<void()> wake);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // After each frame's drawing: publishes what changed since the last frame and sends the
  // events. Reads nothing while the window is hidden, and does nothing before the bus answered.
  void frame(std::span<const ui::Drawn> record, const WindowView& view);
  // Whether the application has joined the accessibility bus.
  bool connected() const;

  struct Impl;

 private:
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace wrenharbor::accessibility
