// The modal dialog: its body draws in a toolkit window of its own, with the page's layout
// scopes set aside until it ends.
#include "ui/areas.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ui/context.hpp"
#include "ui/keyboard.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::ui {

namespace {

void set_scopes_aside() {
  auto& k = kit();
  k.set_aside.push_back(std::move(k.scopes));
  k.scopes.clear();
}

void take_scopes_back() {
  auto& k = kit();
  IM_ASSERT(!k.set_aside.empty());
  k.scopes = std::move(k.set_aside.back());
  k.set_aside.pop_back();
}

}  // namespace

ImRect visible_rect() { return ImGui::GetCurrentWindow()->InnerClipRect; }

namespace {
constexpr float MODAL_MARGIN = 24;
}

bool begin_modal(std::string_view id, float width) {
  const auto& p = theme::palette();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const std::string name(id);
  // A clear layer over the whole window takes every pointer event outside the dialog; the page
  // behind stays as it is.
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin((name + "##layer").c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The dialog's shadow, under it, where the dialog lay in the last frame.
  if (const ImGuiWindow* dialog = ImGui::FindWindowByName(name.c_str()); dialog != nullptr && dialog->WasActive)
    theme::draw_shadow(ImGui::GetWindowDrawList(), dialog->Pos, ImVec2(dialog->Pos.x + dialog->Size.x, dialog->Pos.y + dialog->Size.y),
                       12, theme::current().popup_shadow);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width + 2 * MODAL_MARGIN, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.surface);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(MODAL_MARGIN, MODAL_MARGIN));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // A dialog is a container of its own, named by its first heading, and keyboard focus stays
  // inside it while it is open.
  begin_container("dialog");
  begin_focus_trap();
  set_scopes_aside();
  const float left = ImGui::GetCursorScreenPos().x;
  begin_column(left, left + width, rtl());
  return true;
}

ModalState end_modal() {
  end_scope();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect rect = window->Rect();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  ModalState state;
  const bool outside = !rect.Contains(mouse);
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) state.close_requested = true;
  if (outside && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) state.close_requested = true;
  end_focus_trap();
  end_container(rect.Min, rect.Max);
  take_scopes_back();
  ImGui::End();
  return state;
}

}  // namespace wrenharbor::ui
