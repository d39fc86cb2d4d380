#pragma once
// The application's identifier on the desktop: the name of its desktop file, of its icon, of
// its autostart entry and of the D-Bus name it answers to when the desktop opens files with it.

namespace wrenharbor::desktop {

inline constexpr const char* app_id = "com.wrenharbor.Wrenharbor";
// The object path of the application's D-Bus interface: the identifier with "/" for ".".
inline constexpr const char* app_path = "/com/wrenharbor/Wrenharbor";

}  // namespace wrenharbor::desktop
