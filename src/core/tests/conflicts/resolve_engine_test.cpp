// The engine's handling of the conflicts dialog's answer, on an engine started with a real
// rclone daemon and settings of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core;
using engine::Command;
using engine::Event;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;

// Runs a real engine over a temporary home whose settings already record three conflicts, then
// calls resolve_conflict directly on the test's thread and checks the events sent, the files on
// disk and the records left. The fixture writes settings, remotes and files before the engine
// starts, because the records come from that file. Events wait in a channel until drain() empties
// it, so a check sees just what came since the last drain. The test is one sequence: b.txt and
// a.txt are resolved first, and the later steps rely on c.txt being the only record left.
const char* const settings_text = R"(check_updates = false

[[accounts]]
id = "a"
name = "Drive"
provider = "onedrive"
local_dir = "LOCAL"

[[accounts.conflicts]]
path = "a.txt"

[[accounts.conflicts.copies]]
path = "a.conflict1.txt"
from = "here"

[[accounts.conflicts]]
path = "b.txt"

[[accounts.conflicts.copies]]
path = "b.conflict1.txt"

[[accounts.conflicts]]
path = "c.txt"

[[accounts.conflicts.copies]]
path = "c.conflict9.txt"
)";

class ResolveOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop also points HOME at a subfolder; the call after it sets HOME to the temporary
    // folder itself, so that local_ lies inside the home folder.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      ::setenv(name, (home_ / name).c_str(), 1);
    }
    ::setenv("HOME", home_.path().c_str(), 1);
    local_ = home_ / "Wrenharbor" / "Drive";
    std::string text = settings_text;
    // Replaces the first "LOCAL" only, five characters long. The search is case-sensitive, so the
    // key local_dir does not match.
    text.replace(text.find("LOCAL"), 5, local_.string());
    settings_dir_ = home_ / "XDG_CONFIG_HOME" / "wrenharbor";
    write_file(settings_dir_ / "settings.toml", text);
    write_file(settings_dir_ / "rclone.conf", wrenharbor_testing::local_remotes_config({"a"}));
    write_file(local_ / "a.txt", "original a");
    write_file(local_ / "a.conflict1.txt", "copy a");
    write_file(local_ / "b.txt", "original b");
    write_file(local_ / "b.conflict1.txt", "copy b");
    // c.conflict9.txt is recorded in the settings but gets no file here; a later step needs a copy
    // that is gone.
    write_file(local_ / "c.txt", "original c");

    auto started = engine::Engine::start(engine::Emitter(events_.first, {}), commands_.first,
                                         wrenharbor_testing::rclone_program(), wrenharbor_testing::loopback_env());
    // A fatal failure in SetUp makes gtest skip the test body, which would otherwise dereference
    // an empty engine_.
    ASSERT_TRUE(started) << started.error().render();
    engine_.emplace(std::move(*started));
    // Drops the events of the start, so that the first check sees those of its own call only.
    drain();
  }

  std::vector<Event> drain() {
    std::vector<Event> seen;
    while (auto event = events_.second.try_recv()) seen.push_back(std::move(*event));
    return seen;
  }
  // The texts of the info and error events, each with "info: " or "error: " before it.
  std::vector<std::string> messages(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
      // Events of other kinds, such as SettingsChanged, are passed over, so an exact match on the
      // result does not rule them out.
      if (auto* info = event.get<Event::Info>()) {
        EXPECT_EQ(info->account, "a");
        out.push_back("info: " + info->text);
      }
      if (auto* error = event.get<Event::Error>()) {
        EXPECT_EQ(error->account, "a");
        out.push_back("error: " + error->text);
      }
    }
    return out;
  }
  std::vector<std::string> recorded() {
    std::vector<std::string> out;
    // Reads the engine's settings in memory, not the saved file. Account "a" must exist, as the
    // pointer is used unchecked.
    for (const auto& conflict : engine_->settings.account("a")->conflicts) out.push_back(conflict.path);
    return out;
  }

  wrenharbor_testing::TempDir home_{"wrenharbor-resolve"};
  fs::path local_;
  fs::path settings_dir_;
  std::pair<engine::Sender<Event>, engine::Receiver<Event>> events_ = engine::channel<Event>();
  std::pair<engine::Sender<Command>, engine::Receiver<Command>> commands_ = engine::channel<Command>();
  // Declared last and so destroyed first, while the channels and the temporary folder still exist.
  std::optional<engine::Engine> engine_;
};

TEST_F(ResolveOnTheEngine, KeepsOneOrAllVersionsAndForgetsTheRecord) {
  auto& engine = *engine_;
  // Set so that its absence after a.txt is resolved shows that the call cleared it.
  engine.runtimes["a"].last_sync = engine::Clock::now();

  // While the account syncs nothing happens.
  engine.running.emplace();
  engine.running->account = "a";
  engine.resolve_conflict("a", "a.txt", "a.conflict1.txt");
  EXPECT_EQ(messages(drain()), std::vector<std::string>{"error: This account syncs now. Wait until the sync is complete."});
  EXPECT_EQ(read_file(local_ / "a.txt"), "original a");
  // Another account's sync holds nothing back.
  engine.running->account = "other";
  // Without a version to keep, all files stay as they are and only the record goes.
  engine.resolve_conflict("a", "b.txt", std::nullopt);
  EXPECT_EQ(messages(drain()), std::vector<std::string>{"info: Wrenharbor keeps all versions of \"b.txt\"."});
  EXPECT_EQ(read_file(local_ / "b.conflict1.txt"), "copy b");
  engine.running.reset();

  engine.resolve_conflict("a", "a.txt", "a.conflict1.txt");
  // Kept in a variable because drain() empties the channel and two checks need the same events.
  auto events = drain();
  EXPECT_EQ(messages(events), std::vector<std::string>{"info: Wrenharbor keeps one version of \"a.txt\". The other "
                                                       "versions are in the Trash. The next sync sends the change "
                                                       "online."});
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) { return e.get<Event::SettingsChanged>(); }));
  // The chosen copy takes over the name of the original, and the replaced original lands in the
  // Trash under XDG_DATA_HOME.
  EXPECT_EQ(read_file(local_ / "a.txt"), "copy a");
  EXPECT_FALSE(fs::exists(local_ / "a.conflict1.txt"));
  EXPECT_EQ(read_file(home_ / "XDG_DATA_HOME" / "Trash" / "files" / "a.txt"), "original a");
  EXPECT_FALSE(engine.runtimes["a"].last_sync);
  EXPECT_EQ(recorded(), std::vector<std::string>{"c.txt"});

  // A folder that may not serve as an account folder is refused before anything happens.
  auto* account = engine.settings.account("a");
  const fs::path folder = account->local_dir;
  // The home folder itself is the refused case. The pointer leads into the engine's own settings,
  // so the real folder must be put back before the next step.
  account->local_dir = home_.path();
  engine.resolve_conflict("a", "c.txt", std::nullopt);
  auto refused = messages(drain());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("error: Select a folder inside your home folder")) << refused[0];
  EXPECT_EQ(recorded(), std::vector<std::string>{"c.txt"});
  account->local_dir = folder;

  // Set again to show the opposite case: a resolve that fails leaves the sync time and the record
  // alone.
  engine.runtimes["a"].last_sync = engine::Clock::now();
  engine.resolve_conflict("a", "c.txt", "c.conflict9.txt");
  EXPECT_EQ(messages(drain()), std::vector<std::string>{"error: Cannot keep the version of \"c.txt\": This version "
                                                        "is not on this computer any more."});
  EXPECT_EQ(recorded(), std::vector<std::string>{"c.txt"});
  EXPECT_TRUE(engine.runtimes["a"].last_sync);

  engine.resolve_conflict("a", "C.txt", std::nullopt);  // paths match byte for byte only
  engine.resolve_conflict("nobody", "c.txt", std::nullopt);
  // An unknown path or account gives no event at all, not even an error.
  EXPECT_TRUE(drain().empty());

  // Loads the file from disk to show that the removals of a.txt and b.txt were saved, not just
  // made in memory.
  auto saved = settings::Settings::load_from(settings_dir_);
  ASSERT_TRUE(saved) << saved.error().render();
  ASSERT_EQ(saved->accounts.size(), 1u);
  ASSERT_EQ(saved->accounts[0].conflicts.size(), 1u);
  EXPECT_EQ(saved->accounts[0].conflicts[0].path, "c.txt");
}

}  // namespace
