#pragma once
// A window state a user lives in, made of the events the engine would send: three accounts
// (OneDrive, Dropbox, SFTP), the first one syncing with transfers, activity, storage use, and
// every notice card (downloads, a release offer, new folders, deleted placeholders, conflicts).
// Shared by the pages' tests, their screenshots and the frame benchmark.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/tests/shell_fixture.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace pages_test {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using wrenharbor_core::settings::Account;

inline std::vector<Account> three_accounts(const fs::path& home) {
  Account work = shell_test::account("work", "Work");
  work.provider = "onedrive";
  work.local_dir = home / "Wrenharbor" / "Work";
  work.needs_resync = false;
  work.pending_deletes = {"Budget 2026.xlsx", "Reports/Q1.pdf", "Reports/Q2.pdf", "Reports/Q3.pdf",
                          "Team/Minutes March.docx", "Team/Minutes April.docx"};
  Account photos = shell_test::account("photos", "Photos");
  photos.provider = "dropbox";
  photos.local_dir = home / "Wrenharbor" / "Photos";
  photos.needs_resync = false;
  for (const char* path : {"Albums/Summer/beach.jpg", "Albums/Summer/sunset.jpg", "notes.txt", "Scans/passport.pdf"}) {
    wrenharbor_core::conflicts::Conflict conflict;
    conflict.path = path;
    photos.conflicts.push_back(conflict);
  }
  Account server = shell_test::account("server", "Home server");
  server.provider = "sftp";
  server.local_dir = home / "Wrenharbor" / "Home server";
  server.needs_resync = false;
  return {work, photos, server};
}

// Feeds the events and runs the controller once, so the App holds them all. The engine's texts
// are those it would send in the current language.
inline void populate(shell_test::Wired& wired, const fs::path& home) {
  using Event = engine::Event;
  namespace i18n = wrenharbor_core::i18n;
  wired.feed(shell_test::settings_event(three_accounts(home)));
  wired.feed(Event{Event::RcloneVersion{"v1.75.0", "/usr/bin/rclone"}});
  wired.feed(Event{Event::StorageUse{"work", 412'000'000'000ULL, 1'099'511'627'776ULL}});
  wired.feed(Event{Event::StorageUse{"photos", 1'300'000'000ULL, 2'147'483'648ULL}});
  wired.feed(Event{Event::SyncEnded{"server", std::string(i18n::t("The sync is complete. Nothing changed.")), true}});
  wired.feed(Event{Event::SyncChanges{"photos",
                                      {{"Albums/Summer/beach.jpg", wrenharbor_core::snapshot::ChangeKind::Downloaded},
                                       {"notes.txt", wrenharbor_core::snapshot::ChangeKind::Uploaded},
                                       {"Scans/old scan.pdf", wrenharbor_core::snapshot::ChangeKind::DeletedOnline}}}});
  wired.feed(Event{Event::SyncEnded{
      "photos", i18n::tn(3, "The sync is complete. {n} file changed.", "The sync is complete. {n} files changed."), true}});
  wired.feed(Event{Event::Info{i18n::tf("\"{folder}\" is now only online.", {{"folder", "Archive"}}), "work"}});
  wired.feed(Event{Event::NewFolders{"photos", {"Holiday 2026", "Scans from the printer"}}});
  wired.feed(Event{Event::UpdateAvailable{{"0.29.0", "https://github.com/wrenharbor/wrenharbor/releases/tag/v0.29.0"}}});
  wired.feed(Event{Event::Downloads{{{"photos", "Albums/Summer/sunset.jpg", 3'400'000, 8'100'000},
                                     {"work", "Notes.txt", 12'000, std::nullopt}}}});
  wired.feed(Event{Event::SyncProgress{"work",
                                       i18n::tnf(12, "{done} of {n} file · {size} of {total}",
                                                 "{done} of {n} files · {size} of {total}",
                                                 {{"done", i18n::integer(4)},
                                                  {"size", i18n::bytes(41'000'000)},
                                                  {"total", i18n::bytes(120'000'000)}}),
                                       {{"Projects/Plan.docx", true, 0.6f},
                                        {"Projects/Drawings/site.dwg", false, 0.25f},
                                        {"Team/photo.jpg", false, std::nullopt}},
                                       0.34f}});
  wired.frame();
}

}  // namespace pages_test
