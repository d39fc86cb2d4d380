// Asks a window to close as a window manager does: the WM_DELETE_WINDOW message.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

// Opens a connection of its own to the display for this one message; true means only that the
// event was sent, not that the window has closed, so callers must wait for that themselves.
bool send_window_close(const std::string& display_name, unsigned long window) {
  ::Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window, whatever events it selected.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}
