/*
 * Takes a page's bounds from the current ImGui window, so call it between Begin and End.
 */
#include "pages/whole_window.hpp"

#include <imgui.h>

#include "pages/layout.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::pages {

void whole_window_page(std::string_view id, const std::function<void()>& body) {
  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // Corners in screen coordinates: a window 980 wide at x 100 ends at 1080.
  const ImRect rect(origin, ImVec2(origin.x + size.x, origin.y + size.y));
  panel(id, rect, theme::palette().background, {0, 0, 0, 0}, [&] { scroll_area("scroll", 0, body); });
}

}  // namespace wrenharbor::pages
