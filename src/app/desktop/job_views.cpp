// Download progress through KDE's job-view service.

#include "desktop/job_views.hpp"

#include <set>

#include "desktop/app_id.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::desktop {

namespace {

// Mirrors the running downloads as jobs of the desktop's job-view service. update() compares its
// list with views_, ends the jobs that dropped out, requests a view for each new placeholder and
// passes the counts on. A view's object path comes back asynchronously, so View records state at
// once and sends it only when the path is there. The name watch set up in the constructor keeps
// present_ current and drops the views when the service leaves.
constexpr const char* view_interface = "org.kde.JobViewV2";
constexpr gint32 not_cancellable = 0;  // the job's capabilities: neither cancel nor suspend

// The placeholder's file name without ".wrenharbor": the file being downloaded.
std::string shown_name(const fs::path& placeholder) {
  std::string name = placeholder.filename().string();
  constexpr std::string_view suffix = ".wrenharbor";
  // The size must be strictly larger, so a name is never cut to nothing: "a.txt.wrenharbor"
  // becomes "a.txt", while a file called just ".wrenharbor" keeps its name.
  if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

}  // namespace

// One published job. Its object path arrives with the service's answer; what changed before
// it arrived is sent then, and a download that ended meanwhile is ended then.
struct JobViews::View {
  std::shared_ptr<Bus> bus;
  fs::path placeholder;
  // Empty until requestView has answered; call() dereferences it, so nothing may be sent before it
  // is set.
  std::optional<std::string> path;
  bool ended = false;
  std::uint64_t done = 0, total = 0;
  // What the service was last told. Both start empty, so the first send() passes the counts even
  // when they are zero.
  std::optional<std::uint64_t> sent_done, sent_total;

  void call(const char* method, GVariant* arguments) const {
    g_dbus_connection_call(bus->get(), job_view_server, path->c_str(), view_interface, method, arguments, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  }

  void begin() {
    const std::string info = wrenharbor_core::i18n::tf("Downloading \"{file}\"…", {{"file", shown_name(placeholder)}});
    call("setInfoMessage", g_variant_new("(s)", info.c_str()));
    gchar* url = g_filename_to_uri(placeholder.c_str(), nullptr, nullptr);
    if (url) call("setDestUrl", g_variant_new("(v)", g_variant_new_string(url)));
    g_free(url);
  }

  void send() {
    if (!path || ended) return;
    if (sent_total != total) call("setTotalAmount", g_variant_new("(ts)", static_cast<guint64>(total), "bytes"));
    if (sent_done != done) call("setProcessedAmount", g_variant_new("(ts)", static_cast<guint64>(done), "bytes"));
    // A percentage needs a known total, and done is capped at it: 50 of 200 bytes gives 25, 250 of
    // 200 gives 100.
    if ((sent_total != total || sent_done != done) && total > 0)
      call("setPercent", g_variant_new("(u)", static_cast<guint32>(std::min<std::uint64_t>(done, total) * 100 / total)));
    sent_total = total;
    sent_done = done;
  }

  void end() {
    if (ended) return;
    ended = true;
    if (path) call("terminate", g_variant_new("(s)", ""));
  }
};

JobViews::JobViews(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {
  watch_ = g_bus_watch_name_on_connection(
      bus_->get(), job_view_server, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<JobViews*>(data)->present_ = true;
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<JobViews*>(data);
        // The jobs went with the service; a service that comes back gets the running ones anew.
        self->present_ = false;
        // A request still in flight holds its own reference to the View; the mark makes its late
        // answer terminate the job instead of filling it.
        for (auto& [path, view] : self->views_) view->ended = true;
        self->views_.clear();
      },
      this, nullptr);
}

JobViews::~JobViews() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

void JobViews::end_all() {
  for (auto& [path, view] : views_) view->end();
  views_.clear();
}

std::optional<std::string> JobViews::update(const std::vector<DownloadJob>& downloads) {
  std::optional<std::string> note;
  if (!service_present()) {
    // present_ is empty until the bus has answered, so the comparison with false keeps the note
    // for a definite no.
    if (present_ == false && !downloads.empty() && !told_) {
      told_ = true;
      note = wrenharbor_core::i18n::t("This desktop shows no progress of downloads: it has no job view service.");
    }
    end_all();
    return note;
  }
  // 1. Downloads no longer listed end their jobs.
  std::set<fs::path> listed;
  for (const auto& download : downloads) listed.insert(download.placeholder);
  for (auto it = views_.begin(); it != views_.end();) {
    if (listed.contains(it->first)) {
      ++it;
    } else {
      it->second->end();
      it = views_.erase(it);
    }
  }
  // 2. New downloads are published, and every listed one gets its counts, in list order.
  for (const auto& download : downloads) {
    // A placeholder not seen before gets a null pointer here, which marks it as new; a path listed
    // twice finds the view made the first time.
    auto& view = views_[download.placeholder];
    if (!view) {
      view = std::make_shared<View>();
      view->bus = bus_;
      view->placeholder = download.placeholder;
      // This reference belongs to the pending call and is deleted in its callback, so the View
      // outlives its removal from views_ and even the JobViews object.
      auto* hold = new std::shared_ptr<View>(view);
      g_dbus_connection_call(
          bus_->get(), job_view_server, "/JobViewServer", "org.kde.JobViewServer", "requestView",
          g_variant_new("(ssi)", "Wrenharbor", app_id, not_cancellable), G_VARIANT_TYPE("(o)"),
          G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<View>> held(static_cast<std::shared_ptr<View>*>(data));
            View& view = **held;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            // Without a reply the view stays pathless, and send() does nothing for it.
            if (reply == nullptr) return;
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            view.path = path;
            g_variant_unref(reply);
            if (view.ended) {
              // end() had no path for its terminate call while the request was pending; clearing
              // the flag lets it run again, now with the path.
              view.ended = false;
              view.end();
              return;
            }
            view.begin();
            view.send();
          },
          hold);
    }
    view->done = download.done;
    view->total = download.total;
    view->send();
  }
  return note;
}

}  // namespace wrenharbor::desktop
