/*
 * Turns an SVG text into a square block of straight-alpha RGBA bytes. librsvg parses the document
 * and draws it through Cairo into a premultiplied surface, scaled by the size the document states
 * for itself; the pixels are then reordered and unpremultiplied one at a time into a packed buffer
 * that the caller owns. No state is kept between calls, and a failure to parse or draw ends the
 * process instead of returning an error.
 */
#include "ui/art.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wrenharbor::art {

namespace {

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// The document's own size in pixels: its width and height, else its view box.
std::pair<double, double> document_size(RsvgHandle* handle) {
  double width = 0;
  double height = 0;
  // Fails when width or height has no fixed pixel size, such as a percentage; the view box then
  // decides.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0) {
    return {width, height};
  }
  gboolean has_viewbox = FALSE;
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) return {viewbox.width, viewbox.height};
  // A last resort that keeps both sides above zero, because render divides by the longer one.
  return {1.0, 1.0};
}

}  // namespace

// Divides each colour by the alpha fraction and rounds to nearest: with alpha 51 (0.2), a channel
// of 20 becomes 100. Alpha 0 has no colour to recover and would divide by zero, so it becomes
// black. The clamp catches a channel larger than its alpha, where 60 over 0.2 would give 300.
void unpremultiply(std::uint8_t (&rgba)[4]) {
  const std::uint8_t alpha = rgba[3];
  if (alpha == 255) return;
  if (alpha == 0) {
    rgba[0] = rgba[1] = rgba[2] = 0;
    return;
  }
  const double a = alpha / 255.0;
  for (int i = 0; i < 3; ++i) {
    const double straight = rgba[i] / a + 0.5;
    rgba[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(straight), 0, 255));
  }
}

std::pair<std::vector<std::uint8_t>, std::uint32_t> render(std::string_view svg, std::uint32_t edge) {
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (handle == nullptr) {
    if (error != nullptr) g_error_free(error);
    stop("bundled SVG is valid");
  }
  if (edge == 0) stop("icon size is not zero");

  const int side = static_cast<int>(edge);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  const auto [width, height] = document_size(handle);
  // A 48 × 24 document at edge 96 gets scale 2 and covers 96 × 48; the rows below stay
  // transparent, as a new surface starts out cleared.
  const double scale = edge / std::max(width, height);
  cairo_scale(cr, scale, scale);
  // In document units, since the context is already scaled; using the edge here would scale twice.
  const RsvgRectangle viewport{0, 0, width, height};
  if (!rsvg_handle_render_document(handle, cr, &viewport, &error)) {
    if (error != nullptr) g_error_free(error);
    stop("bundled SVG is valid");
  }
  cairo_destroy(cr);
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(surface);

  // Cairo keeps each pixel as one native-endian 32-bit word A R G B, premultiplied.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(edge) * edge * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Source rows are stepped by Cairo's stride, which may include padding, while the output rows
  // are packed.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, data + y * stride + x * 4, 4);
      // Shifting the whole word gives the same result on either byte order: 0x80402010 yields red
      // 0x40, green 0x20, blue 0x10 and alpha 0x80.
      std::uint8_t pixel[4] = {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                               static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 24)};
      unpremultiply(pixel);
      std::memcpy(&bytes[(static_cast<std::size_t>(y) * edge + x) * 4], pixel, 4);
    }
  }
  // The data pointer belongs to the surface, so this has to wait until the pixels are copied.
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return {std::move(bytes), edge};
}

}  // namespace wrenharbor::art
