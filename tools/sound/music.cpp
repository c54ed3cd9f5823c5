// The four music loops. Each is a whole number of bars at a tempo whose beat
// is a whole number of samples, and it is rendered circularly: a note or a
// reverb tail that rings past the loop's end is added at its start, so the
// loop's last sample leads straight into its first.
#include <cctype>
#include <deque>
#include <cstdlib>
#include <stdexcept>

#include "tools/sound/instruments.h"
#include "tools/sound/sounds.h"

namespace nb::snd {

namespace {

// Velocity here is a plain factor; line() sets it to 1.0 for all its notes, and the loops pass
// their own levels to put() instead.
struct Note {
  double beat;  // start, in beats from the loop's start
  double len;   // in beats
  int key;      // MIDI key
  double vel;
};

// Key of a note name such as "c4", "f#5" or "bb3" (octave 4 holds A = 440).
int keyOf(const std::string& s) {
  // Semitones above C, because octaves turn over at C and not at A: a4 lies above c4, so a is 9
  // and c is 0.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  size_t i = 0;
  int k = base[std::tolower(s[i++]) - 'a'];
  if (i < s.size() && s[i] == '#') k += 1, ++i;
  else if (i + 1 < s.size() && s[i] == 'b' && std::isdigit(s[i + 1])) k -= 1, ++i;
  int oct = std::atoi(s.c_str() + i);
  // Octave numbers start at -1 in MIDI, hence the + 1: a4 gives 12 * 5 + 9 = 69, and bb3 gives 12
  // * 4 + 10 = 58.
  return 12 * (oct + 1) + k;
}

// A line of notes written as "name:length" tokens ("r" is a rest); lengths
// count `unit` beats each, the line starts at `start` beats and must fill
// exactly `beats` beats.
std::vector<Note> line(const std::string& text, double start, double unit, double beats) {
  std::vector<Note> out;
  double at = start;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && std::isspace(text[p])) ++p;
    if (p >= text.size()) break;
    size_t q = text.find_first_of(" \n\t", p);
    std::string tok = text.substr(p, q == std::string::npos ? std::string::npos : q - p);
    p = q == std::string::npos ? text.size() : q;
    size_t c = tok.find(':');
    if (c == std::string::npos) throw std::runtime_error("bad note token " + tok);
    // With a unit of 0.5 the token "c5:2" lasts one beat, so the melodies below count in half
    // beats.
    double len = std::atof(tok.c_str() + c + 1) * unit;
    std::string name = tok.substr(0, c);
    // A rest stores no note, but its length still moves `at` on, so what follows keeps its place.
    if (name != "r") out.push_back({at, len, keyOf(name), 1.0});
    at += len;
  }
  // One mistyped length would shift all later notes against the chords, so a wrong total stops the
  // render. The small tolerance absorbs rounding in the summed lengths.
  if (std::fabs(at - start - beats) > 1e-9)
    throw std::runtime_error("line of " + std::to_string(at - start) + " beats, not " +
                             std::to_string(beats));
  return out;
}

struct Track {
  Mono dry;
  double pan = 0;   // -1 left .. 1 right
  double send = 0;  // to the reverb
  double gain = 1;
};

// Holds the time grid and the tracks of one piece. Callers add() tracks, put() rendered notes on
// them and call mix() last, as it only reads what the tracks hold by then.
struct Loop {
  size_t beat;  // samples per beat
  size_t len;   // samples in the loop
  std::deque<Track> tracks;  // deque: add() hands out references that must stay valid

  Loop(int bpm, int beats) {
    // A fractional beat would be cut off by the integer division below, and the loop would drift
    // from its tempo. The tempos 105, 140, 120 and 72 together need kRate to be a multiple of 42.
    if ((kRate * 60) % bpm) throw std::runtime_error("tempo without a whole-sample beat");
    beat = size_t(kRate * 60 / bpm);
    len = beat * size_t(beats);
  }
  // Instruments take seconds while the scores count beats; at 120 bpm, 1.5 beats become 0.75
  // seconds.
  double sec(double beats) const { return beats * double(beat) / kRate; }
  Track& add(double gain, double pan, double send) {
    tracks.push_back({Mono(len, 0.0f), pan, send, gain});
    return tracks.back();
  }
  // The start is rounded to the nearest sample. mixWrap folds whatever runs past the loop's end
  // back to its start, which is why each track is exactly `len` samples long.
  void put(Track& t, const Mono& note, double atBeat, double vel = 1.0) {
    mixWrap(t.dry, note, size_t(std::lround(atBeat * double(beat))), float(vel));
  }
  Stereo mix(double roomSize, double damping) const {
    Stereo out{Mono(len, 0.0f), Mono(len, 0.0f)};
    Mono send(len, 0.0f);
    for (const auto& t : tracks) {
      // Equal-power panning: the squares of both gains add up to gain squared, so a voice keeps
      // its loudness wherever it sits. Pan 0 gives about 0.707 on each side, and -1 gives 1 on the
      // left and 0 on the right.
      float gl = float(t.gain * std::cos((t.pan + 1) * kPi / 4));
      float gr = float(t.gain * std::sin((t.pan + 1) * kPi / 4));
      for (size_t i = 0; i < len; ++i) {
        out.l[i] += gl * t.dry[i];
        out.r[i] += gr * t.dry[i];
        // The reverb is fed in mono, before panning but after the gain, so turning a track down
        // also turns down its reverb.
        send[i] += float(t.gain * t.send) * t.dry[i];
      }
    }
    Stereo wet = loopReverb(send, roomSize, damping);
    for (size_t i = 0; i < len; ++i) {
      out.l[i] += wet.l[i];
      out.r[i] += wet.r[i];
    }
    // Levels are set after everything is summed, so track gains only matter relative to each
    // other; raising all of them by the same factor leaves the result as loud as before.
    normalize(out, -3.0);
    return out;
  }
};

struct Chord {
  int root;                // bass key
  std::vector<int> voice;  // chord keys for the accompaniment
};

Chord chord(int root, std::initializer_list<int> voice) { return {root, voice}; }

// ---- home: cheerful, unhurried, for long listening (105 bpm, 16 bars) ----

Stereo home() {
  Loop L(105, 64);
  // hum and the instruments that take rng draw from this one sequence, so adding or removing a
  // random note changes the variation of those drawn after it.
  Rng rng(21);
  // Varies a level a little so repeated notes don't sound mechanical; for uni() between 0 and 1
  // the factor runs from 0.92 to 1.08.
  auto hum = [&rng](double v) { return v * (0.92 + 0.16 * rng.uni()); };
  // The voicings are inverted to stay within keys 60 to 70, so the accompaniment moves in small
  // steps while the bass roots jump.
  const Chord F = chord(41, {60, 65, 69}), Dm = chord(38, {62, 65, 69}),
              Bb = chord(46, {62, 65, 70}), Cc = chord(48, {60, 64, 67}),
              Am = chord(45, {60, 64, 69});
  const Chord bars[16] = {F, Dm, Bb, Cc, F, Am, Bb, Cc, Dm, Bb, F, Cc, Bb, Cc, F, Cc};
  // Each group between double spaces adds up to 8 half beats, one bar, and has to fit the chord at
  // the same index in `bars`.
  const std::string melody =
      "c5:2 a4:1 c5:1 f5:2 e5:1 d5:1  d5:3 a4:1 f4:2 a4:2 "
      "bb4:2 d5:1 f5:1 d5:2 c5:1 bb4:1  c5:4 g4:2 r:2 "
      "c5:2 a4:1 c5:1 f5:2 g5:1 a5:1  g5:2 e5:1 c5:1 e5:2 a4:2 "
      "bb4:1 c5:1 d5:1 f5:1 d5:2 bb4:2  c5:6 r:2 "
      "a5:2 f5:1 a5:1 d6:2 a5:2  g5:2 f5:1 d5:1 bb4:2 d5:2 "
      "c5:2 f5:1 a5:1 c6:2 a5:1 f5:1  g5:4 e5:2 r:2 "
      "f5:1 f5:1 d5:1 f5:1 g5:2 f5:1 d5:1  e5:1 e5:1 c5:1 e5:1 g5:2 e5:1 c5:1 "
      "a4:2 c5:1 f5:1 a5:2 g5:1 f5:1  e5:2 d5:1 e5:1 g5:4";
  Track& lead = L.add(1.0, 0.1, 0.25);
  Track& glk = L.add(0.22, -0.3, 0.35);
  for (const Note& n : line(melody, 0, 0.5, 64)) {
    L.put(lead, inst::marimba(keyHz(n.key), L.sec(n.len)), n.beat, hum(0.9));
    // From bar 9 on, the glockenspiel doubles the tune an octave higher, which sets the second
    // half apart from the first.
    if (n.beat >= 32) L.put(glk, inst::glock(keyHz(n.key + 12), L.sec(n.len)), n.beat, hum(0.8));
  }
  Track& strum = L.add(0.42, -0.35, 0.2);
  Track& pad = L.add(0.16, 0.3, 0.35);
  Track& bass = L.add(0.62, 0.0, 0.05);
  for (int b = 0; b < 16; ++b) {
    const Chord& c = bars[b];
    double at = 4.0 * b;
    // The chord's notes are spread like a strum. put() wants beats, so 12 ms per string is
    // multiplied by 105 / 60: the third string starts 0.042 beats, or 24 ms, late. The 105 must
    // follow the tempo given to L.
    for (double s : {1.0, 3.0, 3.5})
      for (size_t k = 0; k < c.voice.size(); ++k)
        L.put(strum, inst::pluck(keyHz(c.voice[k]), L.sec(0.4), 1.0, rng, 0.35),
              at + s + 0.012 * double(k) * 105 / 60, hum(s == 3.5 ? 0.55 : 0.7));
    for (int v : c.voice) L.put(pad, inst::pad(keyHz(v - 12), L.sec(3.8), 1.0, 0.35, 0.5), at);
    const int r = c.root;
    // Each row is the start in beats within the bar, the length in beats and the semitones above
    // the root; over F (41), the row at beat 3 plays key 53.
    const double pat[5][3] = {{0, 0.75, 0}, {1.5, 0.45, 0}, {2, 0.75, 7}, {3, 0.45, 12}, {3.5, 0.45, 7}};
    for (auto& p : pat) L.put(bass, inst::bass(keyHz(r + p[2]), L.sec(p[1])), at + p[0], hum(0.9));
  }
  Track& kick = L.add(0.5, 0.0, 0.0);
  Track& shk = L.add(0.22, 0.4, 0.1);
  Track& clp = L.add(0.2, -0.1, 0.25);
  for (int beat = 0; beat < 64; ++beat) {
    if (beat % 2 == 0) L.put(kick, inst::kick(0.8), beat);
    else L.put(clp, inst::clap(rng, 0.6), beat);
    // The shaker's off-beat hit is stronger than the one on the beat, which gives the pulse its
    // lift.
    L.put(shk, inst::shaker(rng, 0.6), beat, hum(0.7));
    L.put(shk, inst::shaker(rng, 1.0), beat + 0.5, hum(0.9));
  }
  return L.mix(0.55, 0.35);
}

// ---- race and toilet roll: bouncy, on the run (140 bpm, 16 bars) ----

Stereo running() {
  Loop L(140, 64);
  Rng rng(22);
  auto hum = [&rng](double v) { return v * (0.9 + 0.2 * rng.uni()); };
  const Chord G = chord(43, {62, 67, 71}), Cc = chord(48, {60, 64, 67}),
              D = chord(50, {62, 66, 69}), Em = chord(40, {59, 64, 67}),
              Am = chord(45, {60, 64, 69});
  // Two chords per bar, one for each half.
  const Chord halves[32] = {G, G, G, G, Cc, Cc, D, D, G, G, Em, Em, Cc, D, G, G,
                            Cc, Cc, Cc, Cc, G, G, G, G, Am, Am, D, D, G, G, D, D};
  const std::string melody =
      "d5:1 d5:1 b4:1 d5:1 g5:2 d5:2  e5:1 d5:1 b4:1 g4:1 a4:2 b4:2 "
      "c5:1 c5:1 e5:1 g5:1 e5:2 c5:2  d5:1 e5:1 f#5:1 d5:1 a5:4 "
      "g5:1 f#5:1 g5:1 d5:1 b4:2 g4:2  e5:1 f#5:1 g5:1 e5:1 b4:4 "
      "c5:1 e5:1 g5:2 f#5:1 a5:1 d5:2  g5:2 b5:2 g5:4 "
      "e5:1 g5:1 c6:2 b5:1 a5:1 g5:2  e5:1 g5:1 c6:2 d6:2 c6:2 "
      "b5:1 a5:1 g5:1 d5:1 b4:2 d5:2  g5:1 a5:1 b5:1 g5:1 d5:4 "
      "c5:1 e5:1 a5:2 g5:1 e5:1 c5:2  d5:1 f#5:1 a5:2 c6:2 a5:2 "
      "b5:2 g5:1 d5:1 e5:1 f#5:1 g5:2  a5:1 g5:1 f#5:1 e5:1 d5:2 r:2";
  Track& lead = L.add(1.0, 0.15, 0.2);
  Track& mar = L.add(0.3, -0.35, 0.3);
  for (const Note& n : line(melody, 0, 0.5, 64)) {
    // Sounding only 0.8 of the written length detaches the plucked notes, while the marimba
    // doubling gets the full length.
    L.put(lead, inst::pluck(keyHz(n.key), L.sec(n.len * 0.8), 1.0, rng, 0.65), n.beat, hum(0.9));
    if (n.beat >= 32) L.put(mar, inst::marimba(keyHz(n.key + 12), L.sec(n.len)), n.beat, hum(0.8));
  }
  Track& keys = L.add(0.3, -0.25, 0.2);
  Track& bass = L.add(0.6, 0.0, 0.03);
  for (int h = 0; h < 32; ++h) {
    const Chord& c = halves[h];
    double at = 2.0 * h;
    for (double s : {0.5, 1.5})
      for (int v : c.voice) L.put(keys, inst::epiano(keyHz(v), L.sec(0.3), 0.6), at + s, hum(0.7));
    // The bass runs in half beats, alternating the root with its octave: 43, 55, 43, 55 under G.
    // The octave notes are softer and fall together with the electric piano chords.
    for (int e = 0; e < 4; ++e)
      L.put(bass, inst::bass(keyHz(c.root + (e % 2 ? 12 : 0)), L.sec(0.4)), at + 0.5 * e,
            hum(e % 2 ? 0.75 : 0.95));
  }
  Track& kick = L.add(0.6, 0.0, 0.0);
  Track& snr = L.add(0.32, 0.05, 0.2);
  Track& hh = L.add(0.2, 0.35, 0.05);
  for (int beat = 0; beat < 64; ++beat) {
    if (beat % 2 == 0) L.put(kick, inst::kick(0.9), beat);
    else L.put(snr, inst::snare(rng, 0.7), beat);
    L.put(hh, inst::hat(rng, 0.6, false), beat, hum(0.7));
    L.put(hh, inst::hat(rng, 0.9, false), beat + 0.5, hum(0.9));
  }
  return L.mix(0.45, 0.4);
}

// ---- dance: a friendly disco groove (120 bpm, 16 bars) ----

Stereo disco() {
  Loop L(120, 64);
  Rng rng(23);
  auto hum = [&rng](double v) { return v * (0.9 + 0.2 * rng.uni()); };
  const Chord Am = chord(45, {64, 69, 72}), Dm = chord(50, {65, 69, 74}),
              G = chord(43, {67, 71, 74}), Cc = chord(48, {64, 67, 72}),
              E = chord(40, {64, 68, 71});
  // The closing E major pulls back to A minor, so the chords lead over the loop's seam as well.
  const Chord bars[16] = {Am, Am, Dm, Dm, G, G, Cc, E, Am, Am, Dm, Dm, G, G, Cc, E};
  const std::string riff =
      "a4:1 r:1 c5:1 e5:1 r:1 a5:1 g5:1 e5:1  r:2 e5:1 g5:1 a5:2 r:2 "
      "f5:1 r:1 a5:1 f5:1 r:1 d5:1 e5:1 f5:1  r:2 a5:1 c6:1 a5:2 r:2 "
      "g5:1 r:1 b5:1 g5:1 r:1 d5:1 e5:1 g5:1  r:2 d6:1 b5:1 g5:2 r:2 "
      "e5:1 r:1 g5:1 c6:1 r:1 b5:1 a5:1 g5:1  g#5:2 e5:2 b4:2 g#4:2";
  const std::string tune =
      "e5:4 a5:2 c6:2  b5:2 a5:2 e5:4  f5:4 a5:2 d6:2  c6:2 a5:2 f5:4 "
      "g5:4 b5:2 d6:2  c6:2 b5:2 g5:4  e6:3 d6:1 c6:2 b5:2  b5:4 g#5:2 e5:2";
  Track& pl = L.add(0.75, -0.2, 0.2);
  Track& gl = L.add(0.18, 0.4, 0.3);
  // The riff covers only 8 bars, so it is laid down twice, at beats 0 and 32; the chords in `bars`
  // repeat after 8 bars to match.
  for (double half : {0.0, 32.0})
    for (const Note& n : line(riff, half, 0.5, 32)) {
      double v = half > 0 ? 0.55 : 0.9;  // the riff steps back under the tune
      L.put(pl, inst::pluck(keyHz(n.key), L.sec(n.len * 0.7), 1.0, rng, 0.8), n.beat, hum(v));
      L.put(gl, inst::glock(keyHz(n.key + 12), L.sec(n.len)), n.beat, hum(v));
    }
  Track& ld = L.add(0.55, 0.15, 0.35);
  // The tune is written for 32 beats and shifted by its start of 32, so it enters with the riff's
  // second pass.
  for (const Note& n : line(tune, 32, 0.5, 32))
    L.put(ld, inst::lead(keyHz(n.key), L.sec(n.len * 0.95)), n.beat, hum(0.9));
  Track& str = L.add(0.3, -0.3, 0.35);
  Track& pad = L.add(0.12, 0.3, 0.4);
  Track& bass = L.add(0.65, 0.0, 0.02);
  for (int b = 0; b < 16; ++b) {
    const Chord& c = bars[b];
    double at = 4.0 * b;
    // An attack of 0.015 seconds turns the pad voice into short string stabs; the same instrument
    // with 0.4 seconds gives the held background below.
    for (double s : {1.5, 3.5})
      for (int v : c.voice) L.put(str, inst::pad(keyHz(v), L.sec(0.35), 1.0, 0.015, 0.15), at + s, hum(0.8));
    for (int v : c.voice) L.put(pad, inst::pad(keyHz(v - 12), L.sec(3.8), 1.0, 0.4, 0.4), at);
    for (int e = 0; e < 8; ++e)
      L.put(bass, inst::bass(keyHz(c.root + (e % 2 ? 12 : 0)), L.sec(0.4)), at + 0.5 * e,
            hum(e % 2 ? 0.8 : 1.0));
  }
  Track& kick = L.add(0.62, 0.0, 0.0);
  Track& clp = L.add(0.3, 0.0, 0.25);
  Track& oh = L.add(0.18, 0.3, 0.1);
  Track& ch = L.add(0.1, -0.3, 0.05);
  for (int beat = 0; beat < 64; ++beat) {
    L.put(kick, inst::kick(1.0), beat);
    if (beat % 2) L.put(clp, inst::clap(rng, 0.8), beat);
    L.put(oh, inst::hat(rng, 0.8, true), beat + 0.5, hum(0.9));
    // The closed hat skips the third quarter of the beat, because the open hat already sounds
    // there.
    for (int s = 0; s < 4; ++s)
      if (s != 2) L.put(ch, inst::hat(rng, 0.7, false), beat + 0.25 * s, hum(s ? 0.6 : 0.9));
  }
  return L.mix(0.5, 0.3);
}

// ---- sleep: a music-box lullaby in three-four (72 bpm, 16 bars) ----

Stereo lullaby() {
  Loop L(72, 48);
  Rng rng(24);
  auto hum = [&rng](double v) { return v * (0.93 + 0.14 * rng.uni()); };
  // The arpeggio below takes voice[0] as its lowest note, so these chords are in root position,
  // unlike those of the other loops. Gm's voice sits an octave above its bass key.
  const Chord F = chord(53, {53, 57, 60}), Cc = chord(48, {48, 52, 55}),
              Dm = chord(50, {50, 53, 57}), Bb = chord(46, {46, 50, 53}),
              Gm = chord(43, {55, 58, 62});
  const Chord bars[16] = {F, Cc, Dm, Bb, F, Gm, Cc, Cc, F, Dm, Dm, Bb, F, Cc, F, Cc};
  const std::string melody =
      "a5:4 c6:2  g5:4 e5:2  f5:2 a5:2 d6:2  d6:4 bb5:2 "
      "c6:4 a5:2  bb5:2 a5:2 g5:2  e5:2 g5:2 c6:2  bb5:4 g5:2 "
      "a5:4 f5:2  a5:2 d6:2 f6:2  e6:4 d6:2  d6:2 c6:2 bb5:2 "
      "a5:4 c6:2  g5:2 e5:2 c5:2  f5:6  e5:2 g5:2 c6:2";
  Track& mel = L.add(1.0, 0.15, 0.45);
  for (const Note& n : line(melody, 0, 0.5, 48))
    L.put(mel, inst::musicBox(keyHz(n.key), L.sec(n.len), 1.0, rng), n.beat, hum(0.9));
  Track& arp = L.add(0.42, -0.25, 0.45);
  Track& pad = L.add(0.1, 0.0, 0.4);
  for (int b = 0; b < 16; ++b) {
    const Chord& c = bars[b];
    double at = 3.0 * b;
    const int r = c.voice[0], t = c.voice[1], f = c.voice[2];
    // Rises to the upper third and falls back, one note per half beat: F (53, 57, 60) gives 53,
    // 60, 65, 69, 65, 60.
    const int pat[6] = {r, f, r + 12, t + 12, r + 12, f};
    for (int e = 0; e < 6; ++e)
      L.put(arp, inst::musicBox(keyHz(pat[e]), L.sec(0.5), 1.0, rng), at + 0.5 * e,
            hum(e == 0 ? 0.8 : 0.6));
    // Just two held notes, the root an octave down and a quieter third, leave room for the
    // arpeggio.
    L.put(pad, inst::pad(keyHz(c.root - 12), L.sec(2.8), 1.0, 0.6, 0.8), at);
    L.put(pad, inst::pad(keyHz(c.voice[1]), L.sec(2.8), 0.6, 0.6, 0.8), at);
  }
  return L.mix(0.75, 0.5);
}

}  // namespace

const std::vector<MusicDef>& music() {
  // Built on the first call and kept, so the returned reference stays valid. It stores functions,
  // not sounds: listing the names renders nothing.
  static const std::vector<MusicDef> table = {
      {"music/music_home02", home},
      {"music/StoryTime_LO", running},
      {"music/disco", disco},
      {"music/carillon", lullaby},
  };
  return table;
}

}  // namespace nb::snd
