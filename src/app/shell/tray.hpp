#pragma once
// What the window shell knows of the menu-bar (status notifier) icon: the actions its
// handlers post, the icon states, and the one call the controller makes every frame. The
// icon itself (the desktop's status notifier item and its menu) is made by the desktop
// integration, which derives from `Tray`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace wrenharbor {
struct Status;
}

namespace wrenharbor::tray {

// Posted by the icon's handlers, carried out by the controller on its next frame.
enum class TrayAction : std::uint8_t {
  IconClick = 0,   // a left click on the icon
  Open = 1,        // "Open Wrenharbor"
  SyncNow = 2,     // "Sync now"
  OpenFolder = 3,  // "Open Wrenharbor folder"
  Quit = 4         // "Quit Wrenharbor"
};

// The icon to show.
enum class TrayState : std::uint8_t { UpToDate = 0, Busy = 1, Problem = 2, Neutral = 3 };

class Tray {
 public:
  virtual ~Tray() = default;
  // Updates icon, state line and tooltip; does nothing when neither changed.
  virtual void set_state(TrayState state, std::string_view text) = 0;
};

// A tray icon that comes later (a tray that starts after the program): asked every frame while
// there is none, it gives the icon once it exists.
using LaterTray = std::function<std::unique_ptr<Tray>()>;

// The icon and text for the overall status with `downloads` running downloads; a fatal
// error always shows the problem icon (the text stays the status's).
std::pair<TrayState, std::string> state_for(const Status& status, std::size_t downloads, bool fatal);

}  // namespace wrenharbor::tray
