// The web app's sound on the audio thread.
// nubik-out plays the blocks of interleaved stereo that the app's mixer
// sends, one engine frame each; it waits for a few frames' worth before it
// starts (and again after running dry), and drops the oldest when far
// behind, so that the sound stays close to the picture. It reports what it
// played a few times a second.
// nubik-mic sends the microphone's samples (the first channel) in blocks.
'use strict';

const PREROLL = 0.05, TOO_MUCH = 0.25;  // seconds

class NubikOut extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.rate = (options.processorOptions && options.processorOptions.rate) || sampleRate;
    this.queue = [];     // Float32Array blocks, interleaved stereo
    this.offset = 0;     // frames of queue[0] already played (fractional when resampling)
    this.queued = 0;     // frames in the queue
    this.waiting = true;
    this.played = 0;
    this.underruns = 0;
    this.peak = 0;
    this.blocks = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      if (e.data instanceof Float32Array) {
        this.queue.push(e.data);
        this.queued += e.data.length / 2;
        while (this.queued - this.offset > TOO_MUCH * this.rate && this.queue.length > 1) {
          this.queued -= this.queue[0].length / 2;
          this.queue.shift();
          this.offset = 0;
        }
      } else if (e.data && e.data.rate) {
        this.rate = e.data.rate;
      }
    };
  }
  process(inputs, outputs) {
    const out = outputs[0], L = out[0], R = out[1] || out[0], n = L.length;
    const step = this.rate / sampleRate;
    if (this.waiting && this.queued - this.offset >= PREROLL * this.rate) this.waiting = false;
    let peak = 0, i = 0;
    if (!this.waiting) {
      for (; i < n && this.queue.length; i++) {
        const b = this.queue[0], k = Math.floor(this.offset) * 2;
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
    if (++this.sinceReport >= 64) {
      this.port.postMessage({ played: this.played, underruns: this.underruns, peak: this.peak, blocks: this.blocks });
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
