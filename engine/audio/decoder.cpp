/*
 * Turns a sound file into interleaved float frames behind the Decoder interface. openDecoder reads
 * up to 12 bytes of the file, closes it and picks the PCM reader or the mpg123 one from them. The
 * chosen class then opens the path again itself and is handed out only if that succeeds. From
 * there the caller pulls frames with read and may call rewind for another pass.
 */
#include "engine/audio/decoder.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/audio/wav.h"

#ifndef __EMSCRIPTEN__
#include <mpg123.h>
#endif

namespace nb {

namespace {

class PcmFileDecoder final : public Decoder {
 public:
  bool open(const std::string& path, std::string& err) { return r_.open(path, err); }
  int rate() const override { return r_.rate(); }
  int channels() const override { return r_.channels(); }
  int64_t frames() const override { return r_.frames(); }
  int read(float* out, int frames) override { return r_.read(out, frames); }
  bool rewind() override { return r_.rewind(); }

 private:
  PcmFileReader r_;
};

#ifndef __EMSCRIPTEN__
class Mp3Decoder final : public Decoder {
 public:
  // A failed open leaves its handle in mh_ and it is freed here; mh_ is null only if no handle was
  // made.
  ~Mp3Decoder() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }
  bool open(const std::string& path, std::string& err) {
    mpg123_init();
    int e = MPG123_OK;
    mh_ = mpg123_new(nullptr, &e);
    if (!mh_) {
      err = std::string("MP3 decoder: ") + mpg123_plain_strerror(e);
      return false;
    }
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Float output at the file's own rate; the mixer resamples.
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // The cleared table accepts no format, so float is allowed again for each rate the library
    // lists, in mono and stereo.
    for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    long rate = 0;
    int enc = 0;
    if (mpg123_open(mh_, path.c_str()) != MPG123_OK || mpg123_getformat(mh_, &rate, &chans_, &enc) != MPG123_OK) {
      err = std::string("not a decodable MP3 (") + mpg123_strerror(mh_) + ")";
      return false;
    }
    if (enc != MPG123_ENC_FLOAT_32 || chans_ < 1 || chans_ > 2) {
      err = "unsupported MP3 output format";
      return false;
    }
    rate_ = int(rate);
    path_ = path;
    off_t len = mpg123_length(mh_);
    // An error (negative) and a length of 0 both become -1, the interface's value for unknown.
    frames_ = len > 0 ? int64_t(len) : -1;
    return true;
  }
  int rate() const override { return rate_; }
  int channels() const override { return chans_; }
  int64_t frames() const override { return frames_; }
  int read(float* out, int frames) override {
    // Counted in bytes: 1024 stereo frames ask for 1024 * 2 * 4 = 8192.
    size_t want = size_t(frames) * chans_ * sizeof(float), got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    while (got < want && !done_) {
      size_t n = 0;
      int r = mpg123_read(mh_, bytes + got, want - got, &n);
      got += n;
      // A new-format report may come without data and is not the end, so the loop goes on. An
      // error ends the sound like a normal end: what was decoded before it is still returned, and
      // later reads give 0.
      if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT) || (n == 0 && r != MPG123_NEW_FORMAT))
        done_ = true;
    }
    return int(got / (chans_ * sizeof(float)));
  }
  // Reopening, rather than seeking to 0, gives the very samples of the
  // first pass: a seek leaves the synthesis filter's history behind.
  bool rewind() override {
    done_ = false;
    mpg123_close(mh_);
    long rate = 0;
    int chans = 0, enc = 0;
    // rate_ and chans_ keep their values from open, so the reopened file must report the same
    // ones.
    return mpg123_open(mh_, path_.c_str()) == MPG123_OK && mpg123_getformat(mh_, &rate, &chans, &enc) == MPG123_OK &&
           rate == rate_ && chans == chans_;
  }

 private:
  mpg123_handle* mh_ = nullptr;
  std::string path_;
  int rate_ = 0, chans_ = 0;
  int64_t frames_ = -1;
  bool done_ = false;
};
#endif

// An ID3 tag or a frame sync is enough: eleven set bits, so 0xFF 0xFB passes because 0xFB & 0xE0
// is 0xE0. Otherwise the file name decides.
bool looksLikeMp3(const uint8_t* h, size_t n, const std::string& path) {
  if (n >= 3 && !std::memcmp(h, "ID3", 3)) return true;
  if (n >= 2 && h[0] == 0xFF && (h[1] & 0xE0) == 0xE0) return true;
  size_t len = path.size();
  return len >= 4 && path[len - 4] == '.' && std::tolower(static_cast<unsigned char>(path[len - 3])) == 'm' &&
         std::tolower(static_cast<unsigned char>(path[len - 2])) == 'p' && path[len - 1] == '3';
}

}  // namespace

std::unique_ptr<Decoder> openDecoder(const std::string& path, std::string& err) {
  uint8_t head[12] = {};
  size_t n = 0;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  } else {
    err = "file not found";
    return nullptr;
  }
  // Tested before MP3, so a WAV file named .mp3 still gets the PCM reader.
  if (n >= 12 && (!std::memcmp(head, "RIFF", 4) || !std::memcmp(head, "FORM", 4))) {
    auto d = std::make_unique<PcmFileDecoder>();
    if (!d->open(path, err)) return nullptr;
    return d;
  }
  if (looksLikeMp3(head, n, path)) {
#ifdef __EMSCRIPTEN__
    err = "MP3 decoding is not available in the web build";
    return nullptr;
#else
    auto d = std::make_unique<Mp3Decoder>();
    if (!d->open(path, err)) return nullptr;
    return d;
#endif
  }
  // An empty file named .mp3 does not get here; it fails in the MP3 branch with that branch's
  // message.
  err = n == 0 ? "empty file" : "unknown sound format";
  return nullptr;
}

}  // namespace nb
