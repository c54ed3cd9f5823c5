// Uncompressed sample files: RIFF WAVE and AIFF / AIFF-C.
// Reading covers the common PCM layouts (8/16/24/32-bit integer, 32-bit
// float); writing is 16-bit PCM, which is what the recorder and the
// headless output produce.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nb {

enum class PcmFileType { Wav, Aiff };

// File type for a file name: ".aif", ".aiff", ".aifc" (any case) give AIFF,
// anything else (".wav", no extension, ...) gives WAV.
PcmFileType pcmFileTypeFor(const std::string& path);

// Samples in memory: interleaved floats in -1..1.
struct Pcm {
  int rate = 44100;            // frames per second
  int channels = 1;            // values per frame
  std::vector<float> samples;  // frames() * channels values
  int64_t frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
};

// Streaming reader of a WAV or AIFF file; the type comes from the file's
// own header, not its name. Files with more than two channels deliver their
// first two. Not copyable (owns the open file).
class PcmFileReader {
 public:
  PcmFileReader() = default;
  PcmFileReader(const PcmFileReader&) = delete;
  PcmFileReader& operator=(const PcmFileReader&) = delete;
  ~PcmFileReader();

  // Opens and checks the header; on failure `err` says why.
  bool open(const std::string& path, std::string& err);
  int rate() const { return rate_; }
  int channels() const { return outChans_; }  // 1 or 2
  int fileChannels() const { return fileChans_; }
  int64_t frames() const { return frames_; }  // length from the header
  // Reads up to `frames` frames as interleaved floats; 0 at the end.
  int read(float* out, int frames);
  // Back to the first frame.
  bool rewind();

 private:
  std::FILE* f_ = nullptr;
  bool bigEndian_ = false;
  bool isFloat_ = false;
  int rate_ = 0, fileChans_ = 0, outChans_ = 0, bytesPerSample_ = 0;
  int64_t frames_ = 0, done_ = 0;
  long dataStart_ = 0;
  std::vector<uint8_t> raw_;  // one read's worth of file bytes
};

// Sample rates the reader accepts, in frames per second.
constexpr int kMinPcmRate = 1000;
constexpr int kMaxPcmRate = 768000;

// Reads a whole WAV or AIFF file, or its first `maxFrames` frames.
bool readPcmFile(const std::string& path, Pcm& out, std::string& err, int64_t maxFrames = -1);

// Writer of 16-bit PCM WAV or AIFF. The header's lengths are rewritten and
// the file flushed after every write, so a file cut short by a crash still
// opens with every sample written before it. The file is created anew
// (never through a link at its name); once a write fails (a full disk)
// nothing more is written, and close() removes the file and says why.
class PcmWriter {
 public:
  PcmWriter() = default;
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;
  ~PcmWriter() { close(); }

  // Replaces the file by a new one with a header for zero frames.
  bool open(const std::string& path, PcmFileType type, int rate, int channels, std::string& err);
  // Appends interleaved frames.
  void write(const int16_t* interleaved, int frames);
  // Finishes the file; false (the file removed) when any write failed.
  bool close();
  // Why the last file failed; "" while all is well.
  const std::string& error() const { return error_; }
  bool isOpen() const { return f_ != nullptr; }
  int64_t frames() const { return frames_; }

 private:
  void writeHeader();
  void check(bool ok, const char* what);
  std::FILE* f_ = nullptr;
  std::string path_, error_;
  PcmFileType type_ = PcmFileType::Wav;
  int rate_ = 0, channels_ = 0;
  int64_t frames_ = 0;
  std::vector<uint8_t> buf_;  // byte-order conversion
};

// Writes floats (clamped, rounded) as a 16-bit file; for fixtures and tools.
bool writePcmFile(const std::string& path, PcmFileType type, const Pcm& pcm, std::string& err);

// Float sample in -1..1 to 16-bit, clamped and rounded; the inverse of the
// readers' x / 32768, so 16-bit samples survive a round trip unchanged.
inline int16_t toInt16(float v) {
  if (v != v) return 0;  // NaN is silence
  float s = v * 32768.0f;
  if (s > 32767.0f) s = 32767.0f;
  if (s < -32768.0f) s = -32768.0f;
  return int16_t(s < 0 ? s - 0.5f : s + 0.5f);
}

}  // namespace nb
