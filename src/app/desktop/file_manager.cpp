// The file manager's name: asked of xdg-mime once, on a thread, and kept for the program's life.

#include "desktop/file_manager.hpp"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::desktop {

namespace {

// The desktop entry's name, or none when xdg-mime names no entry or the entry has no name.
std::optional<std::string> look_up() {
  // xdg-mime is a shell script that asks the desktop's own tools; a stuck one is given up.
  const char* argv[] = {"timeout", "10", "xdg-mime", "query", "default", "inode/directory", nullptr};
  gchar* out = nullptr;
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                    nullptr, &out, nullptr, &status, nullptr);
  const std::unique_ptr<gchar, decltype(&g_free)> owned(out, &g_free);
  if (!ran || !g_spawn_check_wait_status(status, nullptr) || out == nullptr) return std::nullopt;
  const std::string id = g_strstrip(out);
  if (id.empty() || !g_str_has_suffix(id.c_str(), ".desktop")) return std::nullopt;
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (info == nullptr) return std::nullopt;
  std::optional<std::string> name;
  if (const char* shown = g_app_info_get_name(G_APP_INFO(info)); shown != nullptr && *shown != '\0') name = shown;
  g_object_unref(info);
  return name;
}

// The answer and the thread that finds it; the thread is joined when the program ends.
class Lookup {
 public:
  std::optional<std::string> name() {
    std::call_once(started_, [this] { worker_ = std::jthread([this] { finish(look_up()); }); });
    const std::lock_guard lock(mutex_);
    return name_;
  }

 private:
  void finish(std::optional<std::string> name) {
    const std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }
  std::once_flag started_;
  std::mutex mutex_;
  std::optional<std::string> name_;
  std::jthread worker_;
};

Lookup& lookup() {
  static Lookup kept;
  return kept;
}

}  // namespace

std::string file_manager_name() {
  if (auto name = lookup().name()) return *name;
  return std::string(wrenharbor_core::i18n::t("the file manager"));
}

}  // namespace wrenharbor::desktop
