/*
 * Decodes WAV and AIFF sample files to interleaved floats and writes 16-bit ones. Opening a reader
 * walks the file's chunks to learn the sample layout, where the samples start and how many frames
 * are really there; reads then convert block by block from that point, and rewinding returns to
 * it. The writer appends samples first and then rewrites the header from its frame count, so the
 * lengths on disk never run ahead of the data. Its first error sticks: later writes do nothing and
 * closing removes the file. The two whole-file helpers at the end of each half are loops over
 * these classes.
 */
#include "engine/audio/wav.h"
#include "engine/files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nb {

namespace {

// Bytes are put together by shifts, so the result does not depend on the byte order of the host.
// The top byte is widened to uint32_t first, because shifting it as an int could reach the sign
// bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

void putLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void putLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void putBe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i)); }
void putBe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

// The 80-bit IEEE extended number AIFF stores its sample rate in.
double readExtended(const uint8_t* p) {
  int sign = p[0] & 0x80 ? -1 : 1;
  // The exponent is 15 bits, biased by 16383, and the mantissa holds its leading 1 explicitly,
  // hence the further 63. For 44100 the exponent field is 16398 and the mantissa 44100 * 2^48, so
  // the result is 44100 * 2^48 * 2^(16398 - 16383 - 63) = 44100.
  int exp = ((p[0] & 0x7f) << 8) | p[1];
  uint64_t mant = 0;
  for (int i = 0; i < 8; ++i) mant = (mant << 8) | p[2 + i];
  if (exp == 0 && mant == 0) return 0;
  return sign * std::ldexp(double(mant), exp - 16383 - 63);
}

void writeExtended(uint8_t* p, double v) {
  std::memset(p, 0, 10);
  // Zero and negative values stay ten zero bytes, which readExtended gives back as 0.
  if (v <= 0) return;
  int e = 0;
  double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
  // frexp's m lies in [0.5, 1) while the format counts from 1.0, so the exponent is one lower.
  // 44100 gives e = 16 and a field of 16398. As m is below 1, m * 2^64 still fits the 64-bit
  // mantissa.
  int exp = e - 1 + 16383;
  uint64_t mant = uint64_t(std::ldexp(m, 64));
  p[0] = uint8_t(exp >> 8);
  p[1] = uint8_t(exp);
  for (int i = 0; i < 8; ++i) p[2 + i] = uint8_t(mant >> (56 - 8 * i));
}

}  // namespace

PcmFileType pcmFileTypeFor(const std::string& path) {
  for (const char* ext : {".aif", ".aiff", ".aifc"})
    if (endsWithNoCase(path, ext)) return PcmFileType::Aiff;
  return PcmFileType::Wav;
}

// ---------------------------------------------------------------- reading

PcmFileReader::~PcmFileReader() {
  if (f_) std::fclose(f_);
}

bool PcmFileReader::open(const std::string& path, std::string& err) {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  // Only a regular file: a pipe or a device would block or never end.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    err = "file not found";
    return false;
  }
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file that was checked is the
  // one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = "not a regular file";
    return false;
  }
  // From here the stream owns the descriptor, so the error returns below do not close it; the
  // destructor or the next open does.
  f_ = ::fdopen(fd, "rb");
  if (!f_) {
    ::close(fd);
    err = "cannot read file";
    return false;
  }
  long fileSize = long(st.st_size);
  uint8_t head[12];
  if (std::fread(head, 1, 12, f_) != 12) {
    err = "file too short";
    return false;
  }
  bool wav = !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4);
  bool aiff = !std::memcmp(head, "FORM", 4) && (!std::memcmp(head + 8, "AIFF", 4) || !std::memcmp(head + 8, "AIFC", 4));
  if (!wav && !aiff) {
    err = "not a WAV or AIFF file";
    return false;
  }
  bigEndian_ = aiff;
  bool haveFormat = false, haveData = false;
  int bits = 0;
  // Stays -1 for WAV, which gives its length in bytes alone; AIFF also states a frame count.
  int64_t headerFrames = -1;
  int64_t dataBytes = 0;
  long pos = 12;
  // The walk stops once both chunks are known, in whichever order they come, and is bounded by the
  // real file size rather than by the size in the container's header. A format chunk that is too
  // short breaks out and ends in the "no format description" error below.
  while (pos + 8 <= fileSize && !(haveFormat && haveData)) {
    uint8_t ch[8];
    std::fseek(f_, pos, SEEK_SET);
    if (std::fread(ch, 1, 8, f_) != 8) break;
    uint32_t size = wav ? le32(ch + 4) : be32(ch + 4);
    long body = pos + 8;
    if (wav && !std::memcmp(ch, "fmt ", 4)) {
      uint8_t f[40] = {};
      if (size < 16 || std::fread(f, 1, std::min<uint32_t>(size, 40), f_) < 16) break;
      int tag = le16(f);
      if (tag == 0xFFFE && size >= 26) tag = le16(f + 24);  // extensible: sub-format
      fileChans_ = le16(f + 2);
      // Capped before the cast, so a huge value cannot turn negative as an int. The cap is above
      // kMaxPcmRate, so such a file is still refused.
      rate_ = int(std::min<uint32_t>(le32(f + 4), 10000000));
      bits = le16(f + 14);
      if (tag == 3 && bits == 32) isFloat_ = true;
      else if (tag != 1) {
        err = "unsupported WAV encoding " + std::to_string(tag);
        return false;
      }
      haveFormat = true;
    } else if (wav && !std::memcmp(ch, "data", 4)) {
      dataStart_ = body;
      dataBytes = size;
      haveData = true;
    } else if (aiff && !std::memcmp(ch, "COMM", 4)) {
      uint8_t c[26] = {};
      if (size < 18 || std::fread(c, 1, std::min<uint32_t>(size, 26), f_) < 18) break;
      fileChans_ = be16(c);
      headerFrames = be32(c + 2);
      bits = be16(c + 6);
      double r = readExtended(c + 8);
      // The range is tested before rounding because lround has no defined result for values that
      // do not fit. A rate of 0 is refused by the layout check below.
      rate_ = r >= 1 && r <= 1e7 ? int(std::lround(r)) : 0;
      // The four-byte compression type follows the 18 bytes that plain AIFF has, so it is read
      // only when the chunk holds at least 22.
      if (!std::memcmp(head + 8, "AIFC", 4) && size >= 22) {
        if (!std::memcmp(c + 18, "sowt", 4)) bigEndian_ = false;
        else if (!std::memcmp(c + 18, "fl32", 4) || !std::memcmp(c + 18, "FL32", 4)) isFloat_ = true;
        else if (std::memcmp(c + 18, "NONE", 4)) {
          err = "unsupported AIFF-C compression " + std::string(reinterpret_cast<char*>(c + 18), 4);
          return false;
        }
      }
      haveFormat = true;
    } else if (aiff && !std::memcmp(ch, "SSND", 4)) {
      uint8_t s[8];
      if (size < 8 || std::fread(s, 1, 8, f_) != 8) break;
      // The chunk starts with an offset and a block size, 4 bytes each, and the samples begin
      // after these plus the offset. A size of 1008 with offset 0 leaves 1000 bytes of samples.
      dataStart_ = body + 8 + long(be32(s));
      dataBytes = int64_t(size) - 8 - be32(s);
      haveData = true;
    }
    // Chunks are padded to an even length and the pad byte is not counted in the size: a body of 5
    // bytes moves the position by 8 + 5 + 1 = 14.
    pos = body + long(size) + long(size & 1);
  }
  if (!haveFormat || !haveData) {
    err = haveFormat ? "no sample data" : "no format description";
    return false;
  }
  // Odd widths are stored in whole bytes: 12 bits take 2 and 20 bits take 3. A width of 0 gives 0
  // and is refused.
  bytesPerSample_ = (bits + 7) / 8;
  if (fileChans_ < 1 || rate_ < kMinPcmRate || rate_ > kMaxPcmRate || bytesPerSample_ < 1 || bytesPerSample_ > 4 ||
      (isFloat_ && bits != 32)) {
    err = "unsupported sample layout (" + std::to_string(fileChans_) + " channels, " + std::to_string(bits) +
          " bits, " + std::to_string(rate_) + " Hz)";
    return false;
  }
  // A header written by a program that crashed may claim more than is there.
  int64_t frameBytes = int64_t(bytesPerSample_) * fileChans_;
  // A data start beyond the end of the file counts as nothing present. A length of zero or one too
  // large is replaced by what is there: with 4-byte frames, 1000 bytes present give 250 frames
  // whatever the header claims. The division drops a partial last frame.
  int64_t present = std::max<int64_t>(0, fileSize - dataStart_);
  if (dataBytes <= 0 || dataBytes > present) dataBytes = present;
  frames_ = dataBytes / frameBytes;
  if (headerFrames >= 0) frames_ = std::min(frames_, headerFrames);
  outChans_ = std::min(fileChans_, 2);
  return rewind();
}

bool PcmFileReader::rewind() {
  done_ = 0;
  return f_ && std::fseek(f_, dataStart_, SEEK_SET) == 0;
}

int PcmFileReader::read(float* out, int frames) {
  if (!f_) return 0;
  // Stopping at frames_ keeps chunks that follow the samples from being decoded as sound.
  int64_t n = std::min<int64_t>(frames, frames_ - done_);
  if (n <= 0) return 0;
  size_t frameBytes = size_t(bytesPerSample_) * fileChans_;
  if (raw_.size() < n * frameBytes) raw_.resize(n * frameBytes);
  // Counted in whole frames, so a file that ends early returns fewer and done_ moves only by what
  // arrived.
  n = int64_t(std::fread(raw_.data(), frameBytes, size_t(n), f_));
  done_ += n;
  const uint8_t* p = raw_.data();
  for (int64_t i = 0; i < n; ++i, p += frameBytes) {
    for (int c = 0; c < outChans_; ++c) {
      const uint8_t* s = p + c * bytesPerSample_;
      float v = 0;
      switch (bytesPerSample_) {
        // Little-endian 8-bit samples are unsigned around 128, so 0 becomes -1 and 128 becomes 0;
        // big-endian ones are signed.
        case 1: v = bigEndian_ ? int8_t(s[0]) / 128.0f : (int(s[0]) - 128) / 128.0f; break;
        case 2: v = int16_t(bigEndian_ ? be16(s) : le16(s)) / 32768.0f; break;
        case 3: {
          // The three bytes go to the top of the word, which puts the sample's sign bit at bit 31
          // and needs no separate sign extension: 0x400000 becomes 0x40000000, or 0.5, and
          // 0x800000 becomes -1.
          uint32_t x = bigEndian_ ? (uint32_t(s[0]) << 24) | (s[1] << 16) | (s[2] << 8)
                                  : (uint32_t(s[2]) << 24) | (s[1] << 16) | (s[0] << 8);
          v = float(int32_t(x) / 2147483648.0);
          break;
        }
        case 4: {
          uint32_t x = bigEndian_ ? be32(s) : le32(s);
          if (isFloat_) {
            std::memcpy(&v, &x, 4);
            // NaN and infinities are silence; loud values are clipped.
            v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
          } else {
            v = float(int32_t(x) / 2147483648.0);
          }
          break;
        }
      }
      out[i * outChans_ + c] = v;
    }
  }
  return int(n);
}

bool readPcmFile(const std::string& path, Pcm& out, std::string& err, int64_t maxFrames) {
  PcmFileReader r;
  if (!r.open(path, err)) return false;
  out.rate = r.rate();
  out.channels = r.channels();
  int64_t want = maxFrames >= 0 ? std::min(r.frames(), maxFrames) : r.frames();
  out.samples.assign(size_t(want * r.channels()), 0.0f);
  int64_t got = 0;
  while (got < want) {
    // Blocks of 65536 frames keep the reader's byte buffer small and the count within an int. If
    // the file ends early, the resize below trims the zeros that were never filled and the call
    // still succeeds.
    int n = r.read(out.samples.data() + got * out.channels, int(std::min<int64_t>(65536, want - got)));
    if (n <= 0) break;
    got += n;
  }
  out.samples.resize(size_t(got * out.channels));
  return true;
}

// ---------------------------------------------------------------- writing

bool PcmWriter::open(const std::string& path, PcmFileType type, int rate, int channels, std::string& err) {
  close();
  // A new file of our own: what was at the name (a link included) is
  // removed first, never written through.
  int fd = createFileExclusive(path, true, err);
  if (fd < 0) {
    err = "cannot create file (" + err + ")";
    return false;
  }
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    ::close(fd);
    ::unlink(path.c_str());
    err = "cannot create file";
    return false;
  }
  path_ = path;
  error_.clear();
  type_ = type;
  rate_ = rate;
  channels_ = channels;
  frames_ = 0;
  // A failure here does not make open return false; it stays in error_ and shows up when the file
  // is closed.
  writeHeader();
  return true;
}

// Keeps the first failure, the cause of whatever fails after it. The write paths clear errno
// beforehand, so an old value is not reported as the reason.
void PcmWriter::check(bool ok, const char* what) {
  // A short write may leave errno unset: that is a full disk too.
  if (!ok && error_.empty()) error_ = std::string(what) + ": " + std::strerror(errno ? errno : ENOSPC);
}

void PcmWriter::writeHeader() {
  if (!error_.empty()) return;
  errno = 0;
  uint32_t dataBytes = uint32_t(frames_ * channels_ * 2);
  uint8_t h[54] = {};
  size_t n = 0;
  if (type_ == PcmFileType::Wav) {
    std::memcpy(h, "RIFF", 4);
    // The container size leaves out its own first 8 bytes: the 44-byte WAV header counts as 36,
    // and the 54-byte AIFF header below as 46.
    putLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1);  // integer PCM
    putLe16(h + 22, uint16_t(channels_));
    putLe32(h + 24, uint32_t(rate_));
    putLe32(h + 28, uint32_t(rate_ * channels_ * 2));
    putLe16(h + 32, uint16_t(channels_ * 2));
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
    n = 44;
  } else {
    std::memcpy(h, "FORM", 4);
    putBe32(h + 4, 46 + dataBytes);
    std::memcpy(h + 8, "AIFFCOMM", 8);
    putBe32(h + 16, 18);
    putBe16(h + 20, uint16_t(channels_));
    putBe32(h + 22, uint32_t(frames_));
    putBe16(h + 26, 16);
    writeExtended(h + 28, rate_);
    std::memcpy(h + 38, "SSND", 4);
    putBe32(h + 42, 8 + dataBytes);
    // offset and block size stay 0
    n = 54;
  }
  check(std::fseek(f_, 0, SEEK_SET) == 0, "write"); // flushes what is buffered
  check(std::fwrite(h, 1, n, f_) == n, "write");
  // Back to the end, so the next samples are appended instead of overwriting the start.
  check(std::fseek(f_, 0, SEEK_END) == 0, "write");
  check(std::fflush(f_) == 0, "write");
}

void PcmWriter::write(const int16_t* interleaved, int frames) {
  if (!f_ || frames <= 0 || !error_.empty()) return;
  errno = 0;
  size_t count = size_t(frames) * channels_;
  buf_.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    if (type_ == PcmFileType::Wav) putLe16(&buf_[2 * i], uint16_t(interleaved[i]));
    else putBe16(&buf_[2 * i], uint16_t(interleaved[i]));
  }
  // The samples go out before frames_ grows and the header is rewritten. Stopped in between, the
  // file has an old header that is short by one block, not one that claims missing samples.
  check(std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size(), "write");
  if (!error_.empty()) return;
  frames_ += frames;
  writeHeader();
}

bool PcmWriter::close() {
  if (!f_) return error_.empty();
  writeHeader();
#ifndef __EMSCRIPTEN__
  check(::fsync(::fileno(f_)) == 0, "fsync");
#endif
  // Closing can still report a failed write, so its result counts towards the file's success. On
  // failure error_ stays readable until the next open.
  check(std::fclose(f_) == 0, "close");
  f_ = nullptr;
  // A file that missed samples (a full disk) is not left to be played or
  // sent as if it were whole.
  if (error_.empty()) return true;
  ::unlink(path_.c_str());
  frames_ = 0;
  return false;
}

bool writePcmFile(const std::string& path, PcmFileType type, const Pcm& pcm, std::string& err) {
  PcmWriter w;
  if (!w.open(path, type, pcm.rate, pcm.channels, err)) return false;
  std::vector<int16_t> s(pcm.samples.size());
  for (size_t i = 0; i < s.size(); ++i) s[i] = toInt16(pcm.samples[i]);
  w.write(s.data(), int(pcm.frames()));
  if (w.close()) return true;
  err = w.error();
  return false;
}

}  // namespace nb
