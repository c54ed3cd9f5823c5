#include "engine/render/texture_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "engine/render/image_io.h"

namespace nb {

namespace {

// Runs a pending decode on the calling thread into p.result. A cancelled
// one goes back to waiting (for the app thread, if it ever draws it).
void decodePending(PendingPixels& p, const std::atomic<bool>* cancel = nullptr) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  bool ok = p.fromPlatform ? p.fromPlatform(p.width, p.height, px) && (w = p.width, h = p.height, true)
                           : decodeImagePixels(p.path, p.keepW, p.keepH, px, w, h, cancel);
  std::lock_guard<std::mutex> lk(p.mu);
  if (!ok && cancel && cancel->load()) {
    p.state = PendingPixels::Waiting;
    p.cv.notify_all();
    return;
  }
  if (ok) {
    p.result.swap(px);
    p.width = w, p.height = h;
    if (p.decoded) p.decoded->fetch_add(p.result.size());
  }
  p.state = ok ? PendingPixels::Done : PendingPixels::Failed;
  p.cv.notify_all();
}

// Moves a finished decode into the texture. Under p.mu.
bool takeOver(Texture& t, PendingPixels& p) {
  if (p.state != PendingPixels::Done || p.width != t.width || p.height != t.height) return false;
  t.pixels.swap(p.result);
  std::vector<uint8_t>().swap(p.result);
  return true;
}

} // namespace

bool ensurePixels(const Texture* ct) {
  if (!ct) return false;
  Texture& t = const_cast<Texture&>(*ct);
  if (!t.pending) return !t.pixels.empty();
  std::shared_ptr<PendingPixels> p = t.pending;
  bool run = false;
  {
    std::unique_lock<std::mutex> lk(p->mu);
    if (p->state == PendingPixels::Waiting) {
      p->state = PendingPixels::Running;
      run = true;
    } else {
      // The thread is on it: it started early, so this wait is short.
      p->cv.wait(lk, [&] { return p->state != PendingPixels::Running; });
      if (p->state == PendingPixels::Waiting) {
        p->state = PendingPixels::Running;
        run = true;
      }
    }
  }
  if (run) decodePending(*p);
  bool ok;
  {
    std::lock_guard<std::mutex> lk(p->mu);
    ok = takeOver(t, *p);
  }
  t.pending.reset();
  if (!ok && p->log) p->log("image: cannot decode " + p->path);
  return ok;
}

int streamPixels(const Texture* ct, int bandRows, const PixelBand& band) {
  if (!ct || !ct->pending) return -1;
  if (ct->pending->fromPlatform) {
    // The platform hands its pictures over whole.
    ensurePixels(ct);
    return -1;
  }
  Texture& t = const_cast<Texture&>(*ct);
  std::shared_ptr<PendingPixels> p = t.pending;
  bool ours = false;
  {
    std::lock_guard<std::mutex> lk(p->mu);
    if (p->state == PendingPixels::Waiting) {
      p->state = PendingPixels::Running;
      ours = true;
    }
  }
  if (!ours) {
    // A thread has it (or had it): its whole pixels, as ever.
    ensurePixels(ct);
    return -1;
  }
  int w = 0, h = 0;
  bool ok = decodeImageBands(p->path, p->keepW, p->keepH, bandRows, band, w, h) && w == t.width && h == t.height;
  {
    std::lock_guard<std::mutex> lk(p->mu);
    p->state = ok ? PendingPixels::Done : PendingPixels::Failed;
    if (ok && p->decoded) p->decoded->fetch_add(size_t(w) * size_t(h) * 4);
  }
  t.pending.reset();
  if (!ok && p->log) p->log("image: cannot decode " + p->path);
  return ok ? 1 : 0;
}

TextureCache::TextureCache() = default;

TextureCache::~TextureCache() {
  {
    std::lock_guard<std::mutex> lk(queue_->mu);
    queue_->stop = true;
    queue_->q.clear();
    queue_->soon.clear();
  }
  queue_->cv.notify_all();
  for (auto& w : workers_) w.join();
}

std::string TextureCache::twinPath(const std::string& rel, const char* suffix) {
  size_t slash = rel.find_last_of('/');
  size_t dot = rel.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return rel + suffix;
  return rel.substr(0, dot) + suffix + rel.substr(dot);
}

std::function<bool(int, int, std::vector<uint8_t>&)> TextureCache::platformPicture(const std::string& path, int& w,
                                                                                     int& h) const {
  if (!pictures_.size || !pictures_.pixels || !pictures_.size(path, w, h) || w <= 0 || h <= 0) return {};
  auto pixels = pictures_.pixels;
  return [pixels, path](int kw, int kh, std::vector<uint8_t>& out) {
    return pixels(path, kw, kh, out) && out.size() == size_t(kw) * size_t(kh) * 4;
  };
}

TextureRef TextureCache::loadScaled(const std::string& path, float scale, int keepW, int keepH) {
  int w = 0, h = 0;
  auto fromPlatform = platformPicture(path, w, h);
  if (!fromPlatform) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (!imageFileSize(path, w, h)) return nullptr;
  }
  // The kept part in the file's own pixels.
  int kw = keepW > 0 ? std::min(w, int(std::ceil(keepW * scale - 1e-3f))) : w;
  int kh = keepH > 0 ? std::min(h, int(std::ceil(keepH * scale - 1e-3f))) : h;
  if (kw <= 0) kw = w;
  if (kh <= 0) kh = h;
  std::string key = path;
  if (kw != w || kh != h) {
    key += '\n';
    key += std::to_string(kw);
    key += 'x';
    key += std::to_string(kh);
  }
  auto it = files_.find(key);
  if (it != files_.end()) {
    if (TextureRef t = it->second.lock()) return t;
  }
  auto t = std::make_shared<Texture>();
  t->width = kw;
  t->height = kh;
  t->key = path;
  t->scale = scale;
  t->id = nextId_++;
  auto p = std::make_shared<PendingPixels>();
  p->path = path;
  p->keepW = kw == w ? 0 : kw;
  p->keepH = kh == h ? 0 : kh;
  p->decoded = decoded_;
  p->log = log_;
  if (fromPlatform) {
    p->fromPlatform = std::move(fromPlatform);
    p->width = kw, p->height = kh;
  }
  t->pending = p;
  files_[key] = t;
  // Forget entries whose textures are gone, so the map does not grow with
  // every file ever shown.
  for (auto i = files_.begin(); i != files_.end();) {
    if (i->second.expired()) i = files_.erase(i);
    else ++i;
  }
  return t;
}

TextureRef TextureCache::get(const std::string& dir, const std::string& rel, float ppu, int keepW, int keepH) {
  std::string base = dir.empty() ? rel : (dir.back() == '/' ? dir + rel : dir + "/" + rel);
  struct Cand {
    const char* suffix;
    float scale;
  };
  static constexpr Cand cands[] = {{"@4x", 4}, {"@2x", 2}, {"", 1}};
  int first = ppu >= 4 ? 0 : ppu >= 2 ? 1 : 2;
  for (int i = first; i < 3; ++i) {
    std::string p = cands[i].scale == 1 ? base : twinPath(base, cands[i].suffix);
    if (TextureRef t = loadScaled(p, cands[i].scale, keepW, keepH)) return t;
  }
  return nullptr;
}

TextureRef TextureCache::load(const std::string& path) { return loadScaled(path, 1, 0, 0); }

TextureRef TextureCache::make(int w, int h, float scale, std::string key) {
  auto t = std::make_shared<Texture>();
  t->width = w > 0 ? w : 0;
  t->height = h > 0 ? h : 0;
  t->scale = scale;
  t->key = std::move(key);
  t->id = nextId_++;
  t->pixels.assign(size_t(t->width) * size_t(t->height) * 4, 0);
  return t;
}

int TextureCache::live() const {
  int n = 0;
  for (auto& [k, w] : files_) n += !w.expired();
  return n;
}

// Notes a texture for collect(); false when it is already noted.
bool TextureCache::note(const TextureRef& t) {
  ahead_.erase(std::remove_if(ahead_.begin(), ahead_.end(), [](const std::weak_ptr<Texture>& w) { return w.expired(); }),
               ahead_.end());
  for (auto& w : ahead_)
    if (w.lock() == t) return false;
  ahead_.push_back(t);
  return true;
}

void TextureCache::queue(const TextureRef& t) {
  if (!t || !t->pending || !note(t)) return;
  std::lock_guard<std::mutex> lk(queue_->mu);
  // Until the thread runs (never, without threads) nothing takes entries
  // off: forget those whose pictures are gone or already decoded, so the
  // queue holds no more than the pictures still waiting.
  auto& q = queue_->q;
  q.erase(std::remove_if(q.begin(), q.end(), [](const std::weak_ptr<PendingPixels>& w) { return w.expired(); }),
          q.end());
  queue_->q.push_back(t->pending);
  queue_->cv.notify_all();
}

size_t TextureCache::queued() const {
  std::lock_guard<std::mutex> lk(queue_->mu);
  return queue_->q.size();
}

void TextureCache::startWorkers(size_t n) {
#ifndef __EMSCRIPTEN__
  // The first thread also decodes ahead what is queued; the others only
  // what is wanted soon, so prefetching takes one core at most.
  while (workers_.size() < n) workers_.emplace_back(&TextureCache::work, queue_, workers_.empty());
#else
  (void)n;
#endif
}

void TextureCache::startPrefetch() {
#ifndef __EMSCRIPTEN__
  {
    std::lock_guard<std::mutex> lk(queue_->mu);
    queue_->prefetching = true;
  }
  queue_->cv.notify_all();
  startWorkers(1);
#endif
}

void TextureCache::decodeSoon(const TextureRef& t) {
#ifndef __EMSCRIPTEN__
  if (!t || !t->pending) return;
  note(t);
  {
    std::lock_guard<std::mutex> lk(queue_->mu);
    queue_->soon.push_back(t->pending);
  }
  queue_->cv.notify_all();
  // A few pictures side by side; the app thread has its own work meanwhile.
  unsigned cores = std::thread::hardware_concurrency();
  startWorkers(std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 3));
#else
  (void)t;
#endif
}

void TextureCache::decodeSoon(const Texture* t) {
  if (!t || !t->pending) return;
  for (auto& [key, w] : files_)
    if (TextureRef r = w.lock(); r.get() == t) return decodeSoon(r);
}

void TextureCache::work(std::shared_ptr<Queue> q, bool prefetcher) {
  for (;;) {
    std::shared_ptr<PendingPixels> p;
    {
      std::unique_lock<std::mutex> lk(q->mu);
      q->cv.wait(lk, [&] { return q->stop || !q->soon.empty() || (prefetcher && q->prefetching && !q->q.empty()); });
      if (q->stop) return;
      auto& from = !q->soon.empty() ? q->soon : q->q;
      p = from.front().lock();
      from.pop_front();
    }
    if (!p) continue; // its texture is gone
    if (p->fromPlatform) continue; // the app thread asks the platform when it draws it
    {
      std::lock_guard<std::mutex> lk(p->mu);
      if (p->state != PendingPixels::Waiting) continue; // the app thread or another thread got there first
      p->state = PendingPixels::Running;
    }
    decodePending(*p, &q->stop);
  }
}

void TextureCache::collect() {
  if (ahead_.empty()) return;
  std::vector<TextureRef> done;
  for (auto i = ahead_.begin(); i != ahead_.end();) {
    TextureRef t = i->lock();
    if (!t || !t->pending) {
      i = ahead_.erase(i);
      continue;
    }
    std::lock_guard<std::mutex> pl(t->pending->mu);
    if (t->pending->state == PendingPixels::Done || t->pending->state == PendingPixels::Failed) {
      done.push_back(t);
      i = ahead_.erase(i);
    } else {
      ++i;
    }
  }
  for (auto& t : done) ensurePixels(t.get());
}

} // namespace nb
