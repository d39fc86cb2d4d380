// The account folder after a good run: the snapshot taken at its start, corrected where
// rclone's own listing of this computer's side says the run changed something.
#include "after_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace wrenharbor_core::engine {

namespace {

fs::path path1_listing(const settings::Account& account) {
  return listings::listing_file(settings::Settings::bisync_dir(),
                                listings::session_name(account.local_dir, account.remote_fs()), "path1");
}

// A listing's time as the snapshot keeps it: before 1970, the distance from it.
snapshot::FileEntry entry_of(const listings::Entry& listed) {
  std::int64_t seconds = listed.time.seconds;
  std::uint32_t nanos = listed.time.nanos;
  if (seconds < 0 && nanos > 0) {
    seconds += 1;
    nanos = 1000000000u - nanos;
  }
  return {listed.size, seconds, nanos};
}

// True when the listing was written after the run's job began: bisync writes both listings
// at the end of every good run, so an older one belongs to an earlier run.
bool written_during(const fs::path& listing, Clock::time_point job_started) {
  if (job_started == Clock::time_point{}) return false;  // no job of this engine
  struct stat status {};
  if (::stat(listing.c_str(), &status) != 0) return false;
  const auto began = std::chrono::system_clock::now() - (Clock::now() - job_started);
  const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  // A second's leeway for the file system's clock; a listing from an earlier run is older by
  // the whole time between the runs.
  return written + std::chrono::seconds(1) >= began;
}

}  // namespace

std::optional<FileStamp> stamp_of(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{status.st_mtim.tv_sec, status.st_mtim.tv_nsec, static_cast<std::int64_t>(status.st_size),
                   static_cast<std::int64_t>(status.st_ino)};
}

namespace {

AfterRun walked(const settings::Account& account, const snapshot::Snapshot& before) {
  AfterRun out{snapshot::Snapshot::take(account), {}};
  out.changes = snapshot::diff(before, out.after, snapshot::ChangeKind::Downloaded, snapshot::ChangeKind::DeletedHere);
  return out;
}

}  // namespace

AfterRun folder_after_run(const settings::Account& account, snapshot::Snapshot before, Clock::time_point job_started) {
  const fs::path listing = path1_listing(account);
  if (!before.matches(account.id, account.local_dir) || !written_during(listing, job_started)) return walked(account, before);
  const auto text = listings::listing_text(listing);
  if (!text) return walked(account, before);

  // The listing spells names in rclone's encoding of this computer's names (a line break
  // as "␊"); the snapshot has them as they are on disk.
  std::string converted;
  const auto local = [&](std::string_view path) -> std::string_view {
    if (path.find('\xE2') == std::string_view::npos) return path;
    converted = rclone::local_name(path);
    return converted;
  };
  std::vector<std::string> again;
  // Files of `before` that the listing names. bisync writes its lines in the order of their
  // names, each once: then a count tells whether every file of `before` was named.
  std::size_t named_count = 0;
  bool ascending = true;
  bool first = true;
  std::string previous;
  const bool understood = listings::for_each_file_entry(*text, [&](std::string_view raw, const listings::Entry& entry) {
    if (!first && raw <= std::string_view(previous)) ascending = false;
    first = false;
    previous.assign(raw);
    const std::string_view path = local(raw);
    const auto found = before.files.find(path);
    if (found != before.files.end()) ++named_count;
    if (found == before.files.end() || found->second != entry_of(entry)) again.emplace_back(path);
  });
  if (!understood) return walked(account, before);
  if (!ascending || named_count != before.files.size()) {
    std::unordered_set<std::string> named;
    named.reserve(before.files.size());
    listings::for_each_file_entry(*text, [&](std::string_view raw, const listings::Entry&) { named.emplace(local(raw)); });
    for (const auto& [path, entry] : before.files)
      if (!named.contains(path)) again.push_back(path);
  }

  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  std::vector<std::optional<snapshot::FileEntry>> was;
  was.reserve(again.size());
  for (const auto& path : again) {
    const auto found = before.files.find(path);
    was.push_back(found == before.files.end() ? std::nullopt : std::optional(found->second));
  }
  if (!before.refresh(account, again)) return walked(account, before);

  // Only the files read again can differ, in the order of their paths.
  AfterRun out{std::move(before), {}};
  for (std::size_t i = 0; i < again.size(); ++i) {
    const auto now = out.after.files.find(again[i]);
    if (now != out.after.files.end() && (!was[i] || *was[i] != now->second))
      out.changes.push_back({again[i], snapshot::ChangeKind::Downloaded});
    else if (now == out.after.files.end() && was[i])
      out.changes.push_back({again[i], snapshot::ChangeKind::DeletedHere});
  }
  return out;
}

void Engine::read_folder_ahead() {
  if (!running || !running->snapshot || running->reading_ahead.valid() || running->folder_ahead) return;
  const settings::Account* account = settings.account(running->account);
  if (!account) return;
  running->ahead_listing = stamp_of(path1_listing(*account));
  if (!running->ahead_listing) return;
  running->ahead_account = *account;
  // `snapshot` stays where it is until `settle_folder_ahead` has joined this thread.
  const snapshot::Snapshot* before = &*running->snapshot;
  try {
    running->reading_ahead = std::async(std::launch::async, [account = *account, before, started = running->job_started] {
      return folder_after_run(account, *before, started);
    });
  } catch (const std::system_error&) {
    running->ahead_account.reset();
  }
}

bool Engine::listings_written() {
  if (!running || !running->snapshot || running->reading_ahead.valid() || running->folder_ahead ||
      running->new_list.empty())
    return false;
  const auto now = stamp_of(running->new_list);
  if (now && now != running->new_list_before) running->new_list_seen = true;
  return running->new_list_seen && !now;
}

void Engine::settle_folder_ahead() {
  if (!running || !running->reading_ahead.valid()) return;
  running->folder_ahead = running->reading_ahead.get();
  // A listing written since the reading began (a file's line that looked like bisync's
  // last) was not the one read.
  const settings::Account* account = settings.account(running->account);
  if (!account || stamp_of(path1_listing(*account)) != running->ahead_listing) running->folder_ahead.reset();
}

}  // namespace wrenharbor_core::engine
