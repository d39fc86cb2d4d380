#pragma once
// Folding texts for sorting: case, accents, compatibility forms, digit shapes and
// invisible characters no longer matter. `turkic` is kept for callers; the folding itself
// treats every language alike (a dotted or dotless I folds to i everywhere).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vetra_i18n::fold {

struct Folded {
  std::string text;
  // (folded offset, source offset) where each source cluster starts, then (folded size, source size).
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
};

class Folder {
 public:
  explicit Folder(std::string_view tag);

  Folded fold(std::string_view text) const;
  std::string key(std::string_view text) const;
  // Folds one cluster already in normal form KD and appends it to `out`.
  void fold_cluster(std::u32string_view cluster, std::string& out) const;

  bool turkic() const { return turkic_; }
  bool rtl_script() const { return rtl_script_; }

 private:
  bool turkic_ = false;
  bool rtl_script_ = false;
};

}  // namespace vetra_i18n::fold
