// Renders an SVG picture into a square PNG file: the application's icons for the desktop's
// icon theme, made at build time from our own drawing.
//   wrenharbor_render_icon <picture.svg> <edge in pixels> <out.png>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <picture.svg> <edge> <out.png>\n", argv[0]);
    return 2;
  }
  const int edge = std::atoi(argv[2]);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
  if (handle == nullptr || edge <= 0) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error ? error->message : "bad edge");
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, edge, edge);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(edge), static_cast<double>(edge)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  const bool written = drawn && cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!written) {
    std::fprintf(stderr, "cannot render %s into %s: %s\n", argv[1], argv[3], error ? error->message : "write failed");
    return 1;
  }
  return 0;
}
