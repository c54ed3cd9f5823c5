/*
 * Collects the drawing jobs of all groups into one list, adds the pet's own jobs, and draws
 * gallery pages for checking the art by eye. The jobs build their pictures from code, and so does
 * the anatomy page, which takes its poses straight from the pet sheets. The mock-up screens
 * instead read sheets and images back from the asset tree under the output root, so those files
 * must already be written when they run. Canvas positions come from the stage, and the gallery
 * code scales them to the page.
 */
#include "tools/art/catalog.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "tools/art/palette.h"
#include "tools/art/pet.h"
#include "tools/art/stage.h"

namespace nb::art {

// The list keeps the order in which the groups are named here. The group functions share one
// signature, which lets a braced list of them be looped over, and the temporary vector each
// returns lives until its inner loop ends, so its jobs can be moved out.
std::vector<Job> jobs() {
  std::vector<Job> all;
  for (auto group : {petJobs, homeJobs, modeJobs, helpJobs, raceJobs, rollJobs, sleepJobs, danceJobs, puzzleJobs,
                     appIconJobs, greetingJobs})
    for (Job& j : group()) all.push_back(std::move(j));
  return all;
}

std::vector<Job> petJobs() {
  std::vector<Job> out;
  // Each job captures its sheet by value, because it runs after this loop, when the reference into
  // the list may no longer hold.
  for (const PetSheet& s : petSheets())
    out.push_back({s.name, [s](const Out& o) { save(buildPetSheet(s), o); }});
  // These two sheets have builders of their own and are not entries of petSheets(), so they are
  // added by hand.
  out.push_back({"idle_triste", [](const Out& o) { save(buildSadHeads(), o); }});
  out.push_back({"parla", [](const Out& o) { save(buildTalk(), o); }});
  return out;
}

namespace {

// Turns a zone given by its centre into a corner-based box, less the origin and times k. With k
// 0.6 and no origin, a zone centred at x 384 and 200 wide starts at (384 - 100) * 0.6 = 170.4 and
// is 120 wide.
void zoneBox(cairo_t* cr, const stage::Zone& z, Rgba c, double k, Pt origin) {
  cairo_rectangle(cr, (z.centre.x - z.w / 2 - origin.x) * k, (z.centre.y - z.h / 2 - origin.y) * k, z.w * k, z.h * k);
  set(cr, alpha(c, 0.18));
  // Filling with preserve keeps the path, which the outline below still needs.
  cairo_fill_preserve(cr);
  strokeWith(cr, c, 2);
}

// Only the position is scaled by k; the radius stays 6, so dots are equally large at any panel
// scale.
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
  // Four panels with five gaps of 10 across; down the page, 50 above the panels for the titles and
  // 10 below.
  Pic g(int(4 * pw + 50), int(ph + 60));
  Draw cr(g);
  set(cr, pal::white);
  cairo_paint(cr);
  // Indexed by zone number, so stage::zones() may hold at most six entries. The dots below pick
  // from the same array, which gives a body point the colour of the zone with that index.
  const Rgba colours[6] = {pal::red, pal::orange, pal::blue, pal::green, pal::purple, pal::ballDark};
  for (size_t i = 0; i < panels.size(); ++i) {
    cairo_save(cr);
    // From here to the restore, coordinates are relative to the panel's corner, so zones, dots and
    // head box need no panel offset.
    cairo_translate(cr, 10 + i * (pw + 10), 50);
    cairo_rectangle(cr, 0, 0, pw, ph);
    set(cr, hex(0xfdf3e7));
    cairo_fill(cr);
    Pic pic = picture(panels[i].pose);
    paint(cr, pic, stage::kPetOrigin.x * k, stage::kPetOrigin.y * k, k);
    auto zs = stage::zones();
    for (size_t z = 0; z < zs.size(); ++z) zoneBox(cr, zs[z], colours[z], k, {0, 0});
    Anatomy a = anatomy(panels[i].pose);
    // Anatomy points are in the pet picture's own coordinates and must go to canvas coordinates
    // before dot() scales them.
    auto c = [](Pt p) { return stage::toCanvas(p); };
    for (Pt p : {a.antTipL, a.antTipR}) dot(cr, c(p), colours[0], k, {});
    for (Pt p : {a.eyeL, a.eyeR}) dot(cr, c(p), colours[2], k, {});
    dot(cr, c(a.belly), colours[3], k, {});
    dot(cr, c(a.mouth), colours[4], k, {});
    dot(cr, c(a.chest), colours[5], k, {});
    for (Pt p : {a.handL, a.handR}) dot(cr, c(p), hex(0x222222), k, {});
    Rect h = a.head;
    // The head box is shifted by the pet's origin by hand, matching where the picture was painted.
    cairo_rectangle(cr, (h.x + stage::kPetOrigin.x) * k, (h.y + stage::kPetOrigin.y) * k, h.w * k, h.h * k);
    strokeWith(cr, hex(0x000000, 0.5), 1);
    cairo_restore(cr);
    // Drawn after the restore, so the title's position is in page coordinates and repeats the
    // panel's offset.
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
    // The shift puts the picture's x 318 at the middle of its 300-wide column (318 - 168 = 150)
    // and cuts off its top 100 rows. Nothing clips to the column.
    paint(cc, pic, i * 300.0 - 168, -100);
    // Labels count from 1 while the keys count from 0, so index 6 of idle2 is shown as "idle2 7".
    text(cc, keys[i].first + " " + std::to_string(keys[i].second + 1), 16, {i * 300.0 + 150, 630}, pal::ink);
  }
  writePng(c, out.galleryPath("closeups.png"), true);
}

namespace {

// A sheet read back from the asset tree, to draw frames the way the app does:
// a frame is placed by the centre of its untrimmed picture.
struct Loaded {
  Pic tex;
  nlohmann::json d;
  Loaded(const Out& o, const std::string& name)
      : tex(readPng(o.root + "/imgs/" + name + ".png")),
        d(nlohmann::json::parse(std::ifstream(o.root + "/sheets/" + name + ".json"))) {}
  // The centre is that of the untrimmed picture, and mirroring flips about it, trim offset
  // included. The frame name must exist in the sheet, since lookups on a const json object do not
  // check for a missing key.
  void draw(cairo_t* cr, const std::string& frame, Pt centre, double k = 1, bool mirror = false) const {
    // The values in frameIndex count from 1, the frames array from 0.
    const auto& f = d["sheet"]["frames"][d["frameIndex"][frame].get<int>() - 1];
    // Frames without source fields count as untrimmed. For a frame trimmed from 300 to 100 wide
    // with sourceX 50, the left edge lands at -150 + 50 = -100 from the centre.
    double sw = f.value("sourceWidth", f["width"].get<double>()), sh = f.value("sourceHeight", f["height"].get<double>());
    double sx = f.value("sourceX", 0.0), sy = f.value("sourceY", 0.0);
    cairo_save(cr);
    cairo_translate(cr, centre.x, centre.y);
    cairo_scale(cr, mirror ? -k : k, k);
    cairo_translate(cr, -sw / 2 + sx, -sh / 2 + sy);
    // The clip keeps neighbouring frames of the packed texture out; the negative offset below then
    // brings this frame's corner to the origin.
    cairo_rectangle(cr, 0, 0, f["width"].get<double>(), f["height"].get<double>());
    cairo_clip(cr);
    cairo_set_source_surface(cr, tex.surface(), -f["x"].get<double>(), -f["y"].get<double>());
    cairo_paint(cr);
    cairo_restore(cr);
  }
};

void image(cairo_t* cr, const Out& o, const std::string& rel, Pt centre, double k = 1, bool mirror = false) {
  Pic p = readImage(o.root + "/" + rel);
  cairo_save(cr);
  cairo_translate(cr, centre.x, centre.y);
  cairo_scale(cr, mirror ? -k : k, k);
  cairo_set_source_surface(cr, p.surface(), -p.w() / 2.0, -p.h() / 2.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Levels are percentages from 0 to 100, in the order of the meters array, and are not read when
// controls is false.
void homeScreen(cairo_t* cr, const Out& o, bool controls, const double levels[4]) {
  image(cr, o, "imgs/background_1.jpg", {384, 512});
  if (!controls) return;
  Loaded bar(o, "pulsanti_tarpo");
  const std::pair<const char*, Pt> keys[] = {
      {"_0001_cam", {340, 62}},           {"_0006_icon_telefono", {688, 442}}, {"_0007_icon_mic", {688, 322}},
      {"_0008_icon_run", {688, 562}},     {"_0010_carta", {688, 682}},         {"_0011_icon_mela", {174, 944}},
      {"_0012_icon_flower", {314, 944}},  {"_0013_icon_music", {454, 944}},    {"_0014_icon_lampadina", {594, 944}}};
  for (auto& [f, at] : keys) bar.draw(cr, f, at);
  const char* meters[4] = {"_0002_bar_salute", "_0003_bar_felice", "_0004_bar_energia", "_0005_bar_fame"};
  for (int i = 0; i < 4; ++i) {
    double y = 362 + 100 * i;
    roundRect(cr, 62 - 35, y - 35, 70, 70, 4);
    set(cr, hex(0xff0000));
    cairo_fill(cr);
    // The green bar grows up from a fixed bottom at y + 33 over the red square. Level 65 in the
    // second meter (y 462) is 41.6 high and runs from 453.4 to 495. The meter's frame goes on
    // last, over both.
    double hgt = 64 * levels[i] / 100;
    roundRect(cr, 62 - 32, y + 33 - hgt, 64, hgt, 4);
    set(cr, {4 / 255.0, 250 / 255.0, 10 / 255.0, 1});
    cairo_fill(cr);
    bar.draw(cr, meters[i], {70, y});
  }
  image(cr, o, "imgs/Help/help_icon.png", {70, 782});
  image(cr, o, "imgs/icon_puzzle.png", {682, 90}, 0.9);
  circle(cr, {682, 90}, 28);
  set(cr, {230 / 255.0, 230 / 255.0, 230 / 255.0, 1});
  cairo_fill(cr);
  text(cr, "1/10", 26, {682, 99}, {128 / 255.0, 128 / 255.0, 128 / 255.0, 1});
}

}  // namespace

void mockups(const Out& o) {
  const double happy[4] = {80, 65, 90, 70}, sad[4] = {30, 20, 40, 25};
  std::vector<Pic> shots;
  // Draws one screen at once, writes it and keeps it for the page of all screens, in call order.
  // The inner block ends the Draw before the picture is written and moved away.
  auto shot = [&](const std::string& file, auto&& draw) {
    Pic p(768, 1024);
    {
      Draw cr(p);
      draw(cr);
    }
    writePng(p, o.galleryPath(file), true);
    shots.push_back(std::move(p));
  };
  Loaded idle2(o, "idle2");
  shot("screen_home.png", [&](cairo_t* cr) {
    homeScreen(cr, o, true, happy);
    idle2.draw(cr, "idle2.001", stage::kPet);
  });
  shot("screen_sad.png", [&](cairo_t* cr) {
    homeScreen(cr, o, true, sad);
    // The sad head goes over the body frame at the same centre, so the two line up only if their
    // untrimmed pictures share a layout.
    idle2.draw(cr, "idle2.007", stage::kPet);
    Loaded(o, "idle_triste").draw(cr, "idle_2_triste.007", stage::kPet);
  });
  shot("screen_phone.png", [&](cairo_t* cr) {
    homeScreen(cr, o, false, happy);
    Loaded tel(o, "accessoriTel");
    // Painting order sets the depth: the arm lies behind Nubik, the phone and its keypad in front
    // of her.
    tel.draw(cr, "braccio", {100, 472});
    Loaded(o, "telefono").draw(cr, "telefono.005", stage::kPet);
    tel.draw(cr, "telefono_composizione", {404, 556});
    tel.draw(cr, "telefono_verde", {404, 554});
    text(cr, "321564", 50, {404, 556 - 246 + 18}, hex(0x000000), {}, 0, Align::Left);
    image(cr, o, "imgs/_back.png", {80, 60});
  });
  shot("screen_handover.png", [&](cairo_t* cr) {
    homeScreen(cr, o, false, happy);
    Loaded tel(o, "accessoriTel");
    tel.draw(cr, "braccio_noTelefono", {100, 472});
    Loaded(o, "telefono").draw(cr, "telefono.006", stage::kPet);
  });
  shot("screen_talk.png", [&](cairo_t* cr) {
    homeScreen(cr, o, false, happy);
    Loaded parla(o, "parla");
    parla.draw(cr, "fisso", stage::kPet);
    parla.draw(cr, "parla.002", stage::kPet);
    roundRect(cr, 194, 970, 380, 40, 4);
    set(cr, hex(0xf0de10));
    cairo_fill(cr);
    roundRect(cr, 194, 970, 250, 40, 4);
    set(cr, hex(0xf04f10));
    cairo_fill(cr);
    Loaded(o, "micHilite").draw(cr, "micREC_ON", {114, 970});
    image(cr, o, "imgs/_back.png", {80, 60});
  });
  shot("screen_feed.png", [&](cairo_t* cr) {
    homeScreen(cr, o, false, happy);
    Loaded(o, "cibo").draw(cr, "cibo.002", stage::kPet);
    Loaded items(o, "elementiFioreCibo");
    items.draw(cr, "mela", {300, 420}, 0.2);
    items.draw(cr, "fiore1", {560, 700}, 0.4);
    items.draw(cr, "fiore2", {640, 700}, 0.4);
    items.draw(cr, "fiore3", {700, 700}, 0.4);
    items.draw(cr, "arancia", {560, 880}, 0.2);
    items.draw(cr, "pera", {680, 880}, 0.2);
    Loaded(o, "stellineNew").draw(cr, "particle_flash.009", {334, 362});
    image(cr, o, "imgs/_back.png", {80, 60});
  });
  shot("screen_unlock.png", [&](cairo_t* cr) {
    homeScreen(cr, o, true, happy);
    idle2.draw(cr, "idle2.001", stage::kPet);
    image(cr, o, "imgs/unlocked.png", {384, 512});
  });
  for (int page = 1; page <= 6; ++page)
    shot("screen_help" + std::to_string(page) + ".png", [&](cairo_t* cr) {
      image(cr, o, "imgs/Help/background.jpg", {384, 512});
      image(cr, o, "imgs/Help/tasto_X.png", {719, 41});
      image(cr, o, "imgs/Help/help" + std::to_string(page) + ".png", {384, 512});
      // The first page has no back arrow and the last no forward one; the forward arrow is the
      // back image mirrored.
      if (page > 1) image(cr, o, "imgs/_back.png", {105, 993});
      if (page < 6) image(cr, o, "imgs/_back.png", {663, 993}, 1, true);
    });
  // The timed scenes: the race running and at its end, the toilet roll, sleep.
  shot("screen_race.png", [&](cairo_t* cr) {
    image(cr, o, "imgs/background_corsa.jpg", {384, 512});
    image(cr, o, "imgs/_back.png", {80, 60});
    image(cr, o, "imgs/schermo.png", {245, 190});
    text(cr, "25", 70, {85, 165}, pal::white, {}, 0, Align::Left);
    text(cr, "12", 70, {80, 245}, pal::white, {}, 0, Align::Left);
    Loaded(o, "nastro").draw(cr, "scorrimento.005", {384, 532});
    Loaded(o, "run").draw(cr, "corsa.005", {384, 562});
    image(cr, o, "imgs/corsa_help.png", {384, 924});
  });
  shot("screen_race_end.png", [&](cairo_t* cr) {
    image(cr, o, "imgs/background_corsa.jpg", {384, 512});
    image(cr, o, "imgs/_back.png", {80, 60});
    image(cr, o, "imgs/schermo.png", {245, 190});
    Loaded(o, "nastro").draw(cr, "scorrimento.001", {384, 532});
    Loaded(o, "run").draw(cr, "corsa.010", {384, 562});
    image(cr, o, "imgs/newRecord.png", {384, 361});
    image(cr, o, "imgs/score.png", {384, 512});
    text(cr, "29 m.", 120, {384, 662}, pal::white);
  });
  shot("screen_roll.png", [&](cairo_t* cr) {
    image(cr, o, "imgs/background_rotolo.jpg", {384, 512});
    image(cr, o, "imgs/_back.png", {80, 60});
    Loaded(o, "rotolo").draw(cr, "rotolo.004", {384, 618});
    Loaded(o, "carta").draw(cr, "carta.010", {384, 635});
    image(cr, o, "imgs/corpo_rotolo.png", {574, 692});
    Loaded(o, "testa").draw(cr, "nubik.009", {422, 534}, 0.9);
  });
  shot("screen_sleep.png", [&](cairo_t* cr) {
    image(cr, o, "imgs/background_dorme.jpg", {384, 512});
    image(cr, o, "imgs/_back.png", {80, 60});
    image(cr, o, "imgs/dorme_sola.png", {384, 512});
    roundRect(cr, 134, 970, 500, 40, 4);
    set(cr, hex(0xf0de10));
    cairo_fill(cr);
    roundRect(cr, 134, 970, 300, 40, 4);
    set(cr, hex(0xf04f10));
    cairo_fill(cr);
  });
  // All screens on one page, five to a row.
  const double k = 0.36;
  // Rounds up, so a part-filled last row still gets its space: 17 screens give (17 + 4) / 5 = 4
  // rows.
  const int cols = 5, rows = int((shots.size() + cols - 1) / cols);
  Pic all(int(cols * 768 * k + (cols + 1) * 8), int(rows * 1024 * k + (rows + 1) * 8));
  Draw cr(all);
  set(cr, pal::white);
  cairo_paint(cr);
  for (size_t i = 0; i < shots.size(); ++i)
    paint(cr, shots[i], 8 + (i % cols) * (768 * k + 8), 8 + (i / cols) * (1024 * k + 8), k);
  writePng(all, o.galleryPath("screens.png"), true);
}

}  // namespace nb::art
