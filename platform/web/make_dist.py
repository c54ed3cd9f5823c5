#!/usr/bin/env python3
"""Puts the web app together in one folder that any static file server can
serve: the page, the script and the .wasm, the asset tree (and files.json,
its list), the app icons, the web app manifest and the service worker,
whose cache is named after a hash of everything it keeps."""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess

ap = argparse.ArgumentParser()
ap.add_argument('--wasm', required=True, help='folder with nubik.js and nubik.wasm')
ap.add_argument('--assets', required=True, help='the generated asset tree')
ap.add_argument('--page', required=True, help='platform/web/page')
ap.add_argument('--out', required=True)
ap.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
ap.add_argument('--cache', help='folder keeping cut pictures by content (default: beside --out)')
a = ap.parse_args()

# The page starts the app once every file is in but the other scenes' music,
# which is the bulk of the sound to decode; that follows while the home
# screen runs.
HOME_MUSIC = 'music/music_home02.mp3'

if os.path.isdir(a.out):
    shutil.rmtree(a.out)
os.makedirs(a.out)

for f in ('nubik.js', 'nubik.wasm'):
    shutil.copy2(os.path.join(a.wasm, f), os.path.join(a.out, f))
for f in ('index.html', 'nubik-page.js', 'audio-worklet.js'):
    shutil.copy2(os.path.join(a.page, f), os.path.join(a.out, f))

# The app's asset tree; the app icons are the page's, not the app's.
files = []
for root, dirs, names in os.walk(a.assets):
    dirs.sort()
    rel = os.path.relpath(root, a.assets)
    if rel.split(os.sep)[0] == 'appicons':
        continue
    for n in sorted(names):
        src = os.path.join(root, n)
        path = os.path.normpath(os.path.join(rel, n)).replace(os.sep, '/')
        dst = os.path.join(a.out, 'assets', path)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
        entry = {'path': path}
        if path.startswith('music/') and path != HOME_MUSIC:
            entry['later'] = True
        files.append(entry)

# Pictures travel to phones: each PNG is cut to a palette of at most 256
# colours with alpha where that keeps it close to the original (pngquant's
# quality 85 to 100), which makes the sheets about a third of their size.
# A picture that would lose more, or not get smaller, stays as it is.
# The cut pictures are kept by the content of the original, so a rebuild
# redoes only pictures that changed.
cache = a.cache or os.path.join(os.path.dirname(os.path.abspath(a.out)), 'png-cache')
os.makedirs(cache, exist_ok=True)

def quantize(path):
    dst = os.path.join(a.out, 'assets', path)
    with open(dst, 'rb') as f:
        key = os.path.join(cache, hashlib.sha256(f.read()).hexdigest())
    if not os.path.exists(key + '.png') and not os.path.exists(key + '.keep'):
        r = subprocess.run(['pngquant', '--quality=85-100', '--speed', '3', '--strip', '--skip-if-larger',
                            '--force', '--output', key + '.tmp', '--', dst], capture_output=True)
        if r.returncode == 0 and os.path.exists(key + '.tmp'):
            os.replace(key + '.tmp', key + '.png')
        else:
            if os.path.exists(key + '.tmp'):
                os.remove(key + '.tmp')
            open(key + '.keep', 'w').close()
    if os.path.exists(key + '.png'):
        shutil.copyfile(key + '.png', dst)

pngs = [e['path'] for e in files if e['path'].endswith('.png')]
if shutil.which('pngquant'):
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        list(pool.map(quantize, pngs))
else:
    print('web: pngquant not found; pictures shipped as they are')
for e in files:
    e['size'] = os.path.getsize(os.path.join(a.out, 'assets', e['path']))
with open(os.path.join(a.out, 'files.json'), 'w') as f:
    json.dump({'files': files}, f, separators=(',', ':'))

icons_src = os.path.join(a.assets, 'appicons')
icons = []
if os.path.isdir(icons_src):
    shutil.copytree(icons_src, os.path.join(a.out, 'icons'))
    for n in sorted(os.listdir(icons_src)):
        stem = n[:-4]
        if not n.endswith('.png'):
            continue
        size = stem.rsplit('-', 1)[-1]
        if stem.startswith('nubik-maskable-'):
            icons.append({'src': 'icons/' + n, 'sizes': f'{size}x{size}', 'type': 'image/png', 'purpose': 'maskable'})
        elif stem.startswith('nubik-') and int(size) >= 96:
            icons.append({'src': 'icons/' + n, 'sizes': f'{size}x{size}', 'type': 'image/png', 'purpose': 'any'})

manifest = {
    'name': 'Nubik',
    'short_name': 'Nubik',
    'description': 'Nubik, a little pet who lives on your screen.',
    'start_url': './',
    'scope': './',
    'display': 'fullscreen',
    'display_override': ['fullscreen', 'standalone'],
    'orientation': 'portrait',
    'background_color': '#7fc8f0',
    'theme_color': '#7fc8f0',
    'icons': icons,
}
with open(os.path.join(a.out, 'manifest.webmanifest'), 'w') as f:
    json.dump(manifest, f, indent=1)

# Everything but the worker itself goes in its cache.
keep = []
for root, dirs, names in os.walk(a.out):
    dirs.sort()
    for n in sorted(names):
        keep.append(os.path.relpath(os.path.join(root, n), a.out).replace(os.sep, '/'))
h = hashlib.sha256()
for p in keep:
    h.update(p.encode() + b'\0')
    with open(os.path.join(a.out, p), 'rb') as f:
        h.update(hashlib.sha256(f.read()).digest())
version = h.hexdigest()[:16]
with open(os.path.join(a.page, 'sw.js')) as f:
    sw = f.read()
sw = sw.replace('@VERSION@', version).replace('@FILES@', json.dumps(['./'] + keep, indent=0))
with open(os.path.join(a.out, 'sw.js'), 'w') as f:
    f.write(sw)
print(f'web: {a.out}: {len(keep) + 1} files, cache {version}')
