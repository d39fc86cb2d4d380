// The save dialog's format choice and the two normal forms of extensions, as tables.
#include <gtest/gtest.h>

#include "vetra_dialogs/format_menu.hpp"

namespace vetra_dialogs {
namespace {

using filter::Filter;
using Filters = std::vector<Filter>;
using Texts = std::vector<std::string>;
using Positions = std::vector<std::size_t>;

// The two helpers normalise differently. service::normal strips every leading dot from one text
// and may return an empty one, while filter::patterns works on a whole filter and also drops empty
// results and repeats.
TEST(Normalisation, ServiceNormalAndFilterPatterns) {
  struct Case {
    std::string text, normal;
  };
  for (const auto& [text, normal] : std::vector<Case>{{".PDF", "pdf"},
                                                       {"..Tar.GZ", "tar.gz"},
                                                       {"jpg", "jpg"},
                                                       {".", ""},
                                                       {"", ""},
                                                       {"*", "*"},
                                                       {"ÄBC", "Äbc"}})  // only ASCII letters are lowered
    EXPECT_EQ(service::normal(text), normal) << text;

  struct PatternCase {
    Texts patterns, extensions;
  };
  // The first occurrence fixes the place of an extension: PNG, .Gif, png, ..gif become png, gif,
  // png, gif, and the result is png, gif. Patterns made only of dots leave nothing behind, so a
  // filter can end up with no extension at all.
  for (const auto& [patterns, extensions] :
       std::vector<PatternCase>{{{".JPG", "jpg", "", "."}, {"jpg"}},
                                {{"PNG", ".Gif", "png", "..gif"}, {"png", "gif"}},
                                {{"ÄBC", ".äbc"}, {"äbc"}},  // full Unicode lower case here
                                {{"..", ""}, {}}})
    EXPECT_EQ(filter::patterns(Filter{"f", patterns}), extensions) << ::testing::PrintToString(patterns);
}

// The result holds positions in the given filter list, not filters. A filter counts as usable when
// it has at least one extension after normalising and no "*" among its patterns; fewer than two
// usable filters give an empty result.
TEST(FormatMenu, EntriesKeepUsableFiltersOnlyWhenTwoOrMore) {
  struct Case {
    Filters filters;
    Positions entries;
  };
  // Skipped filters leave gaps rather than renumbering the rest. In the third case "Empty"
  // normalises to nothing, so PNG and PDF keep their positions 1 and 2.
  const std::vector<Case> cases{
      {{{"PNG", {"png"}}, {"All", {"*"}}}, {}},                      // one usable filter: no menu
      {{{"PNG", {"png"}}, {"JPEG", {"jpg", "jpeg"}}}, {0, 1}},
      {{{"Empty", {".", ""}}, {"PNG", {"png"}}, {"PDF", {".pdf"}}}, {1, 2}},
      {{{"Any", {"png", "*"}}, {"PNG", {"png"}}, {"PDF", {"pdf"}}}, {1, 2}},  // "*" makes a filter any type
      {{}, {}},
  };
  for (const auto& [filters, entries] : cases) EXPECT_EQ(format_menu::entries(filters), entries);
}

// A name that only one entry uses is its title as it stands. Entries sharing a name get their
// extensions in brackets, and a number follows when that text is already taken.
TEST(FormatMenu, TitlesTellSharedNamesApart) {
  struct Case {
    Filters filters;
    Texts titles;
  };
  // Each pattern is shown in its normal form, so {".TXT"} gives "(txt)", but an empty pattern
  // keeps its place: {"txt", ""} gives "(txt, )". In the last case the first filter is really
  // called "Text (txt)", so the second one has to become "Text (txt) 2".
  const std::vector<Case> cases{
      {{{"Text", {"txt"}}, {"Text", {"text", "md"}}}, {"Text (txt)", "Text (text, md)"}},
      {{{"Text", {"txt"}}, {"Text", {".TXT"}}}, {"Text (txt)", "Text (txt) 2"}},
      {{{"PNG", {"png"}}, {"JPEG", {"jpg"}}}, {"PNG", "JPEG"}},
      // A made-up title may not take another entry's own name.
      {{{"Text (txt)", {"md"}}, {"Text", {"txt"}}, {"Text", {"txt", ""}}}, {"Text (txt)", "Text (txt) 2", "Text (txt, )"}},
  };
  for (const auto& [filters, titles] : cases) {
    const auto entries = format_menu::entries(filters);
    EXPECT_EQ(format_menu::titles(filters, entries), titles);
  }
}

// All three filters are usable, so the entries are 0, 1, 2 and a menu position is also a position
// in this list. The expected "pdf" results below rely on ".PDF" being normalised.
const Filters kDocuments{{"Text", {"txt"}}, {"Markdown", {"md", "markdown"}}, {"PDF", {".PDF"}}};

TEST(FormatMenu, InitialPositionFollowsTheSuggestedName) {
  struct Case {
    std::string name;
    std::size_t position;
  };
  const Positions entries = format_menu::entries(kDocuments);
  // Position 0 is also the fallback for a missing or unknown extension, so "photo.png" and
  // "report" both land on Text without matching it.
  for (const auto& [name, position] : std::vector<Case>{{"report.PDF", 2},
                                                        {"report.pdf", 2},
                                                        {"notes.markdown", 1},
                                                        {"report", 0},
                                                        {".md", 0},  // a leading dot starts no extension
                                                        {"photo.png", 0},
                                                        {"", 0}})
    EXPECT_EQ(format_menu::initial(name, kDocuments, entries), position) << name;
}

TEST(FormatMenu, AllowedListsTheChosenFormatFirst) {
  // The chosen entry's extensions come first and the other entries follow in menu order, all in
  // normal form.
  const Positions entries = format_menu::entries(kDocuments);
  EXPECT_EQ(format_menu::allowed(kDocuments, entries, 1), (Texts{"md", "markdown", "txt", "pdf"}));
  EXPECT_EQ(format_menu::allowed(kDocuments, entries, 0), (Texts{"txt", "md", "markdown", "pdf"}));
  // Position 9 lies outside the three entries; the list then keeps plain menu order, the same as
  // for position 0.
  EXPECT_EQ(format_menu::allowed(kDocuments, entries, 9), (Texts{"txt", "md", "markdown", "pdf"}));
  // B is chosen, so y and x are listed first. A then adds nothing: "x" and ".X" are both the x
  // already listed, and the empty pattern is dropped.
  const Filters repeats{{"A", {"x", ".X", ""}}, {"B", {"y", "x"}}};
  EXPECT_EQ(format_menu::allowed(repeats, format_menu::entries(repeats), 1), (Texts{"y", "x"}));
}

// The new extension is the chosen filter's first one. The old extension is removed only if some
// filter knows it; otherwise the new one is appended, and an empty name stays empty.
TEST(FormatMenu, RenamedGivesTheNameTheChosenExtension) {
  struct Case {
    std::string name;
    std::size_t chosen;  // position in kDocuments
    std::string renamed;
  };
  const std::vector<Case> cases{
      {"notes.txt", 1, "notes.md"},         // another format's extension is replaced
      {"notes.TXT", 1, "notes.md"},
      {"notes.final", 1, "notes.final.md"},  // an extension no format knows is kept
      {"notes", 1, "notes.md"},
      {"", 1, ""},
      {"notes.markdown", 1, "notes.markdown"},  // already one of the chosen format's
      {"a.b/notes.pdf", 0, "a.b/notes.txt"},
      {".txt", 2, ".txt.pdf"},  // a dot file has no extension
  };
  // The chosen filter is passed itself, not as a menu position, and the full list beside it
  // decides which extensions are known.
  for (const auto& [name, chosen, renamed] : cases)
    EXPECT_EQ(format_menu::renamed(name, kDocuments[chosen], kDocuments), renamed) << name;
  // A filter without a usable extension has nothing to give, so the name keeps its txt instead of
  // losing it.
  EXPECT_EQ(format_menu::renamed("notes.txt", Filter{"Odd", {".", ""}}, kDocuments), "notes.txt");
  // The known extensions are those of every filter, not only of the menu's.
  const Filters with_any{{"Any", {"*", "bak"}}, {"Text", {"txt"}}, {"PDF", {"pdf"}}};
  // The "*" keeps the first filter out of the menu, yet its bak is still known: old.bak loses bak
  // and becomes old.txt, not old.bak.txt.
  EXPECT_EQ(format_menu::renamed("old.bak", with_any[1], with_any), "old.txt");
}

// The saved name's extension outranks the selection when it belongs to another format. The
// exception is a name still shown unchanged whose extension is the one the suggested name had:
// then the selection counts.
TEST(FormatMenu, AnsweredTypeReportsTheFormatTheFileWasSavedAs) {
  struct Case {
    std::string saved;
    std::optional<std::string> shown, file_name;
    // Signed, because -1 stands for no selection.
    std::ptrdiff_t selection;
    std::optional<std::size_t> format;
  };
  // The last four cases save notes.txt with Markdown selected. Only the first of them meets both
  // conditions, shown equal to saved and a suggested name ending in txt, and answers 1; the others
  // fail one condition and answer 0, the Text format.
  const std::vector<Case> cases{
      {"notes.md", {}, {}, -1, std::nullopt},     // nothing selected
      {"notes.md", {}, {}, 3, std::nullopt},      // outside the menu
      {"notes", {}, {}, 2, 2},                    // no extension: the chosen format
      {"notes.MD", {}, {}, 1, 1},                 // the chosen format's own extension
      {"notes.pdf", {}, {}, 0, 2},                // typed another format's extension
      {"notes.zip", {}, {}, 1, 1},                // an extension no format knows
      {"notes.txt", "notes.txt", "draft.txt", 1, 1},   // kept: shown unchanged after the pick
      {"notes.txt", "notes.txt", "draft.pdf", 1, 0},   // suggested name had another extension
      {"notes.txt", "other.txt", "draft.txt", 1, 0},
      {"notes.txt", std::nullopt, "draft.txt", 1, 0},
  };
  const Positions entries = format_menu::entries(kDocuments);
  for (const auto& c : cases)
    EXPECT_EQ(format_menu::answered_type(c.saved, c.shown, c.file_name, kDocuments, entries, c.selection), c.format)
        << c.saved << " " << c.selection;
}

TEST(FormatMenu, ExtensionOfANameAsPathsDefineIt) {
  struct Case {
    std::string name;
    std::optional<std::string> extension;
  };
  // An empty extension and none at all are different results: "a." has an empty one, while "a" has
  // none. Only the last path component counts, so the dot in "dir.d/file" is ignored. The byte
  // 0xFF can't occur in UTF-8, and such an extension is reported as none.
  for (const auto& [name, extension] : std::vector<Case>{{"a.txt", "txt"},
                                                         {"a.tar.gz", "gz"},
                                                         {"a", std::nullopt},
                                                         {".profile", std::nullopt},
                                                         {"a.", ""},
                                                         {"dir.d/file", std::nullopt},
                                                         {"..", std::nullopt},
                                                         {"a.\xff", std::nullopt}})
    EXPECT_EQ(format_menu::extension(name), extension) << name;
}

}  // namespace
}  // namespace vetra_dialogs
