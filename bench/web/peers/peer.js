// What both peer pages share: the scene (SCENE, written above this by the
// benchmark from layout.json and the asset tree's sheets), and the pet's
// idle cycle as the app plays it: a sequence runs its frames over its
// time, its last frame stays for a pause of 1 to 1.5 s, then the next
// sequence of the order starts.
'use strict';
const PET = (function () {
  const p = SCENE.pet;
  let seq = p.first, start = 0, pauseUntil = -1, count = 0, seed = 7;
  const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  // The sheet and the frame (1-based) the pet shows at time t (ms).
  function at(t) {
    if (!start) start = t;
    for (;;) {
      const [sheet, first, n, time] = p.sequences[seq];
      if (pauseUntil >= 0) {
        if (t < pauseUntil) return [sheet, first + n - 1];
        start = pauseUntil;
        pauseUntil = -1;
        count = count % p.order.length + 1;
        seq = 'nubik_idle1_' + p.order[count - 1];
        continue;
      }
      const k = Math.floor((t - start) / (time / n));
      if (k < n) return [sheet, first + k];
      pauseUntil = start + time + p.pause[0] + random() * (p.pause[1] - p.pause[0]);
    }
  }
  return { at };
})();
// The pictures and the font the scene draws.
const PICTURES = [...new Set(SCENE.layers.filter((l) => l.image || l.sheet).map((l) => l.image || SCENE.sheets[l.sheet].image)
  .concat(Object.values(SCENE.pet.sheets)))];
function loadFont() {
  const f = new FontFace(SCENE.font.family, 'url(' + SCENE.font.file + ')');
  document.fonts.add(f);
  return f.load();
}
// Where a frame of a sheet lands in a box: trimmed frames keep their
// offset in the whole picture.
function place(fr, box) {
  const w = box[2] - box[0], h = box[3] - box[1];
  if (!fr.sourceWidth) return [box[0], box[1], w, h];
  const kx = w / fr.sourceWidth, ky = h / fr.sourceHeight;
  return [box[0] + fr.sourceX * kx, box[1] + fr.sourceY * ky, fr.width * kx, fr.height * ky];
}
const css = (c) => 'rgb(' + c.join(',') + ')';
