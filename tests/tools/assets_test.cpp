// The generated pictures against what the app loads: every path exists at its
// size, every sheet has the frames, names, order and texture the app's tables
// expect, the committed descriptors match the generated ones, and Nubik's
// anatomy lines up with the touch zones and gift targets on the home screen.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/art/catalog.h"
#include "tools/art/nubik.h"
#include "tools/art/pet.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nb::art::Pt;

namespace {

// Checks a built asset tree in layers: image headers for sizes, JSON descriptors for frame tables,
// decoded pixels for overlays, and poses from the art library for anatomy. Texture lookups start
// from a sheet name, which leads to sheets/<name>.json and imgs/<name>.png, and then from a frame
// name. That name goes through "frameIndex", which counts from 1, into "frames", which counts from
// 0, so lookups by name subtract one. Trimmed frames are put back at their source offset, so
// frames from different sheets can be compared in one picture. The last tests compare files byte
// for byte with the committed copies and with a second run of two jobs.
const std::string kTree = NB_ASSETS_DIR;
// Read only by the committed-descriptor test; descriptor() takes its JSON from kTree.
const std::string kSheets = NB_SHEETS_DIR;

// A file that cannot be opened gives "", the same as an empty one, so a caller that compares two
// results must rule out "" itself. Binary mode keeps the comparison exact to the byte.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A missing descriptor reaches the parser as empty text, which makes json::parse throw, and gtest
// reports that as a failure of the running test.
json descriptor(const std::string& name) { return json::parse(slurp(kTree + "/sheets/" + name + ".json")); }

struct Dim {
  int w = 0, h = 0;
};
// stbi_info reads the size from the header without decoding the pixels, so a picture with a good
// header passes here even if its data is damaged. A missing file and an unknown format both give
// nullopt.
std::optional<Dim> imageSize(const std::string& rel) {
  int w, h, n;
  if (!stbi_info((kTree + "/" + rel).c_str(), &w, &h, &n)) return std::nullopt;
  return Dim{w, h};
}

// "base.NNN" for each number in [a, b].
std::vector<std::string> run(const std::string& base, int a, int b) {
  std::vector<std::string> out;
  // Both ends are included: run("idle", 1, 15) gives 15 names, "idle.001" to "idle.015", and a ==
  // b gives a single name.
  for (int i = a; i <= b; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%03d", base.c_str(), i);
    out.push_back(buf);
  }
  return out;
}
// Keeps the order of the parts and of the names in them, because a name's position in the result
// is the frame number the sheet test expects.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- plain pictures --------------------------------------------------------------

TEST(Assets, EveryPlainPictureExistsAtItsSize) {
  struct Case {
    const char* path;
    int w, h;  // 0: any size that fits the canvas
  };
  const Case cases[] = {
      {"imgs/background_1.jpg", 768, 1064}, {"imgs/_back.png", 105, 62},        {"imgs/icon_puzzle.png", 140, 175},
      {"imgs/unlocked.png", 768, 1024},     {"imgs/Help/help_icon.png", 51, 82}, {"imgs/Help/background.jpg", 768, 1024},
      {"imgs/Help/tasto_X.png", 82, 82},    {"imgs/Help/help1.png", 0, 0},       {"imgs/Help/help2.png", 0, 0},
      {"imgs/Help/help3.png", 0, 0},        {"imgs/Help/help4.png", 0, 0},       {"imgs/Help/help5.png", 0, 0},
      {"imgs/Help/help6.png", 0, 0},        {"imgs/background_1@2x.jpg", 1536, 2128},
      {"imgs/night_light.png", 150, 300},   {"imgs/night_light_wall.png", 150, 300},
      {"imgs/night_light@2x.png", 300, 600}, {"imgs/night_light_wall@2x.png", 300, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto d = imageSize(c.path);
    // ASSERT ends the whole test, so after a missing picture the cases below it are not looked at.
    // It also guards the dereferences that follow.
    ASSERT_TRUE(d) << "missing or unreadable";
    if (c.w) {
      EXPECT_EQ(d->w, c.w);
      EXPECT_EQ(d->h, c.h);
    } else {
      // Help pages are centred on the canvas between the close key and the arrows.
      EXPECT_LE(d->w, 768);
      // 1024 - 2 * 62 = 900, so a centred page of the greatest height leaves 62 free above and 62
      // below.
      EXPECT_LE(d->h, 1024 - 2 * 62);
    }
  }
}

// --- sheets ------------------------------------------------------------------------

struct SheetCase {
  // Names both the descriptor and the texture.
  std::string name;
  int w, h;
  // In sheet order: the entry at index i must have frame number i + 1.
  std::vector<std::string> frames;
  std::optional<Dim> source;  // untrimmed picture size of every frame, if trimmed alike
};

// Gaps in the numbering do not carry over to the frame numbers: "risatina.011" follows
// "risatina.004" and is frame 5. In "parla" the still figure "fisso" is frame 1, which moves the
// mouths to frames 2 to 14. A nullopt source does not mean untrimmed: the "accessoriTel" frames
// are trimmed from pictures of different sizes, so no single size fits them.
std::vector<SheetCase> sheetCases() {
  const Dim pet{720, 960};
  return {
      {"risata", 1024, 2048, cat({run("risatina", 1, 4), run("risatina", 11, 11)}), pet},
      {"dito", 2048, 1024, cat({run("dito_occhio", 2, 5), run("dito_occhio", 7, 9)}), pet},
      {"antenne", 1024, 2048, cat({run("antenne", 2, 6), run("antenne", 8, 8)}), pet},
      {"idle", 2048, 2048, run("idle", 1, 15), pet},
      {"idle2", 2048, 2048, run("idle2", 1, 16), pet},
      {"telefono", 1024, 4096,
       cat({run("telefono", 2, 6), run("telefono", 8, 8), run("telefono", 11, 11), run("telefono", 13, 16),
            run("telefono", 19, 24)}),
       pet},
      {"cibo", 1514, 1448, run("cibo", 1, 11), pet},
      {"fiore", 1024, 2048, run("fiore", 1, 8), pet},
      {"idle_triste", 512, 2048, cat({run("idle_1_triste", 1, 15), run("idle_2_triste", 1, 16)}), pet},
      {"parla", 1024, 1024, cat({{"fisso"}, run("parla", 1, 13)}), pet},
      {"micHilite", 128, 256, {"micREC_OFF", "micREC_ON"}, std::nullopt},
      {"accessoriTel", 856, 508,
       {"braccio", "braccio_noTelefono", "telefono_composizione", "telefono_rosso", "telefono_verde"},
       std::nullopt},
      {"elementiFioreCibo", 1162, 2028, {"arancia", "fiore1", "fiore2", "fiore3", "mela", "pera"}, std::nullopt},
      {"stellineNew", 1524, 934, run("particle_flash", 1, 18), Dim{400, 400}},
      {"pulsanti_tarpo", 841, 246,
       {"_0000_back", "_0001_cam", "_0002_bar_salute", "_0003_bar_felice", "_0004_bar_energia", "_0005_bar_fame",
        "_0006_icon_telefono", "_0007_icon_mic", "_0008_icon_run", "_0009_icon_cleaning", "_0010_carta",
        "_0011_icon_mela", "_0012_icon_flower", "_0013_icon_music", "_0014_icon_lampadina"},
       std::nullopt},
  };
}

// A frame's rectangle in texture pixels, (x, y) being its top left corner.
struct Box {
  int x, y, w, h;
};
Box tex(const json& f) { return {f["x"], f["y"], f["width"], f["height"]}; }

TEST(Assets, EverySheetHasItsFramesInOrderInsideItsTexture) {
  for (const SheetCase& c : sheetCases()) {
    SCOPED_TRACE(c.name);
    json d = descriptor(c.name);
    auto img = imageSize("imgs/" + c.name + ".png");
    ASSERT_TRUE(img) << "texture missing";
    EXPECT_EQ(img->w, c.w);
    EXPECT_EQ(img->h, c.h);
    EXPECT_EQ(d["sheet"]["sheetContentWidth"], c.w);
    EXPECT_EQ(d["sheet"]["sheetContentHeight"], c.h);
    const json& frames = d["sheet"]["frames"];
    // The sizes must agree before the loops below, which use one index for both the descriptor's
    // frames and the expected names.
    ASSERT_EQ(frames.size(), c.frames.size());
    ASSERT_EQ(d["frameIndex"].size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      // Checked before the lookup, since [] on a json object that is not const would add the
      // missing name as null. With equal sizes, finding each expected name also shows that there
      // are no extra ones.
      ASSERT_TRUE(d["frameIndex"].contains(c.frames[i])) << c.frames[i];
      EXPECT_EQ(d["frameIndex"][c.frames[i]], int(i) + 1) << c.frames[i];
    }
    // Frames already checked. Each new one is compared with those before it, so each pair is
    // compared once. The comparisons are strict, so frames that only share an edge pass: with x =
    // 0, w = 10 and x = 10, the test 10 < 10 is false.
    std::vector<Box> placed;
    for (size_t i = 0; i < frames.size(); ++i) {
      const json& f = frames[i];
      SCOPED_TRACE(c.frames[i]);
      Box b = tex(f);
      EXPECT_GT(b.w, 0);
      EXPECT_GT(b.h, 0);
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= c.w && b.y + b.h <= c.h) << "outside the texture";
      for (const Box& o : placed)
        EXPECT_FALSE(b.x < o.x + o.w && o.x < b.x + b.w && b.y < o.y + o.h && o.y < b.y + b.h) << "overlaps a frame";
      placed.push_back(b);
      bool trimmed = f.contains("sourceX");
      // The four source fields come together or not at all. "sourceX" alone decides `trimmed`, and
      // the code below then reads the other three.
      EXPECT_EQ(trimmed, f.contains("sourceY") && f.contains("sourceWidth") && f.contains("sourceHeight"));
      if (c.source) {
        ASSERT_TRUE(trimmed);
        EXPECT_EQ(f["sourceWidth"], c.source->w);
        EXPECT_EQ(f["sourceHeight"], c.source->h);
      }
      // Runs for sheets without a common source size too, so the "accessoriTel" frames are also
      // held inside their own pictures.
      if (trimmed) {
        int sx = f["sourceX"], sy = f["sourceY"], sw = f["sourceWidth"], sh = f["sourceHeight"];
        EXPECT_TRUE(sx >= 0 && sy >= 0 && sx + b.w <= sw && sy + b.h <= sh) << "outside its untrimmed picture";
      }
    }
  }
}

TEST(Assets, FramesHaveTheSizesTheScreensPlaceThemBy) {
  struct Case {
    const char* sheet;
    const char* frame;
    int w, h;
    // Left out of a row, these stay 0, and the frame must then have no "sourceWidth" at all.
    int srcW = 0, srcH = 0;  // 0: untrimmed
  };
  const Case cases[] = {
      {"pulsanti_tarpo", "_0000_back", 105, 62},
      {"pulsanti_tarpo", "_0001_cam", 85, 67},
      {"pulsanti_tarpo", "_0002_bar_salute", 126, 138},
      {"pulsanti_tarpo", "_0003_bar_felice", 126, 138},
      {"pulsanti_tarpo", "_0004_bar_energia", 126, 138},
      {"pulsanti_tarpo", "_0005_bar_fame", 126, 138},
      {"pulsanti_tarpo", "_0006_icon_telefono", 107, 108},
      {"pulsanti_tarpo", "_0007_icon_mic", 107, 108},
      {"pulsanti_tarpo", "_0008_icon_run", 107, 108},
      {"pulsanti_tarpo", "_0009_icon_cleaning", 107, 108},
      {"pulsanti_tarpo", "_0010_carta", 117, 105},
      {"pulsanti_tarpo", "_0011_icon_mela", 102, 102},
      {"pulsanti_tarpo", "_0012_icon_flower", 102, 102},
      {"pulsanti_tarpo", "_0013_icon_music", 102, 102},
      {"pulsanti_tarpo", "_0014_icon_lampadina", 102, 102},
      {"accessoriTel", "braccio", 204, 98, 222, 130},
      {"accessoriTel", "braccio_noTelefono", 204, 80, 222, 130},
      {"accessoriTel", "telefono_composizione", 646, 504, 768, 1024},
      {"accessoriTel", "telefono_rosso", 70, 56, 768, 1024},
      {"accessoriTel", "telefono_verde", 70, 56, 768, 1024},
      {"elementiFioreCibo", "arancia", 686, 669},
      {"elementiFioreCibo", "fiore1", 340, 555},
      {"elementiFioreCibo", "fiore2", 338, 534},
      {"elementiFioreCibo", "fiore3", 179, 605},
      {"elementiFioreCibo", "mela", 638, 807},
      {"elementiFioreCibo", "pera", 470, 860},
      {"micHilite", "micREC_OFF", 98, 98},
      {"micHilite", "micREC_ON", 98, 98},
      {"parla", "fisso", 250, 718, 720, 960},
      {"stellineNew", "particle_flash.001", 1, 1, 400, 400},
      {"stellineNew", "particle_flash.018", 1, 1, 400, 400},
  };
  // Descriptors parsed so far, by sheet name, so that the many rows of one sheet read its file
  // once. The handset check after the loop takes "accessoriTel" from here too.
  std::map<std::string, json> ds;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + " " + c.frame);
    if (!ds.count(c.sheet)) ds[c.sheet] = descriptor(c.sheet);
    const json& d = ds[c.sheet];
    const json& f = d["sheet"]["frames"][d["frameIndex"][c.frame].get<int>() - 1];
    EXPECT_EQ(f["width"], c.w);
    EXPECT_EQ(f["height"], c.h);
    EXPECT_EQ(f.contains("sourceWidth"), c.srcW > 0);
    if (c.srcW) {
      EXPECT_EQ(f["sourceWidth"], c.srcW);
      EXPECT_EQ(f["sourceHeight"], c.srcH);
    }
  }
  // The two handsets sit at one place of the keypad's picture, the talking
  // mouths all at one place over her head.
  json tel = ds["accessoriTel"];
  // Indexes from 0: 3 is "telefono_rosso" and 4 is "telefono_verde". This rests on the frame order
  // that the sheet test above checks.
  EXPECT_EQ(tel["sheet"]["frames"][3]["sourceX"], tel["sheet"]["frames"][4]["sourceX"]);
  EXPECT_EQ(tel["sheet"]["frames"][3]["sourceY"], tel["sheet"]["frames"][4]["sourceY"]);
  json parla = descriptor("parla");
  // Starts at 1 to pass over "fisso" at index 0, which is the whole figure and has another size.
  // Index 1 is "parla.001", the mouth whose place the others must share.
  for (int i = 1; i <= 13; ++i) {
    const json& f = parla["sheet"]["frames"][i];
    EXPECT_EQ(f["width"], 160);
    EXPECT_EQ(f["height"], 184);
    EXPECT_EQ(f["sourceX"], parla["sheet"]["frames"][1]["sourceX"]);
    EXPECT_EQ(f["sourceY"], parla["sheet"]["frames"][1]["sourceY"]);
  }
}

TEST(Assets, SadHeadsAreHeadSizedAndSitOnHerHeadFrameForFrame) {
  json d = descriptor("idle_triste");
  auto sheets = nb::art::petSheets();
  // The poses of "idle" and then "idle2", 15 + 16 = 31, the order in which the sad heads are
  // packed. Swapping the two names would pair heads with the wrong poses.
  std::vector<nb::art::Pose> poses;
  for (const char* s : {"idle", "idle2"})
    for (const auto& f : nb::art::petSheet(sheets, s).frames) poses.push_back(f.pose);
  ASSERT_EQ(poses.size(), d["sheet"]["frames"].size());
  for (size_t i = 0; i < poses.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const json& f = d["sheet"]["frames"][i];
    // Fixed limits beside the exact comparison with anatomy() below: they still fail if the drawn
    // heads and the computed ones move together.
    EXPECT_GE(f["width"], 154);
    EXPECT_LE(f["width"], 160);
    EXPECT_EQ(f["height"], 176);
    EXPECT_GE(f["sourceX"], 237);
    EXPECT_LE(f["sourceX"], 243);
    EXPECT_EQ(f["sourceY"], 177);
    nb::art::Rect head = nb::art::anatomy(poses[i]).head;
    EXPECT_EQ(f["sourceX"], head.x);
    EXPECT_EQ(f["sourceY"], head.y);
    EXPECT_EQ(f["width"], head.w);
    EXPECT_EQ(f["height"], head.h);
  }
}

// --- pixels: overlays line up with the figure they cover ---------------------------

// A sheet's texture with its descriptor, giving each frame's alpha placed in
// its untrimmed picture.
struct Texture {
  json d;
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  // The final 4 asks for RGBA whatever the file holds, so at() can count on four bytes per pixel;
  // n receives the file's own channel count and is not used. If decoding fails, px stays empty,
  // which tests can check before reading pixels.
  explicit Texture(const std::string& name) : d(descriptor(name)) {
    int n;
    unsigned char* p = stbi_load((kTree + "/imgs/" + name + ".png").c_str(), &w, &h, &n, 4);
    if (p) px.assign(p, p + size_t(w) * h * 4);
    stbi_image_free(p);
  }
  // The reference points into d and is valid only while this Texture lives.
  const json& frame(const std::string& f) const { return d["sheet"]["frames"][d["frameIndex"][f].get<int>() - 1]; }
  // Pixel (x, y) of the untrimmed picture of frame f (RGBA, transparent outside).
  std::array<int, 4> at(const json& f, int x, int y) const {
    // An untrimmed frame has no source offset, so it counts as placed at (0, 0).
    int fx = x - f.value("sourceX", 0), fy = y - f.value("sourceY", 0);
    if (fx < 0 || fy < 0 || fx >= f["width"].get<int>() || fy >= f["height"].get<int>()) return {0, 0, 0, 0};
    // Rows are w pixels wide and a pixel takes 4 bytes. For a frame at texture (10, 0) with source
    // offset (300, 400), picture pixel (305, 402) is (5, 2) in the frame and (15, 2) in the
    // texture, so it starts at byte (2 * w + 15) * 4.
    const unsigned char* p = &px[(size_t(f["y"].get<int>() + fy) * w + f["x"].get<int>() + fx) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Intersection over union of the opaque parts (alpha > 127) of two frames in
// one picture, within box (x0, y0, x1, y1).
double overlap(const Texture& a, const json& fa, const Texture& b, const json& fb, int x0, int y0, int x1, int y1) {
  // The far edges x1 and y1 are left out, so a caller passes offset plus size.
  long both = 0, any = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      bool p = a.at(fa, x, y)[3] > 127, q = b.at(fb, x, y)[3] > 127;
      both += p && q;
      any += p || q;
    }
  // With nothing opaque in the box the result is 0, which avoids a division by zero and fails the
  // callers' lower limits instead of passing on empty frames.
  return any ? double(both) / any : 0;
}

TEST(Assets, SadHeadsCoverTheHeadOfTheFrameTheyMatch) {
  Texture sad("idle_triste"), idle("idle"), idle2("idle2");
  ASSERT_FALSE(sad.px.empty());
  // Heads 1 to 15 belong to "idle" and 16 to 31 to "idle2", whose numbers start again: head 16 is
  // "idle_2_triste.001" over "idle2.001".
  for (int i = 1; i <= 31; ++i) {
    const Texture& pet = i <= 15 ? idle : idle2;
    std::string petFrame = i <= 15 ? run("idle", i, i)[0] : run("idle2", i - 15, i - 15)[0];
    std::string sadFrame = i <= 15 ? run("idle_1_triste", i, i)[0] : run("idle_2_triste", i - 15, i - 15)[0];
    SCOPED_TRACE(sadFrame);
    const json& s = sad.frame(sadFrame);
    // The box is the head's own rectangle in the untrimmed picture. Over the whole picture, the
    // body below the head would count as a mismatch.
    int x0 = s["sourceX"], y0 = s["sourceY"];
    EXPECT_GT(overlap(sad, s, pet, pet.frame(petFrame), x0, y0, x0 + s["width"].get<int>(), y0 + s["height"].get<int>()),
              0.98);
  }
}

TEST(Assets, TalkingFigureLinesUpWithThePetItReplaces) {
  Texture parla("parla"), idle2("idle2");
  ASSERT_FALSE(parla.px.empty());
  const json& body = parla.frame("fisso");
  // Compared over the full 720 x 960 picture, because "fisso" stands in for the entire figure. The
  // mouths below are compared with "fisso" only inside their own rectangles. Only alpha counts, so
  // different colours or features inside the outline do not matter.
  EXPECT_GT(overlap(parla, body, idle2, idle2.frame("idle2.001"), 0, 0, 720, 960), 0.97);
  for (const std::string& m : run("parla", 1, 13)) {
    SCOPED_TRACE(m);
    const json& f = parla.frame(m);
    int x0 = f["sourceX"], y0 = f["sourceY"];
    EXPECT_GT(overlap(parla, f, parla, body, x0, y0, x0 + f["width"].get<int>(), y0 + f["height"].get<int>()), 0.97);
  }
}

TEST(Assets, PhoneReceiverPassesFromTheArmToHerHandInPlace) {
  // The arm holds the receiver at canvas (100, 472); on "telefono.006" (frame 5
  // of the answer) she holds it: its red pixels must fall in the same place.
  Texture acc("accessoriTel"), tel("telefono");
  const json& arm = acc.frame("braccio");
  const json& pet = tel.frame("telefono.006");
  // Nearly opaque and strongly red, with green and blue held low, so blended edge pixels mostly
  // drop out.
  auto red = [](std::array<int, 4> p) { return p[3] > 200 && p[0] > 180 && p[1] < 130 && p[2] < 130; };
  long both = 0, any = 0;
  // The arm's 222 x 130 picture centred at (100, 472) covers canvas x from -11 to 210 and y from
  // 407 to 536. The loop visits that area without the 11 columns left of the canvas.
  for (int cy = 407; cy < 537; ++cy)
    for (int cx = 0; cx < 211; ++cx) {
      // Canvas to picture, by taking off the picture's top left corner: canvas (0, 407) is (11, 0)
      // in the arm's picture. The next line does the same for the pet, whose corner is at (24,
      // 52).
      bool a = red(acc.at(arm, cx - (100 - 111), cy - (472 - 65)));
      bool b = red(tel.at(pet, cx - 24, cy - 52));
      both += a && b;
      any += a || b;
    }
  // Without enough red pixels the share would mean little, and with none it would divide by zero.
  ASSERT_GT(any, 500);
  EXPECT_GT(double(both) / any, 0.6);
}

// --- anatomy against the home screen's zones (canvas units) -----------------------

struct Zone {
  // A rectangle given by its centre and full size, with its edges counted as inside. The right
  // antenna's zone at (424, 182), 130 x 80, holds x from 359 to 489 and y from 142 to 222.
  const char* name;
  double cx, cy, w, h;
  bool holds(Pt canvas) const {
    return canvas.x >= cx - w / 2 && canvas.x <= cx + w / 2 && canvas.y >= cy - h / 2 && canvas.y <= cy + h / 2;
  }
};
const Zone kAntennaRight{"antenna right", 424, 182, 130, 80};
const Zone kAntennaLeft{"antenna left", 254, 192, 130, 80};
const Zone kEyes{"eyes", 344, 282, 150, 70};
const Zone kBelly{"belly", 339, 502, 120, 200};
const Zone kFruit{"fruit target", 334, 362, 140, 50};
// Lies wholly inside the belly zone: x 296.5 to 371.5 within 279 to 399, and y 417 to 507 within
// 402 to 602. A point here is therefore in both.
const Zone kFlower{"flower target", 334, 462, 75, 90};

// Her 720 × 960 picture is drawn centred at (384, 532).
Pt canvas(Pt picture) { return {picture.x + 24, picture.y + 52}; }

TEST(Assets, HerAnatomyLiesInTheZonesThatTouchOrFeedIt) {
  auto sheets = nb::art::petSheets();
  auto expectIn = [](const Zone& z, Pt picture, const std::string& what) {
    // Anatomy is in picture units and the zones are in canvas units. A mouth at picture (310, 310)
    // becomes (334, 362), the centre of the fruit target.
    Pt c = canvas(picture);
    EXPECT_TRUE(z.holds(c)) << what << " at (" << c.x << ", " << c.y << ") is outside " << z.name;
  };
  // While she idles she can be touched: every idle frame.
  for (const char* s : {"idle", "idle2"})
    for (const auto& f : nb::art::petSheet(sheets, s).frames) {
      nb::art::Anatomy a = nb::art::anatomy(f.pose);
      expectIn(kAntennaRight, a.antTipR, f.name + " right antenna tip");
      expectIn(kAntennaLeft, a.antTipL, f.name + " left antenna tip");
      expectIn(kEyes, a.eyeL, f.name + " left eye");
      expectIn(kEyes, a.eyeR, f.name + " right eye");
      expectIn(kFruit, a.mouth, f.name + " mouth");
      expectIn(kFlower, a.chest, f.name + " chest");
      expectIn(kBelly, a.belly, f.name + " belly");
    }
  // She eats with her mouth where the fruit was taken...
  for (const auto& f : nb::art::petSheet(sheets, "cibo").frames) expectIn(kFruit, nb::art::anatomy(f.pose).mouth, f.name + " mouth");
  // ...and holds the flower to her chest once her hands have closed on it.
  const auto& fiore = nb::art::petSheet(sheets, "fiore").frames;
  // Index 2 is the third frame; in the first two neither the hands nor the chest are checked.
  for (size_t i = 2; i < fiore.size(); ++i) {
    nb::art::Anatomy a = nb::art::anatomy(fiore[i].pose);
    expectIn(kFlower, a.handL, fiore[i].name + " left hand");
    expectIn(kFlower, a.handR, fiore[i].name + " right hand");
    expectIn(kFlower, a.chest, fiore[i].name + " chest");
  }
}

// --- the tree against the repository and against a fresh run ------------------------

TEST(Assets, CommittedDescriptorsEqualTheGeneratedOnes) {
  std::vector<std::string> tree, repo;
  for (const auto& e : fs::directory_iterator(kTree + "/sheets")) tree.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(kSheets)) repo.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  std::sort(tree.begin(), tree.end());
  std::sort(repo.begin(), repo.end());
  // EXPECT rather than ASSERT, so the contents are still compared when the lists differ. The loop
  // then passes over files without a committed copy, which this line has already reported.
  EXPECT_EQ(tree, repo);
  for (const std::string& f : tree) {
    if (!fs::exists(kSheets + "/" + f)) continue;
    EXPECT_EQ(slurp(kTree + "/sheets/" + f), slurp(kSheets + "/" + f))
        << f << " differs from the committed copy (build target art_update_sheets)";
  }
}

TEST(Assets, ASecondRunWritesTheSameBytes) {
  nbtest::TempDir tmp("art");
  fs::path dir = tmp.path;
  nb::art::Out out{dir.string(), ""};
  // Runs just these two jobs, one pet sheet and the button sheet, and writes into the temporary
  // folder so that the tree being compared stays as it was.
  for (const nb::art::Job& j : nb::art::jobs())
    if (j.name == "idle2" || j.name == "pulsanti_tarpo") j.run(out);
  for (const char* f : {"imgs/idle2.png", "sheets/idle2.json", "imgs/pulsanti_tarpo.png", "sheets/pulsanti_tarpo.json"}) {
    SCOPED_TRACE(f);
    std::string again = slurp((dir / f).string());
    // slurp() gives "" for a missing file, so two missing files would compare equal without this
    // check.
    EXPECT_FALSE(again.empty());
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print whole PNG files into the
    // test log.
    EXPECT_TRUE(again == slurp(kTree + "/" + f));
  }
  // The destructor of `tmp` removes the folder again. It passes error codes, so finding the folder
  // gone does not throw.
  fs::remove_all(dir);
}

}  // namespace
