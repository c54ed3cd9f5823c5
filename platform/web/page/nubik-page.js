// The page around the web app: loading screen, the asset tree and the
// documents folder, sound and microphone, page lifecycle, reminders,
// alerts, and the service worker. The app (nubik.js) calls the functions
// of NubikPage; the page calls the app's exported nb_web_* functions.
'use strict';
(function () {
  const DOCS = '/documents', ASSETS = '/assets';
  // The page reads nothing from its address. The browser tests' own page
  // (served only by their server) sets window.NubikTestHooks before this
  // file runs: arguments for the app, a script to replay, a documents
  // folder in memory only.
  const hooks = window.NubikTestHooks || null;
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  // The app's code: `fault` once it stopped on one (see faulted()).
  const app = { fault: null };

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
  const audio = { ctx: null, out: null, ready: null, gesture: false, none: false, rate: 44100,
                  stats: { played: 0, peak: 0, blocks: 0, underruns: 0, dropped: 0 }, sent: 0, cuts: 0 };
  function audioSetup() {
    if (audio.ready) return audio.ready;
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || !window.AudioWorkletNode) {
      console.log('audio: this browser has no AudioWorklet; running silent');
      audio.none = true;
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
        audio.stats.dropped = s.dropped || 0;
        audio.stats.blocks += s.blocks;
        audio.stats.peak = Math.max(audio.stats.peak, s.peak);
      };
      audio.out.connect(audio.ctx.destination);
      return true;
    }).catch((e) => {
      console.log('audio: cannot start the sound (' + e + '); running silent');
      audio.none = true;
      return false;
    });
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
  // What the page says, once, when Nubik cannot listen: by the error that
  // getUserMedia gave ("none": this browser gives the page no microphone).
  function micTell(error) {
    if (mic.told) return;
    mic.told = true;
    mic.why = error;
    if (error === 'NotFoundError' || error === 'OverconstrainedError' || error === 'none')
      note('Nubik cannot hear you: there is no microphone here. With one plugged in or switched on, ' +
           'open Nubik again to let her listen.');
    else if (error === 'NotReadableError' || error === 'AbortError')
      note('Nubik cannot hear you: the microphone cannot be opened (another program may be using it). ' +
           'Open Nubik again once it is free.');
    else
      note('Nubik cannot hear you: this page may not use the microphone. To let her listen, ' +
           'allow the microphone for this page in the browser (the icon beside the address, or the ' +
           'site settings), then open Nubik again.');
  }
  async function micOpen() {
    if (mic.stream || mic.refused) return;
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      mic.refused = true;
      console.log('microphone: none in this browser; the recording stays empty');
      micTell('none');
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
      micTell(e && e.name);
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
  // state: "kept" (read at start, saved after each change), "unread" (what
  // the browser keeps could not be read: it stays as it is and this visit
  // saves nothing), "unavailable" (the browser storage cannot be opened:
  // saves are tried again and again), "scratch" (a folder in memory only,
  // for the test page).
  const docs = { dirty: false, syncing: false, saves: 0, readOnly: false, state: 'starting',
                 failures: 0, retries: 0, waiting: false, delay: 0, toldUnread: false, toldCannotKeep: false,
                 toldTab: false };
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
  function anotherTab() {
    docs.readOnly = true;
    if (docs.toldTab) return;
    docs.toldTab = true;
    console.log('documents: Nubik is open in another tab or window; this one will not save');
    note('Nubik is already open in another tab or window. Close this one and go on there: ' +
         'what happens here is not kept.');
  }
  // One page at a time writes the documents folder, as one app at a time
  // writes it on the desktop: each page works on its own copy, and a second
  // one saving would overwrite what the first saved later. The lock lasts
  // as long as the page.
  function lockDocs() {
    if (!navigator.locks) return ownDocs();
    // A reload waits a moment for the page it replaces to let go.
    const wait = window.AbortSignal && AbortSignal.timeout ? { signal: AbortSignal.timeout(2000) } : { ifAvailable: true };
    return new Promise((ok) => {
      navigator.locks.request('nubik-documents', wait, (lock) => {
        if (!lock) {
          anotherTab();
          ok();
          return undefined;
        }
        ok();
        return new Promise(() => {});  // held until the page goes
      }).catch(() => { anotherTab(); ok(); });
    });
  }

  // Without Web Locks the saving page is named in an owner entry of an
  // IndexedDB database of its own, which it renews every second and checks
  // before each save. A page starting while another page's entry is fresh
  // (renewed in the last three seconds) waits for it to let go or go stale,
  // then does not save. An entry of the same tab is an earlier page of it
  // (a reload): the new page takes over. A page that finds its entry taken
  // (its renewals stalled, and another page took over) stops saving.
  const owner = { db: null, held: false, page: Math.random().toString(36).slice(2), tab: '', lost: false };
  const OWNER_BEAT = 1000, OWNER_STALE = 3000;
  try {
    owner.tab = sessionStorage.getItem('nubik-tab') || '';
    if (!owner.tab) sessionStorage.setItem('nubik-tab', (owner.tab = Math.random().toString(36).slice(2)));
  } catch (e) {
    owner.tab = owner.page;
  }
  // Runs `change` on the owner entry in one transaction: it returns the new
  // entry, null to leave it, or "remove". done(result, error).
  function ownerEntry(change, done) {
    const run = (db) => {
      let out = null;
      try {
        const tx = db.transaction('owner', 'readwrite'), store = tx.objectStore('owner');
        const get = store.get('owner');
        get.onsuccess = () => {
          out = change(get.result || null, Date.now());
          if (out === 'remove') store.delete('owner');
          else if (out) store.put(out, 'owner');
        };
        tx.oncomplete = () => done(out, null);
        tx.onabort = () => done(null, tx.error || new Error('aborted'));
      } catch (e) {
        done(null, e);
      }
    };
    if (owner.db) { run(owner.db); return; }
    let req;
    try {
      req = indexedDB.open('nubik-owner', 1);
    } catch (e) {
      done(null, e);
      return;
    }
    req.onupgradeneeded = () => req.result.createObjectStore('owner');
    req.onsuccess = () => { owner.db = req.result; run(owner.db); };
    req.onerror = (e) => { e.preventDefault(); done(null, req.error || new Error('cannot open')); };
  }
  function ownDocs() {
    const t0 = Date.now();
    return new Promise((ok) => {
      const attempt = () => ownerEntry((e, now) => {
        if (!e || e.page === owner.page || e.tab === owner.tab || now - e.beat > OWNER_STALE)
          return { page: owner.page, tab: owner.tab, beat: now };
        return null;
      }, (taken, err) => {
        if (err) {
          // No IndexedDB: nothing is kept to be overwritten either.
          console.log('documents: no owner entry (' + err + ')');
          ok();
        } else if (taken) {
          owner.held = true;
          setInterval(ownerBeat, OWNER_BEAT);
          window.addEventListener('pagehide', () => {
            if (owner.held) ownerEntry((e) => (e && e.page === owner.page ? 'remove' : null), () => {});
          });
          ok();
        } else if (Date.now() - t0 < OWNER_STALE + 500) {
          setTimeout(attempt, 250);
        } else {
          anotherTab();
          ok();
        }
      });
      attempt();
    });
  }
  // Renews the entry; calls back true while this page still owns it.
  function ownerBeat(done) {
    if (!owner.held) { if (typeof done === 'function') done(!owner.lost); return; }
    ownerEntry((e, now) => (e && e.page === owner.page ? Object.assign(e, { beat: now }) : null), (kept, err) => {
      if (!err && !kept) {
        owner.held = false;
        owner.lost = true;
        anotherTab();
      }
      if (typeof done === 'function') done(!owner.lost);
    });
  }

  // IndexedDB may not answer at all (a transaction that the browser aborts
  // for want of space never reaches the file system's callback): no answer
  // in `ms` is a failure. done(error, value).
  function storage(start, done, ms = 8000) {
    let over = false;
    const t = setTimeout(() => {
      over = true;
      done(new Error('the browser storage does not answer'));
    }, ms);
    start((err, value) => {
      if (over) return;
      over = true;
      clearTimeout(t);
      done(err || null, value);
    });
  }
  // The entries that IndexedDB holds for the folder: done(error, set).
  function storedSet(FS, done) {
    storage((cb) => FS.filesystems.IDBFS.getRemoteSet({ mountpoint: DOCS },
      (err, remote) => cb(err || (remote ? null : new Error('no answer')), remote)), done);
  }
  // The entries IndexedDB holds for the folder that are not in it: the file
  // system reports some failed reads (a file that could not be fetched) as
  // success.
  function docsMissing(FS, done) {
    storedSet(FS, (err, remote) => {
      if (err) { done(err); return; }
      FS.filesystems.IDBFS.getLocalSet({ mountpoint: DOCS }, (err2, local) => {
        if (err2) { done(err2); return; }
        const lost = Object.keys(remote.entries).filter((k) => !local.entries[k]);
        done(lost.length ? new Error('not read: ' + lost.join(', ')) : null);
      });
    });
  }
  // The record the browser keeps could not be read: it stays as it is. The
  // app starts on an empty folder in memory (its defaults) and nothing of
  // this visit is saved; the next start reads again.
  function unreadable(FS, why, atStart) {
    docs.state = 'unread';
    docs.readOnly = true;
    console.log('documents: cannot read the browser storage (' + why + '); what it keeps stays as it is, ' +
                'and this visit saves nothing');
    if (atStart) {
      try {
        FS.unmount(DOCS);
        FS.mount(FS.filesystems.MEMFS, {}, DOCS);
      } catch (e) {
        console.log('documents: ' + e);
      }
    }
    if (docs.toldUnread) return;
    docs.toldUnread = true;
    note('Nubik cannot read what this browser keeps of her. What was kept stays as it is: she plays from ' +
         'the start this time, and nothing of this visit is saved. The next time Nubik opens, she tries again.');
  }
  function cannotKeep() {
    if (docs.toldCannotKeep) return;
    docs.toldCannotKeep = true;
    note('This browser does not let Nubik keep anything at the moment: what happens now may be lost when ' +
         'the page closes. Nubik keeps trying to save.');
  }
  // Reads the folder from IndexedDB before the app starts.
  function loadDocs(FS) {
    return new Promise((ok) => {
      storage((cb) => FS.filesystems.IDBFS.getDB(DOCS, (err, db) => cb(err || (db ? null : new Error('no database')))),
        (err) => {
          if (err) {
            docs.state = 'unavailable';
            console.log('documents: the browser storage cannot be opened (' + err + '); saving is tried again');
            cannotKeep();
            ok();
            return;
          }
          storage((cb) => FS.syncfs(true, cb), (err2) => {
            if (err2) { unreadable(FS, err2, true); ok(); return; }
            docsMissing(FS, (err3) => {
              if (err3) unreadable(FS, err3, true);
              else docs.state = 'kept';
              ok();
            });
          });
        });
    });
  }
  // A save while the storage could not be opened at start: when it opens
  // now and already holds a record (one this visit never read), that record
  // is kept and nothing is saved.
  function saveUnread(done) {
    const FS = Module.FS;
    storedSet(FS, (err, remote) => {
      if (err) { done(err); return; }
      if (Object.keys(remote.entries).length) {
        unreadable(FS, 'it holds a record that this visit did not read');
        done(null);
        return;
      }
      docs.state = 'kept';
      storage((cb) => FS.syncfs(false, cb), done);
    });
  }
  function retryLater() {
    docs.waiting = true;
    docs.delay = Math.min(30000, docs.delay ? docs.delay * 2 : 1000);
    setTimeout(() => {
      docs.waiting = false;
      docs.retries++;
      flush();
    }, docs.delay);
  }
  function flush() {
    if (!docs.dirty || docs.syncing || docs.readOnly || docs.waiting) return;
    docs.dirty = false;
    docs.syncing = true;
    const save = (done) => {
      if (docs.state === 'unavailable') saveUnread(done);
      else storage((cb) => Module.FS.syncfs(false, cb), done);
    };
    const saved = (err) => {
      docs.syncing = false;
      if (docs.readOnly) return;
      if (err) {
        docs.failures++;
        docs.dirty = true;
        console.log('documents: cannot write to the browser storage (' + err + '); trying again');
        cannotKeep();
        retryLater();
        return;
      }
      docs.saves++;
      docs.delay = 0;
      if (docs.dirty) flush();
    };
    // Without Web Locks, only while this page still owns the folder.
    if (owner.held) ownerBeat((mine) => (mine ? save(saved) : saved(null)));
    else save(saved);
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

  // --- The system's back: the scene's back key ---------------------------
  // The back gesture or button of the system (the browser's history) and
  // Escape press the scene's back key where it shows one, and close an
  // open alert as its last button does (a note as its OK). So that back
  // does not leave the app from a game, the page keeps an entry of its own
  // in the history above its address, put there at a touch (browsers skip
  // entries that a page adds without one) and again after each back it
  // took; on the home screen, with no back key, back leaves.
  const backs = { taken: 0, left: 0 };
  function backKey() {
    const dialog = $('dialog'), box = $('note');
    if (dialog.style.display === 'flex') {
      const buttons = dialog.querySelectorAll('.buttons button');
      if (buttons.length) buttons[buttons.length - 1].click();
      else dialog.style.display = 'none';
      return true;
    }
    if (box.style.display === 'flex') {
      box.style.display = 'none';
      return true;
    }
    return !!(window.nubikRunning && Module._nb_web_back && Module._nb_web_back());
  }
  function systemBack() {
    const ours = () => !!(history.state && history.state.nubik);
    const keep = () => { if (!ours()) history.pushState({ nubik: true }, ''); };
    for (const ev of ['pointerdown', 'touchstart', 'mousedown', 'keydown'])
      window.addEventListener(ev, () => { if (window.nubikRunning) keep(); }, { capture: true, passive: true });
    window.addEventListener('popstate', () => {
      if (ours()) return;  // forward onto the page's own entry
      if (backKey()) {
        backs.taken++;
        keep();
      } else {
        backs.left++;
        history.back();
      }
    });
    window.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || e.repeat) return;
      if (backKey()) backs.taken++;
      e.preventDefault();
    });
  }
  systemBack();

  // --- The screen kept awake ------------------------------------------------
  // While she sleeps and during the games against the clock the app asks
  // for the screen to stay on; the browser lets go of it when the page is
  // hidden, and the page asks again when it is shown. A browser without
  // it, or one that refuses, is told of once in the console.
  const awake = { want: false, lock: null, asking: false, taken: 0, released: 0, warned: false };
  function awakeWarn(why) {
    if (awake.warned) return;
    awake.warned = true;
    console.warn('screen: the screen cannot be kept on (' + why + '); it may lock during her sleep and the timed games');
  }
  function awakeTake() {
    if (!awake.want || awake.lock || awake.asking || document.visibilityState !== 'visible') return;
    if (!navigator.wakeLock || !navigator.wakeLock.request) { awakeWarn('this browser has no wake lock'); return; }
    awake.asking = true;
    navigator.wakeLock.request('screen').then((lock) => {
      awake.asking = false;
      if (!awake.want) { lock.release().catch(() => {}); return; }
      awake.lock = lock;
      awake.taken++;
      lock.addEventListener('release', () => {
        if (awake.lock !== lock) return;
        awake.lock = null;
        awake.released++;
      });
    }).catch((e) => {
      awake.asking = false;
      awakeWarn(e && e.name ? e.name : String(e));
    });
  }
  function keepAwake(on) {
    awake.want = on;
    if (on) { awakeTake(); return; }
    const lock = awake.lock;
    awake.lock = null;
    if (lock) { awake.released++; lock.release().catch(() => {}); }
  }
  document.addEventListener('visibilitychange', awakeTake);
  window.addEventListener('pageshow', awakeTake);

  // --- The screen's safe area -------------------------------------------------
  // What a notch, rounded corners and a home indicator take of the page's
  // edges, in CSS pixels, top, right, bottom, left: the style sheet's
  // env(safe-area-inset-*) read off an element that has them as padding.
  // The app keeps its canvas, and so every control, out of them.
  function safeArea() {
    const el = $('safe');
    if (!el) return [0, 0, 0, 0];
    const st = getComputedStyle(el);
    return [st.paddingTop, st.paddingRight, st.paddingBottom, st.paddingLeft].map((v) => parseFloat(v) || 0);
  }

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
    if (!app.fault) Module._nb_web_photo(p.token, got ? 1 : 0);
  }
  // The app keeps a photo at most 1536 pixels a side. A bigger PNG or JPEG
  // is decoded and scaled down by the browser, outside the app's memory
  // (which, once grown, never shrinks), and handed over at that size, turned
  // upright; a 6000x6000 picture would need over 100 MiB of the app's
  // memory to decode. Anything else, or a picture the browser cannot
  // decode, goes to the app as it is, which says what it cannot show; so
  // does a picture past the app's limit of 36 million pixels, which is not
  // decoded here at all.
  const PHOTO_SIDE = 1536, PHOTO_PIXELS = 36e6;
  function pictureSize(b) {
    const u32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
    if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47)
      return { type: 'image/png', w: u32(16), h: u32(20) };
    if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
    for (let i = 2; i + 9 < b.length;) {
      if (b[i] !== 0xff) return null;
      const m = b[i + 1];
      if (m === 0xff) { i++; continue; }
      if (m === 0xd8 || m === 0x01 || (m >= 0xd0 && m <= 0xd7)) { i += 2; continue; }
      if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc)
        return { type: 'image/jpeg', h: (b[i + 5] << 8) | b[i + 6], w: (b[i + 7] << 8) | b[i + 8] };
      if (m === 0xd9 || m === 0xda) return null;
      i += 2 + ((b[i + 2] << 8) | b[i + 3]);
    }
    return null;
  }
  async function photoBytes(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const size = pictureSize(bytes);
    if (!size || !window.createImageBitmap || !window.OffscreenCanvas) return bytes;
    if (Math.max(size.w, size.h) <= PHOTO_SIDE || size.w * size.h > PHOTO_PIXELS) return bytes;
    let bmp = null;
    try {
      bmp = await createImageBitmap(new Blob([bytes], { type: size.type }), { imageOrientation: 'from-image' });
      const k = PHOTO_SIDE / Math.max(bmp.width, bmp.height);
      if (k >= 1) return bytes;
      const w = Math.max(1, Math.round(bmp.width * k)), h = Math.max(1, Math.round(bmp.height * k));
      const c = new OffscreenCanvas(w, h), g = c.getContext('2d');
      g.imageSmoothingQuality = 'high';
      g.drawImage(bmp, 0, 0, w, h);
      const png = size.type === 'image/png';
      const blob = await c.convertToBlob(png ? { type: 'image/png' } : { type: 'image/jpeg', quality: 0.92 });
      photoStats.scaled++;
      photoStats.last = [size.w, size.h, w, h];
      return new Uint8Array(await blob.arrayBuffer());
    } catch (e) {
      console.log('photo: the browser cannot scale the picture (' + e + '); the app reads it as it is');
      return bytes;
    } finally {
      if (bmp) bmp.close();
    }
  }
  const photoStats = { scaled: 0, last: null };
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
      photoBytes(f).then((bytes) => {
        if (pick !== p) return;
        Module.FS.writeFile(dest, bytes);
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
    // No sound can ever come out (the app's sounds still run their time).
    audioNone() { return audio.none; },
    // Mixed sound from the app's frame `at` on; `live`: where real time
    // stands, in the same count (see audio-worklet.js).
    audioPush(view, at, live) {
      const a = new Float32Array(view);  // a copy: the view is the app's memory
      audio.sent += a.length / 2;
      audio.out.port.postMessage({ pcm: a, at, live }, [a.buffer]);
    },
    // What was sent from the app's frame `at` on is taken back.
    audioCut(at) {
      audio.cuts++;
      audio.out.port.postMessage({ cut: at });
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
        b.onclick = () => { el.style.display = 'none'; if (!app.fault) Module._nb_web_alert_answer(i + 1); };
        row.appendChild(b);
      });
      el.style.display = 'flex';
    },
    hideAlert() { $('dialog').style.display = 'none'; },
    hasCamera() { return share.camera; },
    pickPhoto,
    savePicture,
    sendMail,
    // The scene's files are all in; else they are fetched first and the
    // veil goes up (the engine asks again each frame until they are in).
    get sound() { return soundApi; },
    sceneReady(name) {
      // The home screen is built on its set's first part; the frames that
      // draw the rest wait for it (pictureHere).
      const need = name === 'menu' && !loading.keepAll ? loading.first : loading.scenes[name] || (name === 'menu' ? [] : null);
      if (!need) return true;
      if (need.every((f) => f.ready || f.taken)) {
        sceneNow(name);
        if (loading.waiting) veilDown();
        return true;
      }
      bring(need);
      if (loading.waiting !== name) veilUp(name);
      return false;
    },
    scriptDone(status) { window.nubikScriptDone = status; },
    // A picture still to come has its size from the list.
    pictureSize(path) {
      const img = pictures.images.get(path);
      if (img) return [img.naturalWidth, img.naturalHeight];
      const f = loading.byPath.get(path);
      return f && f.app && f.w ? [f.w, f.h] : null;
    },
    // Whether a file of the home screen's set is still to come: the app
    // then looks at what each frame draws before it shows it.
    homeMissing() { return loading.home.some((f) => !f.ready && !f.taken); },
    pictureHere,
    heldFor,
    picturePixels(path, w, h, out) { return picturePixels(path, w, h, out); },
    loadPicture(gl, path) { return loadPicture(gl, path); },
    // A file that a script wrote (screenshot or dump), as bytes.
    readOut(name) { return Module.FS.readFile('/out/' + name); },
    flush,
    // A lost WebGL context: the app waits for it a while, then draws in software.
    contextLost() {
      clearTimeout(gl.timer);
      gl.timer = setTimeout(() => { if (!app.fault) Module._nb_web_software(); }, GL_WAIT_MS);
    },
    contextRestored() { clearTimeout(gl.timer); },
    keepAwake,
    safeArea,
    fatal(text) { $('loading').style.display = 'none'; note(text); },
    started() { performance.mark('nubik-started'); },
    frameShown(n, first) {
      if (first) {
        $('loading').style.display = 'none';
        performance.mark('first-frame');
        window.nubikFirstFrame = performance.now();
        loadLater();
        registerWorker();
      }
      window.nubikHeld = n;
    },
    // For tests and the benchmark.
    dump() {
      if (app.fault) throw new Error('the app stopped on a fault (' + app.fault + ')');
      let said;
      try {
        said = Module._nb_web_dump();
      } catch (e) {
        faulted(e);  // called from outside the page's own handlers
        throw e;
      }
      return JSON.parse(Module.UTF8ToString(said));
    },
    stats() {
      return { audio: Object.assign({ sent: audio.sent, cuts: audio.cuts, state: audio.ctx && audio.ctx.state,
                                      rate: audio.ctx && audio.ctx.sampleRate }, audio.stats),
               reminders: { scheduled: reminders.scheduled, cancelled: reminders.cancelled,
                            pending: reminders.timers.length, shown: reminders.shown.slice(),
                            displayed: reminders.displayed },
               docs: { saves: docs.saves, dirty: docs.dirty, syncing: docs.syncing, readOnly: docs.readOnly,
                       state: docs.state, failures: docs.failures, retries: docs.retries, owner: owner.held },
               loading: { laterDone: loading.laterDone, decodeMs: loading.decodeMs, dense: loading.dense,
                          files: loading.files.length, inFiles: loading.files.filter((f) => f.state === 'in').length,
                          failures: loading.failures, again: Object.assign({}, net.again), early: loading.early.slice(),
                          waits: loading.waits, veils: veil.shown, waiting: loading.waiting, kept: loading.kept,
                          heldBytes: heldBytes(), soundBytes: soundBytes(), brought: loading.brought,
                          released: loading.released, current: loading.current },
               sound: Object.assign({ open: sounds.readers.size }, sounds.stats),
               mic: { open: !!mic.stream, refused: mic.refused, told: mic.told, why: mic.why },
               keep: Object.assign({}, keep),
               awake: { want: awake.want, held: !!awake.lock, taken: awake.taken, released: awake.released,
                        warned: awake.warned },
               back: Object.assign({}, backs),
               share: Object.assign({}, share, { downloads: share.downloads.slice() }),
               photo: Object.assign({}, photoStats),
               pictures: { kept: pictures.images.size, held: [...pictures.images.keys()].map((k) => k.slice(ASSETS.length + 1)), readMs: pictures.readMs, handMs: pictures.handMs,
                           handed: pictures.handed, failed: pictures.failed, loaded: pictures.loaded,
                           loadMs: pictures.loadMs, missing: pictures.missing },
               held: { frames: held.frames, shown: held.shown, paths: held.paths.slice() } };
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

  // --- Sounds: kept as they came, decoded by the browser ---------------
  // The app's sound files (MP3) never enter its file tree. A short sound
  // is decoded whole when its scene opens and handed to the app, which
  // keeps its own copy (the page's goes then); music stays as it came and
  // is decoded a few seconds at a time while it plays. Each stretch starts
  // a few MP3 frames early, so that the decoder has the bytes and the
  // history that its first frame draws on; the samples of those frames are
  // dropped, and the stretches join seamlessly. The encoder's delay and
  // padding (in the file's first frame, which holds no sound) are cut as
  // the desktop's decoder cuts them.
  const sounds = { files: new Map(), readers: new Map(), next: 1, decoders: new Map(), why: '',
                   stats: { stretches: 0, underruns: 0, wholes: 0 } };
  const HEAD_FRAMES = 48, STRETCH_FRAMES = 64, AHEAD_FRAMES = 128, SETTLE_BYTES = 1536, SETTLE_FRAMES = 4;
  const DECODER_DELAY = 529;  // samples every MP3 decoder puts before the sound
  const isSoundFile = (p) => /\.mp3$/i.test(p);
  const isMusicFile = (p) => /^music\/.*\.mp3$/i.test(p);
  // Where each MP3 frame of `b` starts and how long it is, the sound's
  // rate and channels, and what the encoder put before and after it.
  function mp3Frames(b) {
    const BR1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
    const BR2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
    const out = { start: [], len: [], rate: 0, channels: 0, spf: 0, front: 0, end: 0 };
    let o = 0;
    if (b.length > 10 && b[0] === 0x49 && b[1] === 0x44 && b[2] === 0x33)
      o = 10 + ((b[6] & 127) << 21 | (b[7] & 127) << 14 | (b[8] & 127) << 7 | (b[9] & 127)) + (b[5] & 0x10 ? 10 : 0);
    while (o + 4 <= b.length) {
      const ver = (b[o + 1] >> 3) & 3, layer = (b[o + 1] >> 1) & 3, bri = b[o + 2] >> 4, sri = (b[o + 2] >> 2) & 3;
      if (b[o] !== 0xff || (b[o + 1] & 0xe0) !== 0xe0 || ver === 1 || layer !== 1 || !bri || bri === 15 || sri === 3) {
        o++;
        continue;
      }
      const v1 = ver === 3, rate = [44100, 48000, 32000][sri] / (v1 ? 1 : ver === 2 ? 2 : 4);
      const len = Math.floor((v1 ? 144000 : 72000) * (v1 ? BR1 : BR2)[bri] / rate) + ((b[o + 2] >> 1) & 1);
      if (o + len > b.length) break;
      const mono = (b[o + 3] >> 6) === 3;
      if (!out.rate) {
        out.rate = rate;
        out.channels = mono ? 1 : 2;
        out.spf = v1 ? 1152 : 576;
        // The first frame may be the encoder's note instead of sound.
        const t = o + 4 + (v1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        const tag = String.fromCharCode(b[t], b[t + 1], b[t + 2], b[t + 3]);
        if (tag === 'Xing' || tag === 'Info') {
          const flags = b[t + 7];
          let p = t + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
          const who = String.fromCharCode(b[p], b[p + 1], b[p + 2], b[p + 3]);
          if (/^(LAME|Lavc|Lavf)$/.test(who) && p + 24 <= o + len) {
            p += 21;
            const delay = (b[p] << 4) | (b[p + 1] >> 4), padding = ((b[p + 1] & 15) << 8) | b[p + 2];
            out.front = delay + DECODER_DELAY;
            out.end = Math.max(0, padding - DECODER_DELAY);
          }
          o += len;
          continue;
        }
      }
      out.start.push(o);
      out.len.push(len);
      o += len;
    }
    out.frames = Math.max(0, out.start.length * out.spf - out.front - out.end);
    return out;
  }
  function soundDecoder(rate) {
    const OAC = window.OfflineAudioContext || window.webkitOfflineAudioContext;
    if (!OAC) throw new Error('this browser has no audio decoder');
    if (!sounds.decoders.has(rate)) sounds.decoders.set(rate, new OAC(2, 1, rate));
    return sounds.decoders.get(rate);
  }
  // Interleaved samples [from, to) of a decoded buffer, as the app's
  // channels (the file's).
  function interleave(buf, channels, from, to) {
    const n = Math.max(0, to - from);
    if (channels === 1) return buf.getChannelData(0).subarray(from, from + n);
    const out = new Float32Array(n * channels);
    for (let c = 0; c < channels; c++) {
      const d = buf.getChannelData(Math.min(c, buf.numberOfChannels - 1));
      for (let i = 0; i < n; i++) out[i * channels + c] = d[from + i];
    }
    return out;
  }
  function decodeBytes(rate, bytes) {
    const copy = bytes.slice().buffer;  // the decoder takes its buffer away
    return new Promise((ok, fail) => {
      const p = soundDecoder(rate).decodeAudioData(copy, ok, fail);
      if (p && p.catch) p.catch(() => {});
    });
  }
  // MP3 frames [a, b) of a file as interleaved samples.
  async function stretch(e, a, b) {
    let s = a, bytes = 0;
    while (s > 0 && (bytes < SETTLE_BYTES || a - s < SETTLE_FRAMES)) bytes += e.len[--s];
    const t0 = performance.now();
    const buf = await decodeBytes(e.rate, e.bytes.subarray(e.start[s], e.start[b - 1] + e.len[b - 1]));
    loading.decodeMs += performance.now() - t0;
    sounds.stats.stretches++;
    // The settling frames' samples come first; a decoder that gives
    // nothing for a frame it cannot decode gives fewer.
    let from = Math.max(0, buf.length - (b - a) * e.spf), to = buf.length;
    if (a === 0) from += e.front;
    if (b === e.start.length) to -= e.end;
    return interleave(buf, e.channels, Math.min(from, to), to);
  }
  // A fetched sound file made ready for the app: a short one decoded
  // whole, music with its first seconds decoded.
  async function soundIn(path, bytes) {
    const e = mp3Frames(bytes);
    try {
      if (!e.start.length) throw new Error('no MP3 frames');
      if (isMusicFile(path)) {
        e.bytes = bytes;
        e.headEnd = Math.min(e.start.length, HEAD_FRAMES);
        e.head = await stretch(e, 0, e.headEnd);
      } else {
        const t0 = performance.now();
        const buf = await decodeBytes(e.rate, bytes);
        loading.decodeMs += performance.now() - t0;
        e.whole = interleave(buf, e.channels, 0, buf.length);
        e.frames = buf.length;
        sounds.stats.wholes++;
      }
    } catch (err) {
      console.log('audio: the browser cannot decode ' + path + ' (' + (err && err.message || err) + ')');
      e.error = 'the browser cannot decode it';
    }
    sounds.files.set(path, e);
  }
  function soundOut(path) { sounds.files.delete(path); }
  // Bytes the page holds for the app's sounds: as they came and decoded.
  function soundBytes() {
    let n = 0;
    for (const e of sounds.files.values())
      n += (e.bytes ? e.bytes.length : 0) + 4 * ((e.head ? e.head.length : 0) + (e.whole ? e.whole.length : 0));
    for (const r of sounds.readers.values()) for (const q of r.queue || []) if (q !== r.e.head) n += 4 * q.length;
    return n;
  }
  function topUp(r) {
    const e = r.e;
    if (r.busy || r.closed || r.next >= e.start.length) return;
    const queued = r.queue.reduce((n, q) => n + q.length, 0) / e.channels - r.off;
    if (queued >= AHEAD_FRAMES * e.spf) return;
    const a = r.next, b = Math.min(e.start.length, a + STRETCH_FRAMES), gen = r.gen;
    r.next = b;
    r.busy = true;
    stretch(e, a, b).then((pcm) => { if (gen === r.gen) r.queue.push(pcm); }, (err) => {
      console.log('audio: cannot decode ' + r.path + ' (' + err + ')');
      if (gen === r.gen) r.next = e.start.length;
    }).then(() => { r.busy = false; topUp(r); });
  }
  // The app's side (platform/web/web_platform.cpp): a file opened, read,
  // rewound and closed.
  const soundApi = {
    open(path) {
      const e = sounds.files.get(path);
      // Music of the home screen still to come (it follows the first
      // frame): opened from its format in the list, it waits for the file
      // (the mixer holds its place) and then starts from its beginning.
      const f = !e && isMusicFile(path) && loading.byPath.get(ASSETS + '/' + path);
      if (f && f.rate && loading.home.includes(f)) {
        const id = sounds.next++;
        sounds.readers.set(id, { e: { rate: f.rate, channels: f.channels, frames: -1 }, path, pending: true, pos: 0 });
        return id;
      }
      sounds.why = !e ? 'not in memory (its scene is not open)' : e.error || '';
      if (!e || e.error) return 0;
      const id = sounds.next++;
      const r = { e, path, pos: 0, queue: e.whole ? null : [e.head], off: 0, next: e.headEnd, busy: false, gen: 0 };
      sounds.readers.set(id, r);
      return id;
    },
    why() { return sounds.why; },
    rate(id) { return sounds.readers.get(id).e.rate; },
    channels(id) { return sounds.readers.get(id).e.channels; },
    frames(id) { return sounds.readers.get(id).e.frames; },
    read(id, heap, at, n) {
      const r = sounds.readers.get(id);
      if (!r) return 0;
      if (r.pending) {
        const e = sounds.files.get(r.path);
        if (!e) return -1;  // not in yet: the mixer asks again at its next turn
        if (e.error) {
          heap.fill(0, at, at + n * r.e.channels);
          return n;
        }
        Object.assign(r, { e, pending: false, queue: [e.head], off: 0, next: e.headEnd, busy: false, gen: 0 });
      }
      const C = r.e.channels;
      if (r.e.whole) {
        const k = Math.max(0, Math.min(n, r.e.whole.length / C - r.pos));
        heap.set(r.e.whole.subarray(r.pos * C, (r.pos + k) * C), at);
        r.pos += k;
        return k;
      }
      let got = 0;
      while (got < n && r.queue.length) {
        const q = r.queue[0], k = Math.min(n - got, q.length / C - r.off);
        heap.set(q.subarray(r.off * C, (r.off + k) * C), at + got * C);
        got += k;
        r.off += k;
        if (r.off * C >= q.length) { r.queue.shift(); r.off = 0; }
      }
      topUp(r);
      if (!got && (r.busy || r.next < r.e.start.length)) {
        // The decoder is late: the mixer asks again at its next turn.
        sounds.stats.underruns++;
        return -1;
      }
      return got;
    },
    rewind(id) {
      const r = sounds.readers.get(id);
      if (!r) return 0;
      r.pos = 0;
      if (r.pending) return 1;
      if (!r.e.whole) { r.gen++; r.queue = [r.e.head]; r.off = 0; r.next = r.e.headEnd; }
      return 1;
    },
    close(id) {
      const r = sounds.readers.get(id);
      if (!r) return;
      r.closed = true;
      sounds.readers.delete(id);
      // A short sound read to its end is the app's now.
      if (r.e.whole && r.pos > 0 && !loading.keepAll) soundTaken(r.path);
    },
  };

  // --- Pictures: decoded by the browser -------------------------------
  // The pictures of the asset tree come as WebP (or JPEG) files, each
  // named in files.json with the app's own name for it ("app"), which the
  // browser decodes itself: the app never reads them. Each is kept, as it
  // arrives, as an image element that has read the file but not decoded
  // it (decoded ahead, every picture of every scene would be held whole in
  // the tab's memory). The app asks for a picture's size when it loads it
  // (pictureSize), and when it first draws it the browser decodes it then:
  // drawn by WebGL, straight into its texture (loadPicture); drawn in
  // software, on a canvas of its size read back into the app's memory
  // (picturePixels). The first frame's pictures are decoded ahead instead
  // (below).
  const pictures = { images: new Map(), canvas: null, ctx: null, readMs: 0, handMs: 0, handed: 0, failed: 0,
                     loaded: 0, loadMs: 0, missing: 0, ahead: new Map() };
  const isPicture = (f) => !!f.app;
  async function pictureIn(f, bytes) {
    const t0 = performance.now();
    const blob = new Blob([bytes], { type: /\.webp$/i.test(f.url) ? 'image/webp' : 'image/jpeg' });
    const url = URL.createObjectURL(blob);
    // The first frame's pictures are decoded ahead, off the page's thread,
    // while the code compiles and the other files come; the first frame
    // then only copies their pixels, and each bitmap goes once handed over.
    // Premultiplied and as the file has it, as a texture takes it (WebGL
    // uploads a bitmap as it was made).
    const bitmap = f.first && window.createImageBitmap ?
      createImageBitmap(blob, { premultiplyAlpha: 'premultiply', colorSpaceConversion: 'none' }).catch(() => null) : null;
    const img = new Image();
    try {
      await new Promise((ok, fail) => {
        img.onload = ok;
        img.onerror = () => fail(new Error('cannot read the picture ' + f.url));
        img.src = url;
      });
    } finally {
      img.onload = img.onerror = null;
      URL.revokeObjectURL(url);  // the image keeps what it read
    }
    const bmp = bitmap && await bitmap;
    if (bmp) pictures.ahead.set(ASSETS + '/' + f.path, bmp);
    pictures.readMs += performance.now() - t0;
    pictures.images.set(ASSETS + '/' + f.path, img);
  }
  function picturePixels(path, w, h, out) {
    const img = pictures.images.get(path);
    if (!img) {
      pictures.missing++;
      return false;
    }
    const t0 = performance.now();
    if (!pictures.ctx) {
      pictures.canvas = document.createElement('canvas');
      pictures.ctx = pictures.canvas.getContext('2d', { willReadFrequently: true });
    }
    const c = pictures.canvas, ctx = pictures.ctx;
    try {
      c.width = w;
      c.height = h;
      ctx.clearRect(0, 0, w, h);
      ctx.drawImage(pictures.ahead.get(path) || img, 0, 0);
      out.set(ctx.getImageData(0, 0, w, h).data);
    } catch (e) {
      console.log('image: the browser cannot draw ' + path + ' (' + e + ')');
      pictures.failed++;
      return false;
    } finally {
      c.width = c.height = 1;  // the canvas holds no picture between two
      const bmp = pictures.ahead.get(path);
      if (bmp) { bmp.close(); pictures.ahead.delete(path); }
    }
    pictures.handMs += performance.now() - t0;
    pictures.handed++;
    return true;
  }

  // Drawn by WebGL, the app has the browser decode a picture straight into
  // its texture (the one bound in `gl`), whole and premultiplied: its
  // pixels never pass through the app's memory, and the browser keeps no
  // decoded copy (a decode without colour conversion is the browser's own
  // for that upload alone; the pictures carry no colour profile). Gives
  // the picture's size, or null when the page has no such picture.
  function loadPicture(gl, path) {
    const img = pictures.images.get(path);
    if (!img) return null;
    const t0 = performance.now();
    const bmp = pictures.ahead.get(path);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    try {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bmp || img);
    } catch (e) {
      console.log('image: the browser cannot load ' + path + ' (' + e + ')');
      pictures.failed++;
      return null;
    } finally {
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.BROWSER_DEFAULT_WEBGL);
      if (bmp) { bmp.close(); pictures.ahead.delete(path); }
    }
    pictures.loadMs += performance.now() - t0;
    pictures.loaded++;
    return [img.naturalWidth, img.naturalHeight];
  }

  // --- Loading: the asset tree and the documents folder -----------------
  const bar = $('bar');
  // Only the first part of the home screen's files (those files.json
  // marks "first" of its "menu" set, with the pictures of this screen's
  // density) come before the app starts; the rest of the set, then the
  // others follow in the background once the first frame is shown, in the
  // list's order (the scenes a child is likely to open first, first). A
  // scene the app opens before its files are in waits for them behind the
  // veil (sceneReady below), and they are fetched next, on more lanes. A
  // file that cannot be fetched is tried again later: after a growing
  // pause, at once when the browser says it is online again, or at the
  // "Try again" key; only a scene that needs it waits for it. A script
  // replays a fixed timeline: everything is in before it starts.
  const loading = { files: [], all: new Set(), byPath: new Map(), scenes: {}, home: [], first: [], dense: false, total: 1, done: 0,
                    decodeMs: 0, background: false, laterDone: false, queue: [], lanes: 0, FS: null,
                    pending: [], failures: 0, early: [], waiting: null, waits: 0, homeIn: null, kept: null,
                    current: null, keepAll: false, brought: 0, released: 0 };
  const LANES_FIRST = 6, LANES_BACKGROUND = 2, LANES_WAITED = 6;
  // Waiting for the network: what to do again, each after its own pause.
  const net = { waiters: new Set(), again: { timer: 0, online: 0, button: 0 } };
  const RETRY_FIRST_MS = 1000, RETRY_MOST_MS = 30000;
  function waitNet(retry, tries, why) {
    console.log('loading: ' + why + '; trying again');
    loading.failures++;
    const w = { retry, timer: 0 };
    w.timer = setTimeout(() => netRetry(w, 'timer'), Math.min(RETRY_MOST_MS, RETRY_FIRST_MS * 2 ** Math.max(0, tries - 1)));
    net.waiters.add(w);
    netShown();
  }
  function netRetry(w, cause) {
    if (!net.waiters.delete(w)) return;
    clearTimeout(w.timer);
    net.again[cause]++;
    w.retry();
    netShown();
  }
  function tryAgain(cause) { for (const w of Array.from(net.waiters)) netRetry(w, cause); }
  window.addEventListener('online', () => tryAgain('online'));
  // The "Try again" key: on the loading screen while the home screen's
  // files cannot come, on the veil while a waited-for scene's cannot.
  function netShown() {
    const stuck = net.waiters.size > 0;
    $('loading').classList.toggle('stuck', stuck && !window.nubikRunning);
    veil.el.classList.toggle('stuck', stuck && ((!!loading.waiting &&
      loading.scenes[loading.waiting].some((f) => f.state === 'failed')) ||
      held.paths.some((p) => loading.byPath.get(p).state === 'failed')));
  }
  for (const b of document.querySelectorAll('.again')) b.addEventListener('click', () => tryAgain('button'));

  // A file is held in memory only while a scene that needs it is open:
  // the home screen's set for the whole run (every other scene is reached
  // from it and leads back to it), another scene's from when it opens
  // until it is left. The others were fetched once, so that the browser
  // and the service worker keep them, and come again from there when
  // their scene opens. Pictures, sheets and fonts go in the app's file
  // tree; sounds stay with the page (see Sounds above), and a short sound
  // that the app has taken is its own until its scene is left.
  const sceneFiles = (n) => (n && loading.scenes[n]) || [];
  const wanted = (f) => loading.keepAll || loading.home.includes(f) || sceneFiles(loading.waiting).includes(f) ||
    sceneFiles(loading.current).includes(f);
  function fileDone(f) {
    f.state = 'in';
    loading.done += f.size;
    if (!window.nubikRunning) bar.style.width = (100 * Math.min(1, loading.doneHome() / loading.total)).toFixed(1) + '%';
    if (loading.homeIn && loading.first.every((h) => h.state === 'in')) { loading.homeIn(); loading.homeIn = null; }
    if (loading.waiting) veilProgress();
    if (held.paths.length) heldProgress();
    if (loading.background && loading.files.every((x) => x.state === 'in')) allIn();
  }
  async function fetchBytes(f) {
    const res = await fetch(ASSETS.slice(1) + '/' + f.url);
    if (!res.ok) throw new Error('cannot fetch ' + f.url + ' (' + res.status + ')');
    return new Uint8Array(await res.arrayBuffer());
  }
  async function fetchFile(f) {
    const res = await fetch(ASSETS.slice(1) + '/' + f.url);
    if (!res.ok) throw new Error('cannot fetch ' + f.url + ' (' + res.status + ')');
    // A file no open scene needs is only read through, for the browser's
    // caches to keep; the page holds none of it.
    if (!wanted(f)) return void await res.blob();
    await hold(f, new Uint8Array(await res.arrayBuffer()));
  }
  async function hold(f, bytes) {
    if (f.ready) return;
    if (isPicture(f)) {
      await pictureIn(f, bytes);
      f.ready = true;  // the browser's, not a file of the app
      return;
    }
    if (isSoundFile(f.path)) {
      await soundIn(f.path, bytes);
      f.ready = true;
      return;
    }
    f.ready = true;  // before the write, which looks at the file
    if (loading.FS) writeFile(loading.FS, f.path, bytes);
    else loading.pending.push([f.path, bytes]);
  }
  function release(f) {
    if (isPicture(f)) pictures.images.delete(ASSETS + '/' + f.path);
    else if (isSoundFile(f.path)) soundOut(f.path);
    else if (loading.FS) try { loading.FS.unlink(ASSETS + '/' + f.path); } catch (e) { /* already gone */ }
    f.ready = false;
    f.taken = false;
    loading.released++;
  }
  function soundTaken(path) {
    const f = loading.files.find((x) => x.path === path);
    soundOut(path);
    if (f) { f.ready = false; f.taken = true; }
  }
  // A waiting scene's files that came before it asked for them: fetched
  // again, from the browser's cache.
  function bring(need) {
    for (const f of need) {
      if (f.state !== 'in' || f.ready || f.taken || f.bringing) continue;
      f.bringing = true;
      loading.brought++;
      fetchBytes(f).then((bytes) => hold(f, bytes)).then(() => {
        f.bringing = false;
        if (loading.waiting) veilProgress();
      }, (e) => {
        f.bringing = false;
        waitNet(() => bring([f]), ++f.tries, e.message || String(e));
      });
    }
  }
  // `name` is the scene now: the files of the scene left go.
  function sceneNow(name) {
    if (loading.current === name) return;
    loading.current = name;
    if (loading.keepAll) return;
    const keep = new Set(loading.home.concat(sceneFiles(name)));
    for (const f of loading.files) if ((f.ready || f.taken) && !keep.has(f)) release(f);
  }
  // Bytes of the asset tree in the app's file tree now.
  function heldBytes() {
    return loading.files.reduce((n, f) => n + (f.ready && !isSoundFile(f.path) && !isPicture(f) ? f.size : 0), 0);
  }
  // Fetches from the front of the queue on up to `lanes` at once.
  function pump() {
    const most = loading.waiting ? LANES_WAITED : loading.background ? LANES_BACKGROUND : LANES_FIRST;
    while (loading.lanes < most && loading.queue.length) {
      const f = loading.queue.shift();
      if (f.state !== 'queued') continue;
      f.state = 'fetching';
      loading.lanes++;
      fetchFile(f).then(() => fileDone(f), (e) => {
        f.state = 'failed';
        f.tries = (f.tries || 0) + 1;
        waitNet(() => { f.state = 'queued'; loading.queue.unshift(f); pump(); }, f.tries, e.message || String(e));
      }).catch((e) => console.log('loading: ' + f.path + ': ' + e)).then(() => { loading.lanes--; pump(); });
    }
  }
  function enqueue(files, first) {
    const add = files.filter((f) => f.state === 'queued' && !loading.queue.includes(f));
    if (first) loading.queue = add.concat(loading.queue.filter((f) => !add.includes(f)));
    else loading.queue.push(...add);
    pump();
  }
  function writeFile(FS, path, bytes) {
    const full = ASSETS + '/' + path;
    FS.mkdirTree(full.slice(0, full.lastIndexOf('/')));
    FS.writeFile(full, bytes, { canOwn: true });  // the file is these very bytes, not a copy
  }
  // The rest, after the first frame.
  function loadLater() {
    if (loading.background) return;
    loading.background = true;
    enqueue(loading.files, false);
    if (loading.files.every((x) => x.state === 'in')) allIn();
  }
  // Every file is in: the service worker keeps those it has not kept yet.
  function allIn() {
    if (loading.laterDone) return;
    loading.laterDone = true;
    keepAll();
  }
  // A file of the asset tree that the app looks for before it is in (or
  // one of the other density) is named on the console: the scenes' lists
  // in make_dist.py miss it.
  function watchAssets(FS) {
    const byPath = new Map(loading.files.map((f) => [ASSETS + '/' + f.path, f]));
    const look = (p) => {
      if (typeof p !== 'string' || !p.startsWith(ASSETS + '/') || !loading.all.has(p)) return;
      const f = byPath.get(p);
      if (f && f.ready) return;
      if (loading.early.includes(p)) return;
      loading.early.push(p);
      console.log('loading: ' + p.slice(ASSETS.length + 1) + ' was wanted before it came');
    };
    const stat = FS.stat, open = FS.open;
    FS.stat = function (p) { look(p); return stat.apply(this, arguments); };
    FS.open = function (p) { look(p); return open.apply(this, arguments); };
  }
  function fetchList() {
    let tries = 0;
    return new Promise((ok) => {
      const attempt = () => fetch('files.json').then((r) => {
        if (!r.ok) throw new Error('cannot fetch files.json (' + r.status + ')');
        return r.json();
      }).then(ok, (e) => waitNet(attempt, ++tries, e.message || String(e)));
      attempt();
    });
  }
  const listed = fetchList().then((list) => {
    // Pictures for this screen: its "@2x" twins where it has two device
    // pixels a canvas unit or more, as the app picks them.
    const c = $('canvas');
    loading.dense = Math.max(c.width / 768, c.height / 1024) >= 2;
    const all = !!(hooks && hooks.scripted);
    for (const f of list.files) {
      loading.all.add(ASSETS + '/' + (f.app || f.path));
      if (f.density && (f.density === 2) !== loading.dense) continue;
      const g = { path: f.app || f.path, url: f.path, app: f.app, size: f.size, scenes: f.scenes, state: 'queued', tries: 0,
                  first: !!f.first, w: f.w, h: f.h, rate: f.rate, channels: f.channels };
      loading.files.push(g);
      loading.byPath.set(ASSETS + '/' + g.path, g);
      for (const n of f.scenes) (loading.scenes[n] = loading.scenes[n] || []).push(g);
    }
    loading.home = all ? loading.files.slice() : loading.files.filter((f) => f.scenes[0] === 'menu');
    // What comes before the first frame: the home set's first part (a
    // script's fixed timeline has everything first).
    loading.first = all ? loading.home : loading.home.filter((f) => f.first);
    if (all) loading.scenes = {};
    loading.keepAll = all;
    loading.total = loading.first.reduce((n, f) => n + f.size, 0) || 1;
    loading.doneHome = () => loading.first.reduce((n, f) => n + (f.state === 'in' ? f.size : 0), 0);
    const homeIn = new Promise((ok) => { loading.homeIn = ok; });
    if (!loading.first.length) { loading.homeIn(); loading.homeIn = null; }
    enqueue(loading.first, false);
    return homeIn;
  });

  // --- The veil: a scene waiting for its files --------------------------
  // Over the home screen while the scene's files come: Nubik in a ring
  // that fills as they arrive, as the home screen's round keys are drawn.
  const veil = { el: $('veil'), timer: 0, shown: 0 };
  const VEIL_AFTER_MS = 120;
  function veilProgress() {
    const need = loading.scenes[loading.waiting] || [];
    const all = need.reduce((n, f) => n + f.size, 0) || 1;
    const got = need.reduce((n, f) => n + (f.state === 'in' ? f.size : 0), 0);
    veil.el.querySelector('.ring').style.background =
      'conic-gradient(#3b8ee8 ' + (100 * got / all).toFixed(1) + '%, #fff 0)';
  }
  function veilUp(name) {
    loading.waiting = name;
    veil.el.classList.remove('held');
    loading.waits++;
    veilProgress();
    clearTimeout(veil.timer);
    veil.timer = setTimeout(() => { veil.el.style.display = 'flex'; veil.shown++; }, VEIL_AFTER_MS);
    enqueue(loading.scenes[name], true);
    netShown();
  }
  function veilDown() {
    loading.waiting = null;
    clearTimeout(veil.timer);
    veil.el.style.display = 'none';
    netShown();
    pump();
  }

  // --- A frame held for its pictures -----------------------------------
  // The home screen is built and shown once its first part is in; the rest
  // of its set follows. A frame that would draw a picture still to come is
  // held by the app (its clock stops, touches wait) while the page fetches
  // that picture first; the veil goes up if it takes a moment.
  const held = { paths: [], frames: 0, shown: 0 };
  function pictureHere(path) {
    if (pictures.images.has(path)) return true;
    const f = loading.byPath.get(path);
    if (!f) return true;  // not a file of the list: the app reads it as usual
    if (!held.paths.includes(path)) held.paths.push(path);
    if (f.state === 'queued') enqueue([f], true);
    else if (f.state === 'in') bring([f]);
    return false;
  }
  function heldProgress() {
    const need = held.paths.map((p) => loading.byPath.get(p));
    const all = need.reduce((n, f) => n + f.size, 0) || 1;
    const got = need.reduce((n, f) => n + (f.state === 'in' ? f.size : 0), 0);
    veil.el.querySelector('.ring').style.background =
      'conic-gradient(#3b8ee8 ' + (100 * got / all).toFixed(1) + '%, #fff 0)';
  }
  function heldFor(on) {
    if (on) {
      held.frames++;
      heldProgress();
      clearTimeout(veil.timer);
      veil.el.classList.add('held');
      veil.timer = setTimeout(() => { veil.el.style.display = 'flex'; held.shown++; veil.shown++; }, VEIL_AFTER_MS);
      return;
    }
    held.paths = [];
    veil.el.classList.remove('held');
    if (loading.waiting) return;
    clearTimeout(veil.timer);
    veil.el.style.display = 'none';
  }

  function prepare() {
    const FS = Module.FS;
    Module.addRunDependency('nubik-files');
    FS.mkdir(DOCS);
    FS.mkdir('/out');
    watchDocs(FS);
    let docsLoaded;
    if (hooks && hooks.scratchDocuments) {
      docs.state = 'scratch';
      docsLoaded = Promise.resolve();
    } else {
      FS.mount(FS.filesystems.IDBFS, {}, DOCS);
      docsLoaded = lockDocs().then(() => loadDocs(FS));
    }
    keepProgress();
    FS.mkdirTree(ASSETS);
    const assets = listed.then(() => {
      loading.FS = FS;
      for (const [path, bytes] of loading.pending) writeFile(FS, path, bytes);
      loading.pending = [];
      watchAssets(FS);
      window.nubikTimes = { assets: performance.now(), decode: loading.decodeMs };
    });
    const scripted = hooks ? hooks.prepare(FS) : null;
    Promise.all([docsLoaded, assets, scripted]).then(() => {
      performance.mark('nubik-files');
      window.nubikRunning = true;
      netShown();
      Module.removeRunDependency('nubik-files');
    }).catch((e) => {
      console.log('loading: ' + e);
      window.NubikPage.fatal('Nubik could not load. Check the connection and open the page again.');
    });
  }

  // The app's code: a script that cannot be fetched is fetched again; a
  // module that cannot be fetched or compiled (the app stops before it
  // starts) reloads the page once the network answers again.
  function loadCode() {
    let tries = 0;
    const add = () => {
      const s = document.createElement('script');
      s.src = 'nubik.js';
      s.onerror = () => { s.remove(); waitNet(add, ++tries, 'cannot fetch nubik.js'); };
      document.body.appendChild(s);
    };
    add();
  }
  // The module is fetched and compiled as it comes from the moment the
  // page runs, side by side with the app's script and the home screen's
  // files; the app's script instantiates it when it starts.
  const early = { compiled: null };
  function compileEarly() {
    if (!window.WebAssembly || !WebAssembly.compileStreaming) return;
    early.compiled = WebAssembly.compileStreaming(fetch('nubik.wasm', { credentials: 'same-origin' }))
      .then((m) => { performance.mark('nubik-compiled'); return m; });
    early.compiled.catch(() => {});
  }
  // The module, compiled as it comes; fetched again while it cannot come.
  function instantiateWasm(imports, done) {
    let tries = 0;
    // The module compiled early, unless that failed (then fetched again).
    const compiled = early.compiled;
    early.compiled = null;
    if (compiled) {
      compiled.then((m) => WebAssembly.instantiate(m, imports).then((instance) => done(instance, m)), () => attempt());
    }
    const attempt = () => fetch('nubik.wasm', { credentials: 'same-origin' }).then((r) => {
      if (!r.ok) throw new Error('cannot fetch nubik.wasm (' + r.status + ')');
      if (!WebAssembly.instantiateStreaming) return r.arrayBuffer().then((b) => WebAssembly.instantiate(b, imports));
      // A server that does not call it application/wasm: compiled once whole.
      return WebAssembly.instantiateStreaming(r.clone(), imports)
        .catch(() => r.arrayBuffer().then((b) => WebAssembly.instantiate(b, imports)));
    }).then((out) => done(out.instance, out.module), (e) => waitNet(attempt, ++tries, e.message || String(e)));
    if (!compiled) attempt();
    return {};
  }
  function codeFailed(what) {
    if (window.nubikRunning) return;
    let tries = 0;
    const probe = () => fetch('nubik.wasm', { method: 'HEAD', cache: 'no-store' }).then((r) => {
      if (!r.ok) throw new Error('nubik.wasm: ' + r.status);
      location.reload();
    }).catch((e) => waitNet(probe, ++tries, 'cannot fetch the app (' + (e.message || e) + ')'));
    waitNet(probe, ++tries, 'the app did not start (' + what + ')');
  }

  // A fault inside the app's running code (a WebAssembly trap, whether the
  // app's own or the browser's compiled copy of it) leaves the app dead:
  // its frames stop and nothing answers a touch. The page starts it again
  // from the record as kept at the end of its last whole frame, and calls
  // nothing of the dead app before (its memory may be broken). A fault
  // that keeps coming (a third within a minute), or one that the tab's
  // storage cannot count, is shown as a note instead. The faults are kept
  // in the tab's session storage under "nubik-faults" (time and message).
  const FAULTS = 'nubik-faults', FAULT_WINDOW_MS = 60000, FAULT_RESTARTS = 2;
  function faulted(err) {
    // (Before the app runs, a failed start is codeFailed()'s.)
    if (!window.WebAssembly || !(err instanceof WebAssembly.RuntimeError) || app.fault || !window.nubikRunning) return;
    app.fault = String(err.message || err);
    window.nubikRunning = false;
    console.warn('nubik: the app stopped on a fault: ' + app.fault);
    let past = [];
    try { past = JSON.parse(sessionStorage.getItem(FAULTS) || '[]'); } catch (e) { past = []; }
    const now = Date.now();
    past = (Array.isArray(past) ? past : []).filter((f) => f && now - f.at < FAULT_WINDOW_MS);
    past.push({ at: now, why: app.fault });
    // Without the count kept (storage refused) a start would not know the
    // faults before it: no restart then, which could go on for ever.
    let counted = true;
    try { sessionStorage.setItem(FAULTS, JSON.stringify(past)); } catch (e) { counted = false; }
    if (!counted || past.length > FAULT_RESTARTS) {
      $('loading').style.display = 'none';
      note('Nubik stopped on a fault and cannot go on. Close this page and open it again. (' + app.fault + ')');
      return;
    }
    location.reload();
  }
  window.addEventListener('error', (e) => faulted(e.error));
  window.addEventListener('unhandledrejection', (e) => faulted(e.reason));

  // The address the app is served from (the card's mail links to it).
  const args = ['--user-agent', navigator.userAgent, '--app-url', new URL('./', location.href).href];
  if (hooks) args.push(...hooks.args);
  window.Module = {
    canvas,
    arguments: args,
    preRun: [prepare],
    onAbort: codeFailed,
    instantiateWasm,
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
  compileEarly();
  audioSetup();
  loadCode();

  // The service worker is installed once the first frame is shown, so that
  // what it keeps does not come before what the home screen needs.
  function registerWorker() {
    if (!('serviceWorker' in navigator) || (hooks && hooks.noServiceWorker)) return;
    navigator.serviceWorker.register('sw.js').catch((e) => console.log('offline: no service worker (' + e + ')'));
  }
  // Every file of this screen is in: the worker keeps those it did not
  // see come (fetched before it answered the page).
  function keepAll() {
    if (!('serviceWorker' in navigator) || (hooks && hooks.noServiceWorker)) return;
    navigator.serviceWorker.addEventListener('message', (e) => {
      if (e.data && e.data.type === 'kept') loading.kept = e.data.error ? 'failed: ' + e.data.error : 'yes';
    });
    navigator.serviceWorker.ready.then((reg) => {
      if (reg.active) reg.active.postMessage({ type: 'keep', files: loading.files.map((f) => 'assets/' + f.url) });
    }).catch(() => {});
  }
})();
