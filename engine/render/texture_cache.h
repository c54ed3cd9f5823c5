// Shared textures: one decoded picture per file, whoever asks for it.
//
// Pictures of files are decoded when first drawn, not when loaded: get()
// reads only the file's header, so sizes (and everything laid out from
// them) are known at once. ensurePixels() decodes on the app thread; sheets
// may also be queued for a thread that decodes them ahead (prefetch), whose
// results are handed over on the app thread at the next collect() or when
// they are first needed, whichever comes first.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/draw.h"
#include "engine/render/image_io.h"

namespace nb {

// How a texture's pixels are still to be made (Texture::pending).
struct PendingPixels {
  std::string path;
  int keepW = 0, keepH = 0; // the part of the file kept; 0: all
  std::shared_ptr<std::atomic<uint64_t>> decoded; // the cache's count of decoded bytes
  std::function<void(const std::string&)> log;
  // Set for a picture whose pixels the platform makes (TextureCache::
  // setPlatformPictures): asked for the kept part instead of decoding the
  // file, on the app thread only.
  std::function<bool(int width, int height, std::vector<uint8_t>& out)> fromPlatform;

  // Shared with the decoding thread, under `mu`.
  enum State { Waiting, Running, Done, Failed };
  std::mutex mu;
  std::condition_variable cv;
  State state = Waiting;
  std::vector<uint8_t> result; // Done by the thread: the pixels
  int width = 0, height = 0;
};

// For a renderer that copies a picture's pixels elsewhere and would drop
// them at once: a picture whose decoding is still pending is decoded band
// by band into `band` (decodeImageBands) and keeps no pixels, so that the
// whole picture is never held twice. 1 when so done; 0 when it cannot be
// decoded (a console line, as ensurePixels gives); -1 when a decoding
// thread had already taken it (or it was not pending): then its pixels are
// in the texture, as after ensurePixels(), when it could be decoded.
// App thread only.
int streamPixels(const Texture* t, int bandRows, const PixelBand& band);

class TextureCache {
public:
  TextureCache();
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The picture assetsDir/relPath, or its resolution twin: the "@4x" file
  // (e.g. imgs/idle@4x.png) when pixelsPerUnit >= 4, "@2x" when >= 2,
  // falling back to the lower twins and then the plain file when a twin is
  // absent or unreadable. The texture's scale is 4, 2 or 1 accordingly.
  // Every caller of the same file shares one texture; it is freed when the
  // last reference drops. Null when no candidate is a picture.
  //
  // keepW x keepH (base pixels, 0: all): a sheet keeps only the top-left
  // part of its file that its frames cover; the texture is that size.
  TextureRef get(const std::string& assetsDir, const std::string& relPath, float pixelsPerUnit, int keepW = 0,
                 int keepH = 0);
  // One exact file, shared like get(), scale 1.
  TextureRef load(const std::string& path);

  // A fresh transparent texture of w x h pixels that nobody shares (shape
  // and text rasters, camera pictures), with an id of this cache.
  TextureRef make(int w, int h, float scale, std::string key);
  // Gives a texture made elsewhere (e.g. decodeImageMemory) an id of this
  // cache.
  void adopt(Texture& t) { t.id = nextId_++; }

  // Textures loaded from files that are still referenced somewhere.
  int live() const;

  // "imgs/a.png" + "@2x" -> "imgs/a@2x.png" (suffix before the extension).
  static std::string twinPath(const std::string& relPath, const char* suffix);

  // Decoding ahead: queue() notes a texture to decode on the thread once
  // startPrefetch() has been called (before that, nothing runs). Without
  // threads (the web) startPrefetch() does nothing.
  void queue(const TextureRef& t);
  void startPrefetch();
  // Pictures queued and not yet taken by the thread.
  size_t queued() const;
  // Decoding now, ahead of everything queued: a backend that knows what its
  // first frame shows while it is still making its window hands those
  // pictures here; a few threads decode them side by side at once, and the
  // frame takes them over (or waits for the one still running) when it
  // draws them. Without threads (the web) this does nothing.
  void decodeSoon(const TextureRef& t);
  // The same for a texture of a draw list (a picture of this cache).
  void decodeSoon(const Texture* t);
  // App thread, at a frame boundary: takes over what the thread finished.
  void collect();

  // Bytes of pixels decoded so far (a picture decoded again counts again).
  uint64_t decodedBytes() const { return decoded_->load(); }
  // Console line for a picture that cannot be decoded when first drawn.
  void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  // Pictures whose pixels come from the platform (Platform::pictureSize
  // and picturePixels): get() and load() ask `size` first, with the path
  // they would open; a picture it knows is never read from a file, and its
  // pixels are asked of `pixels` when first drawn (and again whenever they
  // are needed again), on the app thread.
  struct PlatformPictures {
    std::function<bool(const std::string& path, int& width, int& height)> size;
    std::function<bool(const std::string& path, int width, int height, std::vector<uint8_t>& out)> pixels;
  };
  void setPlatformPictures(PlatformPictures p) { pictures_ = std::move(p); }

private:
  TextureRef loadScaled(const std::string& path, float scale, int keepW, int keepH);
  // What makes the pixels of the platform's picture at `path` (whose size
  // it puts in width and height); empty when the platform has no such
  // picture.
  std::function<bool(int, int, std::vector<uint8_t>&)> platformPicture(const std::string& path, int& width,
                                                                       int& height) const;

  PlatformPictures pictures_;

  std::unordered_map<std::string, std::weak_ptr<Texture>> files_;
  uint64_t nextId_ = 1;
  std::shared_ptr<std::atomic<uint64_t>> decoded_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::function<void(const std::string&)> log_;

  // The decoding thread and its queue. Going, the cache stops the thread
  // between two rows of the picture it is on, so it is not kept waiting.
  struct Queue {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<std::weak_ptr<PendingPixels>> soon; // decodeSoon(): served at once
    std::deque<std::weak_ptr<PendingPixels>> q;    // queue(): served once prefetching
    bool prefetching = false;
    std::atomic<bool> stop{false};
  };
  static void work(std::shared_ptr<Queue> q, bool prefetcher);
  bool note(const TextureRef& t);
  void startWorkers(size_t n);
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::weak_ptr<Texture>> ahead_; // queued textures, for collect()
  std::vector<std::thread> workers_;
};

} // namespace nb
