// The frame's record turned into the accessibility tree: what each change of the record makes
// the tree announce, the names a listener hears, and a hidden field's text never reaching it.
#include "desktop/accessibility_tree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace wrenharbor::accessibility {
namespace {

using ui::Drawn;

// Builds one entry of the record by hand. An id of 0 marks something that cannot take focus, such
// as a card, row or text, and parent is a position in the record's vector, with -1 for the top
// level. focusable is worked out here once, so a test that later changes state to or from
// "disabled" must set it too. Each widget gets the same rectangle, so position cannot tell two of
// them apart.
Drawn widget(std::string role, std::string label, ImGuiID id, std::string state = "", int parent = -1) {
  Drawn d;
  d.role = std::move(role);
  d.label = std::move(label);
  d.state = std::move(state);
  d.id = id;
  d.parent = parent;
  d.focusable = id != 0 && d.state.find("disabled") == std::string::npos;
  d.min = ImVec2(10, 10);
  d.max = ImVec2(90, 42);
  return d;
}

// A card holding a row with a switch and a button, and a "Sync now" button beside the card.
std::vector<Drawn> page() {
  // Parents come before their children, and the numbers at the right are the positions that parent
  // refers to. Entries 4 and 6 share role and label on purpose and differ only in id and parent.
  return {widget("card", "Work Drive", 0),                 // 0
          widget("text", "Work Drive", 0, "heading", 0),   // 1: a page's title says so
          widget("row", "Sync now", 0, "", 0),             // 2
          widget("text", "Sync now", 0, "", 2),            // 3
          widget("button", "\uE145  Sync now", 11, "", 2), // 4
          widget("switch", "Start at login", 12, "off", 2),// 5
          widget("button", "\uE145  Sync now", 13)};       // 6
}

// One change made to page() and the number of entries expected in each list of Changes. flipped is
// compared only when state_changes is above 0, so the other cases pass 0.
struct Case {
  const char* what;
  std::function<void(std::vector<Drawn>&)> change;
  std::size_t added, removed, renamed, described, state_changes, texts;
  std::uint32_t flipped;  // the state bits of the first state change
};

class Diff : public ::testing::TestWithParam<Case> {};

// The first update fills the tree, the second proves that an equal record is silent, the third
// reports the change and the fourth proves the tree has taken it in.
TEST_P(Diff, OneChangeOfTheRecordIsAnnouncedOnceAndOnlyThen) {
  const Case& c = GetParam();
  Tree tree;
  std::vector<Drawn> record = page();
  tree.update(record);
  EXPECT_TRUE(tree.update(record).empty()) << "an unchanged frame announces nothing";
  c.change(record);
  const Changes changes = tree.update(record);
  EXPECT_EQ(changes.added.size(), c.added);
  EXPECT_EQ(changes.removed.size(), c.removed);
  EXPECT_EQ(changes.renamed.size(), c.renamed);
  EXPECT_EQ(changes.described.size(), c.described);
  EXPECT_EQ(changes.states.size(), c.state_changes);
  EXPECT_EQ(changes.text.size(), c.texts);
  if (c.state_changes > 0) {
    EXPECT_EQ(changes.states[0].second, c.flipped);
  }
  EXPECT_TRUE(tree.update(record).empty()) << "the same change is not announced twice";
}

// Counts follow from page(): the row case keeps entries 0, 1 and 6, so the row, its text, its
// button and its switch go, which makes 4 removed. New words in a text entry count as a rename,
// not as a text change.
INSTANTIATE_TEST_SUITE_P(
    Record, Diff,
    ::testing::Values(
        Case{"added", [](auto& r) { r.push_back(widget("link", "Open the log", 14)); }, 1, 0, 0, 0, 0, 0, 0},
        Case{"removed", [](auto& r) { r.pop_back(); }, 0, 1, 0, 0, 0, 0, 0},
        Case{"a row removed with what it holds",
             [](auto& r) { r = {r[0], r[1], r[6]}; r[2].parent = -1; }, 0, 4, 0, 0, 0, 0, 0},
        Case{"renamed", [](auto& r) { r[5].label = "Start when I log in"; }, 0, 0, 1, 0, 0, 0, 0},
        Case{"only its icon changed", [](auto& r) { r[4].label = "\uE13F  Sync now"; }, 0, 0, 0, 0, 0, 0, 0},
        Case{"a text's words changed", [](auto& r) { r[3].label = "Syncing"; }, 0, 0, 1, 0, 0, 0, 0},
        Case{"disabled",
             [](auto& r) {
               // Both fields change because focusable does not follow state by itself. The two
               // bits must arrive together in a single state change.
               r[4].state = "disabled";
               r[4].focusable = false;
             },
             0, 0, 0, 0, 1, 0, Enabled | Focusable},
        Case{"checked", [](auto& r) { r[5].state = "on"; }, 0, 0, 0, 0, 1, 0, Checked},
        Case{"selected", [](auto& r) { r[6].state = "selected"; }, 0, 0, 0, 0, 1, 0, Selectable | Selected},
        Case{"hovered only", [](auto& r) { r[4].state = "hovered"; }, 0, 0, 0, 0, 0, 0, 0},
        Case{"a tooltip", [](auto& r) { r[6].description = "Sync all accounts now"; }, 0, 0, 0, 1, 0, 0, 0},
        Case{"moved on the screen", [](auto& r) { r[4].min.y += 40; r[4].max.y += 40; }, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) {
      // Test names may not hold spaces, so only letters and digits are kept: "only its icon
      // changed" becomes "onlyitsiconchanged". Two cases whose descriptions differ only in spaces
      // or punctuation would clash.
      std::string name;
      for (const char* c = info.param.what; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

TEST(AccessibilityTree, TheTreeFollowsThePageAndTellsEqualButtonsApartByTheirContainer) {
  Tree tree;
  const Changes changes = tree.update(page());
  EXPECT_EQ(changes.added.size(), 7u);
  // Entries with parent -1 hang under window_key, here the card and the lone button, in record
  // order.
  const auto& top = tree.children(window_key);
  ASSERT_EQ(top.size(), 2u);
  const Node* card = tree.find(top[0]);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->role, Role::Panel);
  EXPECT_EQ(card->name, "Work Drive");
  const auto& in_card = tree.children(card->key);
  ASSERT_EQ(in_card.size(), 2u);
  const Node* row = tree.find(in_card[1]);
  EXPECT_EQ(row->name, "Sync now");
  const auto& in_row = tree.children(row->key);
  ASSERT_EQ(in_row.size(), 3u);
  const Node* inside = tree.find(in_row[1]);
  // The key is copied because this button is removed below, after which its node must not be read.
  const Key inside_key = inside->key;
  const Node* outside = tree.find(top[1]);
  // Both are "Sync now" without the icon; one stands in the account's row, the other alone.
  EXPECT_EQ(inside->name, "Sync now");
  EXPECT_EQ(outside->name, "Sync now");
  EXPECT_EQ(inside->role, Role::PushButton);
  EXPECT_NE(inside->key, outside->key);
  EXPECT_EQ(inside->parent, row->key);
  EXPECT_EQ(tree.index_in_parent(inside->key), 1);
  EXPECT_EQ(tree.find(in_card[0])->role, Role::Heading);
  const Node* sw = tree.find(in_row[2]);
  EXPECT_EQ(sw->role, Role::ToggleButton);
  // Checked is in the mask but not in the expected value, so this also proves that a switch in
  // state "off" is not checked.
  EXPECT_EQ(sw->states & (Enabled | Focusable | Checkable | Checked | Showing), Enabled | Focusable | Checkable | Showing);
  EXPECT_EQ(sw->id, 12u);
  // A removed node leaves with its former place.
  std::vector<Drawn> fewer = page();
  fewer.erase(fewer.begin() + 4);
  // Parents are positions, so erasing entry 4 would shift any that point past it; the page's own
  // parents, 0 and 2, stay as they are.
  for (auto& d : fewer)
    if (d.parent > 4) --d.parent;
  const Changes removed = tree.update(fewer);
  // The switch moves from position 5 to 4 in the record, yet only the button is reported removed,
  // so a node's identity must not rest on its position there.
  ASSERT_EQ(removed.removed.size(), 1u);
  EXPECT_EQ(removed.removed[0].key, inside_key);
  EXPECT_EQ(tree.find(inside_key), nullptr);
  EXPECT_EQ(removed.removed[0].parent, row->key);
  EXPECT_EQ(removed.removed[0].index, 1);
  EXPECT_EQ(tree.children(row->key).size(), 2u);
}

TEST(AccessibilityTree, FocusIsAnnouncedWhenItMovesAndAFieldsTextWhenItChanges) {
  Tree tree;
  std::vector<Drawn> r = page();
  r.push_back(widget("entry", "Name", 20));
  r.back().text = "Work";
  tree.update(r);
  r[4].focused = true;
  const Changes& first = tree.update(r);
  EXPECT_NE(first.focus, window_key);
  EXPECT_EQ(tree.find(first.focus)->id, 11u);
  // Nothing had focus before, so only the button's state changes. When focus later moves from one
  // widget to another, the test looks at the new holder.
  ASSERT_EQ(first.states.size(), 1u);
  EXPECT_EQ(first.states[0].second, Focused);
  r[4].focused = false;
  r[7].focused = true;
  r[7].text = "Works";
  const Changes& second = tree.update(r);
  EXPECT_EQ(tree.find(second.focus)->name, "Name");
  EXPECT_EQ(tree.find(second.focus)->text, "Works");
  // The field gains focus and new text in the same update, and the text is still reported once.
  EXPECT_EQ(second.text.size(), 1u);
  EXPECT_EQ(tree.find(second.focus)->states & (Editable | SingleLine), Editable | SingleLine);
}

TEST(AccessibilityTree, AHiddenFieldPublishesItsRoleAndNameButNeverItsText) {
  Tree tree;
  std::vector<Drawn> r = page();
  r.push_back(widget("password text", "Password", 21));
  // Even a record that carried the secret would not pass it on.
  r.back().text = "hunter2";
  tree.update(r);
  const Node* field = tree.find(tree.children(window_key).back());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->role, Role::PasswordText);
  EXPECT_EQ(field->name, "Password");
  EXPECT_EQ(field->text, "");
  // The stored value changes between updates, and even the fact that it changed must stay out of
  // the announcements.
  r.back().text = "hunter22";
  EXPECT_TRUE(tree.update(r).text.empty());
  // The pointer found before the last update is read again, so a node that stays in the tree must
  // keep its address across update().
  EXPECT_EQ(field->text, "");
  // A field recorded by its kind, hidden by its state, is the same.
  r.push_back(widget("text field", "Secret key", 24, "hidden"));
  r.back().text = "s3cr3t";
  tree.update(r);
  const Node* key = tree.find(tree.children(window_key).back());
  // The role string "text field" alone does not decide the role: the state "hidden" turns it into
  // a password field, which also keeps its text empty.
  EXPECT_EQ(key->role, Role::PasswordText);
  EXPECT_EQ(key->name, "Secret key");
  EXPECT_EQ(key->text, "");
}

TEST(AccessibilityTree, AFieldIsLabelledByTheTextThatNamesItInItsContainer) {
  Tree tree;
  std::vector<Drawn> r = page();
  r.push_back(widget("text", "Server", 0, "", 2));       // 7: in the row, names the field
  r.push_back(widget("entry", "Server", 22, "", 2));     // 8
  r.push_back(widget("text", "Password", 0));            // 9: another container
  r.push_back(widget("password text", "Password", 23, "", 2));  // 10
  tree.update(r);
  // Walks from the window to its first child, the card, then to the card's second child, the row.
  const auto& in_row = tree.children(tree.find(tree.children(tree.children(window_key)[0])[1])->key);
  // The row's children are record entries 3, 4, 5, 7, 8 and 10, so index 3 is the "Server" text, 4
  // its field and 5 the password field. Entry 9 is at the top level and is not among them.
  const Node* label = tree.find(in_row[3]);
  const Node* field = tree.find(in_row[4]);
  ASSERT_EQ(field->role, Role::Entry);
  // The link is kept on both nodes, each holding the other's key.
  EXPECT_EQ(field->labelled_by, label->key);
  EXPECT_EQ(label->label_for, field->key);
  // A text of the same name elsewhere on the page labels nothing here.
  const Node* secret = tree.find(in_row[5]);
  ASSERT_EQ(secret->role, Role::PasswordText);
  // A key of 0 means that no text labels the field.
  EXPECT_EQ(secret->labelled_by, 0u);
}

TEST(AccessibilityTree, AComboBoxSaysWhenItsMenuIsOpen) {
  Tree tree;
  std::vector<Drawn> r = page();
  r.push_back(widget("combo box", "Language of Wrenharbor", 30));
  tree.update(r);
  const Node* box = tree.find(tree.children(window_key).back());
  // Expandable is there while the menu is closed, so opening it flips Expanded alone.
  EXPECT_EQ(box->states & (Expandable | Expanded), Expandable);
  r.back().state = "expanded";
  const Changes& opened = tree.update(r);
  ASSERT_EQ(opened.states.size(), 1u);
  EXPECT_EQ(opened.states[0].second, Expanded);
}

TEST(AccessibilityTree, NamesLoseIconsDirectionMarksAndTheSpacesTheyLeave) {
  struct Named {
    std::string text, heard;
  };
  // Private-use icons and direction marks go, along with the spaces left at the ends, and a label
  // that is only an icon becomes empty. The last pair guards against dropping too much: in UTF-8
  // the dash U+2014 starts with the same two bytes as the mark U+200F, so whole code points must
  // be compared.
  for (const auto& [text, heard] : std::vector<Named>{
           {"\uE145  Sync now", "Sync now"},
           {"Open \u2068rclone\u2069 log", "Open rclone log"},
           {"\u200F\u0627\u0644\u0625\u0639\u062F\u0627\u062F\u0627\u062A\u200E", "\u0627\u0644\u0625\u0639\u062F\u0627\u062F\u0627\u062A"},
           {"\u061C\u202Bx\u202C", "x"},
           {"\uF8FF", ""},
           {"Caf\u00E9 \u2014 \u20AC5", "Caf\u00E9 \u2014 \u20AC5"},
       }) {
    EXPECT_EQ(spoken(text), heard) << text;
  }
}

}  // namespace
}  // namespace wrenharbor::accessibility
