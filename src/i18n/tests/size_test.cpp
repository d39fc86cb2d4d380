/*
 * Checks how a byte count becomes a short text: the choice of unit, rounding, the region's
 * separators, and the unit's translation from a catalog. The region comes from the identifier
 * given to with_region, and the FileSize options change one thing at a time.
 */
#include <gtest/gtest.h>

#include "vetra_i18n/i18n.hpp"

namespace vetra_i18n {
namespace {

// Invisible marks that open and close a left-to-right isolate.
const std::string LRI = "\u2066", PDI = "\u2069";

// Lists each record's code, so that all the given languages are on offer. The region source keeps
// only the pointer, so the identifier must live as long as the returned object; the callers pass
// literals.
I18n::Created with_region(const char* identifier, std::vector<CatalogRecord> records = {}) {
  std::vector<std::string_view> listed;
  for (const auto& r : records) listed.push_back(r.code);
  return I18n::make(records, listed, SystemSources{{}, [identifier] { return region::Region::from_tag(identifier); }});
}

TEST(FileSize, TableOfTheDefaultOptions) {
  auto created = with_region("C");
  const size::FileSize options;
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // The unit is settled after rounding: 1048575 bytes would read 1024.0 KB, so it moves up to 1.0
  // MB. TB is the last unit, and larger counts just grow: 2^50 bytes are 1024.0 TB.
  const std::vector<Case> table = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {10239, "10.0 KB"},
      {1048575, "1.0 MB"},
      {5ULL * 1024 * 1024 * 1024 + 1, "5.0 GB"},
      {1099511627776ULL, "1.0 TB"},
      {1125899906842624ULL, "1024.0 TB"},
      {18446744073709551615ULL, "16777216.0 TB"},
  };
  for (const Case& c : table) EXPECT_EQ(created.i18n->file_size(ENGLISH, c.bytes, options), c.text) << c.bytes;
}

TEST(FileSize, GroupingRegionAndOptions) {
  auto us = with_region("en_US");
  EXPECT_EQ(us.i18n->file_size(ENGLISH, 1125899906842624ULL, {}), "1,024.0 TB");
  auto c = with_region("C");
  size::FileSize small;
  // The smallest unit is now KB. 51 bytes are 0.0498 KB and would round to 0.0, so a count above
  // zero is raised to 0.1; only zero itself shows 0.0.
  small.min_unit = 1;
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 1, small), "0.1 KB");
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 51, small), "0.1 KB");
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 0, small), "0.0 KB");
  size::FileSize whole;
  // From 100 on the fraction is dropped: 123456789 / 1048576 is 117.7, shown as 118.
  whole.whole_from = 100;
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 123456789, whole), "118 MB");
  size::FileSize iec;
  // Only the label changes; the divisor is 1024 either way.
  iec.iec_labels = true;
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 1536, iec), "1.5 KiB");
  size::FileSize counted;
  counted.short_bytes = false;
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 1, counted), "1 byte");
  EXPECT_EQ(c.i18n->file_size(ENGLISH, 2, counted), "2 bytes");
  EXPECT_EQ(c.i18n->file_size(PSEUDO, 1536, {}), "\u27E6" "1.5 KB\u27E7");
}

TEST(FileSize, UnitsFromTheCatalogWithTheNumberIsolated) {
  // The row's {n} is replaced by the number, which is isolated only where the unit is
  // right-to-left text, so Czech gets none.
  auto created = with_region("C", {{"ar", "", "unit\t{n} KB\t{n} \u0643.\u0628\n"},
                                   {"cs", "", "unit\t{n} KB\t{n} kB\n"}});
  const I18n& i18n = *created.i18n;
  EXPECT_EQ(i18n.file_size(Lang{2}, 1536, {}), LRI + "1.5" + PDI + " \u0643.\u0628");
  EXPECT_EQ(i18n.file_size(Lang{3}, 1536, {}), "1.5 kB");
  EXPECT_EQ(i18n.file_size(Lang{3}, 1048576, {}), "1.0 MB") << "no row: the English unit";
}

// Counted bytes take the plural form of the language's own rules: Czech has three.
TEST(FileSize, CountedBytesFollowTheLanguagesPluralForms) {
  auto created = with_region("C", {{"cs", "", "@plural\t{n} byte|{n} bytes\t{n} bajt|{n} bajty|{n} bajtů\n"}});
  const I18n& i18n = *created.i18n;
  size::FileSize counted;
  counted.short_bytes = false;
  // Unlike Polish, Czech takes its middle form for 2 to 4 only, so 22 goes with 5 and 0.
  for (const auto& [n, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {1, "1 bajt"}, {2, "2 bajty"}, {4, "4 bajty"}, {5, "5 bajtů"}, {0, "0 bajtů"}, {22, "22 bajtů"}})
    EXPECT_EQ(i18n.file_size(Lang{2}, n, counted), text) << n;
}

}  // namespace
}  // namespace vetra_i18n
