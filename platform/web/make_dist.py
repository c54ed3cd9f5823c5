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
import sys

# The pictures' and sounds' checks need numpy; a Python of its own (such as
# a user's virtual environment) may lack it where the system's has it.
try:
    import numpy as np
except ImportError:
    system = '/usr/bin/python3'
    if (os.path.exists(system) and os.path.realpath(system) != os.path.realpath(sys.executable) and
            subprocess.run([system, '-c', 'import numpy'], capture_output=True).returncode == 0):
        os.execv(system, [system] + sys.argv)
    raise SystemExit('web: numpy (python3-numpy) is needed to choose the pictures and sounds')

ap = argparse.ArgumentParser()
ap.add_argument('--wasm', required=True, help='folder with nubik.js and nubik.wasm')
ap.add_argument('--assets', required=True, help='the generated asset tree')
ap.add_argument('--page', required=True, help='platform/web/page')
ap.add_argument('--out', required=True)
ap.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
ap.add_argument('--cache', help='folder keeping cut pictures by content (default: beside --out)')
ap.add_argument('--renders', help="the sound generator's WAVs, which the sounds are encoded from again")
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
# original: lossy WebP (the lowest quality of its rule's qualities that
# passes), lossless WebP of one of its palette cuts (pngquant, PALETTES:
# colours, dithered or not; undithered cuts compress best), or lossless
# WebP of the picture itself, which always passes; a JPEG may also stay the
# JPEG it is. Lossless WebP is made at cwebp's effort 7: a third smaller
# than 6 for some palette cuts at little more time, where 8 and 9 take up
# to thirty times as long for about 1 % more. Pictures are compared on the premultiplied pixels that either
# shows (alpha above 0), which is what reaches the screen over any
# background.
#
# Two rules say what "visually equal" is:
# - The home screen's set (the first screen every visit shows, and the one
#   its first frame is checked against the headless app's on) is held to a
#   difference of levels: a mean difference of at most MEAN_LIMIT levels of
#   255 over the channels (OPAQUE_LIMIT for a picture with no transparent
#   pixel: a background, under the whole frame), and at most FAR_SHARE of
#   the pixels off by more than FAR_LEVELS in a channel. The cartoon sheets
#   come out as palettes (lossy WebP blurs their outlines past these
#   limits), the photo-like backgrounds as lossy WebP.
# - Every other picture's lossy cuts may also pass by looking the same,
#   judged on their 8 x 8 blocks by their structural similarity (SSIM: local means,
#   contrasts and their correlation) in luma and in alpha, each block
#   scored by the worse of the two. The mean score must reach SSIM_MEAN and
#   all but SSIM_SHARE of the blocks SSIM_LOW: blurred or ringing outlines
#   and smeared small features (a pet's eye on a small icon) drop the
#   scores below that, while the fine noise a lossy coder leaves in flat
#   fills and soft gradients does not. A mean difference of at most
#   SOFT_MEAN levels bounds what similarity forgives, a shift of colour
#   (the lossy coder halves the colours' resolution) among it. A palette's
#   fault is another: it bands soft shading into steps, which similarity
#   over small blocks forgives (a 128-colour cut of a jigsaw picture
#   passed it with false contours on the pet's head), so palettes are held
#   to the levels everywhere.
#   The thresholds were set by looking, side by side at twice the size, at
#   the worst blocks of the cuts they let through and of those they stop.
# The choices are kept by the content of the original and the rule, so a
# rebuild redoes only pictures that changed; the build prints what each
# picture became.
LOSSY_QUALITIES = (70, 80, 90, 95)
SOFT_QUALITIES = (60, 70, 80, 85, 90, 95)
PALETTES = ((128, False), (256, False), (256, True))
MEAN_LIMIT, OPAQUE_LIMIT = 0.75, 0.4
FAR_LEVELS, FAR_SHARE = 24, 0.002
SSIM_MEAN, SSIM_LOW, SSIM_SHARE, SOFT_MEAN = 0.993, 0.75, 0.001, 2.5
HOME_SCENE = 'menu'
# Every choice is made again when any of these changes.
PICTURE_RECIPE = repr(('webp', 6, LOSSY_QUALITIES, SOFT_QUALITIES, PALETTES, MEAN_LIMIT, OPAQUE_LIMIT, FAR_LEVELS,
                       FAR_SHARE, SSIM_MEAN, SSIM_LOW, SSIM_SHARE, SOFT_MEAN))
cache = a.cache or os.path.join(os.path.dirname(os.path.abspath(a.out)), 'picture-cache')
os.makedirs(cache, exist_ok=True)


def read_pam(path):
    """The RGBA pixels of a PAM file as dwebp writes it, rows by columns by
    channels."""
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'ENDHDR\n') + len(b'ENDHDR\n')
    head = dict(l.split(b' ', 1) for l in data[:end].split(b'\n')[1:-2])
    w, h = int(head[b'WIDTH']), int(head[b'HEIGHT'])
    return np.frombuffer(data[end:], dtype=np.uint8).reshape(h, w, 4)


def pixels_of(webp, tmp):
    """The RGBA pixels of a WebP file."""
    subprocess.run(['dwebp', '-quiet', '-pam', webp, '-o', tmp], check=True, capture_output=True)
    try:
        return read_pam(tmp)
    finally:
        os.remove(tmp)


def premultiplied(p):
    p = p.astype(np.float64)
    return np.concatenate([p[..., :3] * p[..., 3:4] / 255, p[..., 3:4]], axis=2)


def difference(ref, got):
    """Mean premultiplied difference and share of far pixels, over the
    pixels that either shows."""
    shown = (ref[..., 3] > 0) | (got[..., 3] > 0)
    if not shown.any():
        return 0.0, 0.0
    d = np.abs(premultiplied(ref) - premultiplied(got))[shown]
    return float(d.mean()), float((d.max(axis=1) > FAR_LEVELS).mean())


BLOCK = 8


def blocks(x):
    """Means of the BLOCK x BLOCK blocks of a plane (a partial last row or
    column of blocks is left out)."""
    h, w = x.shape[0] // BLOCK * BLOCK, x.shape[1] // BLOCK * BLOCK
    return x[:h, :w].reshape(h // BLOCK, BLOCK, w // BLOCK, BLOCK).mean(axis=(1, 3))


def similarity(ref, got):
    """Per block of the pixels either shows, the worse structural
    similarity of luma and alpha, both premultiplied; and the mean
    difference of levels over those pixels."""
    pa, pb = premultiplied(ref), premultiplied(got)
    shown = (ref[..., 3] > 0) | (got[..., 3] > 0)
    if not shown.any():
        return np.ones(1), 0.0
    mean = float(np.abs(pa - pb)[shown].mean())
    small = min(ref.shape[0], ref.shape[1]) < BLOCK
    if small:
        return np.ones(1), mean

    def planes(p):
        return (0.299 * p[..., 0] + 0.587 * p[..., 1] + 0.114 * p[..., 2], p[..., 3])
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    score = None
    for x, y in zip(planes(pa), planes(pb)):
        mx, my = blocks(x), blocks(y)
        vx, vy, cxy = blocks(x * x) - mx * mx, blocks(y * y) - my * my, blocks(x * y) - mx * my
        s = ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))
        score = s if score is None else np.minimum(score, s)
    return score[blocks(shown.astype(np.float64)) > 0], mean


def looks_equal(ref, got):
    """Whether a cut passes the rule for pictures off the home screen."""
    score, mean = similarity(ref, got)
    if not score.size:
        return mean <= SOFT_MEAN, mean
    low = float(np.quantile(score, SSIM_SHARE)) if score.size > 1 else float(score.min())
    return bool(score.mean() >= SSIM_MEAN and low >= SSIM_LOW and mean <= SOFT_MEAN), mean


def choose_picture(job):
    """The smallest passing form of one picture: (bytes, how). `job` is the
    picture's file and whether it belongs to the home screen's set."""
    src, home = job
    with open(src, 'rb') as f:
        original = f.read()
    rule = 'home' if home else 'soft'
    key = os.path.join(cache, hashlib.sha256(PICTURE_RECIPE.encode() + rule.encode() + original).hexdigest())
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
    exact = webp(['-lossless', '-exact', '-z', '7'], src)
    ref = pixels_of(tmp + '.webp', tmp + '.pam')
    limit = OPAQUE_LIMIT if ref[..., 3].min() == 255 else MEAN_LIMIT

    def passes(data, soft=False):
        with open(tmp + '.webp', 'wb') as f:
            f.write(data)
        got = pixels_of(tmp + '.webp', tmp + '.pam')
        if got.shape != ref.shape:
            return False, 0.0
        mean, share = difference(ref, got)
        if mean <= limit and share <= FAR_SHARE:
            return True, mean
        return looks_equal(ref, got) if soft and not home else (False, mean)
    forms = [(len(original), 'jpg', {'form': 'jpeg'}, original)] if jpeg else []
    forms.append((len(exact), 'webp', {'form': 'lossless'}, exact))
    for colours, dither in PALETTES if not jpeg and shutil.which('pngquant') else ():
        r = subprocess.run(['pngquant', '--speed', '3', '--strip', '--force'] + ([] if dither else ['--nofs']) +
                           ['--output', tmp + '.png', '--', str(colours), src], capture_output=True)
        if r.returncode == 0 and os.path.exists(tmp + '.png'):
            cut = webp(['-lossless', '-z', '7'], tmp + '.png')
            os.remove(tmp + '.png')
            ok, mean = passes(cut)
            if ok:
                forms.append((len(cut), 'webp', {'form': f'palette {colours}' + (' dithered' if dither else ''),
                                                 'mean': round(mean, 3)}, cut))
    for q in LOSSY_QUALITIES if home else SOFT_QUALITIES:
        lossy = webp(['-q', str(q), '-m', '4', '-alpha_q', '100', '-sharp_yuv'], src)
        if len(lossy) >= min(f[0] for f in forms):
            break  # higher qualities only grow
        ok, mean = passes(lossy, soft=True)
        if ok:
            forms.append((len(lossy), 'webp', {'form': 'lossy', 'quality': q, 'mean': round(mean, 3)}, lossy))
            break
    if os.path.exists(tmp + '.webp'):
        os.remove(tmp + '.webp')
    size, ext, how, data = min(forms, key=lambda f: f[0])
    how['ext'] = ext
    how['was'] = len(original)
    how['rule'] = rule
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
    data, how = choose_picture((src, HOME_SCENE in e['scenes']))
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
    list(pool.map(choose_picture, [(os.path.join(a.out, 'assets', e['path']), HOME_SCENE in e['scenes'])
                                   for e in pictures]))
for e in pictures:
    app, how, size = ship_picture(e)
    print(f"web: picture {app}: {how['form']}" + (f" q{how['quality']}" if 'quality' in how else '') +
          (f" (mean {how['mean']}/255)" if 'mean' in how else '') + f", {how['rule']} rule, {how['was']} -> {size} bytes")
# Sounds stay MP3, which every engine decodes itself, but the web's are
# encoded again from the sound generator's renders (--renders) at a
# variable bit rate, which spends bits where the sound needs them: the app's
# MP3s are made at one fixed rate (128 kbit/s joint stereo for the music,
# 96 kbit/s mono for the effects), much of it on quiet or plain stretches.
# Judged by the noise the coding adds: the decoded sound's difference to
# the render, as a share of the render's energy in the band SOUND_BAND that
# a phone's or tablet's speaker plays, over the whole sound and in its
# loudest-noise 5 % of 46 ms windows. The web gets the smallest of lame's
# VBR settings SOUND_VBR (low quality first) whose two shares are no worse
# than those of the app's own MP3, and which decodes to exactly the render's
# number of samples (the music loops: lame's delay and padding note lets the
# page cut them, so a loop's last sample still leads into its first); a
# sound that no setting makes smaller stays as it is. Kept by content in
# the pictures' cache folder.
SOUND_VBR = (9, 8, 7.5, 7, 6.5, 6, 5.5, 5, 4)
SOUND_BAND = (150, 10000)
SOUND_WINDOW = 2048
SOUND_RECIPE = repr(('mp3', 1, SOUND_VBR, SOUND_BAND, SOUND_WINDOW))


def read_wav(path):
    """16-bit PCM samples of a WAV file as frames by channels, and its rate."""
    import wave
    with wave.open(path) as w:
        n, c, rate = w.getnframes(), w.getnchannels(), w.getframerate()
        return np.frombuffer(w.readframes(n), dtype='<i2').astype(np.float64).reshape(-1, c) / 32768, rate


def coding_noise(ref, rate, mp3, tmp):
    """Noise share of a decoded MP3 against its render over the whole sound
    and its loudest-noise windows (as ratios), or None when its length
    differs from the render's."""
    subprocess.run(['lame', '--quiet', '--decode', mp3, tmp], check=True, capture_output=True)
    try:
        got, _ = read_wav(tmp)
    finally:
        os.remove(tmp)
    if got.shape[0] != ref.shape[0]:
        return None
    if got.shape[1] != ref.shape[1]:
        got = np.repeat(got[:, :1], ref.shape[1], axis=1)
    n, hop = SOUND_WINDOW, SOUND_WINDOW // 2
    pad = max(0, n - ref.shape[0])
    ref = np.pad(ref, ((0, pad), (0, 0)))
    got = np.pad(got, ((0, pad), (0, 0)))
    k = (ref.shape[0] - n) // hop + 1
    idx = np.arange(k)[:, None] * hop + np.arange(n)[None, :]
    win = np.hanning(n)
    f = np.fft.rfftfreq(n, 1 / rate)
    band = (f >= SOUND_BAND[0]) & (f <= SOUND_BAND[1])
    sig = noise = 0
    for c in range(ref.shape[1]):
        x = np.fft.rfft(ref[idx, c] * win, axis=1)[:, band]
        y = np.fft.rfft(got[idx, c] * win, axis=1)[:, band]
        sig = sig + (np.abs(x) ** 2).sum(axis=1)
        noise = noise + (np.abs(x - y) ** 2).sum(axis=1)
    heard = sig > sig.max() * 1e-4
    if not heard.any():
        return 0.0, 0.0
    return float(noise.sum() / sig.sum()), float(np.quantile(noise[heard] / sig[heard], 0.95))


def choose_sound(job):
    """The smallest MP3 of a sound that codes it no worse than the app's
    own: (bytes, how)."""
    path, mp3, wav = job
    with open(mp3, 'rb') as f:
        original = f.read()
    with open(wav, 'rb') as f:
        render = f.read()
    key = os.path.join(cache, hashlib.sha256(SOUND_RECIPE.encode() + original + render).hexdigest())
    if os.path.exists(key + '.json'):
        with open(key + '.json') as f:
            how = json.load(f)
        with open(key + '.mp3', 'rb') as f:
            return f.read(), how
    tmp = key + '.tmp-' + str(os.getpid())
    ref, rate = read_wav(wav)
    was = coding_noise(ref, rate, mp3, tmp + '.wav')
    data, how = original, {'form': 'as made'}
    if was is not None:
        mode = 'm' if ref.shape[1] == 1 else 'j'
        for v in SOUND_VBR:
            subprocess.run(['lame', '--quiet', '--noreplaygain', '-q', '2', '-V', str(v), '-m', mode,
                            '--resample', str(rate / 1000), wav, tmp + '.mp3'], check=True, capture_output=True)
            with open(tmp + '.mp3', 'rb') as f:
                cut = f.read()
            if len(cut) >= len(original):
                break  # better settings only grow
            got = coding_noise(ref, rate, tmp + '.mp3', tmp + '.wav')
            if got is not None and got[0] <= was[0] and got[1] <= was[1]:
                data, how = cut, {'form': f'VBR {v}', 'noise': round(10 * np.log10(max(got[0], 1e-12)), 1),
                                  'was noise': round(10 * np.log10(max(was[0], 1e-12)), 1)}
                break
        if os.path.exists(tmp + '.mp3'):
            os.remove(tmp + '.mp3')
    how['was'] = len(original)
    with open(key + '.mp3', 'wb') as f:
        f.write(data)
    with open(key + '.json', 'w') as f:
        json.dump(how, f)
    return data, how


if a.renders and not shutil.which('lame'):
    raise SystemExit('web: lame is needed to encode the sounds')
sound_jobs = []
for e in files if a.renders else ():
    p = e['path']
    wav = os.path.join(a.renders, os.path.splitext(p)[0] + '.wav')
    if p.endswith('.mp3') and os.path.exists(wav):
        sound_jobs.append((p, os.path.join(a.out, 'assets', p), wav))
with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, a.jobs)) as pool:
    for (p, mp3, _), (data, how) in zip(sound_jobs, pool.map(choose_sound, sound_jobs)):
        with open(mp3, 'wb') as f:
            f.write(data)
        print(f"web: sound {p}: {how['form']}" +
              (f" (noise {how['noise']} dB, was {how['was noise']} dB)" if 'noise' in how else '') +
              f", {how['was']} -> {len(data)} bytes")
for e in files:
    e['size'] = os.path.getsize(os.path.join(a.out, 'assets', e['path']))
    # The music's format, for the page to open a stream before the file is in.
    if e['path'].startswith('music/') and e['path'].endswith('.mp3'):
        with open(os.path.join(a.out, 'assets', e['path']), 'rb') as f:
            e['rate'], e['channels'] = mp3_format(f.read())
with open(os.path.join(a.out, 'files.json'), 'w') as f:
    json.dump({'files': files, 'scenes': [name for name, _ in SCENES]}, f, separators=(',', ':'))



def cut_icon(path):
    """An app icon stays a PNG (what every system takes for a home screen
    icon), cut to a palette where that passes the home screen's levels
    rule: the same pixels to the eye at a third of the bytes."""
    tmp = path + '.cut'
    r = subprocess.run(['pngquant', '--speed', '3', '--strip', '--force', '--nofs', '--output', tmp, '--', '256',
                        path], capture_output=True)
    if r.returncode != 0 or not os.path.exists(tmp):
        return
    if os.path.getsize(tmp) < os.path.getsize(path):
        def pixels(png):
            subprocess.run(['cwebp', '-quiet', '-lossless', '-exact', png, '-o', tmp + '.webp'], check=True,
                           capture_output=True)
            try:
                return pixels_of(tmp + '.webp', tmp + '.pam')
            finally:
                os.remove(tmp + '.webp')
        ref, got = pixels(path), pixels(tmp)
        mean, share = difference(ref, got)
        limit = OPAQUE_LIMIT if ref[..., 3].min() == 255 else MEAN_LIMIT
        if got.shape == ref.shape and mean <= limit and share <= FAR_SHARE:
            os.replace(tmp, path)
            return
    os.remove(tmp)


icons_src = os.path.join(a.assets, 'appicons')
icons = []
if os.path.isdir(icons_src):
    shutil.copytree(icons_src, os.path.join(a.out, 'icons'))
    if shutil.which('pngquant'):
        for n in sorted(os.listdir(icons_src)):
            if n.endswith('.png'):
                cut_icon(os.path.join(a.out, 'icons', n))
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
