// Keyboard focus across the whole frame, pressing with Space and Enter, and the focus ring.
#include "ui/keyboard.hpp"

#include <algorithm>
#include <vector>

#include "ui/context.hpp"
#include "ui/layout.hpp"
#include "ui/palette.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::ui {

namespace {

// How many frames a press from outside waits for its widget to be drawn.
constexpr int PRESS_FRAMES = 3;

// Before the toolkit reads the keys: Tab is the kit's, so the toolkit's own tabbing (one
// window's text fields only) never runs beside it.
void before_new_frame(ImGuiContext* context, ImGuiContextHook*) {
  ImGuiIO& io = context->IO;
  auto& k = kit();
  // The toolkit's navigation needs the keys mapped, which the window's back end does once.
  if (io.KeyMap[ImGuiKey_Space] >= 0) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  if (io.KeyMap[ImGuiKey_Tab] >= 0) {
    k.tab_key = io.KeyMap[ImGuiKey_Tab];
    io.KeyMap[ImGuiKey_Tab] = -1;
  }
}

void after_new_frame(ImGuiContext*, ImGuiContextHook*) {
  kit().focus_order.clear();
  kit().traps = 0;
}

// The next widget in reading order after the focused one (before it with Shift).
void move_focus(bool back) {
  ImGuiContext& g = *GImGui;
  auto& k = kit();
  // An open dialog keeps the focus among its own widgets.
  std::vector<Focusable> order;
  const bool trapped = std::ranges::any_of(k.focus_order, &Focusable::trapped);
  for (const Focusable& f : k.focus_order)
    if (f.trapped || !trapped) order.push_back(f);
  if (order.empty()) return;
  const int n = static_cast<int>(order.size());
  int at = -1;
  const ImGuiID current = g.ActiveId != 0 ? g.ActiveId : g.NavId;
  for (int i = 0; i < n; ++i) {
    if (order[static_cast<std::size_t>(i)].id == current) at = i;
  }
  const int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
  const Focusable& target = order[static_cast<std::size_t>(next)];
  if (g.ActiveId != 0) ImGui::ClearActiveID();
  if (g.NavWindow != target.window) ImGui::FocusWindow(target.window);
  ImGui::SetFocusID(target.id, target.window);
  const ImVec2 origin = target.window->Pos;
  target.window->NavRectRel[0] = ImRect(target.rect.Min.x - origin.x, target.rect.Min.y - origin.y,
                                        target.rect.Max.x - origin.x, target.rect.Max.y - origin.y);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  g.NavInputSource = ImGuiInputSource_Keyboard;
  ImGui::ScrollToBringRectIntoView(target.window, target.rect);
  // A field takes the typing focus when it is reached.
  if (target.field) ImGui::ActivateItem(target.id);
  request_repaint();
}

// After the frame drew every widget: a Tab moves the focus, and a press nobody took expires.
void before_end_frame(ImGuiContext* context, ImGuiContextHook*) {
  ImGuiIO& io = context->IO;
  auto& k = kit();
  if (k.press != 0 && --k.press_frames <= 0) k.press = 0;
  if (k.tab_key >= 0 && !io.KeyCtrl && !io.KeyAlt && ImGui::IsKeyPressed(k.tab_key)) move_focus(io.KeyShift);
}

bool installed(ImGuiContext* context) {
  for (const ImGuiContextHook& hook : context->Hooks) {
    if (hook.Callback == &before_new_frame) return true;
  }
  return false;
}

}  // namespace

void install_keyboard(ImGuiContext* context) {
  if (installed(context)) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePre;
  hook.Callback = &before_new_frame;
  ImGui::AddContextHook(context, &hook);
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = &after_new_frame;
  ImGui::AddContextHook(context, &hook);
  hook.Type = ImGuiContextHookType_EndFramePre;
  hook.Callback = &before_end_frame;
  ImGui::AddContextHook(context, &hook);
}

void press_next_frame(ImGuiID id) {
  auto& k = kit();
  // A field is not pressed: it takes the typing focus, as a click into it does.
  for (const Focusable& f : k.focus_order) {
    if (f.id == id && f.field) {
      ImGui::GetCurrentContext()->NavInputSource = ImGuiInputSource_Keyboard;
      ImGui::ActivateItem(id);
      return;
    }
  }
  k.press = id;
  k.press_frames = PRESS_FRAMES;
}

bool take_press(ImGuiID id) {
  auto& k = kit();
  if (id == 0 || k.press != id) return false;
  k.press = 0;
  return true;
}

void draw_focus_ring(ImGuiID id, const ImRect& rect) {
  const ImGuiContext& g = *GImGui;
  if (id == 0 || g.NavId != id || g.NavDisableHighlight || g.NavWindow != g.CurrentWindow) return;
  ImGui::GetWindowDrawList()->AddRect(ImVec2(rect.Min.x - 3, rect.Min.y - 3), ImVec2(rect.Max.x + 3, rect.Max.y + 3),
                                      theme::palette().accent, 10, 0, 2);
}

void note_focusable(ImGuiID id, const ImRect& rect, bool field) {
  if (id == 0) return;
  kit().focus_order.push_back(Focusable{id, ImGui::GetCurrentWindow(), rect, field, kit().traps > 0});
}

void begin_focus_trap() { ++kit().traps; }
void end_focus_trap() {
  if (kit().traps > 0) --kit().traps;
}

bool has_focus(ImGuiID id) {
  const ImGuiContext& g = *GImGui;
  return id != 0 && (g.NavId == id || g.ActiveId == id);
}

}  // namespace wrenharbor::ui
