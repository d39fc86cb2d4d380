#pragma once
// The tray icon on a Linux desktop: a StatusNotifierItem (org.kde.StatusNotifierItem) with its
// menu (com.canonical.dbusmenu), exported on the session bus and registered with the
// desktop's StatusNotifierWatcher, the protocol of the trays of KDE Plasma, GNOME's
// AppIndicator extension, Xfce, Cinnamon, MATE, Budgie and most others. Implemented over
// GDBus: no library of its own.
//
// A left click (the item's `Activate`) and the menu's items post a `TrayAction` and call the
// wake-up; they never touch the `App`. A watcher that restarts (a panel restarted) gets the
// item registered again.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bus.hpp"
#include "shell/tray.hpp"
#include "wrenharbor_core/engine.hpp"

namespace wrenharbor::desktop {

inline constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr const char* item_path = "/StatusNotifierItem";
inline constexpr const char* menu_path = "/MenuBar";

// The menu's numeric ids, top to bottom (0 is the menu itself).
enum MenuId : std::int32_t { MenuOpen = 1, MenuSeparator1 = 2, MenuStatus = 3, MenuSync = 4, MenuDrive = 5,
                             MenuSeparator2 = 6, MenuQuit = 7 };

// The icon of a state as the tray draws it: ARGB32 pixels in network byte order (A, R, G, B),
// `edge` pixels on a side; white strokes on a dark halo, readable on light and dark panels.
std::vector<std::uint8_t> icon_pixmap(tray::TrayState state, std::uint32_t edge);

// Makes the item and its menu on `bus` and registers it. Fails, with the reason, when the bus
// has no StatusNotifierWatcher (then the program runs without a tray icon for this run).
std::expected<std::unique_ptr<tray::Tray>, std::string> make_tray(const std::shared_ptr<Bus>& bus,
                                                                  wrenharbor_core::engine::Wake wake,
                                                                  wrenharbor_core::engine::Sender<tray::TrayAction> actions);

// Waits for a tray that is not there yet: a panel that starts after the program (as at
// login) makes its watcher appear later; then the item is made and registered, and `take`
// hands it over once. Until then the program runs without a tray icon.
class LateTray {
 public:
  LateTray(std::shared_ptr<Bus> bus, wrenharbor_core::engine::Wake wake,
           wrenharbor_core::engine::Sender<tray::TrayAction> actions);
  ~LateTray();
  LateTray(const LateTray&) = delete;
  LateTray& operator=(const LateTray&) = delete;

  // The tray once the watcher appeared, once; none before (and after).
  std::unique_ptr<tray::Tray> take() { return std::move(made_); }

 private:
  void appeared();

  std::shared_ptr<Bus> bus_;
  wrenharbor_core::engine::Wake wake_;
  std::optional<wrenharbor_core::engine::Sender<tray::TrayAction>> actions_;
  guint watch_ = 0;
  std::unique_ptr<tray::Tray> made_;
};

}  // namespace wrenharbor::desktop
