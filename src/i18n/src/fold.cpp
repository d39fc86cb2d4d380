/*
 * Reduces text to a form in which case, accents, digit styles and some spelling variants no longer
 * matter, and records how positions in it map back to the source. Folder::fold splits the text
 * into clusters, decomposes each with ICU's NFKD and passes it to fold_cluster, which drops,
 * replaces or lowers each character. The offsets pair a position in the folded text with a byte
 * position in the source, in rising order.
 */
#include "vetra_i18n/fold.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "utf8.hpp"
#include "vetra_i18n/scripts.hpp"

namespace vetra_i18n::fold {

namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

bool dropped(char32_t c) {
  return c == 0x00AD || c == 0x061C || c == 0x0640 || c == 0xFEFF || in(c, 0x180B, 0x180F) ||
         in(c, 0x200B, 0x200F) || in(c, 0x202A, 0x202E) || in(c, 0x2060, 0x206F) || in(c, 0xFE00, 0xFE0F) ||
         in(c, 0xE0000, 0xE0FFF);
}

// Covers general combining accents, Hebrew points and Arabic vowel signs. Marks outside these
// ranges, such as the Japanese voicing mark U+3099, survive and keep their letters distinct.
bool dropped_mark(char32_t c) {
  return in(c, 0x0300, 0x036F) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) ||
         in(c, 0xFE20, 0xFE2F) || in(c, 0x0591, 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 ||
         c == 0x05C4 || c == 0x05C5 || c == 0x05C7 || in(c, 0x0610, 0x061A) || in(c, 0x064B, 0x065F) ||
         c == 0x0670 || in(c, 0x06D6, 0x06DC) || in(c, 0x06DF, 0x06E4) || c == 0x06E7 || c == 0x06E8 ||
         in(c, 0x06EA, 0x06ED);
}

// Handles letters that decomposition leaves whole, such as U+00F8, and Arabic letters that are
// written interchangeably. It expects lowered input: U+00C6 becomes "ae" only because lowered has
// turned it into U+00E6.
void write_lowered(char32_t c, std::string& out) {
  switch (c) {
    case 0x00E6: out += "ae"; return;
    case 0x00F8: out += "o"; return;
    case 0x0111: out += "d"; return;
    case 0x0127: out += "h"; return;
    case 0x0131: out += "i"; return;
    case 0x0142: out += "l"; return;
    case 0x0153: out += "oe"; return;
    case 0x0167: out += "t"; return;
    case 0x0629: utf8::append(out, 0x0647); return;
    case 0x0649:
    case 0x06CC: utf8::append(out, 0x064A); return;
    case 0x0671: utf8::append(out, 0x0627); return;
    case 0x06A9: utf8::append(out, 0x0643); return;
    default: utf8::append(out, c);
  }
}

// The full lower-case mapping of one character (one to three characters).
std::u32string lowered(char32_t c) {
  if (c < 0x80) return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
  icu::UnicodeString text(static_cast<UChar32>(c));
  // The root locale keeps lowering independent of the system's language.
  text.toLower(icu::Locale::getRoot());
  std::u32string out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 ch = text.char32At(i);
    out += static_cast<char32_t>(ch);
    i += U16_LENGTH(ch);
  }
  return out;
}

int hangul_type(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_HANGUL_SYLLABLE_TYPE);
}

}  // namespace

Folder::Folder(std::string_view tag) {
  // The first subtag ends at any of these characters, so "tr", "tr-TR" and "tr_TR.UTF-8" all count
  // as Turkish.
  const std::string_view first = tag.substr(0, tag.find_first_of("-_.@"));
  turkic_ = first.size() == 2 && (utf8::iequals(first, "tr") || utf8::iequals(first, "az"));
  rtl_script_ = scripts::is_rtl_script(scripts::scripts(tag).front());
}

void Folder::fold_cluster(std::u32string_view cluster, std::string& out) const {
  for (std::size_t i = 0; i < cluster.size(); ++i) {
    const char32_t c = cluster[i];
    const char32_t after = i + 1 < cluster.size() ? cluster[i + 1] : 0;
    if (c == 'I' && after == 0x0307) {
      out += 'i';
      ++i;
    } else if (c == 0x00DF || c == 0x1E9E) {
      // Lowering alone would leave the sharp s as one letter, so it would not match a spelling
      // with "ss".
      out += "ss";
    } else if (c == 0x06D5 && after == 0x0654) {
      utf8::append(out, 0x0647);
      ++i;
    } else if (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
      // Digits of other scripts become ASCII ones: U+0663 is written as "3".
      out += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c)));
    } else if (c == 0x03A3 || c == 0x03C2 || c == 0x03C3) {
      // The capital, final and ordinary sigma meet in one letter; plain lowering would keep the
      // final form apart.
      utf8::append(out, 0x03C3);
    } else if (dropped(c) || dropped_mark(c)) {
      continue;
    } else {
      for (char32_t l : lowered(c)) write_lowered(l, out);
    }
  }
}

Folded Folder::fold(std::string_view text) const {
  Folded result;
  result.text.reserve(text.size());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);

  auto fold_one = [&](std::size_t start, std::size_t end) {
    // Recorded before the cluster is written, so the pair marks where its output begins. For
    // U+00E9 followed by "a" the pairs are (0,0), (1,2) and the closing (2,3). A cluster that
    // folds to nothing shares its folded position with the next pair.
    result.offsets.emplace_back(result.text.size(), start);
    const std::string_view cluster = text.substr(start, end - start);
    std::u32string decomposed;
    if (utf8::is_ascii(cluster) || U_FAILURE(status)) {
      for (char c : cluster) decomposed += static_cast<char32_t>(static_cast<unsigned char>(c));
    } else {
      UErrorCode local = U_ZERO_ERROR;
      const icu::UnicodeString source =
          icu::UnicodeString::fromUTF8(icu::StringPiece(cluster.data(), static_cast<int32_t>(cluster.size())));
      const icu::UnicodeString normal = nfkd->normalize(source, local);
      // If normalisation fails, the cluster is folded from its undecomposed characters.
      const icu::UnicodeString& use = U_FAILURE(local) ? source : normal;
      for (int32_t i = 0; i < use.length();) {
        const UChar32 ch = use.char32At(i);
        decomposed += static_cast<char32_t>(ch);
        i += U16_LENGTH(ch);
      }
    }
    fold_cluster(decomposed, result.text);
  };

  std::size_t cluster_start = 0;
  int previous_type = U_HST_NOT_APPLICABLE;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::next(text, at);
    const int type = c < 0x1100 ? U_HST_NOT_APPLICABLE : hangul_type(c);
    // A combining mark, or a Hangul vowel or final jamo that continues a syllable, stays with what
    // precedes it, so no offset points into the middle of a visible character. A mark at the very
    // start has nothing to join and opens its own cluster.
    const bool extends =
        start > 0 && ((c >= 0x300 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) ||
                      (type == U_HST_VOWEL_JAMO && previous_type == U_HST_LEADING_JAMO) ||
                      (type == U_HST_TRAILING_JAMO &&
                       (previous_type == U_HST_VOWEL_JAMO || previous_type == U_HST_LV_SYLLABLE)));
    if (start > 0 && !extends) {
      fold_one(cluster_start, start);
      cluster_start = start;
    }
    previous_type = type;
  }
  if (!text.empty()) fold_one(cluster_start, text.size());
  // The closing pair maps the end of the folded text to the end of the source; for empty text it
  // is the sole pair, (0,0).
  result.offsets.emplace_back(result.text.size(), text.size());
  return result;
}

std::string Folder::key(std::string_view text) const { return fold(text).text; }

}  // namespace vetra_i18n::fold
