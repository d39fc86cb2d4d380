// Two things a desktop does to windows, for the tests: asking one to close as a window
// manager does (WM_DELETE_WINDOW), setting the screen's resources (its dots per inch) and
// reading the smallest size a window asks for.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <utility>
#include <vector>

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
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

// Sets the screen's resource database (what xrdb sets), which programs read when they connect.
bool set_screen_resources(const std::string& display_name, const std::string& resources) {
  ::Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

// The smallest size the window asks the window manager for (its WM_NORMAL_HINTS), or 0 x 0.
std::pair<int, int> window_min_size(const std::string& display_name, unsigned long window) {
  ::Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return {0, 0};
  XSizeHints hints{};
  long supplied = 0;
  std::pair<int, int> size{0, 0};
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize))
    size = {hints.min_width, hints.min_height};
  XCloseDisplay(display);
  return size;
}

// The window's icons as it gives them to the desktop (_NET_WM_ICON): for each picture its
// width, its height and its pixels, one 32-bit ARGB value each. Empty when it gives none.
std::vector<unsigned long> window_icon(const std::string& display_name, unsigned long window) {
  ::Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return {};
  std::vector<unsigned long> values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1L << 24, False,
                         XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands 32-bit properties over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return values;
}
