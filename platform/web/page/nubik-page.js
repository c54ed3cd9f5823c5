// The page around the web app: loading screen, the asset tree and the
// documents folder, sound and microphone, page lifecycle, reminders,
// alerts, and the service worker. The app (nubik.js) calls the functions
// of NubikPage; the page calls the app's exported nb_web_* functions.
'use strict';
(function () {
  const DOCS = '/documents', ASSETS = '/assets';
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');

  // --- Canvas: the whole window, in device pixels ---------------------
  function fitCanvas() {
    const canvas = $('canvas');  // the app may put a new one in its place
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * dpr));
    const h = Math.max(1, Math.round(canvas.clientHeight * dpr));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  }
  fitCanvas();
  window.addEventListener('resize', fitCanvas);

  // --- Sound ----------------------------------------------------------
  // The mixer's blocks go to an AudioWorklet by message. The browser lets
  // sound out only after a gesture: until the first one the app mixes
  // nothing, so the home music starts from its beginning then.
  const audio = { ctx: null, out: null, ready: null, gesture: false, rate: 44100,
                  stats: { played: 0, peak: 0, blocks: 0, underruns: 0 }, sent: 0 };
  function audioSetup() {
    if (audio.ready) return audio.ready;
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || !window.AudioWorkletNode) {
      console.log('audio: this browser has no AudioWorklet; running silent');
      audio.ready = Promise.resolve(false);
      return audio.ready;
    }
    try {
      audio.ctx = new AC({ sampleRate: audio.rate, latencyHint: 'interactive' });
    } catch (e) {
      audio.ctx = new AC({ latencyHint: 'interactive' });
    }
    audio.ready = audio.ctx.audioWorklet.addModule('audio-worklet.js').then(() => {
      audio.out = new AudioWorkletNode(audio.ctx, 'nubik-out', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { rate: audio.rate } });
      audio.out.port.onmessage = (e) => {
        const s = e.data;
        audio.stats.played = s.played;
        audio.stats.underruns = s.underruns;
        audio.stats.blocks += s.blocks;
        audio.stats.peak = Math.max(audio.stats.peak, s.peak);
      };
      audio.out.connect(audio.ctx.destination);
      return true;
    }).catch((e) => { console.log('audio: cannot start the sound (' + e + '); running silent'); return false; });
    return audio.ready;
  }
  function unlock() {
    if (!audio.gesture) {
      audio.gesture = true;
      askNotifications();
    }
    if (audio.ctx && audio.ctx.state !== 'running') audio.ctx.resume().catch(() => {});
  }
  // Some browsers let sound out only from the end of a touch or a click.
  for (const ev of ['pointerdown', 'pointerup', 'touchend', 'mousedown', 'click', 'keydown'])
    window.addEventListener(ev, unlock, { capture: true, passive: true });

  // --- Microphone -----------------------------------------------------
  const mic = { want: false, stream: null, node: null, chunks: [], refused: false, told: false };
  function micTell() {
    if (mic.told) return;
    mic.told = true;
    note('Nubik cannot hear you: this page may not use the microphone. To let her listen, ' +
         'allow the microphone for this page in the browser (the icon beside the address, or the ' +
         'site settings), then open Nubik again.');
  }
  async function micOpen() {
    if (mic.stream || mic.refused) return;
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      mic.refused = true;
      console.log('microphone: none in this browser; the recording stays empty');
      micTell();
      return;
    }
    try {
      await audioSetup();
      const stream = await navigator.mediaDevices.getUserMedia({ audio: {
        echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 } });
      if (!mic.want) { stream.getTracks().forEach((t) => t.stop()); return; }
      mic.stream = stream;
      const [ctx, src] = await micSource(stream);
      mic.node = new AudioWorkletNode(ctx, 'nubik-mic', { numberOfInputs: 1, numberOfOutputs: 1,
                                                          processorOptions: { rate: audio.rate } });
      mic.node.port.onmessage = (e) => { if (mic.want) mic.chunks.push(e.data); };
      const mute = ctx.createGain();
      mute.gain.value = 0;
      src.connect(mic.node).connect(mute).connect(ctx.destination);
      mic.src = src;
      if (ctx.state !== 'running') ctx.resume().catch(() => {});
    } catch (e) {
      mic.refused = true;
      console.log('microphone: refused or missing (' + (e && e.name) + '); the recording stays empty');
      micTell();
    }
  }
  // The microphone as a node of the sound's context, or, where the browser
  // joins only nodes of one rate (the microphone's own), of a context of
  // its own at that rate; the worklet brings the samples to the app's rate.
  async function micSource(stream) {
    try {
      return [audio.ctx, audio.ctx.createMediaStreamSource(stream)];
    } catch (e) {
      if (!e || e.name !== 'NotSupportedError') throw e;
    }
    if (!mic.ctx) {
      const AC = window.AudioContext || window.webkitAudioContext;
      mic.ctx = new AC({ latencyHint: 'interactive' });
      await mic.ctx.audioWorklet.addModule('audio-worklet.js');
    }
    return [mic.ctx, mic.ctx.createMediaStreamSource(stream)];
  }
  function micClose() {
    if (mic.stream) mic.stream.getTracks().forEach((t) => t.stop());
    if (mic.node) mic.node.disconnect();
    if (mic.src) mic.src.disconnect();
    mic.stream = mic.node = mic.src = null;
    mic.chunks = [];
  }

  // --- Documents folder: IndexedDB ------------------------------------
  const docs = { dirty: false, syncing: false, saves: 0, readOnly: false };
  function watchDocs(FS) {
    const inDocs = (p) => typeof p === 'string' && p.startsWith(DOCS + '/');
    const close = FS.close, rename = FS.rename, unlink = FS.unlink;
    FS.close = function (stream) {
      const w = stream && (stream.flags & 3) !== 0 && inDocs(stream.path);
      const r = close.apply(this, arguments);
      if (w) docs.dirty = true;
      return r;
    };
    FS.rename = function (from, to) {
      const r = rename.apply(this, arguments);
      if (inDocs(from) || inDocs(to)) docs.dirty = true;
      return r;
    };
    FS.unlink = function (p) {
      const r = unlink.apply(this, arguments);
      if (inDocs(p)) docs.dirty = true;
      return r;
    };
  }
  // One page at a time writes the documents folder, as one app at a time
  // writes it on the desktop: each page works on its own copy, and a second
  // one saving would overwrite what the first saved later. The lock lasts
  // as long as the page.
  function lockDocs() {
    if (!navigator.locks) return Promise.resolve();
    const readOnly = () => {
      docs.readOnly = true;
      console.log('documents: Nubik is open in another tab or window; this one will not save');
      note('Nubik is already open in another tab or window. Close this one and go on there: ' +
           'what happens here is not kept.');
    };
    // A reload waits a moment for the page it replaces to let go.
    const wait = window.AbortSignal && AbortSignal.timeout ? { signal: AbortSignal.timeout(2000) } : { ifAvailable: true };
    return new Promise((ok) => {
      navigator.locks.request('nubik-documents', wait, (lock) => {
        if (!lock) {
          readOnly();
          ok();
          return undefined;
        }
        ok();
        return new Promise(() => {});  // held until the page goes
      }).catch(() => { readOnly(); ok(); });
    });
  }
  function flush() {
    if (!docs.dirty || docs.syncing || docs.readOnly) return;
    docs.dirty = false;
    docs.syncing = true;
    Module.FS.syncfs(false, (err) => {
      docs.syncing = false;
      if (err) console.log('documents: cannot write to the browser storage (' + err + ')');
      else docs.saves++;
      if (docs.dirty) flush();
    });
  }

  // --- Reminders ------------------------------------------------------
  // A reminder that falls due while the page is still alive is shown by
  // the service worker; nothing can wake a closed page without a server.
  const reminders = { timers: [], scheduled: 0, cancelled: 0, shown: [], displayed: 0 };
  function askNotifications() {
    const installed = matchMedia('(display-mode: standalone), (display-mode: fullscreen)').matches;
    if (installed && window.Notification && Notification.permission === 'default')
      Notification.requestPermission().catch(() => {});
  }
  function showReminder(n) {
    reminders.shown.push(n.alert);
    if (navigator.setAppBadge) navigator.setAppBadge(n.badge).catch(() => {});
    if (!window.Notification || Notification.permission !== 'granted' || !navigator.serviceWorker) return;
    navigator.serviceWorker.ready.then((reg) => reg.showNotification('Nubik', {
      body: n.alert, icon: 'icons/nubik-192.png', badge: 'icons/nubik-96.png', tag: 'nubik-' + n.badge,
      data: n.data })).then(() => { reminders.displayed++; })
      .catch((e) => console.log('reminder: cannot show the notification (' + e + ')'));
  }

  // --- Alerts and notes -----------------------------------------------
  function note(text) {
    const el = $('note');
    el.querySelector('p').textContent = text;
    el.style.display = 'flex';
    el.querySelector('button').onclick = () => { el.style.display = 'none'; };
  }


  // --- Storage the browser may clear ----------------------------------
  // Without persistent storage a browser may delete the site's data after
  // some days without a visit (Safari outside the home screen does). The
  // page asks for it and, where it is missing or refused, says once how to
  // keep her: a banner that lets touches through and goes by itself.
  const keep = { asked: false, persisted: null, told: false };
  function keepProgress() {
    const told = () => { try { return localStorage.getItem('nubik-told-keep') === '1'; } catch (e) { return false; } };
    const tell = () => {
      if (told()) return;
      try { localStorage.setItem('nubik-told-keep', '1'); } catch (e) { /* private mode: tell again next time */ }
      keep.told = true;
      const el = $('keep');
      el.style.display = 'block';
      const hide = () => { el.style.display = 'none'; };
      el.querySelector('button').onclick = hide;
      setTimeout(hide, 12000);
    };
    const installed = matchMedia('(display-mode: standalone), (display-mode: fullscreen)').matches;
    if (!navigator.storage || !navigator.storage.persist) {
      keep.persisted = false;
      if (!installed) tell();
      return;
    }
    keep.asked = true;
    navigator.storage.persist().then((ok) => {
      keep.persisted = ok;
      if (!ok && !installed) tell();
    }).catch(() => { keep.persisted = false; });
  }

  // --- A phone on its side ----------------------------------------------
  // Nubik is drawn upright: a phone held sideways shows a picture asking to
  // turn it (the style sheet's landscape rule), and the app keeps running.

  // --- No zoom, no menus ------------------------------------------------
  // Pinch and double-tap zoom, the long-press menu and Safari's gesture
  // events are refused on the page; the style sheet does the rest.
  function noBrowserGestures() {
    for (const ev of ['gesturestart', 'gesturechange', 'dblclick', 'contextmenu', 'selectstart'])
      document.addEventListener(ev, (e) => e.preventDefault(), { passive: false });
    document.addEventListener('touchmove', (e) => { if (e.touches.length > 1) e.preventDefault(); }, { passive: false });
  }
  noBrowserGestures();

  // --- Pictures in and out: the card -----------------------------------
  // A picture for the card comes through the browser's picture input (the
  // camera with `capture`); the file is written into the documents and the
  // app is told. A saved card and a mail go to the share sheet where the
  // browser shares files, else as downloads (and a mail link).
  const share = { picks: 0, picked: 0, cancelled: 0, shared: 0, downloads: [], mailto: '', camera: true };
  if (navigator.mediaDevices && navigator.mediaDevices.enumerateDevices) {
    navigator.mediaDevices.enumerateDevices()
      .then((list) => { share.camera = list.some((d) => d.kind === 'videoinput'); })
      .catch(() => {});
  }
  let pick = null;  // { token, input, timer }
  function pickEnd(p, got) {
    if (pick !== p) return;
    pick = null;
    clearTimeout(p.timer);
    window.removeEventListener('focus', p.onFocus);
    if (got) share.picked++; else share.cancelled++;
    Module._nb_web_photo(p.token, got ? 1 : 0);
  }
  function pickPhoto(camera, token, dest) {
    if (pick) pickEnd(pick, false);
    share.picks++;
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/*';
    if (camera) input.setAttribute('capture', 'environment');
    input.style.display = 'none';
    const p = { token, input, timer: 0 };
    pick = p;
    input.addEventListener('change', () => {
      const f = input.files && input.files[0];
      input.remove();
      if (!f) { pickEnd(p, false); return; }
      f.arrayBuffer().then((buf) => {
        if (pick !== p) return;
        Module.FS.writeFile(dest, new Uint8Array(buf));
        docs.dirty = true;
        pickEnd(p, true);
      }).catch((e) => { console.log('photo: cannot read the picture (' + e + ')'); pickEnd(p, false); });
    });
    // Closed without a picture: the `cancel` event where the browser has
    // it, else the window's focus coming back with no file chosen.
    input.addEventListener('cancel', () => { input.remove(); pickEnd(p, false); });
    p.onFocus = () => {
      clearTimeout(p.timer);
      p.timer = setTimeout(() => { if (!input.files || !input.files.length) { input.remove(); pickEnd(p, false); } }, 1500);
    };
    window.addEventListener('focus', p.onFocus);
    document.body.appendChild(input);
    input.click();
  }
  function fileOf(path, name, type) {
    let bytes;
    try { bytes = Module.FS.readFile(path); } catch (e) { return null; }
    if (!bytes.length) return null;
    return new File([bytes], name || path.split('/').pop(), { type });
  }
  function canShareFiles(files) {
    try { return !!(navigator.share && navigator.canShare && navigator.canShare({ files })); } catch (e) { return false; }
  }
  function download(file) {
    const url = URL.createObjectURL(file);
    const a = document.createElement('a');
    a.href = url;
    a.download = file.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    share.downloads.push(file.name);
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
  // Shares the files, or hands them to `otherwise` when the browser cannot
  // (or refuses); a share the user closed is left at that.
  function shareOr(data, otherwise) {
    if (!canShareFiles(data.files)) { otherwise(); return; }
    navigator.share(data).then(() => { share.shared++; }).catch((e) => {
      if (e && e.name === 'AbortError') return;
      console.log('share: ' + e + '; downloading instead');
      otherwise();
    });
  }
  function savePicture(path, name) {
    const f = fileOf(path, name, 'image/jpeg');
    if (!f) return false;
    shareOr({ files: [f] }, () => download(f));
    return true;
  }
  // The mail's HTML body as plain text: line breaks kept, links written out.
  function plainText(html) {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    doc.querySelectorAll('br').forEach((b) => b.replaceWith('\n'));
    doc.querySelectorAll('a').forEach((a) => a.replaceWith(a.textContent + ': ' + a.getAttribute('href')));
    doc.querySelectorAll('p, div, li, h1, h2, h3').forEach((b) => b.append('\n'));
    return (doc.body ? doc.body.textContent : '').replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n').trim();
  }
  function sendMail(m) {
    const text = m.html ? plainText(m.body) : m.body;
    const files = m.attachments.map((a) => fileOf(a.path, null, a.type === 'image/jpg' ? 'image/jpeg' : a.type)).filter((f) => f);
    shareOr({ title: m.subject, text, files }, () => {
      share.mailto = 'mailto:' + m.to.map(encodeURIComponent).join(',') +
        '?subject=' + encodeURIComponent(m.subject) + '&body=' + encodeURIComponent(text);
      const a = document.createElement('a');
      a.href = share.mailto;
      document.body.appendChild(a);
      a.click();
      a.remove();
      files.forEach(download);
    });
  }

  // --- Drawing: a lost WebGL context --------------------------------------
  const GL_WAIT_MS = 3000;
  const gl = { timer: 0 };

  // --- What the app calls ---------------------------------------------
  window.NubikPage = {
    audioRate(r) {
      if (r === audio.rate) return;
      audio.rate = r;
      audioSetup().then((ok) => ok && audio.out.port.postMessage({ rate: r }));
    },
    audioUnlocked() { return audio.gesture && !!audio.out; },
    audioPush(view) {
      const a = new Float32Array(view);  // a copy: the view is the app's memory
      audio.sent += a.length / 2;
      audio.out.port.postMessage(a, [a.buffer]);
    },
    firstTouch() { unlock(); },
    micStart() { mic.want = true; micOpen(); },
    micStop() { mic.want = false; micClose(); },
    micTake(view) {
      let n = 0;
      while (mic.chunks.length && n < view.length) {
        const c = mic.chunks[0];
        const k = Math.min(c.length, view.length - n);
        for (let i = 0; i < k; i++) {
          const v = Math.max(-1, Math.min(1, c[i])) * 32767;
          view[n + i] = v < 0 ? v - 0.5 : v + 0.5;
        }
        n += k;
        if (k === c.length) mic.chunks.shift(); else mic.chunks[0] = c.subarray(k);
      }
      return n;
    },
    schedule(n) {
      reminders.scheduled++;
      const ms = n.delay * 1000;
      if (ms >= 2147483647) return;  // beyond what a page's timer can wait
      const t = setTimeout(() => {
        reminders.timers = reminders.timers.filter((x) => x !== t);
        showReminder(n);
      }, Math.max(0, ms));
      reminders.timers.push(t);
    },
    cancelReminders() {
      if (reminders.timers.length) reminders.cancelled += reminders.timers.length;
      reminders.timers.forEach(clearTimeout);
      reminders.timers = [];
    },
    showAlert(a) {
      const el = $('dialog');
      el.querySelector('h2').textContent = a.title;
      el.querySelector('p').textContent = a.message;
      const row = el.querySelector('.buttons');
      row.textContent = '';
      a.buttons.forEach((label, i) => {
        const b = document.createElement('button');
        b.textContent = label;
        b.onclick = () => { el.style.display = 'none'; Module._nb_web_alert_answer(i + 1); };
        row.appendChild(b);
      });
      el.style.display = 'flex';
    },
    hideAlert() { $('dialog').style.display = 'none'; },
    hasCamera() { return share.camera; },
    pickPhoto,
    savePicture,
    sendMail,
    scriptDone(status) { window.nubikScriptDone = status; },
    // A file that a script wrote (screenshot or dump), as bytes.
    readOut(name) { return Module.FS.readFile('/out/' + name); },
    flush,
    // A lost WebGL context: the app waits for it a while, then draws in software.
    contextLost() {
      clearTimeout(gl.timer);
      gl.timer = setTimeout(() => Module._nb_web_software(), GL_WAIT_MS);
    },
    contextRestored() { clearTimeout(gl.timer); },
    fatal(text) { $('loading').style.display = 'none'; note(text); },
    started() {},
    frameShown(n, first) {
      if (first) {
        $('loading').style.display = 'none';
        performance.mark('first-frame');
        window.nubikFirstFrame = performance.now();
      }
      window.nubikHeld = n;
    },
    // For tests and the benchmark.
    dump() { return JSON.parse(Module.UTF8ToString(Module._nb_web_dump())); },
    stats() {
      return { audio: Object.assign({ sent: audio.sent, state: audio.ctx && audio.ctx.state,
                                      rate: audio.ctx && audio.ctx.sampleRate }, audio.stats),
               reminders: { scheduled: reminders.scheduled, cancelled: reminders.cancelled,
                            pending: reminders.timers.length, shown: reminders.shown.slice(),
                            displayed: reminders.displayed },
               docs: { saves: docs.saves, dirty: docs.dirty, syncing: docs.syncing, readOnly: docs.readOnly },
               loading: { laterDone: loading.laterDone, decodeMs: loading.decodeMs },
               mic: { open: !!mic.stream, refused: mic.refused, told: mic.told },
               keep: Object.assign({}, keep),
               share: Object.assign({}, share, { downloads: share.downloads.slice() }) };
    },
  };

  // --- Page hidden and shown: the app's suspend and resume -------------
  let hidden = false;
  function lifecycle(nowHidden) {
    if (nowHidden === hidden || !Module._nb_web_suspend || !window.nubikRunning) return;
    hidden = nowHidden;
    if (hidden) {
      Module._nb_web_suspend();
      if (audio.ctx) audio.ctx.suspend().catch(() => {});
    } else {
      if (audio.ctx && audio.gesture) audio.ctx.resume().catch(() => {});
      Module._nb_web_resume();
    }
  }
  document.addEventListener('visibilitychange', () => lifecycle(document.visibilityState === 'hidden'));
  window.addEventListener('pagehide', () => lifecycle(true));
  window.addEventListener('pageshow', (e) => { if (e.persisted) lifecycle(false); });

  // --- Loading: the asset tree and the documents folder -----------------
  const bar = $('bar');
  // MP3 files are decoded by the browser as they arrive; the app's file
  // holds the decoded sound as 16-bit WAV under the same name.
  let decoder = null;
  function wav(buf) {
    const ch = buf.numberOfChannels, n = buf.length, rate = buf.sampleRate;
    const out = new DataView(new ArrayBuffer(44 + n * ch * 2));
    const str = (o, s) => { for (let i = 0; i < s.length; i++) out.setUint8(o + i, s.charCodeAt(i)); };
    str(0, 'RIFF'); out.setUint32(4, 36 + n * ch * 2, true); str(8, 'WAVE');
    str(12, 'fmt '); out.setUint32(16, 16, true); out.setUint16(20, 1, true); out.setUint16(22, ch, true);
    out.setUint32(24, rate, true); out.setUint32(28, rate * ch * 2, true); out.setUint16(32, ch * 2, true);
    out.setUint16(34, 16, true); str(36, 'data'); out.setUint32(40, n * ch * 2, true);
    const data = [];
    for (let c = 0; c < ch; c++) data.push(buf.getChannelData(c));
    let o = 44;
    for (let i = 0; i < n; i++)
      for (let c = 0; c < ch; c++, o += 2) {
        const v = Math.max(-1, Math.min(1, data[c][i])) * 32767;
        out.setInt16(o, v < 0 ? v - 0.5 : v + 0.5, true);
      }
    return new Uint8Array(out.buffer);
  }
  // Every file is fetched (and decoded) from the start, beside the code;
  // the app starts once those of the first set are in. Files marked
  // "later" (the other scenes' music) follow while the home screen runs.
  const loading = { total: 1, done: 0, decodeMs: 0, first: null, later: null, laterDone: false };
  async function fetchFile(f) {
    const res = await fetch(ASSETS.slice(1) + '/' + f.path);
    if (!res.ok) throw new Error('cannot fetch ' + f.path + ' (' + res.status + ')');
    let bytes = new Uint8Array(await res.arrayBuffer());
    if (/\.mp3$/i.test(f.path) && decoder) {
      try {
        const t0 = performance.now();
        bytes = wav(await decoder.decodeAudioData(bytes.buffer.slice(0)));
        loading.decodeMs += performance.now() - t0;
      } catch (e) {
        console.log('audio: the browser cannot decode ' + f.path);
      }
    }
    loading.done += f.size;
    bar.style.width = (100 * loading.done / loading.total).toFixed(1) + '%';
    return [f.path, bytes];
  }
  function fetchAll(files, lanes) {
    const queue = files.slice(), got = [];
    const lane = async () => { for (let f; (f = queue.shift());) got.push(await fetchFile(f)); };
    return Promise.all(Array.from({ length: lanes }, lane)).then(() => got);
  }
  function writeFiles(FS, got) {
    for (const [path, bytes] of got) {
      const full = ASSETS + '/' + path;
      FS.mkdirTree(full.slice(0, full.lastIndexOf('/')));
      FS.writeFile(full, bytes);
    }
  }
  const listed = fetch('files.json').then((r) => {
    if (!r.ok) throw new Error('cannot fetch files.json (' + r.status + ')');
    return r.json();
  }).then((list) => {
    const OAC = window.OfflineAudioContext || window.webkitOfflineAudioContext;
    decoder = OAC ? new OAC(2, 1, audio.rate) : null;
    // A script replays a fixed timeline: everything is in before it starts.
    const wait = (f) => !f.later || params.has('script');
    const first = list.files.filter(wait), later = list.files.filter((f) => !wait(f));
    loading.total = first.reduce((s, f) => s + f.size, 0) || 1;
    loading.first = fetchAll(first, 6);
    loading.later = later;
  });
  listed.catch(() => {});
  function loadLater() {
    fetchAll(loading.later, 2).then((got) => {
      writeFiles(Module.FS, got);
      loading.laterDone = true;
    }).catch((e) => console.log('loading: ' + e));
  }
  function prepare() {
    const FS = Module.FS;
    Module.addRunDependency('nubik-files');
    FS.mkdir(DOCS);
    FS.mkdir('/out');
    FS.mount(FS.filesystems.IDBFS, {}, DOCS);
    watchDocs(FS);
    const docsLoaded = lockDocs().then(() => new Promise((ok) => FS.syncfs(true, (err) => {
      if (err) console.log('documents: cannot read the browser storage (' + err + '); starting afresh');
      ok();
    })));
    keepProgress();
    const assets = listed.then(() => loading.first).then((got) => {
      writeFiles(FS, got);
      window.nubikTimes = { assets: performance.now(), decode: loading.decodeMs };
    });
    const scripted = script ? script.then((text) => FS.writeFile('/script.txt', text)) : null;
    Promise.all([docsLoaded, assets, scripted]).then(() => {
      window.nubikRunning = true;
      Module.removeRunDependency('nubik-files');
      loadLater();
    }).catch((e) => {
      console.log('loading: ' + e);
      window.NubikPage.fatal('Nubik could not load. Check the connection and open the page again.');
    });
  }

  const args = ['--user-agent', navigator.userAgent];
  for (const k of ['seed', 'hold', 'clock-offset', 'epoch']) if (params.has(k)) args.push('--' + k, params.get(k));
  if (params.has('full-redraw')) args.push('--full-redraw', '1');
  // A headless script, replayed on the virtual clock (see web_main.cpp).
  const script = params.has('script') ? fetch(params.get('script')).then((r) => {
    if (!r.ok) throw new Error('cannot fetch the script ' + params.get('script'));
    return r.text();
  }) : null;
  if (script) args.push('--script', '/script.txt');
  window.Module = {
    canvas,
    arguments: args,
    preRun: [prepare],
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
  };
  // A browser with WebGL turned off may lack its very name, which the
  // app's loader tests contexts against: a name that nothing is an
  // instance of lets the app go on to its software drawing.
  function noWebGlName() {
    if (!window.WebGLRenderingContext) window.WebGLRenderingContext = function WebGLRenderingContext() {};
  }
  noWebGlName();
  audioSetup();
  const s = document.createElement('script');
  s.src = 'nubik.js';
  document.body.appendChild(s);

  if ('serviceWorker' in navigator && !params.has('no-sw'))
    navigator.serviceWorker.register('sw.js').catch((e) => console.log('offline: no service worker (' + e + ')'));
})();
