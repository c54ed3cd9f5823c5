// The GPU renderer: draws the engine's draw list with OpenGL ES 2.0.
// Written against the subset that WebGL 1 shares with ES 2.0, so the web
// target uses it as it is; it makes no window and no context of its own
// (the desktop backend and the browser do), and it draws into whatever
// framebuffer is bound.
//
// Per frame: quads that use the same texture and could be drawn in either
// order go into one batch (a quad joins an earlier batch drawn alike when
// nothing drawn in between lies where it does, as seen on a grid of 8
// pixel cells), and each batch is one draw call. Textures are uploaded on
// first use and again when Texture::version changes; the GPU copy dies
// with the engine's texture (Texture::gpuFree). Small textures share atlas
// pages, so that a batch is a run of quads whose textures are on one GL
// texture.
// Blending is premultiplied "over" (ONE, ONE_MINUS_SRC_ALPHA), the tint and
// the emboss filter run in the fragment shader, and sampling is clamped to
// each quad's texel rectangle so sheet neighbours never bleed in: the same
// rules as the software renderer. Embossed quads use a program of their
// own, so they batch apart from plain ones. Quads that move their texels
// by whole pixels only (texel for texel, as most quads are on a screen of
// the reference size) are sampled nearest by a bare texture fetch without
// the clamp (times the tint): the same pixels, in the form that software
// GL fills fastest. Pictures of their own (too big for the atlas) whose
// texels are all opaque, drawn at full opacity, go in batches drawn with
// blending off (the same pixels, less work for the GPU); quads of the
// atlas are always blended, so that small pictures of every kind share
// batches. The clear is left out when the first quad drawn is opaque and
// covers the whole frame (the background).
//
// drawKept() keeps the last frame in an offscreen picture and redraws only
// the rectangle that changed (scissored; quads outside it are skipped),
// then copies the picture to the bound framebuffer: for backends whose
// back buffer does not survive a swap.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/draw.h"
#include "engine/render/damage.h"
#include "engine/render/image_io.h"

namespace nb {

struct GlRendererDef {
  // Drop a texture's CPU pixels once they are on the GPU. Off by default:
  // the software renderer (screenshots, the card capture fallback) reads
  // them, and a texture whose version changes is uploaded from them again.
  bool freeCpuCopies = false;
  // Small textures (shape and text rasters, small sheets) share atlas
  // pages, so quads of different small textures still go in one call. A
  // texture goes in when neither side exceeds atlasMaxSide and its area
  // does not exceed atlasMaxArea; pages are atlasSize pixels wide (less
  // when the GPU cannot) and grow in height up to square with what they
  // hold, from atlasMinHeight; at most atlasPages of them (0: no atlas).
  int atlasSize = 2048;
  int atlasMinHeight = 256;
  int atlasPages = 4;
  int atlasMaxSide = 1024;
  int atlasMaxArea = 512 * 512;
  // Textures of their own of at least this many texels are drawn, where
  // they land texel for texel, as what shows of each band of their rows,
  // their opaque middle unblended; what such opaque middles cover of the
  // rectangles drawn before them is not drawn.
  long bandsFrom = 256 * 256;
  // Warnings (shader errors, textures too large), one line each.
  std::function<void(const std::string&)> log;
  // Pictures whose files the platform decodes itself (a browser): loads
  // the whole file at `path` into the texture bound to GL_TEXTURE_2D and
  // gives its size; false when the platform has no such picture. Such a
  // picture goes from the file to the GPU without its pixels passing
  // through memory of ours: the renderer reads back, a band of rows at a
  // time, what it needs to know of them (which texels show, which are
  // opaque), copies the part of the file that the texture keeps into its
  // place, and leaves the texture pending, so that a renderer without its
  // GPU copy (a new context, the software renderer) asks for it again.
  std::function<bool(const std::string& path, int& width, int& height)> loadPicture;
};

// What the last draw() did.
struct GlStats {
  int quads = 0;     // quads drawn
  int drawCalls = 0; // glDrawElements calls
  int uploads = 0;   // textures uploaded or re-uploaded
  int opaqueQuads = 0; // of `quads`, drawn with blending off
  int repainted = 0; // pixels of the frame repainted (drawKept: the damage)
};

class GlRenderer {
 public:
  explicit GlRenderer(GlRendererDef def = {});
  // Deletes the GL objects; the context must still be current.
  ~GlRenderer();
  // The context went (lost): forget every GL object without deleting it
  // (its names may be the new context's), and let the pictures go of their
  // handles, so that a new renderer on the new context uploads them anew.
  // The renderer can then only be destroyed.
  void abandon();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Compiles the shaders and makes the buffers, in the current context.
  // False with `err` set when the context cannot run them.
  bool init(std::string& err);

  // Clears to list.clear and draws the quads, back to front, over a
  // viewport of list.width x list.height pixels of the bound framebuffer.
  // Textures the list points to must live until draw() returns.
  void draw(const DrawList& list);

  // Draws the list into the picture the renderer keeps of the last frame,
  // repainting only `damage` of it (all of it when the picture is new or
  // of another size), and copies the picture over the bound framebuffer's
  // list.width x list.height pixels. Nothing is repainted when nothing is
  // damaged (the copy still happens). False, with nothing drawn, when the
  // GPU cannot keep such a picture: then draw() the whole frame instead.
  bool drawKept(const DrawList& list, const Damage& damage);
  // Forgets the kept picture (frees its GPU memory).
  void dropKept();

  // Reads the rectangle (x, y, w, h) of the bound framebuffer, in pixels
  // from its top-left corner, into `out` (premultiplied RGBA, top row
  // first). `fbHeight` is the framebuffer's height. False when the
  // rectangle is empty.
  bool read(int x, int y, int w, int h, int fbHeight, Image& out);

  const GlStats& stats() const { return stats_; }
  // Textures on the GPU (in the atlas or on their own), atlas pages that
  // hold a texture, and their texels.
  int liveTextures() const { return (int)owned_.size(); }
  int atlasPages() const;
  long atlasTexels() const;

 private:
  struct Shared;  // what the textures' gpuFree hooks reach after we are gone
  // A band of kBandRows rows of a big texture of its own: the columns
  // where any of its texels shows, and those where all are opaque. Quads
  // that land texel for texel are drawn band by band: only what shows,
  // the opaque middle without blending.
  struct Span {
    int x0 = 0, x1 = 0;  // texels with some alpha: [x0, x1)
    int o0 = 0, o1 = 0;  // texels all opaque: [o0, o1), within the above
  };
  struct Entry {
    const Texture* tex;
    uint64_t id;
    uint32_t version;
    int width, height;
    unsigned glTex;      // its own GL texture, or its atlas page's
    int page = -1;       // atlas page, -1 for a texture of its own
    int shelf = -1;
    int x = 0, y = 0;    // place in the page
    bool opaque = false; // every texel has full alpha
    std::vector<Span> spans = {}; // big textures of their own: one per band of rows
  };
  struct Shelf {
    int y, h, x = 0, live = 0;
  };
  // A page is as wide as the atlas allows and only as tall as its shelves
  // need: it starts low and doubles its height (its texels copied over)
  // when a shelf no longer fits, up to square; an empty page gives its
  // texture back.
  struct Page {
    unsigned glTex = 0;  // 0: no texture (an empty page)
    int width = 0, height = 0, bottom = 0, live = 0;
    std::vector<Shelf> shelves;
  };
  // Where a texture's texels are for this frame.
  struct Where {
    unsigned glTex = 0;
    int texW = 0, texH = 0;  // the GL texture's size
    int x = 0, y = 0;        // the texture's place in it
    bool opaque = false;
    bool atlas = false;      // on an atlas page
    const std::vector<Span>* spans = nullptr;  // the entry's, when it has them
  };
  // What is drawn: a whole quad, or (texel for texel) a rectangle of its
  // texels [u0, u1) x [v0, v1).
  struct Piece {
    int quad, batch;
    bool whole;
    int u0, v0, u1, v1;
    int dx = 0, dy = 0;  // a rectangle's pixels: its texels moved by (dx, dy)
    bool opaque = false; // drawn without blending
  };
  struct Batch {
    unsigned glTex;
    int texW, texH;
    int prog;          // kPlain, kEmboss, kCopy or kTint
    bool opaque;       // drawn with blending off
    bool nearest;      // texels 1:1 on pixels: sampled nearest
    int first, count;  // pieces of `order_`
  };

  Where textureFor(const Texture* t);  // glTex 0 when it cannot be drawn
  Where whereOf(const Entry& e) const;
  bool place(Entry& e);                // into an atlas page
  bool grow(int page, int height);     // the page made taller, its texels kept
  void dropEmptyPages();
  void release(Entry& e);              // its atlas place or its texture
  void upload(Texture* t, Entry& e, bool fresh);
  bool loadPicture(const Texture& t, bool small, Entry& e);  // by def_.loadPicture
  static constexpr int kBandRows = 16, kTileRows = 64;
  void addSpans(std::vector<Span>& spans, int rows, int width, const uint8_t* px);
  void filter(unsigned glTex, bool nearest);  // sets it when it differs
  void useProgram(int k, int width, int height);  // and its u_view for that viewport
  void dropScratch();
  void warn(const std::string& line);
  void collectFreed();
  // The frame into the bound framebuffer; with a clip, only the quads that
  // reach [x0, x1) x [y0, y1), scissored to it.
  void paint(const DrawList& list, const Damage* clip);

  GlRendererDef def_;
  std::shared_ptr<Shared> shared_;
  bool ready_ = false;
  struct Prog {
    unsigned id = 0;
    int view = -1, texel = -1, tex = -1;  // uniform locations
    float viewX = 0, viewY = 0;           // u_view as last set
    float texelX = 0, texelY = 0;         // u_texel as last set
  };
  enum { kPlain, kEmboss, kCopy, kTint, kPrograms };
  Prog progs_[kPrograms];
  unsigned vbo_ = 0, ibo_ = 0;
  int maxTexture_ = 2048;
  std::unordered_map<unsigned, bool> nearest_; // GL texture -> nearest filtering set
  std::unordered_map<uintptr_t, Entry> owned_;  // by Texture::gpuHandle
  uintptr_t nextHandle_ = 1;
  std::vector<Page> pages_;
  std::vector<unsigned> scratch_;              // textures for this frame only
  std::vector<std::string> warned_;
  GlStats stats_;
  // The kept picture of drawKept().
  unsigned keptTex_ = 0, keptFbo_ = 0;
  int keptW_ = 0, keptH_ = 0;
  bool keptFailed_ = false;

  // Per-frame work buffers, kept to avoid reallocating.
  std::vector<Batch> batches_;
  std::vector<Where> where_;     // of each quad, in list order
  std::vector<Piece> pieces_;    // in list order
  std::vector<Piece> visible_;   // pieces_ less what later opaque pieces cover
  struct Rect {
    int x0, y0, x1, y1;
  };
  std::vector<Rect> occluders_;
  std::vector<int> order_;       // pieces in drawing order
  std::vector<int> cells_;       // the latest batch drawn over each cell of the grid
  std::vector<int> latest_;      // the latest batch of each way of drawing
  std::vector<float> verts_;
  std::vector<uint8_t> spanScratch_;
  struct CellBox {
    int gx0, gx1, gy0, gy1;
  };
  std::vector<CellBox> pieceBoxes_;  // the cells of the current quad's pieces
};

}  // namespace nb
