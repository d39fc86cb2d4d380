#include "ui/layout.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/context.hpp"
#include "ui/keyboard.hpp"

namespace wrenharbor::ui {

namespace {

Scope* top() {
  auto& scopes = kit().scopes;
  return scopes.empty() ? nullptr : &scopes.back();
}

float spacing_x() { return ImGui::GetStyle().ItemSpacing.x; }

}  // namespace

float region_left() {
  if (const Scope* s = top()) return s->left;
  return ImGui::GetCursorScreenPos().x;
}

float region_right() {
  if (const Scope* s = top()) return s->right;
  return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

float available_width() {
  const Scope* s = top();
  if (s != nullptr && s->horizontal) {
    return std::max(0.0f, s->from_end ? s->next - s->left : s->right - s->next);
  }
  return std::max(0.0f, region_right() - region_left());
}

float next_y() {
  const Scope* s = top();
  if (s != nullptr && s->horizontal) return s->top;
  return ImGui::GetCursorScreenPos().y;
}

ImRect allocate(ImVec2 size) {
  Scope* s = top();
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (s != nullptr && s->horizontal) {
    at = ImVec2(s->from_end ? s->next - size.x : s->next, s->top);
    s->next = s->from_end ? at.x - spacing_x() : at.x + size.x + spacing_x();
    s->used_left = s->empty ? at.x : std::min(s->used_left, at.x);
    s->used_right = s->empty ? at.x + size.x : std::max(s->used_right, at.x + size.x);
    s->bottom = std::max(s->bottom, at.y + size.y);
    s->empty = false;
  } else if (s != nullptr) {
    at.x = s->from_end ? s->right - size.x : s->left;
    s->bottom = std::max(s->bottom, at.y + size.y);
    s->empty = false;
  }
  ImGui::SetCursorScreenPos(at);
  ImGui::ItemSize(size);
  if (s != nullptr && s->horizontal) ImGui::SetCursorScreenPos(ImVec2(s->left, s->top));
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

void space(float height) {
  if (height <= 0) return;
  const float y = next_y();
  ImGui::SetCursorScreenPos(ImVec2(region_left(), y));
  ImGui::Dummy(ImVec2(0, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y)));
  if (Scope* s = top(); s != nullptr && !s->horizontal) s->bottom = std::max(s->bottom, y + height);
}

namespace {

// Opens a column or row on the next line between `left` and `right`.
void open_scope(bool horizontal, bool from_end, float left, float right) {
  const float y = next_y();
  ImGui::SetCursorScreenPos(ImVec2(left, y));
  ImGui::BeginGroup();
  Scope s;
  s.horizontal = horizontal;
  s.from_end = from_end;
  s.left = left;
  s.right = right;
  s.top = y;
  s.bottom = y;
  if (horizontal) s.next = from_end ? right : left;
  kit().scopes.push_back(s);
}

}  // namespace

void begin_column(float left, float right, bool from_end) { open_scope(false, from_end, left, std::max(left, right)); }

void begin_row(bool from_end) { open_scope(true, from_end, region_left(), region_right()); }

ImRect end_scope() {
  auto& scopes = kit().scopes;
  IM_ASSERT(!scopes.empty());
  const Scope s = scopes.back();
  scopes.pop_back();
  ImRect rect;
  if (s.horizontal) {
    rect = s.empty ? ImRect(s.left, s.top, s.left, s.top) : ImRect(s.used_left, s.top, s.used_right, s.bottom);
  } else {
    rect = ImRect(s.left, s.top, s.right, s.bottom);
  }
  // The toolkit's group gives the parent's cursor its advance; our own rectangle is the truth.
  ImGui::SetCursorScreenPos(ImVec2(s.left, s.top));
  ImGui::Dummy(ImVec2(0, std::max(0.0f, s.bottom - s.top)));
  ImGui::EndGroup();
  if (Scope* parent = top()) {
    if (parent->horizontal) {
      parent->used_left = parent->empty ? rect.Min.x : std::min(parent->used_left, rect.Min.x);
      parent->used_right = parent->empty ? rect.Max.x : std::max(parent->used_right, rect.Max.x);
      parent->empty = false;
      parent->next = parent->from_end ? rect.Min.x - spacing_x() : rect.Max.x + spacing_x();
      ImGui::SetCursorScreenPos(ImVec2(parent->left, parent->top));
    }
    parent->bottom = std::max(parent->bottom, rect.Max.y);
  }
  return rect;
}

bool rtl() { return theme::current().rtl; }

float from_start(float left, float right, float offset) { return rtl() ? right - offset : left + offset; }

float start_anchored(float left, float right, float offset, float width) {
  return rtl() ? right - offset - width : left + offset;
}

Response interact(ImGuiID id, const ImRect& rect, bool clickable, bool enabled) {
  Response r;
  r.id = id;
  r.min = rect.Min;
  r.max = rect.Max;
  r.enabled = enabled;
  r.clickable = clickable && id != 0;
  const bool pressed_from_outside = r.clickable && enabled && take_press(id);
  if (!ImGui::ItemAdd(rect, id)) {
    r.clicked = pressed_from_outside;
    return r;
  }
  if (clickable && enabled) {
    r.clicked = ImGui::ButtonBehavior(rect, id, &r.hovered, &r.held);
    const ImGuiContext& g = *GImGui;
    // The toolkit's keyboard navigation presses on Space only; Enter presses as well.
    if (id != 0 && g.NavActivateInputId == id) r.clicked = true;
    if (pressed_from_outside) {
      r.clicked = true;
      ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
    }
    draw_focus_ring(id, rect);
  } else {
    r.hovered = ImGui::ItemHoverable(rect, id);
  }
  if (r.hovered && clickable && enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r;
}

void request_repaint() { kit().repaint = true; }

bool take_repaint_request() {
  auto& k = kit();
  const bool asked = k.repaint;
  k.repaint = false;
  return asked;
}

}  // namespace wrenharbor::ui
