#include "ui/record.hpp"

#include <utility>

namespace wrenharbor::ui {

namespace {

// The window has one thread and one frame at a time, so one record serves it.
struct FrameRecord {
  std::vector<Drawn> entries;
  std::vector<int> open;  // the containers open now, innermost last
};

FrameRecord& frame_record() {
  static FrameRecord record;
  return record;
}

int innermost() {
  const auto& open = frame_record().open;
  return open.empty() ? -1 : open.back();
}

// The name of a container without a title: its first heading, else its first text. It is
// closing, so every entry after it was drawn inside it.
std::string name_from_inside(const std::vector<Drawn>& entries, std::size_t container) {
  const Drawn* first_text = nullptr;
  for (std::size_t i = container + 1; i < entries.size(); ++i) {
    if (entries[i].role == "heading") return entries[i].label;
    if (first_text == nullptr && entries[i].role == "text") first_text = &entries[i];
  }
  return first_text != nullptr ? first_text->label : std::string();
}

}  // namespace

void begin_record() {
  frame_record().entries.clear();
  frame_record().open.clear();
}

void record(std::string_view role, std::string_view label, std::string_view state, ImVec2 min, ImVec2 max) {
  Drawn entry;
  entry.role = role;
  entry.label = label;
  entry.state = state;
  entry.min = min;
  entry.max = max;
  record(std::move(entry));
}

void record(Drawn entry) {
  entry.parent = innermost();
  frame_record().entries.push_back(std::move(entry));
}

const std::vector<Drawn>& recorded() { return frame_record().entries; }

const Drawn* find_recorded(std::string_view role, std::string_view label) {
  for (const auto& entry : frame_record().entries) {
    if (entry.role == role && entry.label == label) return &entry;
  }
  return nullptr;
}

std::size_t begin_container(std::string_view role, std::string_view title) {
  auto& r = frame_record();
  Drawn entry;
  entry.role = role;
  entry.label = title;
  entry.parent = innermost();
  r.entries.push_back(std::move(entry));
  r.open.push_back(static_cast<int>(r.entries.size() - 1));
  return r.entries.size() - 1;
}

void end_container(ImVec2 min, ImVec2 max) {
  auto& r = frame_record();
  if (r.open.empty()) return;
  const auto at = static_cast<std::size_t>(r.open.back());
  r.open.pop_back();
  Drawn& container = r.entries[at];
  container.min = min;
  container.max = max;
  if (container.label.empty()) container.label = name_from_inside(r.entries, at);
}

Drawn* last_recorded() {
  auto& entries = frame_record().entries;
  return entries.empty() ? nullptr : &entries.back();
}

void describe(ImGuiID id, std::string_view description) {
  if (id == 0) return;
  auto& entries = frame_record().entries;
  // The tooltip follows its widget closely: look back from the newest entry.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->id == id) {
      if (it->description != description) it->description = description;
      return;
    }
  }
}

}  // namespace wrenharbor::ui
