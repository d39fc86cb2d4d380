// Scenes of the Activity and Settings pages and of the conflicts dialog, over the populated
// window state.

#include <GL/gl.h>

#include "../populated.hpp"
#include "scenes.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

using pages_screens::Stage;
namespace engine = wrenharbor_core::engine;
using wrenharbor_core::conflicts::Conflict;
using wrenharbor_core::conflicts::ConflictCopy;
using wrenharbor_core::conflicts::Side;

const bool activity = pages_screens::add_scene("activity", [](Stage& stage) {
  // The language is set before a setup runs, so the texts that populate builds through i18n come
  // out in the language of the shot.
  pages_test::populate(stage.wired, stage.home);
  // Ten files in transfer, of which the page shows eight.
  std::vector<engine::Transfer> transfers = {{"Projects/Plan.docx", true, 0.6f},
                                             {"Projects/Drawings/site.dwg", false, 0.25f},
                                             {"Team/photo.jpg", false, std::nullopt},
                                             {"Budget 2026.xlsx", true, 1.0f}};
  // Six more after the four above make the ten. Progress rises with the number: week 1 is at 0.1,
  // week 6 at 0.6.
  for (int i = 1; i <= 6; ++i) transfers.push_back({"Reports/Week " + std::to_string(i) + ".pdf", false, 0.1f * i});
  // This is a further progress event for "work", after the one from populate with three transfers.
  // Its text is a literal, so it reads the same in the Arabic shots.
  stage.wired.feed(engine::Event{engine::Event::SyncProgress{"work", "4 of 12 files · 41 MB of 120 MB", transfers, 0.34f}});
  // The second value is the id of the account the error belongs to; populate had ended that
  // account's last sync as a success.
  stage.wired.feed(engine::Event{engine::Event::Error{"The sync failed: the connection to pCloud was lost.",
                                                      std::string("server")}});
  stage.wired.frame();
  stage.app.page = wrenharbor::Page{wrenharbor::Page::Activity};
});

const bool activity_lower = pages_screens::add_scene("activity-lower", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  stage.app.page = wrenharbor::Page{wrenharbor::Page::Activity};
  // 4 notches make 9 frames, with the wheel turned in frames 2 to 5.
  stage.wheel = 4;
});

const bool settings = pages_screens::add_scene("settings", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  auto accounts = pages_test::three_accounts(stage.home);
  // Index 0 is "work". The blocked files reach the App only through the settings event that
  // follows, since accounts is a local copy.
  accounts[0].blocked_files = {"Downloads/setup.exe", "Downloads/tool.exe"};
  stage.wired.feed(shell_test::settings_event(accounts));
  stage.wired.frame();
  // The window host names the renderer of its OpenGL context.
  if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) stage.app.gpu = renderer;
  stage.app.page = wrenharbor::Page{wrenharbor::Page::Settings};
});

const bool settings_lower = pages_screens::add_scene("settings-lower", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  // glGetString needs a current OpenGL context and can return null, in which case the App's gpu
  // text is left as it was. Setups run after main has opened the window, so the call belongs
  // inside the setup and not at static initialisation.
  if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) stage.app.gpu = renderer;
  stage.app.page = wrenharbor::Page{wrenharbor::Page::Settings};
  stage.app.interval = 45;  // an edit not applied yet: its Apply row shows
  stage.wheel = 6;
});

const bool conflicts = pages_screens::add_scene("conflicts", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  auto accounts = pages_test::three_accounts(stage.home);
  // The files must lie under the account's own local_dir, because the conflict paths below are
  // relative to it.
  const auto photos = accounts[1].local_dir;
  using wrenharbor_testing::write_file;
  // The two versions differ in size as well as content, 2,400,000 against 2,650,000 bytes, so they
  // can be told apart by size.
  write_file(photos / "Albums/Summer/beach.jpg", std::string(2'400'000, 'a'));
  write_file(photos / "Albums/Summer/beach.conflict1.jpg", std::string(2'650'000, 'b'));
  write_file(photos / "notes.txt", "shopping list");
  // With the original this gives three versions of one file, of 13, 21 and 8 bytes, and so a
  // conflict with two copies, one from each side.
  write_file(photos / "notes.conflict1.txt", "shopping list, longer");
  write_file(photos / "notes.conflict2.txt", "shopping");
  // The assignment replaces the four conflicts of three_accounts, which name no copies, with two
  // whose originals and copies were all written above. A path changed here must change in the
  // write_file calls too.
  accounts[1].conflicts = {
      Conflict{"Albums/Summer/beach.jpg", {ConflictCopy{"Albums/Summer/beach.conflict1.jpg", Side::Online}}},
      Conflict{"notes.txt", {ConflictCopy{"notes.conflict1.txt", Side::Here}, ConflictCopy{"notes.conflict2.txt", Side::Online}}}};
  stage.wired.feed(shell_test::settings_event(accounts));
  stage.wired.frame();
  stage.app.page = wrenharbor::Page{wrenharbor::Page::Overview};
  // The dialog is chosen by account id, and this must be the account whose conflicts were set
  // above.
  stage.app.conflicts_for = "photos";
});

}  // namespace
