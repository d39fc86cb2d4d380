#pragma once
// The window system's connection, kept apart from the window host: the X11 headers define
// macros (Status, None, Bool, Window) that clash with the application's own names.
//
// Only the window's thread talks to the display. Other threads wake the loop through a
// descriptor of its own instead of sending an event to the display: a connection that breaks
// is then always noticed on the window's thread, where the program can end in order.

#include <chrono>
#include <functional>

namespace wrenharbor::display {

// Waits up to `limit` for input from the display or a wake-up on `wake_fd` (an eventfd,
// drained here); returns at once when input is already queued. The caller then takes the
// input (glfwPollEvents).
void wait_for_input(int wake_fd, std::chrono::milliseconds limit);

// What runs when the connection to the display breaks (the X server ended, as at the end of
// many sessions, with no signal first), in place of Xlib's exit with status 1: `quit` ends
// the program in order, and the program then ends with status 0. It runs on the thread
// that noticed the loss, inside Xlib, and must not use the display. None removes it.
void on_lost_display(std::function<void()> quit);

}  // namespace wrenharbor::display
