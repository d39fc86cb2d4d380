#pragma once
// The progress of placeholder downloads where a Linux desktop shows file transfers: one job
// of KDE's job-view service (org.kde.JobViewServer, shown by Plasma in its notifications) per
// running download, published when the download first appears in a downloads event, updated
// while it runs and ended when an event no longer lists it. Without such a service on the bus
// nothing is published and nothing fails; the caller is told so once.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bus.hpp"

namespace wrenharbor::desktop {

namespace fs = std::filesystem;

inline constexpr const char* job_view_server = "org.kde.JobViewServer";

// One running download: its placeholder's absolute path, bytes done, total bytes (0 unknown).
struct DownloadJob {
  fs::path placeholder;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

class JobViews {
 public:
  // Watches the bus for the service; its answer comes on the window's loop.
  explicit JobViews(std::shared_ptr<Bus> bus);
  ~JobViews();
  JobViews(const JobViews&) = delete;
  JobViews& operator=(const JobViews&) = delete;

  // Brings the published jobs in line with the running downloads. A sentence for the activity
  // list, once per run, when downloads run and the desktop has no job-view service.
  std::optional<std::string> update(const std::vector<DownloadJob>& downloads);

  // Whether the service is known to be on the bus (false until the bus answered).
  bool service_present() const { return present_.value_or(false); }
  // Whether the bus answered whether the service is there.
  bool service_known() const { return present_.has_value(); }

  struct View;

 private:
  void end_all();

  std::shared_ptr<Bus> bus_;
  guint watch_ = 0;
  std::optional<bool> present_;
  bool told_ = false;
  std::map<fs::path, std::shared_ptr<View>> views_;
};

}  // namespace wrenharbor::desktop
