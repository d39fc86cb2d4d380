#pragma once
// The window's native handles, as the dialogs that belong to it need them.

#include "vetra_dialogs/frame.hpp"

struct GLFWwindow;

namespace wrenharbor {

// The X11 display and window of a GLFW window; empty handles where GLFW runs on none.
vetra_dialogs::Frame native_frame(GLFWwindow* window);

}  // namespace wrenharbor
