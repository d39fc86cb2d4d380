// The account folder state: keep states, predicates and the transitions of the sets.
#include <gtest/gtest.h>

#include <functional>

#include "wrenharbor_core/settings.hpp"

namespace {

using namespace wrenharbor_core::settings;

// Drives an Account through tables of small cases, each row filling a few path sets on a fresh
// account and naming itself when a check fails. One table settles which set wins when several list
// a folder or its parent, and another asks yes/no questions of a const account. The last runs an
// operation, then compares both its answer and the whole account with an expected one. Paths are
// relative, with "" standing for the root.
const std::string cafe_c = "Caf\xC3\xA9";   // "Café" in form C
// The two spellings differ as bytes: one ends in C3 A9, the other in a plain e followed by CC 81.
// Rows that store one and ask with the other show which operations see them as the same folder.
// keep_state does not, while is_online_only, is_synced_path, set_keep and mark_unreadable do.
const std::string cafe_d = "Cafe\xCC\x81";  // the same name in form D

// The setup runs last, so it can override the baseline. needs_resync starts as false so that a row
// expecting true proves the operation raised it. Starting and expected accounts both come from
// here, so the baseline fields match unless an operation changes them.
Account account(const std::function<void(Account&)>& setup) {
  Account a;
  a.id = "acct";
  a.local_dir = "/nonexistent-wrenharbor-test";
  a.needs_resync = false;
  setup(a);
  return a;
}

TEST(KeepState, PriorityRules) {
  struct Case {
    const char* what;
    std::function<void(Account&)> setup;
    std::string path;
    // The second value refines the state. With OnDemand, true means a parent is online-only and
    // false means the folder itself is listed. With Pending, true is a waiting pin and false a
    // waiting unpin.
    KeepState expected;
  };
  // For the folder's own entries the order is pending unpin, pending pin, pinned, online-only. An
  // online-only parent comes before all of these: with online_only {"A"} and pinned {"A/B"},
  // asking for "A/B" gives OnDemand. That parent counts for nothing once its unpin is queued, and
  // loses to a pin on the same parent. Being below takes a slash and at least one more character,
  // so neither "AB" nor "A/" is below "A".
  const Case cases[] = {
      {"nothing", [](Account&) {}, "A", {KeepState::Off}},
      {"pinned", [](Account& a) { a.pinned = {"A"}; }, "A", {KeepState::On}},
      {"pinned parent", [](Account& a) { a.pinned = {"A"}; }, "A/B", {KeepState::OnByParent}},
      {"pending pin parent", [](Account& a) { a.pending_pin = {"A"}; }, "A/B", {KeepState::OnByParent}},
      {"unpinned parent is no kept parent", [](Account& a) { a.pinned = {"A"}, a.pending_unpin = {"A"}; }, "A/B",
       {KeepState::Off}},
      {"online-only parent", [](Account& a) { a.online_only = {"A"}, a.pinned = {"X"}; }, "A/B",
       {KeepState::OnDemand, true}},
      {"online-only parent and kept parent", [](Account& a) { a.online_only = {"A"}, a.pending_pin = {"A"}; }, "A/B",
       {KeepState::OnByParent}},
      {"online-only parent waiting to be unpinned",
       [](Account& a) { a.online_only = {"A"}, a.pending_unpin = {"A"}; }, "A/B", {KeepState::Off}},
      {"online-only parent outranks own pin", [](Account& a) { a.online_only = {"A"}, a.pinned = {"A/B"}; }, "A/B",
       {KeepState::OnDemand, true}},
      {"unpin outranks pin", [](Account& a) { a.pending_unpin = {"A"}, a.pending_pin = {"A"}; }, "A",
       {KeepState::Pending, false}},
      {"pin outranks pinned", [](Account& a) { a.pending_pin = {"A"}, a.pinned = {"A"}; }, "A",
       {KeepState::Pending, true}},
      {"pinned outranks online-only", [](Account& a) { a.pinned = {"A"}, a.online_only = {"A"}; }, "A",
       {KeepState::On}},
      {"itself online-only", [](Account& a) { a.online_only = {"A"}; }, "A", {KeepState::OnDemand, false}},
      {"a longer name is not below", [](Account& a) { a.pinned = {"A"}; }, "AB", {KeepState::Off}},
      {"a lone slash is not below", [](Account& a) { a.pinned = {"A"}; }, "A/", {KeepState::Off}},
      {"bytes, not form C", [](Account& a) { a.pinned = {cafe_c}; }, cafe_d + "/x", {KeepState::Off}},
  };
  for (const auto& c : cases) EXPECT_EQ(account(c.setup).keep_state(c.path), c.expected) << c.what;
}

TEST(FolderState, Predicates) {
  struct Case {
    const char* what;
    std::function<void(Account&)> setup;
    // Taking the account as const keeps a question from changing the state it asks about.
    std::function<bool(const Account&)> ask;
    bool expected;
  };
  // A queued pin does not make files synced yet: with pending_pin {"A"}, keep_state reports "A/B"
  // as on by its parent, but is_synced_path("A/f") is false. An empty entry in pending_free stands
  // for the root alone and is not a prefix of everything, whereas "A" also covers "A/f".
  // can_be_online_only looks both ways, refusing a folder below a kept one and a folder with a
  // pending pin beneath it.
  const Case cases[] = {
      {"root online-only answers the flag", [](Account& a) { a.root_on_demand = true; },
       [](const Account& a) { return a.is_online_only(""); }, true},
      {"top-level file is not online-only with the root flag", [](Account& a) { a.root_on_demand = true; },
       [](const Account& a) { return a.is_online_only("f"); }, false},
      {"below an online-only folder in the other form", [](Account& a) { a.online_only = {cafe_d}; },
       [](const Account& a) { return a.is_online_only(cafe_c + "/f"); }, true},
      {"an online-only folder waiting to be unpinned", [](Account& a) { a.online_only = {"A"}, a.pending_unpin = {"A"}; },
       [](const Account& a) { return a.is_online_only("A/f"); }, false},
      {"placeholder is never synced", [](Account& a) { a.pinned = {"A"}; },
       [](const Account& a) { return a.is_synced_path("A/f.wrenharbor"); }, false},
      {"top-level file is synced", [](Account&) {}, [](const Account& a) { return a.is_synced_path("f"); }, true},
      {"file below nothing kept", [](Account& a) { a.pending_pin = {"A"}; },
       [](const Account& a) { return a.is_synced_path("A/f"); }, false},
      {"file below a kept ancestor", [](Account& a) { a.pinned = {"A"}; },
       [](const Account& a) { return a.is_synced_path("A/B/f"); }, true},
      {"file below an online-only folder", [](Account& a) { a.online_only = {cafe_c}; },
       [](const Account& a) { return a.is_synced_path(cafe_d + "/f"); }, true},
      {"empty free-up matches only the root", [](Account& a) { a.pending_free = {""}; },
       [](const Account& a) { return a.frees_up("A/f"); }, false},
      {"empty free-up matches the root", [](Account& a) { a.pending_free = {""}; },
       [](const Account& a) { return a.frees_up(""); }, true},
      {"free-up of a folder covers below", [](Account& a) { a.pending_free = {"A"}; },
       [](const Account& a) { return a.frees_up("A/f"); }, true},
      {"can be online-only: off", [](Account&) {}, [](const Account& a) { return a.can_be_online_only("A"); }, true},
      {"can be online-only: unsafe", [](Account&) {}, [](const Account& a) { return a.can_be_online_only("A/../B"); },
       false},
      {"can be online-only: below a kept folder", [](Account& a) { a.pinned = {"A"}; },
       [](const Account& a) { return a.can_be_online_only("A/B"); }, false},
      {"can be online-only: a pending pin below", [](Account& a) { a.pending_pin = {"A/B"}; },
       [](const Account& a) { return a.can_be_online_only("A"); }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ask(account(c.setup)), c.expected) << c.what;

  // The root is held as a flag and not as an entry in online_only, so ondemand_roots has to add
  // the empty path itself. This check stands outside the table because its answer is a set, not a
  // bool.
  Account roots = account([](Account& a) { a.online_only = {"B", "A"}, a.root_on_demand = true; });
  EXPECT_EQ(roots.ondemand_roots(), (PathSet{"", "A", "B"}));
}

TEST(FolderState, Transitions) {
  struct Case {
    const char* what;
    std::function<void(Account&)> before;
    // Returning text lets operations with no result, a bool or a list share one table. Calls whose
    // result is not checked use the comma operator to return an empty string.
    std::function<std::string(Account&)> change;  // the operation's answer as text
    std::string answer;
    // Starts from the baseline, not from the state before the change, so a row must list again
    // every entry that should survive. A set left out here is expected to be empty.
    std::function<void(Account&)> after;
  };
  auto yes_no = [](bool b) { return std::string(b ? "true" : "false"); };
  // A braced list is evaluated left to right, so the calls run in the written order.
  auto seq = [](std::initializer_list<bool> answers) {
    // The answers run together without a separator, so "truefalse" means the first call returned
    // true and the second false.
    std::string text;
    for (bool b : answers) text += b ? "true" : "false";
    return text;
  };
  // Brackets keep the entries apart: "U" and "V" give "[U][V]", while a single "UV" would give
  // "[UV]". An empty list gives empty text.
  auto joined = [](const std::vector<std::string>& list) {
    std::string text;
    for (const auto& s : list) text += "[" + s + "]";
    return text;
  };
  // Switching keep on first cancels a waiting unpin and leaves the folder as it was, pinned or
  // online-only. Without one, an online-only folder becomes pinned at once, while an off folder
  // only gets a pending pin. Switching off mirrors this: it drops a pending pin if there is one,
  // and otherwise queues an unpin for a pinned or online-only folder. set_online_only queues a
  // free-up for a kept folder, but asks for a resync for an off one.
  const Case cases[] = {
      // set_keep
      {"online-only off queues an unpin", [](Account& a) { a.online_only = {"A"}; },
       [](Account& a) { return a.set_keep("A", false), std::string(); }, "",
       [](Account& a) { a.online_only = {"A"}, a.pending_unpin = {"A"}; }},
      {"online-only on with a pending unpin cancels it and stays online-only",
       [](Account& a) { a.online_only = {"A"}, a.pending_unpin = {"A"}, a.unreadable = {"A"}; },
       [](Account& a) { return a.set_keep("A", true), std::string(); }, "",
       [](Account& a) { a.online_only = {"A"}; }},
      {"online-only on becomes kept and forgets free-ups and deletes at or below",
       [](Account& a) {
         // Of the queued free-ups only "A" and "A/f" go. "AB" merely shares the first letter, and
         // the root entry lies above "A", so both stay.
         a.online_only = {"A"}, a.pending_free = {"", "A", "A/f", "AB", "B/x"}, a.pending_deletes = {"A/g", "C"};
       },
       [](Account& a) { return a.set_keep("A", true), std::string(); }, "",
       [](Account& a) { a.pinned = {"A"}, a.pending_free = {"", "AB", "B/x"}, a.pending_deletes = {"C"}; }},
      {"off cancels a pending pin only", [](Account& a) { a.pending_pin = {"A"}, a.pinned = {"A"}; },
       [](Account& a) { return a.set_keep("A", false), std::string(); }, "", [](Account& a) { a.pinned = {"A"}; }},
      {"off on a kept folder queues an unpin", [](Account& a) { a.pinned = {"A"}; },
       [](Account& a) { return a.set_keep("A", false), std::string(); }, "",
       [](Account& a) { a.pinned = {"A"}, a.pending_unpin = {"A"}; }},
      {"off on nothing changes nothing", [](Account&) {},
       [](Account& a) { return a.set_keep("A", false), std::string(); }, "", [](Account&) {}},
      {"on twice queues one pin and takes the folder out of unreadable and local-only",
       [](Account& a) { a.unreadable = {cafe_c}, a.local_only = {cafe_d}; },
       [](Account& a) { return a.set_keep(cafe_d, true), a.set_keep(cafe_d, true), std::string(); }, "",
       [](Account& a) { a.pending_pin = {cafe_d}; }},
      {"on cancels a pending unpin", [](Account& a) { a.pinned = {"A"}, a.pending_unpin = {"A"}; },
       [](Account& a) { return a.set_keep("A", true), std::string(); }, "", [](Account& a) { a.pinned = {"A"}; }},
      {"on a kept folder changes nothing", [](Account& a) { a.pinned = {"A"}; },
       [](Account& a) { return a.set_keep("A", true), std::string(); }, "", [](Account& a) { a.pinned = {"A"}; }},
      // set_online_only
      {"online-only below a kept folder is refused", [](Account& a) { a.pinned = {"A"}; },
       [&](Account& a) { return yes_no(a.set_online_only("A/B")); }, "false", [](Account& a) { a.pinned = {"A"}; }},
      {"online-only with a pending pin below is refused", [](Account& a) { a.pending_pin = {"A/B"}; },
       [&](Account& a) { return yes_no(a.set_online_only("A")); }, "false",
       [](Account& a) { a.pending_pin = {"A/B"}; }},
      {"a kept folder goes online-only and queues its free-up", [](Account& a) { a.pinned = {"A"}; },
       [&](Account& a) { return yes_no(a.set_online_only("A")); }, "true",
       [](Account& a) { a.online_only = {"A"}, a.pending_free = {"A"}; }},
      {"an off folder goes online-only, absorbs those below and forces a resync",
       [](Account& a) { a.online_only = {"A/B", "AB"}, a.unreadable = {"A"}, a.local_only = {"A"}; },
       [&](Account& a) { return yes_no(a.set_online_only("A")); }, "true",
       [](Account& a) { a.online_only = {"A", "AB"}, a.needs_resync = true; }},
      // set_root_on_demand and free_up
      {"root on demand twice queues the root once", [](Account&) {},
       [&](Account& a) { return seq({a.set_root_on_demand(true), a.set_root_on_demand(true)}); },
       "truefalse", [](Account& a) { a.root_on_demand = true, a.pending_free = {""}; }},
      {"root on demand off removes the queued root", [](Account& a) { a.root_on_demand = true, a.pending_free = {"", "x"}; },
       [&](Account& a) { return yes_no(a.set_root_on_demand(false)); }, "true",
       [](Account& a) { a.pending_free = {"x"}; }},
      {"free-up rules", [](Account& a) { a.online_only = {"A"}; },
       [&](Account& a) {
         // The root flag is off, so "" and the top-level "f" are refused. "A/f" is accepted once,
         // and the repeat returns false because it is already queued. "B/f" has no online-only
         // folder above it, and "A/../f" is refused although it begins with "A/".
         return seq({a.free_up(""), a.free_up("A/f"), a.free_up("A/f"), a.free_up("B/f"), a.free_up("f"),
                     a.free_up("A/../f")});
       },
       "falsetruefalsefalsefalsefalse", [](Account& a) { a.online_only = {"A"}, a.pending_free = {"A/f"}; }},
      {"free-up of the root and a top-level file with the root on demand",
       [](Account& a) { a.root_on_demand = true; },
       [&](Account& a) { return seq({a.free_up(""), a.free_up("f"), a.free_up("B/f")}); },
       "truetruefalse", [](Account& a) { a.root_on_demand = true, a.pending_free = {"", "f"}; }},
      // apply_pending
      {"pending changes are applied",
       [](Account& a) {
         // The unpins take "U" out of pinned and "V" out of online_only, and both are returned.
         // Pins already covered by a parent collapse: "A/B" and "A/C" fall under "A", and "P/Q"
         // under "P". Queued free-ups are judged by the state after the unpins, which is why "V/f"
         // goes along with "X/f" while "O/f" stays.
         a.pinned = {"A", "A/B", "U"}, a.online_only = {"O", "V"}, a.pending_unpin = {"U", "V"},
         a.pending_pin = {"P", "P/Q", "A/C"}, a.pending_free = {"O/f", "X/f", "V/f"}, a.pending_deletes = {"top", "O/g"};
       },
       [&](Account& a) { return joined(a.apply_pending()); }, "[U][V]",
       [](Account& a) {
         // The top-level delete "top" is dropped because the root is not on demand. The resync
         // flag does not depend on queued pins or unpins: the next row has neither and still
         // expects it.
         a.pinned = {"A", "P"}, a.online_only = {"O"}, a.pending_free = {"O/f"}, a.pending_deletes = {"O/g"},
         a.needs_resync = true;
       }},
      {"top-level entries stay queued while the root is on demand",
       [](Account& a) { a.root_on_demand = true, a.pending_free = {"", "f", "D/f"}; },
       [&](Account& a) { return joined(a.apply_pending()); }, "",
       [](Account& a) { a.root_on_demand = true, a.pending_free = {"", "f"}, a.needs_resync = true; }},
      // mark_unreadable
      {"unreadable in form D drops the form C entries at or below it",
       [](Account& a) {
         // The pinned folder, the pin inside it and both queued changes go, but the online-only
         // entry stays. The folder is recorded in form C although form D was passed, so the second
         // call finds it there and returns false.
         a.pinned = {cafe_c, cafe_c + "/x", "Other"}, a.pending_pin = {cafe_c + "/y"},
         a.pending_unpin = {cafe_d}, a.online_only = {cafe_c};
       },
       [&](Account& a) { return seq({a.mark_unreadable(cafe_d), a.mark_unreadable(cafe_c)}); },
       "truefalse",
       [](Account& a) { a.unreadable = {cafe_c}, a.pinned = {"Other"}, a.online_only = {cafe_c}, a.needs_resync = true; }},
  };
  for (const auto& c : cases) {
    // The account needs a name because the operation modifies it in place and the second check
    // reads it afterwards, so the change has to run before that comparison.
    Account changed = account(c.before);
    EXPECT_EQ(c.change(changed), c.answer) << c.what;
    EXPECT_EQ(changed, account(c.after)) << c.what;
  }
}

}  // namespace
