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
# jigsaw) comes first: its first part (FIRST) before the first frame, the
# rest right after it; the others follow in the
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
# Of the home screen's set, what comes before its first frame: what that
# frame can draw whatever the record holds (the pet's first sequence, her
# sad head, the unlock message, the bar, the jigsaw key, and the phone's
# keypad, which waits beside the canvas and is drawn there), the fonts, every
# sheet's descriptor (the app reads them all at start-up) and the short
# sounds, which start-up decodes whole and the first touch plays at once.
# The rest of the set comes first after the frame, in FIRST_AFTER's order
# and then the list's: the music (heard from the first touch on), the
# pet's touch reactions and her other idle sheet, then the panels. The
# app never draws a picture before it is in: until it is, the page holds
# the frame that would draw it (behind the veil).
FIRST = ['fonts/*', 'sheets/*', 'sounds/*', 'imgs/background_1.jpg', 'imgs/idle2.png', 'imgs/idle_triste.png',
         'imgs/pulsanti_tarpo.png', 'imgs/icon_puzzle.png', 'imgs/unlocked.png', 'imgs/Help/help_icon.png',
         'imgs/accessoriTel.png']
FIRST_AFTER = ['music/music_home02.mp3', 'imgs/risata.png', 'imgs/dito.png', 'imgs/antenne.png', 'imgs/idle.png',
               'imgs/stellineNew.png', 'imgs/_back.png']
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
# The page's scripts come before the first frame: shipped minified.
if not shutil.which('terser'):
    raise SystemExit('web: terser (the terser package) is needed for the page\'s scripts')
for f in ('nubik-page.js', 'audio-worklet.js'):
    subprocess.run(['terser', os.path.join(a.page, f), '--compress', '--mangle', '-o', os.path.join(a.out, f)],
                   check=True, env=dict(os.environ, NODE_PATH='/usr/share/nodejs'))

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


# The fonts cut to the characters the app can draw: its texts are its own,
# in ASCII, and the cut keeps all of Latin-1 and the common typographic
# marks beside them as a margin. Every table that shapes or places the
# kept glyphs stays as it was, so they draw exactly as before.
FONT_CHARACTERS = 'U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201E,U+2022,U+2026,U+20AC'


def cut_font(path):
    if not shutil.which('pyftsubset'):
        raise SystemExit('web: pyftsubset (the fonttools package) is needed for the fonts')
    was = os.path.getsize(path)
    subprocess.run(['pyftsubset', path, '--unicodes=' + FONT_CHARACTERS, '--layout-features=*', '--legacy-kern',
                    '--notdef-outline', '--name-IDs=*', '--name-legacy', '--name-languages=*',
                    '--output-file=' + path + '.cut'], check=True, capture_output=True)
    os.replace(path + '.cut', path)
    print(f'web: font {os.path.relpath(path, a.out)}: {was} -> {os.path.getsize(path)} bytes')


for e in files:
    if e['path'].startswith('fonts/') and e['path'].endswith('.ttf'):
        cut_font(os.path.join(a.out, 'assets', e['path']))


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
for e in files:
    base = e['path'].replace('@2x.', '.').replace('@4x.', '.')
    if e['scenes'][:1] == ['menu'] and any(fnmatch.fnmatchcase(base, p) for p in FIRST):
        e['first'] = True


def home_rank(e):
    """Where a file of the home screen's set comes: its first part, then
    FIRST_AFTER's, then the others."""
    if e.get('first'):
        return 0
    base = e['path'].replace('@2x.', '.').replace('@4x.', '.')
    return 1 + next((i for i, p in enumerate(FIRST_AFTER) if fnmatch.fnmatchcase(base, p)), len(FIRST_AFTER))


order = {name: i for i, (name, _) in enumerate(SCENES)}
files.sort(key=lambda e: (order[e['scenes'][0]] if e['scenes'] else len(SCENES),
                          home_rank(e) if e['scenes'][:1] == ['menu'] else 0, e['path']))
unnamed = [e['path'] for e in files if not e['scenes']]
if unnamed:
    print('web: files no scene names (fetched last): ' + ', '.join(unnamed))

# Pictures travel to phones as WebP, which every browser decodes itself
# (the page hands the pixels to the app; the app never reads these files).
# Each picture gets the smallest of these that stays visually equal to the
# original: lossy WebP (the lowest quality of LOSSY_QUALITIES that passes),
# lossless WebP of one of its palette cuts (pngquant, PALETTES: colours,
# dithered or not; undithered cuts compress best), or lossless WebP of the
# picture itself, which always passes; a JPEG may also stay the JPEG it is.
# The cartoon sheets come out as palettes (lossy WebP blurs their outlines
# past the limits), the photo-like backgrounds as lossy WebP. "Visually equal" is judged on the premultiplied
# pixels that either picture shows (alpha above 0): a mean difference of at
# most MEAN_LIMIT levels of 255 over the channels (OPAQUE_LIMIT for a
# picture with no transparent pixel: a background, under the whole frame),
# and at most FAR_SHARE of those pixels off by more than FAR_LEVELS in a
# channel. The choices are
# kept by the content of the original, so a rebuild redoes only pictures
# that changed; the build prints what each picture became.
LOSSY_QUALITIES = (70, 80, 90, 95)
PALETTES = ((128, False), (256, False), (256, True))
MEAN_LIMIT, OPAQUE_LIMIT = 0.75, 0.4
FAR_LEVELS, FAR_SHARE = 24, 0.002
# Every choice is made again when any of these changes.
PICTURE_RECIPE = repr(('webp', 2, LOSSY_QUALITIES, PALETTES, MEAN_LIMIT, OPAQUE_LIMIT, FAR_LEVELS, FAR_SHARE))
cache = a.cache or os.path.join(os.path.dirname(os.path.abspath(a.out)), 'picture-cache')
os.makedirs(cache, exist_ok=True)


def read_pam(path):
    """The RGBA pixels of a PAM file as dwebp writes it."""
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'ENDHDR\n') + len(b'ENDHDR\n')
    head = dict(l.split(b' ', 1) for l in data[:end].split(b'\n')[1:-2])
    return int(head[b'WIDTH']), int(head[b'HEIGHT']), data[end:]


def pixels_of(webp, tmp):
    """The RGBA pixels of a WebP file."""
    subprocess.run(['dwebp', '-quiet', '-pam', webp, '-o', tmp], check=True, capture_output=True)
    try:
        return read_pam(tmp)
    finally:
        os.remove(tmp)


def difference(ref, got):
    """Mean premultiplied difference and share of far pixels, over the
    pixels that either shows, on rows spread over the picture."""
    w, h, a = ref
    _, _, b = got
    step = max(1, (w * h) // 250000)
    total = far = shown = 0
    for y in range(0, h, step):
        ra = a[y * w * 4:(y + 1) * w * 4]
        rb = b[y * w * 4:(y + 1) * w * 4]
        for i in range(0, len(ra), 4):
            aa, ab = ra[i + 3], rb[i + 3]
            if not aa and not ab:
                continue
            shown += 1
            d0 = abs(ra[i] * aa - rb[i] * ab) / 255
            d1 = abs(ra[i + 1] * aa - rb[i + 1] * ab) / 255
            d2 = abs(ra[i + 2] * aa - rb[i + 2] * ab) / 255
            d3 = abs(aa - ab)
            total += d0 + d1 + d2 + d3
            if max(d0, d1, d2, d3) > FAR_LEVELS:
                far += 1
    if not shown:
        return 0.0, 0.0
    return total / (4 * shown), far / shown


def choose_picture(src):
    """The smallest passing form of one picture: (bytes, extension, how)."""
    with open(src, 'rb') as f:
        original = f.read()
    key = os.path.join(cache, hashlib.sha256(PICTURE_RECIPE.encode() + original).hexdigest())
    if os.path.exists(key + '.json'):
        with open(key + '.json') as f:
            how = json.load(f)
        with open(key + '.' + how['ext'], 'rb') as f:
            return f.read(), how
    tmp = key + '.tmp-' + str(os.getpid())
    def webp(args, inp):
        subprocess.run(['cwebp', '-quiet', '-metadata', 'none'] + args + [inp, '-o', tmp + '.webp'], check=True,
                       capture_output=True)
        with open(tmp + '.webp', 'rb') as f:
            return f.read()
    jpeg = original[:2] == b'\xff\xd8'
    exact = webp(['-lossless', '-exact', '-z', '6'], src)
    ref = pixels_of(tmp + '.webp', tmp + '.pam')
    limit = OPAQUE_LIMIT if min(ref[2][3::4], default=255) == 255 else MEAN_LIMIT
    forms = [(len(original), 'jpg', {'form': 'jpeg'}, original)] if jpeg else []
    forms.append((len(exact), 'webp', {'form': 'lossless'}, exact))
    for colours, dither in PALETTES if not jpeg and shutil.which('pngquant') else ():
        r = subprocess.run(['pngquant', '--speed', '3', '--strip', '--force'] + ([] if dither else ['--nofs']) +
                           ['--output', tmp + '.png', '--', str(colours), src], capture_output=True)
        if r.returncode == 0 and os.path.exists(tmp + '.png'):
            cut = webp(['-lossless', '-z', '6'], tmp + '.png')
            os.remove(tmp + '.png')
            mean, share = difference(ref, pixels_of(tmp + '.webp', tmp + '.pam'))
            if mean <= limit and share <= FAR_SHARE:
                forms.append((len(cut), 'webp', {'form': f'palette {colours}' + (' dithered' if dither else ''),
                                                 'mean': round(mean, 3)}, cut))
    for q in LOSSY_QUALITIES:
        lossy = webp(['-q', str(q), '-m', '4', '-alpha_q', '100', '-sharp_yuv'], src)
        mean, share = difference(ref, pixels_of(tmp + '.webp', tmp + '.pam'))
        if mean <= limit and share <= FAR_SHARE:
            forms.append((len(lossy), 'webp', {'form': 'lossy', 'quality': q, 'mean': round(mean, 3)}, lossy))
            break
    os.remove(tmp + '.webp')
    size, ext, how, data = min(forms, key=lambda f: f[0])
    how['ext'] = ext
    how['was'] = len(original)
    with open(key + '.' + ext, 'wb') as f:
        f.write(data)
    with open(key + '.json', 'w') as f:
        json.dump(how, f)
    return data, how


def picture_size(data):
    """Width and height of a PNG or JPEG file."""
    if data[:8] == b'\x89PNG\r\n\x1a\n':
        return int.from_bytes(data[16:20], 'big'), int.from_bytes(data[20:24], 'big')
    i = 2
    while i + 9 < len(data) and data[i] == 0xff:
        m = data[i + 1]
        if 0xc0 <= m <= 0xcf and m not in (0xc4, 0xc8, 0xcc):
            return int.from_bytes(data[i + 7:i + 9], 'big'), int.from_bytes(data[i + 5:i + 7], 'big')
        i += 2 + int.from_bytes(data[i + 2:i + 4], 'big')
    raise SystemExit('web: cannot tell the size of a picture')


def mp3_format(data):
    """Rate and channels of an MP3 file, from its first frame's header."""
    o = 0
    if data[:3] == b'ID3':
        o = 10 + ((data[6] & 127) << 21 | (data[7] & 127) << 14 | (data[8] & 127) << 7 | (data[9] & 127))
    while o + 4 <= len(data):
        b1, b2, b3 = data[o + 1], data[o + 2], data[o + 3]
        ver, layer, sri = (b1 >> 3) & 3, (b1 >> 1) & 3, (b2 >> 2) & 3
        if data[o] == 0xff and (b1 & 0xe0) == 0xe0 and ver != 1 and layer == 1 and sri != 3 and 0 < b2 >> 4 < 15:
            rate = (44100, 48000, 32000)[sri] // (1 if ver == 3 else 2 if ver == 2 else 4)
            return rate, 1 if (b3 >> 6) == 3 else 2
        o += 1
    raise SystemExit('web: no MP3 frame found')


def ship_picture(e):
    """Puts the chosen form of one picture in the folder under its own
    extension; the entry keeps the app's name for it in "app"."""
    app = e['path']
    src = os.path.join(a.out, 'assets', app)
    data, how = choose_picture(src)
    with open(src, 'rb') as f:
        e['w'], e['h'] = picture_size(f.read())
    os.remove(src)
    name = os.path.splitext(app)[0] + '.' + how['ext']
    with open(os.path.join(a.out, 'assets', name), 'wb') as f:
        f.write(data)
    e['path'], e['app'] = name, app
    return app, how, len(data)


pictures = [e for e in files if e['path'].startswith('imgs/') and os.path.splitext(e['path'])[1].lower() in
            ('.png', '.jpg', '.jpeg')]
if not shutil.which('cwebp') or not shutil.which('dwebp'):
    raise SystemExit('web: cwebp and dwebp (the webp package) are needed for the pictures')
with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, a.jobs)) as pool:
    list(pool.map(choose_picture, [os.path.join(a.out, 'assets', e['path']) for e in pictures]))
for e in pictures:
    app, how, size = ship_picture(e)
    print(f"web: picture {app}: {how['form']}" + (f" q{how['quality']}" if 'quality' in how else '') +
          (f" (mean {how['mean']}/255)" if 'mean' in how else '') + f", {how['was']} -> {size} bytes")
for e in files:
    e['size'] = os.path.getsize(os.path.join(a.out, 'assets', e['path']))
    # The music's format, for the page to open a stream before the file is in.
    if e['path'].startswith('music/') and e['path'].endswith('.mp3'):
        with open(os.path.join(a.out, 'assets', e['path']), 'rb') as f:
            e['rate'], e['channels'] = mp3_format(f.read())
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
