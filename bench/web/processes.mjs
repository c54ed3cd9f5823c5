// The processes this benchmark started (the browser and its children),
// read from /proc: each one's pid, parent, CPU seconds so far, Chromium
// process type (--type=, "browser" for the first) and utility sub-type.
import fs from 'node:fs';

export function processes() {
  const kids = new Map(), info = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(d)) continue;
    try {
      const st = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = st.slice(st.lastIndexOf(')') + 2).split(' ');  // from field 3 (state) on
      const cmd = fs.readFileSync(`/proc/${d}/cmdline`, 'utf8');
      const type = (cmd.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      const util = (cmd.match(/--utility-sub-type=([a-zA-Z.]+)/) || [null, ''])[1];
      info.set(Number(d), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100, type, util });
      if (!kids.has(Number(f[1]))) kids.set(Number(f[1]), []);
      kids.get(Number(f[1])).push(Number(d));
    } catch { /* gone */ }
  }
  const out = [];
  for (const todo = [...(kids.get(process.pid) || [])]; todo.length;) {
    const p = todo.pop();
    if (info.has(p)) out.push(Object.assign({ pid: p }, info.get(p)));
    todo.push(...(kids.get(p) || []));
  }
  return out;
}
