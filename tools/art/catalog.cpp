#include "tools/art/catalog.h"

#include "tools/art/palette.h"
#include "tools/art/pet.h"
#include "tools/art/stage.h"

namespace nb::art {

std::vector<Job> jobs() {
  std::vector<Job> all;
  for (auto group : {petJobs, homeJobs, modeJobs, helpJobs})
    for (Job& j : group()) all.push_back(std::move(j));
  return all;
}

std::vector<Job> petJobs() {
  std::vector<Job> out;
  for (const PetSheet& s : petSheets())
    out.push_back({s.name, [s](const Out& o) { save(buildPetSheet(s), o); }});
  out.push_back({"idle_triste", [](const Out& o) { save(buildSadHeads(), o); }});
  out.push_back({"parla", [](const Out& o) { save(buildTalk(), o); }});
  return out;
}

namespace {

void zoneBox(cairo_t* cr, const stage::Zone& z, Rgba c, double k, Pt origin) {
  cairo_rectangle(cr, (z.centre.x - z.w / 2 - origin.x) * k, (z.centre.y - z.h / 2 - origin.y) * k, z.w * k, z.h * k);
  set(cr, alpha(c, 0.18));
  cairo_fill_preserve(cr);
  strokeWith(cr, c, 2);
}

void dot(cairo_t* cr, Pt canvas, Rgba c, double k, Pt origin) {
  circle(cr, (canvas - origin) * k, 6);
  fillKeep(cr, c);
  strokeWith(cr, pal::white, 2);
}

}  // namespace

void anatomyGallery(const Out& out) {
  // Four panels of the canvas at 0.6: rest pose, chomp, flower clasp, phone hand-over.
  auto sheets = petSheets();
  struct Panel {
    std::string title;
    Pose pose;
  };
  std::vector<Panel> panels = {
      {"idle.001 (rest) + zones", petSheet(sheets, "idle").frames[0].pose},
      {"cibo.003 (chomp)", petSheet(sheets, "cibo").frames[2].pose},
      {"fiore.003 (clasp)", petSheet(sheets, "fiore").frames[2].pose},
      {"telefono.006 (hand-over)", petSheet(sheets, "telefono").frames[4].pose},
  };
  const double k = 0.6, pw = stage::kW * k, ph = stage::kH * k;
  Pic g(int(4 * pw + 50), int(ph + 60));
  Draw cr(g);
  set(cr, pal::white);
  cairo_paint(cr);
  const Rgba colours[6] = {pal::red, pal::orange, pal::blue, pal::green, pal::purple, pal::ballDark};
  for (size_t i = 0; i < panels.size(); ++i) {
    cairo_save(cr);
    cairo_translate(cr, 10 + i * (pw + 10), 50);
    cairo_rectangle(cr, 0, 0, pw, ph);
    set(cr, hex(0xfdf3e7));
    cairo_fill(cr);
    Pic pic = picture(panels[i].pose);
    paint(cr, pic, stage::kPetOrigin.x * k, stage::kPetOrigin.y * k, k);
    auto zs = stage::zones();
    for (size_t z = 0; z < zs.size(); ++z) zoneBox(cr, zs[z], colours[z], k, {0, 0});
    Anatomy a = anatomy(panels[i].pose);
    auto c = [](Pt p) { return stage::toCanvas(p); };
    for (Pt p : {a.antTipL, a.antTipR}) dot(cr, c(p), colours[0], k, {});
    for (Pt p : {a.eyeL, a.eyeR}) dot(cr, c(p), colours[2], k, {});
    dot(cr, c(a.belly), colours[3], k, {});
    dot(cr, c(a.mouth), colours[4], k, {});
    dot(cr, c(a.chest), colours[5], k, {});
    for (Pt p : {a.handL, a.handR}) dot(cr, c(p), hex(0x222222), k, {});
    Rect h = a.head;
    cairo_rectangle(cr, (h.x + stage::kPetOrigin.x) * k, (h.y + stage::kPetOrigin.y) * k, h.w * k, h.h * k);
    strokeWith(cr, hex(0x000000, 0.5), 1);
    cairo_restore(cr);
    text(cr, panels[i].title, 16, {10 + i * (pw + 10) + pw / 2, 32}, pal::ink);
  }
  writePng(g, out.galleryPath("anatomy.png"), true);

  // Close-ups of a few key frames at full size.
  std::vector<std::pair<std::string, int>> keys = {{"idle", 0},  {"idle2", 6}, {"risata", 3}, {"dito", 1},
                                                   {"cibo", 2},  {"fiore", 5}, {"telefono", 12}};
  Pic c(int(keys.size()) * 300, 640);
  Draw cc(c);
  set(cc, hex(0xfdf3e7));
  cairo_paint(cc);
  for (size_t i = 0; i < keys.size(); ++i) {
    Pic pic = picture(petSheet(sheets, keys[i].first).frames[size_t(keys[i].second)].pose);
    paint(cc, pic, i * 300.0 - 168, -100);
    text(cc, keys[i].first + " " + std::to_string(keys[i].second + 1), 16, {i * 300.0 + 150, 630}, pal::ink);
  }
  writePng(c, out.galleryPath("closeups.png"), true);
}

}  // namespace nb::art
