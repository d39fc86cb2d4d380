// The display form of local paths.
#include "pages/paths.hpp"

#include <cstdlib>

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::pages {

namespace fs = std::filesystem;

namespace {

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    }
    // The length check runs before any continuation byte is read, so a sequence cut off by the end
    // of the string is invalid and the loop below never reads past the buffer. A byte that starts
    // no sequence leaves len at 0 and fails here too.
    bool valid = len > 0 && i + len <= n;
    std::uint32_t code = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF. The bytes C0 AF decode to
    // 0x2F, which is below the two-byte minimum 0x80, so they are refused, while C3 A9 gives 0xE9
    // and passes.
    if (valid && len > 1 && (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(bytes, i, len);
      i += len;
    } else {
      // Only one byte is skipped, so decoding resumes at the very next byte. E2 82 at the end of
      // the string therefore yields two replacement characters, one for each byte.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string short_path(const fs::path& path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return lossy_utf8(path.string());
  const fs::path base(home);
  auto p = path.begin();
  for (auto h = base.begin(); h != base.end(); ++h, ++p) {
    // A trailing separator of HOME is an empty last component: it matches anything.
    if (h->empty() && std::next(h) == base.end()) break;
    if (p == path.end() || *p != *h) return lossy_utf8(path.string());
  }
  // p now stands on the first component below home. With HOME=/home/u, the path /home/u/Docs
  // leaves "Docs" and gives "~/Docs".
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return lossy_utf8((fs::path("~") / rest).string());
}

void path_label(const fs::path& path) {
  const auto& p = theme::palette();
  constexpr theme::Font font{theme::Family::Monospace, 11.5f};
  const std::string text = short_path(path);
  // The 16 is the frame's padding, 8 on each side, and is added back when the rectangle is
  // allocated. The floor of 1 keeps the width positive in a very narrow scope.
  const float room = std::max(1.0f, ui::available_width() - 16);
  bool cut = false;
  const std::string shown = ui::cut_to_width(font, text, room, &cut);
  const ImVec2 size = ui::text_size(font, shown);
  const ImRect rect = ui::allocate(ImVec2(size.x + 16, size.y + 8));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, p.control, 6);
  ui::draw_text(list, font, p.text_secondary, ImVec2(rect.Min.x + 8, rect.Min.y + 4), shown);
  // The id, the recorded text and the tooltip use the full path, so they do not change when the
  // visible text is cut to another width.
  const ui::Response r = ui::interact(ui::widget_id("path", text), rect, false, true);
  ui::record_widget("text", text, r);
  if (cut) widgets::tooltip(r, text);
}

}  // namespace wrenharbor::pages
