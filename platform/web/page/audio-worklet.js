// The web app's sound on the audio thread.
// nubik-out plays the blocks of interleaved stereo that the app's mixer
// sends ({ pcm, at, live }: `at` counts the app's frames of sound before
// the block's first, `live` where real time stood when it was sent). It
// waits for a few frames' worth before it starts (and again after running
// dry), and drops the oldest when far behind real time, so that the sound
// stays close to the picture. On a still screen the app sends seconds of
// sound ahead at once; when something new must be heard it takes back
// what lies past a frame ({ cut }) and sends that part again, mixed anew:
// what has played by then is not played twice. It reports what it played
// every couple of seconds, and at once when it first hears sound or runs
// dry.
// nubik-mic sends the microphone's samples (the first channel) in blocks.
'use strict';

const PREROLL = 0.05, TOO_MUCH = 0.25, REPORT = 2;  // seconds

class NubikOut extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.rate = (options.processorOptions && options.processorOptions.rate) || sampleRate;
    this.queue = [];     // { pcm: Float32Array, interleaved stereo; at }
    this.offset = 0;     // frames of queue[0] already played (fractional when resampling)
    this.queued = 0;     // frames in the queue
    this.end = 0;        // the app's count after the last frame queued
    this.waiting = true;
    this.played = 0;
    this.underruns = 0;
    this.dropped = 0;    // frames dropped as too far behind real time
    this.told = { underruns: 0, heard: false };
    this.peak = 0;
    this.blocks = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      const d = e.data;
      if (d && d.pcm) this.take(d.pcm, d.at, d.live);
      else if (d && d.cut !== undefined) this.cut(d.cut);
      else if (d && d.rate) this.rate = d.rate;
    };
  }
  // The app's count of the frame that plays next.
  now() { return this.queue.length ? this.queue[0].at + Math.floor(this.offset) : this.end; }
  take(pcm, at, live) {
    if (at < this.end) {  // sent again after a cut: the part played already goes
      const skip = Math.min(pcm.length / 2, this.end - at);
      pcm = pcm.subarray(2 * skip);
      at += skip;
    }
    if (pcm.length) {
      this.queue.push({ pcm, at });
      this.queued += pcm.length / 2;
      this.end = at + pcm.length / 2;
    }
    while (this.queue.length > 1 && live - this.now() > TOO_MUCH * this.rate) {
      this.dropped += this.queue[0].pcm.length / 2 - Math.floor(this.offset);
      this.queued -= this.queue[0].pcm.length / 2;
      this.queue.shift();
      this.offset = 0;
    }
  }
  // Everything queued from the app's frame `c` on goes.
  cut(c) {
    const playing = this.now();
    for (let i = this.queue.length - 1; i >= 0; i--) {
      const b = this.queue[i], n = b.pcm.length / 2;
      if (b.at + n <= c) break;
      const keep = Math.max(0, c - b.at);
      if (keep > (i === 0 ? Math.floor(this.offset) : 0)) {
        b.pcm = b.pcm.subarray(0, 2 * keep);
        this.queued -= n - keep;
        break;
      }
      this.queue.pop();
      this.queued -= n;
      if (i === 0) this.offset = 0;
    }
    this.end = Math.max(playing, Math.min(this.end, c));
  }
  process(inputs, outputs) {
    const out = outputs[0], L = out[0], R = out[1] || out[0], n = L.length;
    const step = this.rate / sampleRate;
    if (this.waiting && this.queued - this.offset >= PREROLL * this.rate) this.waiting = false;
    let peak = 0, i = 0;
    if (!this.waiting) {
      for (; i < n && this.queue.length; i++) {
        const b = this.queue[0].pcm, k = Math.floor(this.offset) * 2;
        L[i] = b[k];
        R[i] = b[k + 1];
        const a = Math.max(Math.abs(b[k]), Math.abs(b[k + 1]));
        if (a > peak) peak = a;
        this.offset += step;
        if (this.offset >= b.length / 2) {
          this.offset -= b.length / 2;
          this.queued -= b.length / 2;
          this.queue.shift();
        }
      }
      if (i < n) {
        this.waiting = true;
        this.underruns++;
      }
    }
    for (; i < n; i++) L[i] = R[i] = 0;
    this.played += n;
    this.blocks++;
    if (peak > this.peak) this.peak = peak;
    this.sinceReport += n;
    const news = this.underruns !== this.told.underruns || (!this.told.heard && this.peak > 0.01);
    if (news || this.sinceReport >= REPORT * sampleRate) {
      this.port.postMessage({ played: this.played, underruns: this.underruns, dropped: this.dropped, peak: this.peak,
                              blocks: this.blocks });
      this.told.underruns = this.underruns;
      this.told.heard = this.told.heard || this.peak > 0.01;
      this.sinceReport = 0;
      this.peak = 0;
      this.blocks = 0;
    }
    return true;
  }
}

// At the app's rate (processorOptions.rate): samples of a context of
// another rate are taken at the app's sample times, linearly between two.
class NubikMic extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = sampleRate / ((options.processorOptions && options.processorOptions.rate) || sampleRate);
    this.at = 0;     // the next sample time, from the start of this block
    this.prev = 0;   // the last sample of the block before
    this.buf = new Float32Array(2048);
    this.n = 0;
  }
  put(v) {
    this.buf[this.n++] = v;
    if (this.n === this.buf.length) {
      this.port.postMessage(this.buf);
      this.buf = new Float32Array(2048);
      this.n = 0;
    }
  }
  process(inputs) {
    const ch = inputs[0] && inputs[0][0];
    if (!ch) return true;
    if (this.step === 1) {
      for (let i = 0; i < ch.length; i++) this.put(ch[i]);
      return true;
    }
    for (; this.at < ch.length; this.at += this.step) {
      const i = Math.floor(this.at), k = this.at - i;
      const a = i === 0 ? this.prev : ch[i - 1], b = ch[i];
      this.put(a + (b - a) * k);
    }
    this.at -= ch.length;
    this.prev = ch[ch.length - 1];
    return true;
  }
}

registerProcessor('nubik-out', NubikOut);
registerProcessor('nubik-mic', NubikMic);
