// Kept apart from the window host: the X11 headers define macros (Status, None, Bool) that
// clash with the application's own names.

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include "shell/native_frame.hpp"

#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <cstdint>

namespace wrenharbor {

vetra_dialogs::Frame native_frame(GLFWwindow* window) {
  vetra_dialogs::Frame frame;
  if (::Display* display = glfwGetX11Display()) {
    frame.display = vetra_dialogs::DisplayHandle{vetra_dialogs::Platform::X11, display};
    if (const ::Window id = glfwGetX11Window(window))
      frame.window = vetra_dialogs::WindowHandle{vetra_dialogs::Platform::X11, static_cast<std::uintptr_t>(id)};
  }
  return frame;
}

}  // namespace wrenharbor
