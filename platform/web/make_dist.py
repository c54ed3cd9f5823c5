#!/usr/bin/env python3
"""Puts the web app together in one folder that any static file server can
serve: the page, the script and the .wasm, the asset tree (and files.json,
its list: each file with the scenes that need it and the screens it is
for), the app icons, the web app manifest and the service worker, whose
cache is named after a hash of everything it keeps."""
import argparse
import fnmatch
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


def twin_of(path):
    stem, ext = os.path.splitext(path)
    return stem + '@2x' + ext

# What each scene needs of the asset tree, in the order a child is likely
# to open them. The home screen's set ("menu", with what start-up loads,
# and every panel of the home screen: phone, talk-back, food, flower, help,
# jigsaw) comes before the first frame; the others follow in the
# background in this order, and a scene opened before its files are in
# waits for them. Patterns name the picture, not its "@2x" twin (each
# screen gets the one its density picks) nor its sheet (a picture's
# sheets/<stem>.json goes with it). A file no scene names is fetched last.
SCENES = [
    ('menu', ['fonts/*.ttf', 'fonts/fonts.json', 'music/music_home02.mp3', 'imgs/background_1.jpg',
              'imgs/idle.png', 'imgs/idle2.png', 'imgs/idle_triste.png', 'imgs/risata.png', 'imgs/dito.png',
              'imgs/antenne.png', 'imgs/pulsanti_tarpo.png', 'imgs/stellineNew.png', 'imgs/icon_puzzle.png',
              'imgs/unlocked.png', 'imgs/_back.png', 'imgs/telefono.png', 'imgs/accessoriTel.png',
              'imgs/parla.png', 'imgs/micHilite.png', 'imgs/cibo.png', 'imgs/fiore.png',
              'imgs/elementiFioreCibo.png', 'imgs/Help/*',
              'sounds/antenne.mp3', 'sounds/bite.mp3', 'sounds/click_2.mp3', 'sounds/dito_occhio.mp3',
              'sounds/fiore.mp3', 'sounds/risatina_01.mp3', 'sounds/stelline.mp3', 'sounds/tasto_*.mp3',
              'sounds/tel_*.mp3', 'sounds/telefono/*']),
    ('scena_corsa', ['imgs/background_corsa.jpg', 'imgs/run.png', 'imgs/nastro.png', 'imgs/corsa_help.png',
                     'imgs/schermo.png', 'imgs/trophy_poster*.png', 'music/StoryTime_LO.mp3', 'sounds/gong.mp3', 'sounds/hophop.mp3',
                     'imgs/newRecord.png', 'imgs/score.png', 'imgs/PlayAgain.png', 'imgs/home_icon.png']),
    ('scena_dorme', ['imgs/background_dorme.jpg', 'imgs/dorme_sola.png', 'imgs/night_light*.png', 'music/carillon.mp3']),
    ('scena_rotolo', ['imgs/background_rotolo.jpg', 'imgs/carta.png', 'imgs/corpo_rotolo.png', 'imgs/rotolo.png',
                      'imgs/testa.png', 'music/StoryTime_LO.mp3', 'sounds/gong.mp3', 'sounds/reel_*.mp3',
                      'imgs/newRecord.png', 'imgs/score.png', 'imgs/PlayAgain.png', 'imgs/home_icon.png']),
    ('scena_dance', ['imgs/bg_dance.jpg', 'imgs/base_dance.png', 'imgs/dance_*.png', 'imgs/dance/*',
                     'music/disco.mp3', 'sounds/applause.mp3', 'sounds/bell.mp3', 'sounds/gong.mp3',
                     'sounds/plop.mp3', 'sounds/wrong.mp3', 'sounds/yes.mp3',
                     'imgs/newRecord.png', 'imgs/score.png', 'imgs/PlayAgain.png', 'imgs/home_icon.png']),
    ('scena_puzzle', ['imgs/background_puzzle.jpg', 'imgs/puzzle_*.png', 'imgs/PlayAgain.png', 'imgs/home_icon.png',
                      'imgs/locked.png', 'imgs/lucchetto.png', 'sounds/BonusWin.mp3', 'sounds/error.mp3',
                      'sounds/tarta.mp3']),
    ('scena_auguri', ['imgs/auguri/*', 'imgs/playBtn.png']),
]
# Shipped but never read by the app: the fonts' licences; and left out of
# the web app: the reminders' alarm sound of phones (a browser's
# notification sounds its own).
NOT_READ = ['fonts/*.LICENSE.txt']
LEFT_OUT = ['alarm.caf']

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
        if any(fnmatch.fnmatchcase(path, p) for p in LEFT_OUT):
            continue
        dst = os.path.join(a.out, 'assets', path)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
        if not any(fnmatch.fnmatchcase(path, p) for p in NOT_READ):
            files.append({'path': path})


def scenes_of(path):
    """The scenes that need a file of the asset tree, in SCENES' order."""
    base = path.replace('@2x.', '.').replace('@4x.', '.')
    out = []
    for name, pats in SCENES:
        if base.startswith('sheets/') and base.endswith('.json'):
            stem = base[len('sheets/'):-len('.json')]
            hit = any(fnmatch.fnmatchcase(p, pat) for pat in pats
                      for p in images if os.path.splitext(os.path.basename(p))[0] == stem)
        else:
            hit = any(fnmatch.fnmatchcase(base, pat) for pat in pats)
        if hit:
            out.append(name)
    return out


# Each file with the scenes that need it and, for a picture with an "@2x"
# twin, the screens it is for: density 2 (the twin) for screens of two
# device pixels a canvas unit or more, 1 (the picture) for the others. The
# page fetches a screen's own pictures only, the home screen's set first,
# then the rest in the scenes' order.
images = [e['path'] for e in files if e['path'].startswith('imgs/')]
have = set(e['path'] for e in files)
for e in files:
    p = e['path']
    e['scenes'] = scenes_of(p)
    if '@2x.' in p:
        e['density'] = 2
    elif p.startswith('imgs/') and twin_of(p) in have:
        e['density'] = 1
order = {name: i for i, (name, _) in enumerate(SCENES)}
files.sort(key=lambda e: (order[e['scenes'][0]] if e['scenes'] else len(SCENES), e['path']))
unnamed = [e['path'] for e in files if not e['scenes']]
if unnamed:
    print('web: files no scene names (fetched last): ' + ', '.join(unnamed))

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
    json.dump({'files': files, 'scenes': [name for name, _ in SCENES]}, f, separators=(',', ':'))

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

# Everything but the worker itself goes in its cache: the page, the code
# and the icons when it is installed, the asset tree's files as the page
# fetches them (each screen its own pictures).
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
shell = [p for p in keep if not p.startswith('assets/')]
later = [p for p in keep if p.startswith('assets/')]
sw = sw.replace('@VERSION@', version).replace('@FILES@', json.dumps(['./'] + shell, indent=0))
sw = sw.replace('@ASSETS@', json.dumps(later, indent=0))
with open(os.path.join(a.out, 'sw.js'), 'w') as f:
    f.write(sw)
print(f'web: {a.out}: {len(keep) + 1} files, cache {version}')
