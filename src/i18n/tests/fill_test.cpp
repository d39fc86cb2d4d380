/*
 * Checks how values are put into templates without disturbing text direction, and how message
 * templates are cut into pieces. The fill tests cover when a value gets isolate marks and when it
 * stays bare. The bidi tests cover the wrapping and detection that these results rest on. The last
 * test covers templates that are later matched against finished messages.
 */
#include <gtest/gtest.h>

#include "vetra_i18n/bidi.hpp"
#include "vetra_i18n/fill.hpp"
#include "vetra_i18n/message.hpp"

namespace vetra_i18n {
namespace {

// LRI, RLI and FSI open an isolate that PDI closes; LRE and RLE open an embedding that PDF closes.
// RLM is a lone mark with nothing to close.
const std::string LRI = "\u2066", RLI = "\u2067", FSI = "\u2068", PDI = "\u2069";
const std::string LRE = "\u202A", RLE = "\u202B", PDF = "\u202C", RLM = "\u200F";
const std::string ARABIC_NAME = "\u0645\u0644\u0641";          // a file name in Arabic
const std::string ARABIC_TEXT = "\u0644\u0627 \u064A\u0645\u0643\u0646 {file}";  // an Arabic template

struct FillCase {
  std::string name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> pairs;  // owned: the views below point into them
  std::string expected;
};

// The views refer to the strings in c.pairs, so c has to live until fmt() returns.
std::string fill_case(const FillCase& c) {
  std::vector<Pair> views(c.pairs.begin(), c.pairs.end());
  return fmt(c.text, Pairs(views));
}

TEST(Fill, IsolatesValuesOnlyWhenTheTextNeedsIt) {
  const std::string one_isolate = LRI + "42" + PDI;
  // A value stays bare when text and values are all left-to-right. Right-to-left letters or a
  // stray control in one value bring isolation for the others too, as with "y" next to a value
  // holding RLM. Filled-in text is not scanned again, so "{b}" inside a value stays as it is.
  const std::vector<FillCase> cases = {
      {"no placeholders", "Nothing to fill.", {{"file", "x"}}, "Nothing to fill."},
      {"unknown name stays", "cannot read {path}", {{"file", "x"}}, "cannot read {path}"},
      {"first pair wins", "{a}", {{"a", "one"}, {"a", "two"}}, "one"},
      {"latin value in LTR text", "cannot read {file}", {{"file", "notes.txt"}}, "cannot read notes.txt"},
      {"arabic value", "cannot read {file}", {{"file", ARABIC_NAME}}, "cannot read " + FSI + ARABIC_NAME + PDI},
      {"latin value in arabic text", ARABIC_TEXT, {{"file", "a.txt"}},
       "\u0644\u0627 \u064A\u0645\u0643\u0646 " + FSI + "a.txt" + PDI},
      {"one isolate in LTR text loses its marks", "got {n} files", {{"n", one_isolate}}, "got 42 files"},
      {"one isolate in RTL text keeps its initiator", ARABIC_TEXT, {{"file", one_isolate}},
       "\u0644\u0627 \u064A\u0645\u0643\u0646 " + LRI + "42" + PDI},
      {"a control forces isolation of every value", "{a} and {b}", {{"a", "x" + RLM}, {"b", "y"}},
       FSI + "x" + RLM + PDI + " and " + FSI + "y" + PDI},
      {"a PDI in a value", "{a}!", {{"a", "x" + PDI}}, FSI + "x" + PDI + "!"},
      {"an LRE in a value", "{a}", {{"a", LRE + "x"}}, FSI + LRE + "x" + PDF + PDI},
      {"empty value adds no isolate", ARABIC_TEXT + "{gone}", {{"file", "a"}, {"gone", ""}},
       "\u0644\u0627 \u064A\u0645\u0643\u0646 " + FSI + "a" + PDI},
      {"unclosed brace is text", "50% {of", {{"of", "x"}}, "50% {of"},
      {"percent and braces in a value stay", "{a}", {{"a", "%s {b} %n"}, {"b", "no"}}, "%s {b} %n"},
      {"lone closing brace", "a } {a}", {{"a", "b"}}, "a } b"},
  };
  for (const FillCase& c : cases) EXPECT_EQ(fill_case(c), c.expected) << c.name;
}

TEST(Fill, EscapesAndIsolationSwitches) {
  const std::vector<Pair> pairs = {{"a", ARABIC_NAME}};
  // The third argument switches isolation and the fourth the reading of doubled braces. With the
  // latter on, "{{a}}" becomes the text "{a}" and is not filled.
  EXPECT_EQ(fill("{{a}} {a} }}", Pairs(pairs), false, true), "{a} " + ARABIC_NAME + " }");
  EXPECT_EQ(fill("{a}", Pairs(pairs), false, false), ARABIC_NAME);
}

TEST(Bidi, WrapBalancesControls) {
  // The PDI has no opener inside the value and is dropped, or it would close the outer isolate
  // early. The open RLE gets its PDF before the outer PDI.
  EXPECT_EQ(bidi::wrap(bidi::FSI, "a" + PDI + RLE + "b"), FSI + "a" + RLE + "b" + PDF + PDI);
  // The inner PDI closes RLI while LRE is still open, so a PDF is put in front of it to keep the
  // nesting in order.
  EXPECT_EQ(bidi::wrap(bidi::FSI, RLI + "a" + LRE + "b" + PDI), FSI + RLI + "a" + LRE + "b" + PDF + PDI + PDI);
  EXPECT_EQ(bidi::wrap(bidi::FSI, PDF + "a"), FSI + "a" + PDI);
  EXPECT_EQ(bidi::wrap(bidi::LRI, RLI + "a"), LRI + RLI + "a" + PDI + PDI);
  // An empty value still gets its pair of marks here; leaving them out is up to fill().
  EXPECT_EQ(bidi::wrap(bidi::LRI, ""), LRI + PDI);
}

TEST(Bidi, OneIsolateAndDetection) {
  EXPECT_TRUE(bidi::is_one_isolate(FSI + "abc" + PDI));
  EXPECT_TRUE(bidi::is_one_isolate(FSI + "a" + LRI + "b" + PDI + PDI));
  EXPECT_FALSE(bidi::is_one_isolate(FSI + "abc" + PDI + " "));
  // Starts with an opener and ends with PDI, yet holds two isolates, so looking at the first and
  // last characters is not enough.
  EXPECT_FALSE(bidi::is_one_isolate(FSI + "a" + PDI + LRI + "b" + PDI));
  EXPECT_FALSE(bidi::is_one_isolate(FSI + "a"));
  EXPECT_FALSE(bidi::is_one_isolate(""));
  EXPECT_TRUE(bidi::has_rtl("x \u05D0"));
  EXPECT_TRUE(bidi::has_rtl(ARABIC_NAME));
  EXPECT_FALSE(bidi::has_rtl("Stra\u00DFe \u4E2D"));
  // A complete isolate around plain digits does not count as a control, but a directional mark
  // inside it does.
  EXPECT_FALSE(bidi::has_bidi_control(LRI + "42" + PDI));
  EXPECT_TRUE(bidi::has_bidi_control(LRI + "4" + RLM + PDI));
  EXPECT_TRUE(bidi::has_bidi_control("\u061C"));
}

TEST(MessageTemplate, ParsesPiecesAndRefusesUnmatchable) {
  using message::Hole;
  using message::Literal;
  using message::Template;
  // Neighbouring holes give no text that tells where one value ends, and a hole alone would match
  // anything, so both are refused.
  EXPECT_FALSE(Template::parse("{a}{b}", {}, false));
  EXPECT_FALSE(Template::parse("{a}", {}, false));
  const auto two = Template::parse("{a} and {b}", {"x"}, false);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->pieces, (std::vector<message::Piece>{Hole{"a"}, Literal{" and "}, Hole{"b"}}));
  // Counts only the literal " and ", not the holes.
  EXPECT_EQ(two->literal_len, 5u);
  // Doubled braces become part of the surrounding literal, so no hole is made.
  const auto doubled = Template::parse("{{n}} left", {}, false);
  ASSERT_TRUE(doubled);
  EXPECT_EQ(doubled->pieces, (std::vector<message::Piece>{Literal{"{n} left"}}));

  std::vector<Template> list;
  // Source text and plural flag together identify a template: the third insert takes the place of
  // the first, while the plural one stays beside it. The newest translation is then at index 1.
  message::insert_template(list, *Template::parse("x {a}", {"1"}, false));
  message::insert_template(list, *Template::parse("x {a}", {"2"}, true));
  message::insert_template(list, *Template::parse("x {a}", {"3"}, false));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].translations, std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace vetra_i18n
