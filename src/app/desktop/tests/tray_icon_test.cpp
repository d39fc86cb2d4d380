// The tray's icons: readable on a light and on a dark panel, and pictured for a person to look at.

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/status_notifier.hpp"

namespace {

namespace fs = std::filesystem;
using wrenharbor::tray::TrayState;

TEST(TrayIcons, HaveLightStrokesOnADarkHaloSoEveryPanelShowsThem) {
  constexpr int edge = 44;
  const std::array<TrayState, 4> states = {TrayState::UpToDate, TrayState::Busy, TrayState::Problem, TrayState::Neutral};
  // A strip of the four icons on a light panel above the same on a dark one.
  cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, edge * 4 + 10, edge * 2 + 10);
  cairo_t* cr = cairo_create(strip);
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.94);
  cairo_rectangle(cr, 0, 0, edge * 4 + 10, edge + 5);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
  cairo_rectangle(cr, 0, edge + 5, edge * 4 + 10, edge + 5);
  cairo_fill(cr);
  for (std::size_t n = 0; n < states.size(); ++n) {
    const auto argb = wrenharbor::desktop::icon_pixmap(states[n], edge);
    ASSERT_EQ(argb.size(), static_cast<std::size_t>(edge * edge * 4));
    std::size_t light = 0, dark = 0;
    // Into cairo's premultiplied native order, counting the light strokes and the dark halo.
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, edge, edge);
    cairo_surface_flush(icon);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(icon));
    const int stride = cairo_image_surface_get_stride(icon) / 4;
    for (int i = 0; i < edge * edge; ++i) {
      const std::uint32_t a = argb[i * 4], r = argb[i * 4 + 1], g = argb[i * 4 + 2], b = argb[i * 4 + 3];
      if (a > 200 && r > 220 && g > 220 && b > 220) ++light;
      if (a > 60 && r < 60 && g < 60 && b < 60) ++dark;
      pixels[(i / edge) * stride + i % edge] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
    cairo_surface_mark_dirty(icon);
    EXPECT_GT(light, 40u) << n;
    EXPECT_GT(dark, 40u) << n;
    for (int row = 0; row < 2; ++row) {
      cairo_set_source_surface(cr, icon, 5 + static_cast<double>(n) * edge, 2.5 + row * (edge + 5));
      cairo_paint(cr);
    }
    cairo_surface_destroy(icon);
  }
  cairo_destroy(cr);
  fs::create_directories(WRENHARBOR_ARTEFACTS);
  const fs::path picture = fs::path(WRENHARBOR_ARTEFACTS) / "tray-icons.png";
  EXPECT_EQ(cairo_surface_write_to_png(strip, picture.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(strip);
}

}  // namespace
