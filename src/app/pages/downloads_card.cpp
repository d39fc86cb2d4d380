// The downloads card: the placeholders that download now, each with its size and progress.

#include <algorithm>

#include "pages/layout.hpp"
#include "pages/notices.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
namespace i18n = wrenharbor_core::i18n;

// The part of the path after its last "/", or the whole path.
std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void downloads_card(App& app) {
  const auto& p = theme::palette();
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("downloads-card");
  w::card([&] {
    const std::size_t n = app.downloads.size();
    w::card_title(icons::DOWNLOAD, i18n::tn(n, "Downloading {n} file", "Downloading {n} files"),
                  i18n::t("The file opens when the download is complete."));
    for (std::size_t i = 0; i < n; ++i) {
      const engine::DownloadProgress& download = app.downloads[i];
      ImGui::PushID(static_cast<int>(i));
      ui::space(8);
      w::text_and_actions([&] { w::line(file_name(download.path), {theme::Family::Medium, 13}, p.text); },
                          [&] {
                            const std::string size =
                                download.total ? i18n::tf("{done} of {total}", {{"done", i18n::bytes(download.bytes)},
                                                                                {"total", i18n::bytes(*download.total)}})
                                               : i18n::bytes(download.bytes);
                            plain_text(size, {theme::Family::Proportional, 12.5f}, p.text_secondary);
                          });
      ui::space(4);
      std::optional<float> fraction;
      if (download.total) {
        const double share = static_cast<double>(download.bytes) / static_cast<double>(std::max<std::uint64_t>(*download.total, 1));
        fraction = static_cast<float>(std::min(share, 1.0));
      }
      w::progress(fraction);
      ImGui::PopID();
    }
  });
  ImGui::PopID();
}

}  // namespace wrenharbor::pages
