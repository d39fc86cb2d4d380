// Panels, scroll areas and the status dots the pages share.

#include "pages/layout.hpp"

#include <algorithm>

#include "ui/layout.hpp"
#include "ui/record.hpp"
#include "ui/text.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::pages {

namespace {

// The toolkit's child window over the rectangle, without padding, border or scroll bar.
bool begin_child(std::string_view id, ImVec2 at, ImVec2 size, ImGuiWindowFlags flags) {
  // The child opens at the cursor, so the cursor has to move to the rectangle's corner first.
  ImGui::SetCursorScreenPos(at);
  // Both style pushes matter only while the child begins and are popped before its body runs, so
  // nothing drawn inside inherits them.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // The id is hashed from a start and an end pointer because a string_view need not end in a null
  // byte.
  const ImGuiID child = ImGui::GetID(id.data(), id.data() + id.size());
  // ImGui reads a child size of 0 as "the rest of the space" and a negative one as a distance from
  // the far edge, so both sides are held to at least 1 point.
  const bool open = ImGui::BeginChild(child, ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)), false, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return open;
}

// The body in a top-down column over the child's content, at the start of the reading direction.
void column_body(const std::function<void()>& body) {
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ui::begin_column(left, right, ui::rtl());
  body();
  ui::end_scope();
}

}  // namespace

void panel(std::string_view id, const ImRect& rect, ImU32 fill, Margins margins, const std::function<void()>& body) {
  ImGui::GetWindowDrawList()->AddRectFilled(rect.Min, rect.Max, fill);
  // `start` is the inset of the physical left edge. With margins left 20 and right 8 on a panel
  // 200 wide, right to left puts the content 8 points in and makes it 172 wide.
  const float start = ui::rtl() ? margins.right : margins.left;
  const float end = ui::rtl() ? margins.left : margins.right;
  const ImVec2 at(rect.Min.x + start, rect.Min.y + margins.top);
  const ImVec2 size(rect.GetWidth() - start - end, rect.GetHeight() - margins.top - margins.bottom);
  // The body is skipped when ImGui reports the child as not visible, but EndChild must follow
  // BeginChild either way.
  if (begin_child(id, at, size, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) column_body(body);
  ImGui::EndChild();
}

void scroll_area(std::string_view id, float height, const std::function<void()>& body) {
  const float left = ui::region_left();
  const float width = ui::region_right() - left;
  const float top = ui::next_y();
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
  const float shown = height > 0 ? height : bottom - top;
  if (begin_child(id, ImVec2(left, top), ImVec2(width, shown), 0)) column_body(body);
  ImGui::EndChild();
  // The area's space in the region around it.
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  // The same 1 point minimum as in `begin_child`, so the space taken matches the child's real
  // height.
  ui::allocate(ImVec2(width, std::max(1.0f, shown)));
}

void beside(float lead_width, float gap, float min_height, const std::function<void(const ImRect&)>& lead,
            const std::function<void()>& rest) {
  const float left = ui::region_left();
  const float right = ui::region_right();
  const float top = ui::next_y();
  const bool rtl = ui::rtl();
  const float lead_left = ui::start_anchored(left, right, 0, lead_width);
  // With a region from 0 to 200, a lead of 30 and a gap of 8, the rest spans 38 to 200, or 0 to
  // 162 in right to left. In a region too narrow for both, the clamps leave a column of no width
  // instead of a reversed one.
  const float rest_left = rtl ? left : std::min(right, left + lead_width + gap);
  const float rest_right = rtl ? std::max(left, right - lead_width - gap) : right;
  ImGui::SetCursorScreenPos(ImVec2(rest_left, top));
  ui::begin_column(rest_left, rest_right, rtl);
  rest();
  // The row's height is known only once the rest is laid out, which is why the lead is drawn
  // second.
  const ImRect used = ui::end_scope();
  const float height = std::max(min_height, used.Max.y - top);
  lead(ImRect(lead_left, top, lead_left + lead_width, top + height));
  // Both parts moved the cursor, so it returns to the row's top and the whole row is taken as one
  // item.
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ui::allocate(ImVec2(right - left, height));
}

void inside(const ImRect& rect, const std::function<void()>& body) {
  ImGui::SetCursorScreenPos(rect.Min);
  ui::begin_column(rect.Min.x, rect.Max.x, false);
  body();
  ui::end_scope();
}

void plain_text(std::string_view text, theme::Font font, ImU32 colour) {
  const ImVec2 size = ui::text_size(font, text);
  const ImRect rect = ui::allocate(ImVec2(size.x, ui::line_height(font)));
  ui::draw_text(ImGui::GetWindowDrawList(), font, colour, rect.Min, text);
  ui::record("text", text, "", rect.Min, rect.Max);
}

ImU32 status_colour(Status::Kind kind) {
  const auto& p = theme::palette();
  switch (kind) {
    case Status::Starting: return p.text_faint;
    case Status::Syncing: return p.accent;
    case Status::Error: return p.danger;
    case Status::ChooseFolders: return p.warning;
    case Status::SignInAgain: return p.danger;
    case Status::UpToDate: return p.success;
  }
  // Reached only by a value outside the listed kinds.
  return p.text_faint;
}

}  // namespace wrenharbor::pages
