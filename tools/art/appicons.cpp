// The app's own icons, for the home screens of phones and tablets (the web
// app's manifest) and the desktop's menus: Nubik's face and antennae over
// a sky tile, drawn from her model at every size installers ask for.
// "appicons/nubik-N.png" have rounded corners; "appicons/nubik-maskable-N.png"
// fill the square, with her inside the middle 80 % that every mask keeps.
#include <string>

#include "tools/art/catalog.h"
#include "tools/art/nubik.h"
#include "tools/art/palette.h"

namespace nb::art {

namespace {

// Her happy greeting face: eyes smiling, mouth open, antennae springing.
Pose iconPose() {
  Pose p;
  p.eyeL.style = p.eyeR.style = Eye::Open;
  p.eyeL.look = p.eyeR.look = {0, 0.1};
  p.mouth.open = 0.55;
  p.mouth.smile = 1;
  p.mouth.width = 1.3;
  p.blush = 0.8;
  p.antL = -8;
  p.antR = 8;
  p.antBow = 0.3;
  return p;
}

// The icon of n × n pixels: a rounded tile, or (maskable) a full square
// with her kept inside the middle that any mask leaves.
Pic appIcon(int n, bool maskable) {
  Pic pic(n, n);
  Draw cr(pic);
  if (maskable) {
    cairo_rectangle(cr, 0, 0, n, n);
  } else {
    roundRect(cr, 0, 0, n, n, n * 0.22);
  }
  cairo_pattern_t* g = cairo_pattern_create_radial(n * 0.5, n * 0.38, n * 0.05, n * 0.5, n * 0.5, n * 0.75);
  cairo_pattern_add_color_stop_rgb(g, 0, pal::skyLight.r, pal::skyLight.g, pal::skyLight.b);
  cairo_pattern_add_color_stop_rgb(g, 1, pal::sky.r, pal::sky.g, pal::sky.b);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_clip(cr);

  // Her head and antennae fill the tile; her body goes on below its edge.
  Pose p = iconPose();
  Anatomy a = anatomy(p);
  double top = a.antTipL.y - 34, bottom = a.head.bottom() + 40;  // antenna balls to chin, with air
  double keep = maskable ? 0.74 : 0.9;                             // share of the side she spans
  double s = keep * n / (bottom - top);
  cairo_save(cr);
  cairo_translate(cr, n * 0.5, n * (maskable ? 0.12 : 0.05));
  cairo_scale(cr, s, s);
  cairo_translate(cr, -a.headCentre.x, -top);
  drawNubik(cr, p);
  cairo_restore(cr);
  return pic;
}

}  // namespace

std::vector<Job> appIconJobs() {
  std::vector<Job> out;
  out.push_back({"appicons", [](const Out& o) {
    for (int n : {16, 32, 48, 64, 96, 128, 180, 192, 256, 512}) writePng(appIcon(n, false), o.path("appicons/nubik-" + std::to_string(n) + ".png"));
    for (int n : {192, 512}) writePng(appIcon(n, true), o.path("appicons/nubik-maskable-" + std::to_string(n) + ".png"), true);
    if (!o.gallery.empty()) {
      // The sizes side by side, over the home screen's wall colour.
      Pic sheet(512 + 256 + 128 + 64 + 48 + 32 + 16 + 8 * 10 + 512, 530);
      Draw cr(sheet);
      set(cr, pal::wall);
      cairo_paint(cr);
      double x = 8;
      for (int n : {512, 256, 128, 64, 48, 32, 16}) {
        paint(cr, appIcon(n, false), x, 8);
        x += n + 8;
      }
      paint(cr, appIcon(512, true), x, 8);
      writePng(sheet, o.galleryPath("appicons.png"));
    }
  }});
  return out;
}

}  // namespace nb::art
