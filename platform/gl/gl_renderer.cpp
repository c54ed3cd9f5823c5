#include "platform/gl/gl_renderer.h"

#include "engine/render/texture_cache.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nb {

namespace {

// Vertex layout, floats: position (device pixels), texture coordinate
// (0..1), the clamp rectangle of texel centres (0..1: u0, v0, u1, v1), the
// premultiplied tint, and the emboss gain and sample offset (texels).
constexpr int kFloats = 2 + 2 + 4 + 4 + 2;
constexpr int kStride = kFloats * 4;
constexpr int kQuadsPerChunk = 16384;  // 4 vertices each fit 16-bit indices
constexpr int kCellShift = 3, kCell = 1 << kCellShift;  // the batching grid's cells, pixels

const char* kVertex = R"(
attribute vec2 a_pos;
attribute vec2 a_uv;
attribute vec4 a_rect;
attribute vec4 a_tint;
attribute vec2 a_fx;
uniform vec2 u_view;
varying vec2 v_uv;
varying vec4 v_rect;
varying vec4 v_tint;
varying vec2 v_fx;
void main() {
  v_uv = a_uv;
  v_rect = a_rect;
  v_tint = a_tint;
  v_fx = a_fx;
  gl_Position = vec4(a_pos.x * u_view.x - 1.0, 1.0 - a_pos.y * u_view.y, 0.0, 1.0);
}
)";

const char* kFragmentHead = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D u_tex;
uniform vec2 u_texel;
varying vec2 v_uv;
varying vec4 v_rect;
varying vec4 v_tint;
varying vec2 v_fx;
vec4 tap(vec2 uv) { return texture2D(u_tex, clamp(uv, v_rect.xy, v_rect.zw)); }
)";

const char* kFragmentPlain = R"(
void main() { gl_FragColor = tap(v_uv) * v_tint; }
)";

// Untinted quads that need no texel clamp: opaque ones over the whole of a
// texture of their own (the backgrounds, whose edge clamp is the texel
// clamp), and quads that map texels 1:1 onto pixels, sampled nearest (each
// pixel's centre is a texel's centre inside the quad's texel rectangle, so
// linear filtering would give the same colour). A bare texture fetch is
// what software GL drivers copy or blend fastest.
const char* kFragmentCopy = R"(
void main() { gl_FragColor = texture2D(u_tex, v_uv); }
)";

// Tinted or faded quads that map texels 1:1 (sampled nearest, no clamp).
const char* kFragmentTint = R"(
void main() { gl_FragColor = texture2D(u_tex, v_uv) * v_tint; }
)";

// The emboss follows the software renderer: a grey relief of the mean of
// luma and alpha, lit from the top-left, with the texel's own alpha. A
// program of its own: a branch in the plain one costs software GL dearly.
const char* kFragmentEmboss = R"(
float relief(vec4 p) { return (dot(p.rgb, vec3(77.0, 150.0, 29.0) / 256.0) + p.a) * 0.5; }
void main() {
  vec4 c = tap(v_uv);
  vec2 o = u_texel * v_fx.y;
  float d = relief(tap(v_uv - o)) - relief(tap(v_uv + o));
  float g = clamp(128.0 / 255.0 + d * v_fx.x, 0.0, 1.0);
  gl_FragColor = vec4(vec3(g * c.a), c.a) * v_tint;
}
)";

float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }


// The quad only moves its texels by whole pixels: every pixel's centre
// falls on a texel's centre.
bool texelsOnPixels(const Quad& q) {
  float dx = q.x[0] - q.u[0], dy = q.y[0] - q.v[0];
  if (std::fabs(dx - std::round(dx)) > 1e-3f || std::fabs(dy - std::round(dy)) > 1e-3f) return false;
  for (int c = 1; c < 4; ++c)
    if (std::fabs(q.x[c] - q.u[c] - dx) > 1e-3f || std::fabs(q.y[c] - q.v[c] - dy) > 1e-3f) return false;
  return true;
}

// The quad is an upright rectangle covering [x0, x1) x [y0, y1) whole.
bool coversBox(const Quad& q, float x0, float y0, float x1, float y1) {
  auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f; };
  float bx0 = std::min({q.x[0], q.x[1], q.x[2], q.x[3]}), bx1 = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
  float by0 = std::min({q.y[0], q.y[1], q.y[2], q.y[3]}), by1 = std::max({q.y[0], q.y[1], q.y[2], q.y[3]});
  if (bx0 > x0 || by0 > y0 || bx1 < x1 || by1 < y1) return false;
  for (int c = 0; c < 4; ++c)
    if (!(near(q.x[c], bx0) || near(q.x[c], bx1)) || !(near(q.y[c], by0) || near(q.y[c], by1))) return false;
  // Opposite corners differ in both directions: the four box corners, in turn.
  return !near(q.x[0], q.x[2]) && !near(q.y[0], q.y[2]) && !near(q.x[1], q.x[3]) && !near(q.y[1], q.y[3]);
}

bool finiteQuad(const Quad& q) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(q.x[i]) || !std::isfinite(q.y[i]) || !std::isfinite(q.u[i]) || !std::isfinite(q.v[i]))
      return false;
  return true;
}

unsigned compile(GLenum kind, std::vector<const char*> src, std::string& err) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, GLsizei(src.size()), src.data(), nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[1024] = {0};
    glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
    err = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

// Textures name their GL texture in gpuHandle and free it through gpuFree,
// which may run after the renderer is gone: it then does nothing (the
// context and its textures go with the backend).
struct GlRenderer::Shared {
  bool alive = true;
  std::vector<uintptr_t> freed;  // handles, released at the next draw (or destruction)
};

GlRenderer::GlRenderer(GlRendererDef def) : def_(std::move(def)), shared_(std::make_shared<Shared>()) {}

GlRenderer::~GlRenderer() {
  shared_->alive = false;
  collectFreed();
  dropKept();
  // Textures that outlive us keep no handle, so nobody uses a dead one.
  for (auto& [h, e] : owned_) {
    Texture* t = const_cast<Texture*>(e.tex);
    t->gpuHandle = 0;
    t->gpuFree = nullptr;
    if (e.page < 0) {
      GLuint n = e.glTex;
      glDeleteTextures(1, &n);
    }
  }
  for (Page& p : pages_) {
    GLuint n = p.glTex;
    if (n) glDeleteTextures(1, &n);
  }
  for (Prog& p : progs_)
    if (p.id) glDeleteProgram(p.id);
  GLuint b[2] = {vbo_, ibo_};
  if (vbo_ || ibo_) glDeleteBuffers(2, b);
}

void GlRenderer::abandon() {
  shared_->alive = false;
  // Textures freed since the last draw are gone: forget them (their GL
  // names went with the context) before touching the others.
  for (uintptr_t h : shared_->freed) owned_.erase(h);
  shared_->freed.clear();
  for (auto& [h, e] : owned_) {
    Texture* t = const_cast<Texture*>(e.tex);
    t->gpuHandle = 0;
    t->gpuFree = nullptr;
  }
  owned_.clear();
  pages_.clear();
  for (Prog& p : progs_) p.id = 0;
  scratch_.clear();
  nearest_.clear();
  keptFbo_ = keptTex_ = 0;
  keptW_ = keptH_ = 0;
  vbo_ = ibo_ = 0;
}

void GlRenderer::warn(const std::string& line) {
  if (std::find(warned_.begin(), warned_.end(), line) != warned_.end()) return;
  warned_.push_back(line);
  if (def_.log) def_.log(line);
}

bool GlRenderer::init(std::string& err) {
  GLuint vs = compile(GL_VERTEX_SHADER, {kVertex}, err);
  if (!vs) return false;
  for (int k = 0; k < kPrograms; ++k) {
    const char* body = k == kEmboss ? kFragmentEmboss
                     : k == kCopy   ? kFragmentCopy
                     : k == kTint   ? kFragmentTint
                                    : kFragmentPlain;
    GLuint fs = compile(GL_FRAGMENT_SHADER, {kFragmentHead, body}, err);
    if (!fs) {
      glDeleteShader(vs);
      return false;
    }
    Prog& p = progs_[k];
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glBindAttribLocation(p.id, 0, "a_pos");
    glBindAttribLocation(p.id, 1, "a_uv");
    glBindAttribLocation(p.id, 2, "a_rect");
    glBindAttribLocation(p.id, 3, "a_tint");
    glBindAttribLocation(p.id, 4, "a_fx");
    glLinkProgram(p.id);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[1024] = {0};
      glGetProgramInfoLog(p.id, sizeof buf - 1, nullptr, buf);
      err = std::string("shader link: ") + buf;
      glDeleteShader(vs);
      return false;
    }
    p.view = glGetUniformLocation(p.id, "u_view");
    p.texel = glGetUniformLocation(p.id, "u_texel");
    p.tex = glGetUniformLocation(p.id, "u_tex");
    glUseProgram(p.id);
    glUniform1i(p.tex, 0);  // every program samples unit 0
  }
  glDeleteShader(vs);

  GLuint b[2];
  glGenBuffers(2, b);
  vbo_ = b[0];
  ibo_ = b[1];
  std::vector<uint16_t> idx(size_t(kQuadsPerChunk) * 6);
  for (int q = 0; q < kQuadsPerChunk; ++q) {
    uint16_t v = uint16_t(q * 4);
    uint16_t* p = &idx[size_t(q) * 6];
    p[0] = v, p[1] = uint16_t(v + 1), p[2] = uint16_t(v + 2);
    p[3] = v, p[4] = uint16_t(v + 2), p[5] = uint16_t(v + 3);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
  GLint mx = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mx);
  if (mx > 0) maxTexture_ = mx;
  if (glGetError() != GL_NO_ERROR) {
    err = "GL error while making the renderer's buffers";
    return false;
  }
  ready_ = true;
  return true;
}

void GlRenderer::collectFreed() {
  if (shared_->freed.empty()) return;
  for (uintptr_t h : shared_->freed) {
    auto it = owned_.find(h);
    if (it == owned_.end()) continue;
    release(it->second);
    owned_.erase(it);
  }
  shared_->freed.clear();
  dropEmptyPages();
}

// Between frames only: batches of the frame being built name the pages.
void GlRenderer::dropEmptyPages() {
  for (Page& p : pages_)
    if (p.glTex && p.live == 0) {
      GLuint n = p.glTex;
      glDeleteTextures(1, &n);
      nearest_.erase(n);
      p.glTex = 0;
      p.width = p.height = 0;
    }
}

int GlRenderer::atlasPages() const {
  int n = 0;
  for (const Page& p : pages_) n += p.glTex != 0;
  return n;
}

long GlRenderer::atlasTexels() const {
  long n = 0;
  for (const Page& p : pages_) n += long(p.width) * p.height;
  return n;
}

void GlRenderer::release(Entry& e) {
  if (e.page < 0) {
    GLuint n = e.glTex;
    glDeleteTextures(1, &n);
    nearest_.erase(n);
    return;
  }
  Page& p = pages_[size_t(e.page)];
  Shelf& s = p.shelves[size_t(e.shelf)];
  if (--s.live == 0) s.x = 0;  // an empty shelf is filled again from its start
  if (--p.live == 0) {
    p.shelves.clear();
    p.bottom = 0;
  }
  e.page = e.shelf = -1;
}

// A fresh texture for atlas texels, w x h, filtered linearly until a
// batch asks otherwise.
static unsigned newPageTexture(int w, int h) {
  GLuint n = 0;
  glGenTextures(1, &n);
  if (!n) return 0;
  glBindTexture(GL_TEXTURE_2D, n);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return n;
}

bool GlRenderer::grow(int pi, int height) {
  Page& p = pages_[size_t(pi)];
  GLuint next = newPageTexture(p.width, height);
  if (!next) return false;
  // The old texels come over through a framebuffer that reads the old
  // texture (CPU copies may be gone); the caller's binding is restored.
  GLint outer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &outer);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.glTex, 0);
  bool ok = fbo && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok && p.bottom > 0) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, p.width, p.bottom);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(outer));
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (!ok) {
    glDeleteTextures(1, &next);
    return false;
  }
  unsigned old = p.glTex;
  glDeleteTextures(1, &old);
  nearest_.erase(old);
  nearest_[next] = false;
  p.glTex = next;
  p.height = height;
  // Everything that named the old texture names the new one, with the new
  // height: the entries, this frame's quads so far and their batches.
  for (auto& [h, e] : owned_)
    if (e.page == pi) e.glTex = next;
  for (Where& w : where_)
    if (w.atlas && w.glTex == old) w.glTex = next, w.texH = height;
  for (Batch& b : batches_)
    if (b.glTex == old) b.glTex = next, b.texH = height;
  return true;
}

// Shelf packing: a texture goes on the lowest-fitting shelf whose height
// it fills at least two thirds of, else on a new shelf at the bottom (the
// page growing taller for it when it must).
bool GlRenderer::place(Entry& e) {
  int w = e.width, h = (e.height + 3) & ~3;
  const int side = std::min(def_.atlasSize, maxTexture_);
  for (int pi = 0;; ++pi) {
    if (pi == int(pages_.size())) {
      if (int(pages_.size()) >= def_.atlasPages) return false;
      pages_.push_back(Page{});
    }
    Page& p = pages_[size_t(pi)];
    if (w > side || h > side) return false;
    if (!p.glTex) {
      int ph = std::clamp(def_.atlasMinHeight, 1, side);
      while (ph < h && ph < side) ph = std::min(ph * 2, side);
      p.glTex = newPageTexture(side, ph);
      if (!p.glTex) return false;
      nearest_[p.glTex] = false;
      p.width = side, p.height = ph, p.bottom = 0, p.live = 0;
      p.shelves.clear();
    }
    int best = -1;
    for (int si = 0; si < int(p.shelves.size()); ++si) {
      const Shelf& s = p.shelves[size_t(si)];
      if (s.h >= h && s.h * 2 <= h * 3 && s.x + w <= p.width && (best < 0 || s.h < p.shelves[size_t(best)].h))
        best = si;
    }
    if (best < 0 && p.bottom + h <= side) {
      int ph = p.height;
      while (ph < p.bottom + h) ph = std::min(ph * 2, side);
      if (ph != p.height && !grow(pi, ph)) continue;
      p.shelves.push_back(Shelf{p.bottom, h});
      p.bottom += h;
      best = int(p.shelves.size()) - 1;
    }
    if (best < 0) continue;
    Shelf& s = p.shelves[size_t(best)];
    e.page = pi, e.shelf = best, e.x = s.x, e.y = s.y;
    e.glTex = p.glTex;
    s.x += w;
    ++s.live;
    ++p.live;
    return true;
  }
}

void GlRenderer::upload(Texture* t, Entry& e, bool fresh) {
  {
    const uint8_t* p = t->pixels.data();
    size_t n = size_t(t->width) * size_t(t->height);
    unsigned all = 255;
    for (size_t i = 0; i < n && all == 255; ++i) all &= p[i * 4 + 3];
    e.opaque = n > 0 && all == 255;
  }
  glBindTexture(GL_TEXTURE_2D, e.glTex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (e.page >= 0) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, e.x, e.y, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
  } else {
    if (fresh) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      nearest_[e.glTex] = false;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
  }
  e.spans.clear();
  if (e.page < 0 && long(t->width) * long(t->height) >= def_.bandsFrom)
    addSpans(e.spans, t->height, t->width, t->pixels.data());
  e.version = t->version;
  e.width = t->width;
  e.height = t->height;
  ++stats_.uploads;
  if (def_.freeCpuCopies) std::vector<uint8_t>().swap(t->pixels);
}

bool GlRenderer::loadPicture(const Texture& t, bool small, Entry& e) {
  const int kw = t.width, kh = t.height;
  GLuint src = 0;
  glGenTextures(1, &src);
  if (!src) return false;
  auto params = [] {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  };
  glBindTexture(GL_TEXTURE_2D, src);
  params();
  int fw = 0, fh = 0;
  if (!def_.loadPicture(t.pending->path, fw, fh) || fw < kw || fh < kh) {
    glDeleteTextures(1, &src);
    return false;
  }
  // Its place: on an atlas page, the file's own texture when the texture
  // keeps all of it, else a texture of the kept part.
  e.page = -1;
  bool atlas = small && place(e);
  bool whole = !atlas && fw == kw && fh == kh;
  if (whole) {
    e.glTex = src;
  } else if (!atlas) {
    GLuint n = 0;
    glGenTextures(1, &n);
    e.glTex = n;
    if (n) {
      glBindTexture(GL_TEXTURE_2D, n);
      params();
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kw, kh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
  }
  GLint outer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &outer);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src, 0);
  bool ok = fbo && e.glTex && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  unsigned all = 255;
  std::vector<Span> spans;
  if (ok) {
    // Which texels show and which are opaque, read back a few bands of
    // rows at a time (a megabyte at most).
    bool banded = !atlas && long(kw) * long(kh) >= def_.bandsFrom;
    int rows = std::max(kBandRows, (1 << 20) / (kw * 4) / kBandRows * kBandRows);
    std::vector<uint8_t> band(size_t(kw) * size_t(std::min(rows, kh)) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < kh; y += rows) {
      int n = std::min(rows, kh - y);
      glReadPixels(0, y, kw, n, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
      for (size_t i = 0, m = size_t(kw) * size_t(n); i < m && all == 255; ++i) all &= band[i * 4 + 3];
      if (banded) addSpans(spans, n, kw, band.data());
    }
    if (!whole) {
      glBindTexture(GL_TEXTURE_2D, e.glTex);
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, e.x, e.y, 0, 0, kw, kh);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(outer));
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (!whole) glDeleteTextures(1, &src);
  if (!ok) {
    if (atlas) {
      release(e);
    } else if (e.glTex) {
      GLuint n = e.glTex;
      glDeleteTextures(1, &n);
    }
    e.glTex = 0;
    return false;
  }
  e.opaque = kw > 0 && kh > 0 && all == 255;
  e.spans = std::move(spans);
  if (!atlas) nearest_[e.glTex] = false;
  ++stats_.uploads;
  return true;
}

void GlRenderer::filter(unsigned glTex, bool nearest) {
  auto it = nearest_.find(glTex);
  if (it != nearest_.end() && it->second == nearest) return;
  GLint f = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  nearest_[glTex] = nearest;
}

// The next `rows` rows of a texture (from a band's first row; the last
// band may be short), into the spans of their bands: per band,
// the columns where any texel has alpha, and the widest run of columns
// where every texel is opaque.
void GlRenderer::addSpans(std::vector<Span>& spans, int rows, int width, const uint8_t* px) {
  for (int r0 = 0; r0 < rows; r0 += kBandRows) {
    int n = std::min(kBandRows, rows - r0);
    Span s{width, 0, 0, 0};
    // Columns opaque in every row of the band so far.
    std::vector<uint8_t>& solid = spanScratch_;
    solid.assign(size_t(width), 1);
    for (int r = r0; r < r0 + n; ++r) {
      const uint8_t* row = px + size_t(r) * size_t(width) * 4;
      int first = -1, last = -1;
      for (int x = 0; x < width; ++x) {
        uint8_t a = row[size_t(x) * 4 + 3];
        if (a) {
          if (first < 0) first = x;
          last = x;
        }
        if (a != 255) solid[size_t(x)] = 0;
      }
      if (first >= 0) s.x0 = std::min(s.x0, first), s.x1 = std::max(s.x1, last + 1);
    }
    if (s.x1 <= s.x0) s.x0 = s.x1 = 0;
    for (int x = 0, run = 0; x <= width; ++x) {
      if (x < width && solid[size_t(x)]) {
        ++run;
      } else {
        if (run > s.o1 - s.o0) s.o0 = x - run, s.o1 = x;
        run = 0;
      }
    }
    spans.push_back(s);
  }
}

GlRenderer::Where GlRenderer::whereOf(const Entry& e) const {
  if (e.page >= 0) {
    const Page& p = pages_[size_t(e.page)];
    return Where{e.glTex, p.width, p.height, e.x, e.y, e.opaque, true};
  }
  Where w{e.glTex, e.width, e.height, 0, 0, e.opaque, false};
  if (!e.spans.empty()) w.spans = &e.spans;
  return w;
}

GlRenderer::Where GlRenderer::textureFor(const Texture* ct) {
  Texture* t = const_cast<Texture*>(ct);
  if (t->width <= 0 || t->height <= 0) return {};
  bool small = def_.atlasPages > 0 && t->width <= def_.atlasMaxSide && t->height <= def_.atlasMaxSide &&
               t->width * t->height <= def_.atlasMaxArea;
  // Gives an entry made for t its handle, and t the way to free it.
  auto keep = [&](Entry& e) -> const Entry& {
    uintptr_t h = nextHandle_++;
    Entry& kept = owned_[h] = std::move(e);
    t->gpuHandle = h;
    std::weak_ptr<Shared> ws = shared_;
    t->gpuFree = [ws](uintptr_t handle) {
      if (auto s = ws.lock())
        if (s->alive) s->freed.push_back(handle);
    };
    return kept;
  };
  // A picture that the platform decodes itself goes straight to the GPU
  // and stays pending (its pixels are asked for only where they are read).
  if (t->pending && t->pending->fromPlatform && def_.loadPicture) {
    if (t->gpuHandle) {
      auto it = owned_.find(t->gpuHandle);
      if (it != owned_.end() && it->second.tex == t && it->second.id == t->id) return whereOf(it->second);
    } else if (t->width <= maxTexture_ && t->height <= maxTexture_) {
      Entry e{t, t->id, t->version, t->width, t->height, 0};
      if (loadPicture(*t, small, e)) return whereOf(keep(e));
    }
  }
  // A picture is decoded when it is first drawn. A big one whose pixels
  // would be dropped after the upload goes to its texture band by band as
  // it is decoded, so that it is never held whole twice.
  if (t->pending && def_.freeCpuCopies && !small && !t->gpuHandle && t->width <= maxTexture_ &&
      t->height <= maxTexture_) {
    GLuint n = 0;
    glGenTextures(1, &n);
    if (n) {
      glBindTexture(GL_TEXTURE_2D, n);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      unsigned all = 255;
      std::vector<Span> spans;
      int got = streamPixels(t, 4 * kBandRows, [&](int y, int rows, int width, const uint8_t* px) {
        if (width != t->width || y + rows > t->height) return;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, px);
        for (size_t i = 0, m = size_t(width) * size_t(rows); i < m && all == 255; ++i) all &= px[i * 4 + 3];
        if (long(t->width) * long(t->height) >= def_.bandsFrom) addSpans(spans, rows, width, px);
      });
      if (got == 1) {
        Entry e{t, t->id, t->version, t->width, t->height, n};
        e.opaque = all == 255;
        e.spans = std::move(spans);
        nearest_[n] = false;
        ++stats_.uploads;
        return whereOf(keep(e));
      }
      glDeleteTextures(1, &n);
      if (got == 0) return {};
    }
  }
  if (t->pending) ensurePixels(t);
  bool hasPixels = t->pixels.size() >= size_t(t->width) * size_t(t->height) * 4;
  auto fresh = [&](Entry& e) {
    e.page = -1;
    if (!(small && place(e))) {
      GLuint n = 0;
      glGenTextures(1, &n);
      e.glTex = n;
    }
    return e.glTex != 0;
  };
  if (t->gpuHandle) {
    auto it = owned_.find(t->gpuHandle);
    if (it != owned_.end() && it->second.tex == t && it->second.id == t->id) {
      Entry& e = it->second;
      if (e.version != t->version && hasPixels) {
        if (t->width != e.width || t->height != e.height) {
          // New size: a new place (or texture) for it.
          release(e);
          e.width = t->width, e.height = t->height;
          if (!fresh(e)) return {};
          upload(t, e, true);
        } else {
          upload(t, e, false);
        }
      }
      return whereOf(e);
    }
    // Someone else's GPU copy (another renderer): draw from a copy of our
    // own that lives for this frame only.
    if (!hasPixels) return {};
    warn("gl: a texture belongs to another renderer; uploading it every frame");
    Entry e{t, t->id, t->version, t->width, t->height, 0};
    GLuint n = 0;
    glGenTextures(1, &n);
    e.glTex = n;
    upload(t, e, true);
    scratch_.push_back(n);
    Where w = whereOf(e);
    w.opaque = false;
    w.spans = nullptr;  // they live with `e`, gone when we return
    return w;
  }
  if (!hasPixels) return {};
  if (t->width > maxTexture_ || t->height > maxTexture_) {
    warn("gl: texture " + t->key + " is " + std::to_string(t->width) + "x" + std::to_string(t->height) +
         ", more than this GPU's " + std::to_string(maxTexture_) + "; not drawn");
    return {};
  }
  Entry e{t, t->id, t->version, t->width, t->height, 0};
  if (!fresh(e)) return {};
  upload(t, e, true);
  return whereOf(keep(e));
}

void GlRenderer::draw(const DrawList& list) {
  stats_ = GlStats{};
  collectFreed();
  if (!ready_ || list.width <= 0 || list.height <= 0) return;
  paint(list, nullptr);
  stats_.repainted = list.width * list.height;
}

void GlRenderer::dropKept() {
  if (keptFbo_) {
    GLuint f = keptFbo_;
    glDeleteFramebuffers(1, &f);
  }
  if (keptTex_) {
    GLuint t = keptTex_;
    glDeleteTextures(1, &t);
    nearest_.erase(t);
  }
  keptFbo_ = keptTex_ = 0;
  keptW_ = keptH_ = 0;
}

bool GlRenderer::drawKept(const DrawList& list, const Damage& damage) {
  stats_ = GlStats{};
  collectFreed();
  if (!ready_ || keptFailed_) return false;
  if (list.width <= 0 || list.height <= 0) return true;
  GLint outer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &outer);
  Damage d = damage;
  if (!keptFbo_ || keptW_ != list.width || keptH_ != list.height) {
    dropKept();
    GLuint t = 0, f = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    nearest_[t] = true;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, list.width, list.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    bool ok = t && f && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    keptTex_ = t, keptFbo_ = f, keptW_ = list.width, keptH_ = list.height;
    if (!ok) {
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(outer));
      dropKept();
      keptFailed_ = true;
      warn("gl: no offscreen picture for partial redraws; drawing whole frames");
      return false;
    }
    d = Damage{true, 0, 0, list.width, list.height};
  }
  glBindFramebuffer(GL_FRAMEBUFFER, keptFbo_);
  if (d.any) {
    paint(list, d.covers(list.width, list.height) ? nullptr : &d);
    stats_.repainted = (d.x1 - d.x0) * (d.y1 - d.y0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(outer));

  // The copy: one quad over the whole viewport, texel for texel. The
  // picture's first row is the frame's bottom one.
  glViewport(0, 0, list.width, list.height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  float W = float(list.width), H = float(list.height);
  float r0 = 0.5f / W, r1 = 0.5f / H, r2 = 1 - 0.5f / W, r3 = 1 - 0.5f / H;
  const float pos[4][4] = {{0, 0, 0, 1}, {W, 0, 1, 1}, {W, H, 1, 0}, {0, H, 0, 0}};
  float v[4 * kFloats];
  for (int c = 0; c < 4; ++c) {
    float* p = v + c * kFloats;
    p[0] = pos[c][0], p[1] = pos[c][1], p[2] = pos[c][2], p[3] = pos[c][3];
    p[4] = r0, p[5] = r1, p[6] = r2, p[7] = r3;
    p[8] = p[9] = p[10] = p[11] = 1;
    p[12] = p[13] = 0;
  }
  useProgram(kCopy, list.width, list.height);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, keptTex_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof v), v, GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  for (int l = 0; l < 5; ++l) glEnableVertexAttribArray(GLuint(l));
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(8));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(16));
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(32));
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(48));
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  ++stats_.drawCalls;
  for (int l = 0; l < 5; ++l) glDisableVertexAttribArray(GLuint(l));
  return true;
}

void GlRenderer::paint(const DrawList& list, const Damage* clip) {
  glViewport(0, 0, list.width, list.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  float cx0 = 0, cy0 = 0, cx1 = float(list.width), cy1 = float(list.height);
  if (clip) {
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom.
    glScissor(clip->x0, list.height - clip->y1, clip->x1 - clip->x0, clip->y1 - clip->y0);
    cx0 = float(clip->x0), cy0 = float(clip->y0), cx1 = float(clip->x1), cy1 = float(clip->y1);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  // Batches: a quad joins the latest batch drawn alike (texture, program,
  // blending, sampling) unless a batch after that one is drawn where the
  // quad lies (then it must stay above that batch). Where batches are drawn
  // is kept per cell of a coarse grid over the frame: the latest batch
  // whose quads touch each cell.
  const std::vector<Quad>& qs = list.quads;
  const int gridW = (list.width + kCell - 1) >> kCellShift, gridH = (list.height + kCell - 1) >> kCellShift;
  cells_.assign(size_t(gridW) * size_t(gridH), -1);
  latest_.clear();
  batches_.clear();
  pieces_.clear();
  where_.assign(qs.size(), Where{});
  bool first = true, covered = false;  // the first quad drawn hides the clear colour
  // A piece covering [x0, x1) x [y0, y1) of the frame joins the latest batch
  // drawn alike unless a later batch lies under it: the cells of the frame
  // its box touches name the latest batch drawn over them.
  // The pieces of one quad never overlap, so they follow only what was
  // drawn before the quad: `after`, taken over the quad's box, and the
  // cells are marked once all its pieces have their batches.
  using Box = CellBox;
  auto boxOf = [&](float x0, float y0, float x1, float y1) {
    return Box{std::clamp(int(std::floor(x0)) >> kCellShift, 0, gridW - 1),
               std::clamp(int(std::ceil(x1) - 1) >> kCellShift, 0, gridW - 1),
               std::clamp(int(std::floor(y0)) >> kCellShift, 0, gridH - 1),
               std::clamp(int(std::ceil(y1) - 1) >> kCellShift, 0, gridH - 1)};
  };
  auto latestOver = [&](const Box& b) {
    int after = -1;
    for (int gy = b.gy0; gy <= b.gy1; ++gy)
      for (int gx = b.gx0; gx <= b.gx1; ++gx) after = std::max(after, cells_[size_t(gy * gridW + gx)]);
    return after;
  };
  auto mark = [&](size_t fromPiece) {
    for (size_t k = fromPiece; k < pieces_.size(); ++k) {
      const Piece& pc = pieces_[k];
      const Box& b = pieceBoxes_[k - fromPiece];
      for (int gy = b.gy0; gy <= b.gy1; ++gy)
        for (int gx = b.gx0; gx <= b.gx1; ++gx) {
          int& c = cells_[size_t(gy * gridW + gx)];
          c = std::max(c, pc.batch);
        }
    }
    pieceBoxes_.clear();
  };
  auto addPiece = [&](int quad, bool whole, int u0, int v0, int u1, int v1, float x0, float y0, float x1, float y1,
                      const Where& w, int prog, bool op, bool nearest, int after) {
    pieceBoxes_.push_back(boxOf(x0, y0, x1, y1));
    int join = -1;
    size_t kind = 0;
    for (; kind < latest_.size(); ++kind) {
      const Batch& b = batches_[size_t(latest_[kind])];
      if (b.glTex == w.glTex && b.prog == prog && b.opaque == op && b.nearest == nearest) break;
    }
    if (kind < latest_.size() && latest_[kind] >= after) join = latest_[kind];
    if (join < 0) {
      batches_.push_back(Batch{w.glTex, w.texW, w.texH, prog, op, nearest, 0, 0});
      join = int(batches_.size()) - 1;
      if (kind < latest_.size()) latest_[kind] = join;
      else latest_.push_back(join);
    }
    Piece pc{quad, join, whole, u0, v0, u1, v1};
    pc.dx = int(std::lround(x0)) - u0, pc.dy = int(std::lround(y0)) - v0;
    pc.opaque = op;
    pieces_.push_back(pc);
    ++batches_[size_t(join)].count;
  };
  for (size_t i = 0; i < qs.size(); ++i) {
    const Quad& q = qs[i];
    if (!q.tex || unit(q.tint.a) * 512 < 1 || !finiteQuad(q)) continue;
    Where w = textureFor(q.tex);
    if (!w.glTex) continue;
    bool em = q.emboss > 0;
    where_[i] = w;
    float x0 = std::min({q.x[0], q.x[1], q.x[2], q.x[3]}), x1 = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
    float y0 = std::min({q.y[0], q.y[1], q.y[2], q.y[3]}), y1 = std::max({q.y[0], q.y[1], q.y[2], q.y[3]});
    if (x1 <= cx0 || y1 <= cy0 || x0 >= cx1 || y0 >= cy1) continue;  // off screen, or outside the clip
    // Quads of the atlas (small pictures) come in three kinds only, all
    // blended: sampled nearest with the tint where texels land on pixels,
    // filtered and clamped elsewhere, and embossed. Pictures of their own
    // (the big ones) are also drawn without blending when opaque, and
    // without the tint when it is white.
    bool op = !em && !w.atlas && w.opaque && unit(q.tint.a) >= 1.0f;
    bool white = unit(q.tint.r) >= 1.0f && unit(q.tint.g) >= 1.0f && unit(q.tint.b) >= 1.0f;
    bool nearest = !em && texelsOnPixels(q);
    int prog = em ? kEmboss : kPlain;
    if (nearest) {
      prog = white && unit(q.tint.a) >= 1.0f && !w.atlas ? kCopy : kTint;
    } else if (op && white && w.x == 0 && w.y == 0 && w.texW == q.tex->width && w.texH == q.tex->height) {
      float umin = std::min({q.u[0], q.u[1], q.u[2], q.u[3]}), umax = std::max({q.u[0], q.u[1], q.u[2], q.u[3]});
      float vmin = std::min({q.v[0], q.v[1], q.v[2], q.v[3]}), vmax = std::max({q.v[0], q.v[1], q.v[2], q.v[3]});
      if (umin <= 1e-3f && vmin <= 1e-3f && umax >= w.texW - 1e-3f && vmax >= w.texH - 1e-3f) prog = kCopy;
    }
    if (first) covered = op && coversBox(q, cx0, cy0, cx1, cy1);
    first = false;
    // A quad of a big texture of its own that lands texel for texel on whole
    // texels goes band by band: what shows of each band, its opaque middle
    // drawn without blending when the quad is at full opacity.
    if (nearest && w.spans && !w.atlas) {
      int dx = int(std::lround(q.x[0] - q.u[0])), dy = int(std::lround(q.y[0] - q.v[0]));
      float umin = std::min({q.u[0], q.u[1], q.u[2], q.u[3]}), umax = std::max({q.u[0], q.u[1], q.u[2], q.u[3]});
      float vmin = std::min({q.v[0], q.v[1], q.v[2], q.v[3]}), vmax = std::max({q.v[0], q.v[1], q.v[2], q.v[3]});
      int iu0 = int(std::lround(umin)), iu1 = int(std::lround(umax)), iv0 = int(std::lround(vmin)),
          iv1 = int(std::lround(vmax));
      bool whole = std::fabs(umin - iu0) < 1e-3f && std::fabs(umax - iu1) < 1e-3f && std::fabs(vmin - iv0) < 1e-3f &&
                   std::fabs(vmax - iv1) < 1e-3f && iu0 >= 0 && iv0 >= 0 && iu1 <= q.tex->width &&
                   iv1 <= q.tex->height && iu0 < iu1 && iv0 < iv1;
      if (whole) {
        bool full = unit(q.tint.a) >= 1.0f;
        const int after = latestOver(boxOf(x0, y0, x1, y1));
        const size_t from = pieces_.size();
        const std::vector<Span>& sp = *w.spans;
        // Rows go by the frame's rows of kTileRows (a software GL fills
        // whole tiles fastest): in each, the columns where any of its
        // bands shows and those where all are opaque.
        for (int v0 = iv0; v0 < iv1;) {
          int v1 = std::min(iv1, ((v0 + dy) / kTileRows + 1) * kTileRows - dy);
          if (v0 + dy < 0) v1 = std::min(iv1, -dy);
          Span a{q.tex->width, 0, 0, q.tex->width};
          for (int b = v0 / kBandRows; b * kBandRows < v1 && b < int(sp.size()); ++b) {
            const Span& c = sp[size_t(b)];
            if (c.x1 > c.x0) a.x0 = std::min(a.x0, c.x0), a.x1 = std::max(a.x1, c.x1);
            a.o0 = std::max(a.o0, c.o0), a.o1 = std::min(a.o1, c.o1);
          }
          int s0 = std::max(iu0, a.x0), s1 = std::min(iu1, a.x1);
          int o0 = std::max(s0, a.o0), o1 = std::min(s1, a.o1);
          if (o1 < o0) o0 = o1 = s1;
          if (!full || o1 - o0 < 16) o0 = o1 = s1;
          auto add = [&](int u0, int u1, bool opaque) {
            if (u1 <= u0) return;
            addPiece(int(i), false, u0, v0, u1, v1, float(u0 + dx), float(v0 + dy), float(u1 + dx), float(v1 + dy),
                     w, prog, opaque, true, after);
          };
          add(s0, o0, false);
          add(o0, o1, true);
          add(o1, s1, false);
          v0 = v1;
        }
        mark(from);
        continue;
      }
    }
    const size_t from = pieces_.size();
    addPiece(int(i), true, 0, 0, 0, 0, x0, y0, x1, y1, w, prog, op, nearest, latestOver(boxOf(x0, y0, x1, y1)));
    mark(from);
  }
  // What an opaque rectangle drawn later covers is not drawn: the earlier
  // rectangles (texel for texel) lose it, from the last piece back.
  occluders_.clear();
  visible_.clear();
  for (size_t k = pieces_.size(); k-- > 0;) {
    const Piece& pc = pieces_[k];
    size_t from = visible_.size();
    visible_.push_back(pc);
    if (!pc.whole) {
      for (const Rect& o : occluders_) {
        for (size_t j = from; j < visible_.size();) {
          Piece a = visible_[j];
          int x0 = a.u0 + a.dx, y0 = a.v0 + a.dy, x1 = a.u1 + a.dx, y1 = a.v1 + a.dy;
          if (o.x1 <= x0 || o.x0 >= x1 || o.y1 <= y0 || o.y0 >= y1) {
            ++j;
            continue;
          }
          // The rectangle less the occluder: above, below, left, right.
          visible_[j] = visible_.back();
          visible_.pop_back();
          auto keep = [&](int px0, int py0, int px1, int py1) {
            if (px1 <= px0 || py1 <= py0) return;
            Piece b = a;
            b.u0 = px0 - a.dx, b.u1 = px1 - a.dx, b.v0 = py0 - a.dy, b.v1 = py1 - a.dy;
            visible_.push_back(b);
          };
          int my0 = std::max(y0, o.y0), my1 = std::min(y1, o.y1);
          keep(x0, y0, x1, my0);
          keep(x0, my1, x1, y1);
          keep(x0, my0, std::max(x0, std::min(x1, o.x0)), my1);
          keep(std::min(x1, std::max(x0, o.x1)), my0, x1, my1);
        }
      }
      // The pieces left of this one keep list order among themselves.
      std::sort(visible_.begin() + long(from), visible_.end(),
                [](const Piece& a, const Piece& b) { return a.v0 != b.v0 ? a.v0 < b.v0 : a.u0 < b.u0; });
    }
    if (pc.opaque && !pc.whole) occluders_.push_back(Rect{pc.u0 + pc.dx, pc.v0 + pc.dy, pc.u1 + pc.dx, pc.v1 + pc.dy});
  }
  std::reverse(visible_.begin(), visible_.end());
  pieces_.swap(visible_);
  // Drawing order: batch by batch, list order within a batch.
  int total = 0;
  for (Batch& b : batches_) b.count = 0;
  for (const Piece& pc : pieces_) ++batches_[size_t(pc.batch)].count;
  for (Batch& b : batches_) {
    b.first = total;
    total += b.count;
    b.count = 0;
  }
  order_.assign(size_t(total), 0);
  for (size_t k = 0; k < pieces_.size(); ++k) {
    Batch& b = batches_[size_t(pieces_[k].batch)];
    order_[size_t(b.first + b.count++)] = int(k);
  }
  // No clear where an opaque picture covers every pixel first anyway.
  if (!covered) {
    float ca = unit(list.clear.a);
    glClearColor(unit(list.clear.r) * ca, unit(list.clear.g) * ca, unit(list.clear.b) * ca, ca);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (total == 0) {
    dropScratch();
    glDisable(GL_SCISSOR_TEST);
    return;
  }

  verts_.resize(size_t(total) * 4 * kFloats);
  float* v = verts_.data();
  for (int k = 0; k < total; ++k) {
    const Piece& pc = pieces_[size_t(order_[size_t(k)])];
    size_t qi = size_t(pc.quad);
    const Quad& q = qs[qi];
    const Texture* t = q.tex;
    const Where& w = where_[qi];
    float W = float(w.texW), H = float(w.texH), ox = float(w.x), oy = float(w.y);
    float umin = std::min({q.u[0], q.u[1], q.u[2], q.u[3]}), umax = std::max({q.u[0], q.u[1], q.u[2], q.u[3]});
    float vmin = std::min({q.v[0], q.v[1], q.v[2], q.v[3]}), vmax = std::max({q.v[0], q.v[1], q.v[2], q.v[3]});
    // The texel rectangle the quad spans, as the software renderer takes it.
    auto lo = [](float x, int n) { return int(std::clamp(std::floor(x + 1e-3f), 0.f, float(n - 1))); };
    auto hi = [](float x, int l, int n) { return int(std::clamp(std::ceil(x - 1e-3f), float(l + 1), float(n))); };
    int iu0 = lo(umin, t->width), iu1 = hi(umax, iu0, t->width);
    int iv0 = lo(vmin, t->height), iv1 = hi(vmax, iv0, t->height);
    float r0 = (ox + iu0 + 0.5f) / W, r1 = (oy + iv0 + 0.5f) / H;
    float r2 = (ox + iu1 - 0.5f) / W, r3 = (oy + iv1 - 0.5f) / H;
    float a = unit(q.tint.a);
    float tr = unit(q.tint.r) * a, tg = unit(q.tint.g) * a, tb = unit(q.tint.b) * a;
    float gain = q.emboss > 0 ? std::min(q.emboss, 64.f) * 2 : 0;
    float off = float(std::max(1, int(t->scale + 0.5f)));
    // A piece's rectangle lies texel for texel: x - u and y - v as at the
    // quad's first corner.
    const float px[4] = {float(pc.u0), float(pc.u1), float(pc.u1), float(pc.u0)};
    const float py[4] = {float(pc.v0), float(pc.v0), float(pc.v1), float(pc.v1)};
    const float sx = q.x[0] - q.u[0], sy = q.y[0] - q.v[0];
    for (int c = 0; c < 4; ++c) {
      float u = pc.whole ? q.u[c] : px[c], tv = pc.whole ? q.v[c] : py[c];
      v[0] = pc.whole ? q.x[c] : px[c] + std::round(sx), v[1] = pc.whole ? q.y[c] : py[c] + std::round(sy);
      v[2] = (ox + u) / W, v[3] = (oy + tv) / H;
      v[4] = r0, v[5] = r1, v[6] = r2, v[7] = r3;
      v[8] = tr, v[9] = tg, v[10] = tb, v[11] = a;
      v[12] = gain, v[13] = off;
      v += kFloats;
    }
  }

  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts_.size() * 4), verts_.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  for (int l = 0; l < 5; ++l) glEnableVertexAttribArray(GLuint(l));

  int chunk = -1;
  auto point = [&](int c) {
    const char* base = reinterpret_cast<const char*>(uintptr_t(c) * kQuadsPerChunk * 4 * kStride);
    // Attribute locations as bound in init(): a_pos, a_uv, a_rect, a_tint, a_fx.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, base);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, base + 8);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kStride, base + 16);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, kStride, base + 32);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, kStride, base + 48);
    chunk = c;
  };
  unsigned bound = 0;
  int prog = -1;
  bool blending = true, nearest = false;
  for (const Batch& b : batches_) {
    if (!b.count) continue;
    if (b.opaque == blending) {
      blending = !b.opaque;
      if (blending) glEnable(GL_BLEND);
      else glDisable(GL_BLEND);
    }
    if (b.opaque) stats_.opaqueQuads += b.count;
    if (b.prog != prog) {
      prog = b.prog;
      useProgram(prog, list.width, list.height);
    }
    if (b.glTex != bound || b.nearest != nearest) {
      if (b.glTex != bound) glBindTexture(GL_TEXTURE_2D, b.glTex);
      bound = b.glTex;
      nearest = b.nearest;
      filter(bound, nearest);
    }
    if (prog == kEmboss) {
      Prog& p = progs_[kEmboss];
      float tx = 1.0f / float(b.texW), ty = 1.0f / float(b.texH);
      if (p.texelX != tx || p.texelY != ty) glUniform2f(p.texel, tx, ty), p.texelX = tx, p.texelY = ty;
    }
    // A batch that crosses a chunk of 16-bit indices is drawn in pieces.
    for (int q = b.first, end = b.first + b.count; q < end;) {
      int c = q / kQuadsPerChunk;
      int n = std::min(end, (c + 1) * kQuadsPerChunk) - q;
      if (c != chunk) point(c);
      glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT,
                     reinterpret_cast<const void*>(uintptr_t(q - c * kQuadsPerChunk) * 6 * 2));
      ++stats_.drawCalls;
      q += n;
    }
  }
  stats_.quads = total;
  for (int l = 0; l < 5; ++l) glDisableVertexAttribArray(GLuint(l));
  dropScratch();
  glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::dropScratch() {
  for (unsigned n : scratch_) {
    glDeleteTextures(1, &n);
    nearest_.erase(n);
  }
  scratch_.clear();
}

void GlRenderer::useProgram(int k, int width, int height) {
  Prog& p = progs_[k];
  glUseProgram(p.id);
  float vx = 2.0f / float(width), vy = 2.0f / float(height);
  if (p.viewX != vx || p.viewY != vy) glUniform2f(p.view, vx, vy), p.viewX = vx, p.viewY = vy;
}

bool GlRenderer::read(int x, int y, int w, int h, int fbHeight, Image& out) {
  if (w <= 0 || h <= 0) return false;
  out.resize(w, h);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, fbHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.px.data());
  // GL's rows run bottom-up.
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int r = 0; r < h / 2; ++r) {
    uint8_t* a = out.at(0, r);
    uint8_t* b = out.at(0, h - 1 - r);
    std::memcpy(row.data(), a, row.size());
    std::memcpy(a, b, row.size());
    std::memcpy(b, row.data(), row.size());
  }
  return glGetError() == GL_NO_ERROR;
}

}  // namespace nb
