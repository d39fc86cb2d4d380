// File actions from every source (command line, a second start) become engine commands.

#include "shell/instance.hpp"
#include "wrenharbor_core/engine.hpp"

namespace wrenharbor {

// Turns a list of file actions into engine commands. Opens go out inside the loop, while the other
// two kinds are collected and sent after it: Open a, FreeUp b, Open c, FreeUp d becomes Open a,
// Open c and one FreeUpFiles with b and d.
void send_files(const wrenharbor_core::engine::EngineHandle& engine, const std::vector<instance::FileRequest>& actions) {
  using wrenharbor_core::engine::Command;
  std::vector<instance::fs::path> free_up;
  std::vector<instance::fs::path> download;
  for (const auto& [action, path] : actions) {
    switch (action) {
      case instance::FileAction::Open: engine.send(Command{Command::OpenPlaceholder{path}}); break;
      case instance::FileAction::FreeUp: free_up.push_back(path); break;
      case instance::FileAction::Download: download.push_back(path); break;
    }
  }
  if (!free_up.empty()) engine.send(Command{Command::FreeUpFiles{std::move(free_up)}});
  if (!download.empty()) engine.send(Command{Command::DownloadFiles{std::move(download)}});
}

}  // namespace wrenharbor
