// The folder tree of the Folders tab. The tree is flattened into lines each frame; every line
// takes its fixed height, and only the lines inside the visible part of the scroll area are
// painted, so a tree with thousands of open folders costs little more than its visible rows.
#include "pages/folder_tree.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "shell/app.hpp"
#include "ui/areas.hpp"
#include "ui/draw.hpp"
#include "ui/icons.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using wrenharbor_core::settings::KeepState;
namespace engine = wrenharbor_core::engine;

constexpr float ROW = 40;
constexpr float TALL_ROW = 52;
constexpr float NOTE_ROW = 38;  // error, loading and empty lines
// A real-files answer younger than this is used without asking the disk again.
constexpr double REAL_FILES_SECONDS = 5.0;

constexpr theme::Font LABEL_FONT{theme::Family::Medium, 13.5f};
constexpr theme::Font NOTE_FONT{theme::Family::Medium, 11.5f};
constexpr theme::Font SMALL_FONT{theme::Family::Proportional, 12.5f};

float indent_of(int depth) { return static_cast<float>(depth) * 24 + 12; }
// Leading spaces are kept on whole 1/32 px, as the toolkit lays out its rows.
float rounded(float x) { return std::round(x * 32) / 32; }

// ---- The real-files answer, kept per (account, folder) ----

// The part of the key that names the account, worked out once for all its rows.
ImGuiID real_files_seed(const Account& account) {
  ImGuiID key = ImHashData("real-files", 10, 0);
  key = ImHashData(account.id.data(), account.id.size(), key);
  return ImHashData("\0", 1, key);  // so that ("ab", "c") and ("a", "bc") differ
}
ImGuiID real_files_key(ImGuiID seed, std::string_view path) { return ImHashData(path.data(), path.size(), seed); }
ImGuiID answer_key(ImGuiID key) { return ImHashData("answer", 6, key); }

// The stored answer while it is younger than 5 s; none when it is older or was never asked.
std::optional<bool> stored_real_files(ImGuiID seed, std::string_view path) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = real_files_key(seed, path);
  // The time is kept plus one, so that 0 means "never asked".
  const float asked = storage->GetFloat(key, 0);
  if (asked == 0 || ImGui::GetTime() - (static_cast<double>(asked) - 1) >= REAL_FILES_SECONDS) return std::nullopt;
  return storage->GetBool(answer_key(key), false);
}

// What a row shows, from the settings snapshot (and, when `ask_disk`, from the disk).
struct Look {
  KeepState state;
  bool on_demand = false;
  std::string_view note;
  bool link = false;
  float height = ROW;
};

Look look_of(const Account& account, std::string_view path, bool syncing, bool ask_disk) {
  Look look;
  if (path.empty()) {
    look.on_demand = account.root_on_demand;
    look.state = look.on_demand ? KeepState{KeepState::OnDemand, false} : KeepState{KeepState::On, false};
  } else {
    look.state = account.keep_state(path);
    look.on_demand = look.state.kind == KeepState::OnDemand;
  }
  if (look.state.kind == KeepState::Pending) {
    look.note = look.state.flag ? t("Downloads at next sync") : t("Removed at next sync");
  } else if (look.on_demand && account.frees_up(path)) {
    look.note = syncing ? t("Freeing up space…") : t("Frees space at next sync");
  }
  if (look.on_demand && look.note.empty()) {
    if (ask_disk) {
      look.link = has_real_files(account, path);
    } else {
      look.link = stored_real_files(real_files_seed(account), path).value_or(false);
    }
  }
  look.height = look.note.empty() && !look.link ? ROW : TALL_ROW;
  return look;
}

// The height of a row outside the visible part. A row is tall only with a note (its folder
// waits in a pending set, or the account queued free-ups) or with the link (a stored "real
// files" answer): without either, it is short whatever its keep state, and the keep state,
// which compares the path with every kept folder, is not worked out.
float hidden_row_height(const Account& account, ImGuiID seed, const std::string& path, bool syncing) {
  const bool may_wait = account.pending_pin.contains(path) || account.pending_unpin.contains(path);
  if (!may_wait && account.pending_free.empty() && !stored_real_files(seed, path).value_or(false)) return ROW;
  return look_of(account, path, syncing, false).height;
}

// ---- Lines of the flattened tree ----

struct Line {
  enum Kind : std::uint8_t { Row, Error, Empty, Loading };
  Kind kind = Row;
  int depth = 0;
  std::string path;        // a row's folder; the listed folder for the others
  std::string_view label;  // a row's name; an error line's text
  bool open = false;
};

void collect(int depth, std::string_view path, const Tree& tree, std::vector<Line>& lines,
             std::vector<FolderAction>& actions) {
  const auto node = tree.nodes.find(std::string(path));
  if (node == tree.nodes.end() || std::holds_alternative<DirNode::Loading>(node->second.value)) {
    if (node == tree.nodes.end()) actions.push_back({FolderAction::Load{std::string(path)}});
    lines.push_back({Line::Loading, depth, std::string(path), {}, false});
    return;
  }
  if (const auto* failed = std::get_if<DirNode::Failed>(&node->second.value)) {
    lines.push_back({Line::Error, depth, std::string(path), failed->error, false});
    return;
  }
  const auto& names = std::get<DirNode::Listed>(node->second.value).names;
  if (names.empty()) {
    if (depth == 0) lines.push_back({Line::Empty, depth, std::string(path), {}, false});
    return;
  }
  for (const auto& name : names) {
    std::string child = path.empty() ? name : std::string(path) + "/" + name;
    const bool open = tree.expanded.contains(child);
    lines.push_back({Line::Row, depth, child, name, open});
    // `child` itself, not the line's copy: the lines below may move the list.
    if (open) collect(depth + 1, child, tree, lines, actions);
  }
}

bool is_leaf(std::string_view path, const Tree& tree) {
  if (path.empty()) return true;
  const auto node = tree.nodes.find(std::string(path));
  if (node == tree.nodes.end()) return false;
  const auto* listed = std::get_if<DirNode::Listed>(&node->second.value);
  return listed != nullptr && listed->names.empty();
}

// The error, loading and empty lines: a glyph or spinner and a text at the line's indent.
void draw_note_line(const Line& line) {
  const auto& p = theme::palette();
  const float indent = indent_of(line.depth);
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), NOTE_ROW));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float mid = rect.GetCenter().y;
  const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
  switch (line.kind) {
    case Line::Error: {
      constexpr theme::Font glyph_font{theme::Family::Icons, 14};
      const float lead = rounded(indent + 24);
      const float glyph_w = ui::text_size(glyph_font, icons::TRIANGLE_ALERT).x;
      ui::text_at_start(list, glyph_font, p.danger, rect.Min.x, rect.Max.x, lead, mid, icons::TRIANGLE_ALERT, &clip);
      ui::text_at_start(list, SMALL_FONT, p.danger, rect.Min.x, rect.Max.x, lead + glyph_w + 8, mid, line.label,
                        &clip);
      ui::record("text", line.label, "error", rect.Min, rect.Max);
      break;
    }
    case Line::Loading: {
      const float lead = rounded(indent + 24);
      widgets::spinner_at(ImVec2(ui::from_start(rect.Min.x, rect.Max.x, lead + 7), mid), 14, p.text_faint);
      ui::text_at_start(list, SMALL_FONT, p.text_faint, rect.Min.x, rect.Max.x, lead + 14 + 8, mid, t("Loading…"),
                        &clip);
      ui::record("text", t("Loading…"), "busy", rect.Min, rect.Max);
      break;
    }
    case Line::Empty: {
      constexpr theme::Font font{theme::Family::Proportional, 13};
      ui::text_at_start(list, font, p.text_faint, rect.Min.x, rect.Max.x, indent, mid,
                        t("This account has no folders."), &clip);
      ui::record("text", t("This account has no folders."), "", rect.Min, rect.Max);
      break;
    }
    case Line::Row:
      break;
  }
}

// Draws the lines whose place lies in the visible part of the scroll area; the others only
// take their height, in runs of one space each.
void draw_lines(const std::vector<Line>& lines, const Tree& tree, const Account& account, bool syncing,
                std::vector<FolderAction>& actions) {
  const ImRect visible = ui::visible_rect();
  const ImGuiID seed = real_files_seed(account);
  float y = ui::next_y();
  float skipped = 0;
  for (const Line& line : lines) {
    const float top = y + skipped;
    const bool shown = top < visible.Max.y && top + TALL_ROW > visible.Min.y;
    if (!shown) {
      skipped += line.kind == Line::Row ? hidden_row_height(account, seed, line.path, syncing) : NOTE_ROW;
      continue;
    }
    if (skipped > 0) {
      ui::space(skipped);
      skipped = 0;
    }
    if (line.kind == Line::Row) {
      folder_row(line.depth, line.path, line.label, tree, account, line.open, syncing, actions);
    } else {
      draw_note_line(line);
    }
    y = ui::next_y();
  }
  ui::space(skipped);
}

}  // namespace

bool has_real_files(const Account& account, std::string_view path) {
  const ImGuiID seed = real_files_seed(account);
  if (auto stored = stored_real_files(seed, path)) return *stored;
  const bool answer = wrenharbor_core::ondemand::has_real_files(account.local_dir, path);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = real_files_key(seed, path);
  storage->SetFloat(key, static_cast<float>(ImGui::GetTime()) + 1);
  storage->SetBool(answer_key(key), answer);
  return answer;
}

void folder_row(int depth, std::string_view path, std::string_view name, const Tree& tree, const Account& account,
                bool open, bool syncing, std::vector<FolderAction>& actions) {
  // A name may hold a line break or another control character: the row shows it on one
  // line, each such character as the symbol that rclone lists for it.
  std::string shown;
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    shown = wrenharbor_core::rclone::rclone_name(name);
  const std::string_view label = shown.empty() ? name : std::string_view(shown);
  const auto& p = theme::palette();
  const bool root = path.empty();
  const bool leaf = is_leaf(path, tree);
  const float indent = indent_of(depth);
  const Look look = look_of(account, path, syncing, true);
  const bool tall = look.height == TALL_ROW;

  ImGui::PushID("folder");
  ImGui::PushID(path.data(), path.data() + path.size());
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), look.height));
  const float left = rect.Min.x;
  const float right = rect.Max.x;
  const float mid = rect.GetCenter().y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool pointer_over = ImGui::IsWindowHovered() && rect.Contains(ImGui::GetIO().MousePos);
  if (pointer_over) list->AddRectFilled(rect.Min, rect.Max, p.control_hover, 8);

  // Arrow and folder icon.
  if (!leaf) {
    const std::string_view arrow = open ? icons::CHEVRON_DOWN : ui::rtl() ? icons::CHEVRON_LEFT : icons::CHEVRON_RIGHT;
    constexpr theme::Font arrow_font{theme::Family::Icons, 14};
    const float w = ui::text_size(arrow_font, arrow).x;
    ui::text_at_start(list, arrow_font, p.text_faint, left, right, indent + 8 - w / 2, mid, arrow);
  }
  {
    using K = KeepState;
    const bool kept = look.state.kind == K::On || look.state.kind == K::OnByParent ||
                      (look.state.kind == K::Pending && look.state.flag);
    const std::string_view glyph = look.on_demand ? icons::CLOUD : kept ? icons::FOLDER_CHECK : icons::FOLDER;
    constexpr theme::Font icon_font{theme::Family::Icons, 17};
    const float w = ui::text_size(icon_font, glyph).x;
    ui::text_at_start(list, icon_font, look.on_demand || kept ? p.accent : p.icon_tint, left, right, indent + 34 - w / 2,
                      mid, glyph);
  }

  // The keep choice.
  std::string_view reason;
  if (look.state.kind == KeepState::OnByParent) {
    reason = t("A parent folder syncs, so this folder syncs too");
  } else if (look.state.kind == KeepState::OnDemand && look.state.flag) {
    reason = t("A parent folder has files on demand, so this folder has them too");
  }
  std::string_view demand_hint = t("The files show as placeholders. A file downloads when you open its placeholder.");
  const bool can_demand = root || account.can_be_online_only(path);
  if (!root && !look.on_demand && !can_demand) {
    demand_hint = look.state.kind == KeepState::Pending ? t("You can select this after the next sync.")
                                                        : t("A folder in this folder syncs. Set that folder to Off first.");
  }
  auto segment = [&](std::string_view name, std::string_view hint, bool enabled) {
    return widgets::Segment{tf("{name}: {state}", {{"name", label}, {"state", name}}), std::string(name),
                            std::string(reason.empty() ? hint : reason), enabled};
  };
  std::vector<widgets::Segment> segments;
  std::size_t selected = 0;
  if (root) {
    segments.push_back(segment(t("On demand"), demand_hint, true));
    segments.push_back(segment(t("On"), t("The files in the root of the account sync to this computer."), true));
    selected = account.root_on_demand ? 0 : 1;
  } else {
    segments.push_back(segment(t("Off"), t("The folder is not on this computer."), true));
    segments.push_back(segment(t("On demand"), demand_hint, can_demand));
    segments.push_back(segment(t("On"), t("All files of the folder are on this computer."), true));
    switch (look.state.kind) {
      case KeepState::OnDemand: selected = 1; break;
      case KeepState::On:
      case KeepState::OnByParent: selected = 2; break;
      case KeepState::Pending: selected = look.state.flag ? 2 : 0; break;
      case KeepState::Off: selected = 0; break;
    }
  }
  std::vector<std::string> labels;
  for (const auto& s : segments) labels.push_back(s.label);
  const float control_w = widgets::segmented_width(labels);
  const float end_x = ui::rtl() ? left + 12 : right - 12;
  const auto chosen = widgets::segmented_at("keep", segments, selected, reason.empty(), end_x, mid);

  // Label, note and link, clipped before the control.
  const float text_offset = indent + 50;
  const ImVec4 clip = ui::rtl() ? ImVec4(left + control_w + 28, rect.Min.y, right - text_offset, rect.Max.y)
                                : ImVec4(left + text_offset, rect.Min.y, right - control_w - 28, rect.Max.y);
  ui::text_at_start(list, LABEL_FONT, p.text, left, right, text_offset, tall ? mid - 9 : mid, label, &clip);
  if (!look.note.empty()) {
    ui::text_at_start(list, NOTE_FONT, p.warning, left, right, text_offset, mid + 10, look.note, &clip);
    const ImVec2 size = ui::text_size(NOTE_FONT, look.note);
    const float x = ui::start_anchored(left, right, text_offset, size.x);
    ui::record("text", look.note, "", ImVec2(x, mid + 10 - size.y / 2), ImVec2(x + size.x, mid + 10 + size.y / 2));
  }
  bool link_clicked = false;
  if (look.link) {
    const std::string_view text = t("Keep only online");
    const ImVec2 size = ui::text_size(NOTE_FONT, text);
    const float x = ui::start_anchored(left, right, text_offset, size.x);
    const ImRect link_rect(x, mid + 10 - size.y / 2, x + size.x, mid + 10 + size.y / 2);
    const ui::Response r = ui::interact(ImGui::GetID("link"), link_rect, true, true);
    const ImVec4 row_clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    ui::draw_text(list, NOTE_FONT, r.hovered ? p.accent : p.accent_text, link_rect.Min, text, &row_clip);
    ui::record_widget("link", tf("Keep the files of {name} only online", {{"name", label}}), r);
    widgets::tooltip(r, t("After the next sync, the files that are the same as online become placeholders again."));
    link_clicked = r.clicked;
  }

  // The row itself, after its controls, so that they take the pointer first.
  const ui::Response row = ui::interact(ImGui::GetID("row"), rect, !leaf, true);
  ui::record_widget("tree item", label, row, leaf ? "" : open ? "expanded" : "collapsed");
  ImGui::PopID();
  ImGui::PopID();

  if (chosen) {
    const std::string folder(path);
    if (root) {
      actions.push_back({FolderAction::SetRootOnDemand{*chosen == 0}});
    } else if (*chosen == 0) {
      actions.push_back({FolderAction::SetKeep{folder, false}});
    } else if (*chosen == 1) {
      actions.push_back({FolderAction::SetOnlineOnly{folder}});
    } else {
      actions.push_back({FolderAction::SetKeep{folder, true}});
    }
  } else if (link_clicked) {
    actions.push_back({FolderAction::FreeUp{std::string(path)}});
  } else if (row.clicked && !leaf) {
    if (open) {
      actions.push_back({FolderAction::Collapse{std::string(path)}});
    } else {
      actions.push_back({FolderAction::Expand{std::string(path)}});
    }
  }
}

void folder_children(int depth, std::string_view path, const Tree& tree, const Account& account, bool syncing,
                     std::vector<FolderAction>& actions) {
  std::vector<Line> lines;
  collect(depth, path, tree, lines, actions);
  draw_lines(lines, tree, account, syncing, actions);
}

void folders(const Tree& tree, const Account& account, bool syncing, std::vector<FolderAction>& actions) {
  widgets::list_card([&] {
    folder_row(0, "", t("Files in the root"), tree, account, false, syncing, actions);
    folder_children(0, "", tree, account, syncing, actions);
  });
}

void apply_folder_actions(App& app, const std::string& id, const std::vector<FolderAction>& actions) {
  using engine::Command;
  for (const FolderAction& action : actions) {
    Tree& tree = app.trees[id];
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, FolderAction::Expand>) {
            tree.expanded.insert(a.path);
          } else if constexpr (std::is_same_v<A, FolderAction::Collapse>) {
            tree.expanded.erase(a.path);
          } else if constexpr (std::is_same_v<A, FolderAction::Load>) {
            tree.nodes[a.path] = DirNode{DirNode::Loading{}};
            app.engine.send(Command{Command::ListFolder{id, a.path}});
          } else if constexpr (std::is_same_v<A, FolderAction::SetKeep>) {
            app.engine.send(Command{Command::SetKeep{id, a.path, a.keep}});
          } else if constexpr (std::is_same_v<A, FolderAction::SetOnlineOnly>) {
            app.engine.send(Command{Command::SetOnlineOnly{id, a.path}});
          } else if constexpr (std::is_same_v<A, FolderAction::FreeUp>) {
            app.engine.send(Command{Command::FreeUpFolder{id, a.path}});
          } else {
            app.engine.send(Command{Command::SetRootOnDemand{id, a.on}});
          }
        },
        action.value);
  }
}

}  // namespace wrenharbor::pages
