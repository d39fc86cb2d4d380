#include "ui/record.hpp"

namespace wrenharbor::ui {

namespace {
// The window has one thread and one frame at a time, so one record serves it.
std::vector<Drawn>& frame_record() {
  static std::vector<Drawn> entries;
  return entries;
}
}  // namespace

void begin_record() { frame_record().clear(); }

void record(std::string_view role, std::string_view label, std::string_view state, ImVec2 min, ImVec2 max) {
  frame_record().push_back(Drawn{std::string(role), std::string(label), std::string(state), min, max});
}

const std::vector<Drawn>& recorded() { return frame_record(); }

const Drawn* find_recorded(std::string_view role, std::string_view label) {
  for (const auto& entry : frame_record()) {
    if (entry.role == role && entry.label == label) return &entry;
  }
  return nullptr;
}

}  // namespace wrenharbor::ui
