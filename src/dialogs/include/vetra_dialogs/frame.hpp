#pragma once
// What the window gives the dialogs: its frame's native handles, and the window of a shown
// dialog that the queue can raise.

#include <cstdint>
#include <optional>

namespace vetra_dialogs {

enum class Platform { X11, Wayland, Other };

// The window system connection of the window's frame (an X11 `Display*`, a `wl_display*`).
struct DisplayHandle {
  Platform platform = Platform::Other;
  void* display = nullptr;
};

// The window of the frame: an X11 window id, or a `wl_surface*` as a number.
struct WindowHandle {
  Platform platform = Platform::Other;
  std::uintptr_t window = 0;
};

// The window framework's frame, as far as dialogs need it. A frame that lacks either handle
// counts as no frame.
struct Frame {
  std::optional<DisplayHandle> display;
  std::optional<WindowHandle> window;
};

// The own window of a shown dialog, kept while the dialog is open so that a new request
// brings it to the front again.
class Window {
 public:
  virtual ~Window() = default;
  // Brings a visible dialog to the front; an invisible one is left alone.
  virtual void raise() = 0;
};

}  // namespace vetra_dialogs
