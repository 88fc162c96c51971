#!/usr/bin/env python3
"""Screenshots of the korvel window (xwd files) against the renderer's own pictures (PNG).

  shots.py compare SHOT.xwd REF.png [MAX]   loose match: both averaged over a 32 x 24 grid,
                                            mean channel difference / 255 at most MAX (0.08)
  shots.py spread SHOT.xwd X Y W H          standard deviation of the grey levels in a box
  shots.py mean SHOT.xwd X Y W H            mean grey level in a box
  shots.py loudness SOUND.raw               mean |sample| of s16 PCM, and its seconds at 44.1 kHz mono
  shots.py png SHOT.xwd OUT.png             the screenshot as a PNG (to look at a failure)
  shots.py colour SHOT.xwd X Y W H RRGGBB   pixels in a box within 40 of a colour (each channel)
  shots.py find VIEWS.txt TEXT              centre "x y" of the last visible view showing TEXT
  shots.py contains VIEWS.txt TEXT          ... whose text contains TEXT
  shots.py class VIEWS.txt CLASS            ... the first on the screen of that class (korvel's
                                            view list, one view a line: "Class x y w h text",
                                            the alerts' last)
  shots.py near VIEWS.txt CLASS X Y R       ... of that class nearest the point, within R
  shots.py whole SHOT.xwd REF.png VIEWS.txt X Y W H TEXT...
                                            every TEXT is a label's text inside the box, and
                                            each such label is drawn whole in the screenshot:
                                            like the renderer's picture there, its ink as wide
                                            as its characters (not cut by its frame), and ink in
                                            the upper part of every character's place (an
                                            ellipsis has none there)
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    head = struct.unpack(">25I", data[:100])
    header_size, _version, _fmt, _depth, width, height = head[:6]
    byte_order, bpp, bytes_per_line, ncolors = head[7], head[11], head[12], head[19]
    red_mask, green_mask, blue_mask = head[14], head[15], head[16]
    if bpp not in (24, 32):
        raise SystemExit("xwd: %d bits per pixel is not read here" % bpp)
    offset = header_size + ncolors * 12
    step = bpp // 8
    shift = lambda m: (m & -m).bit_length() - 1
    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    order = "little" if byte_order == 0 else "big"

    def pixel(x, y):  # decoded on demand: the tests read boxes and every other pixel
        at = offset + y * bytes_per_line + x * step
        v = int.from_bytes(data[at:at + step], order)
        return ((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs)

    return width, height, pixel


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("png: %s is not a PNG" % path)
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _c, _f, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise SystemExit("png: only 8-bit RGB/RGBA without interlace is read here")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xff
            elif kind == 2:
                line[i] = (line[i] + b) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xff
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, lambda x, y: rows[y][x]


def grid(picture, cols=32, lines=24):
    width, height, pixel = picture
    cells = []
    for gy in range(lines):
        for gx in range(cols):
            x0, x1 = gx * width // cols, (gx + 1) * width // cols
            y0, y1 = gy * height // lines, (gy + 1) * height // lines
            total, n = [0, 0, 0], 0
            for y in range(y0, y1, 2):
                for x in range(x0, x1, 2):
                    p = pixel(x, y)
                    for k in range(3):
                        total[k] += p[k]
                    n += 1
            cells.append([t / max(n, 1) for t in total])
    return cells


def write_png(picture, path):
    width, height, pixel = picture
    raw = b"".join(b"\x00" + bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height))
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def views(path):
    """(class, x, y, w, h, text) of every line of korvel's view list."""
    for line in open(path, encoding="utf-8"):
        parts = line.rstrip("\n").split(" ", 5)
        if len(parts) >= 5:
            yield (parts[0],) + tuple(map(float, parts[1:5])) + (parts[5] if len(parts) > 5 else "",)


def whole(shot, ref, box, label):
    """None when the label (x, y, w, h, text) is drawn whole, else why not."""
    width, height, pixel = shot
    _rw, _rh, rpixel = ref
    x, y, w, h, text = label
    x0, y0, x1, y1 = int(x), int(y), int(x + w + 0.999), int(y + h + 0.999)
    if x0 < 0 or y0 < 2 or x1 > width or y1 + 2 > height:
        return "is not whole on the screen (%g %g %g %g)" % (x, y, w, h)
    if w < 1 or h < 1:
        return "has no room (%gx%g)" % (w, h)
    diff = sum(abs(a - b) for j in range(y0, y1) for i in range(x0, x1)
               for a, b in zip(pixel(i, j), rpixel(i, j))) / ((x1 - x0) * (y1 - y0) * 3 * 255)
    if diff > 0.08:
        return "differs from the renderer's picture (%.3f)" % diff
    # Light text over the panel's dark backdrop (a fifth of the picture shows through): ink is
    # a light pixel in the label's columns (its neighbours start right beside it).
    ink = [(i, j) for j in range(max(y0 - 2, 0), y1 + 2) for i in range(x0, x1) if min(pixel(i, j)) > 110]
    if not ink:
        return "shows no ink"
    ix0, ix1 = min(i for i, _ in ink), max(i for i, _ in ink)
    iy0, iy1 = min(j for _, j in ink), max(j for _, j in ink)
    # Places by character: a CJK character an em (the line is 1.2 em high), others about half
    # of one. Every character reaches the upper part of the line (the top 38 %); the dots of
    # an ellipsis sit lower.
    # A label much taller than a line (40 px; a row's caption): the line from the ink's height.
    weights = [1.0 if ord(c) > 0x2e80 else 0.55 for c in text]
    line_top, line_h = y0, h
    if h > 40:
        line_h = 1.2 * (iy1 - iy0 + 1) / 0.9
        line_top = iy0 - 0.1 * line_h
    em = line_h / 1.2
    if ix1 - ix0 + 1 < 0.7 * sum(weights) * em:
        return "ink %d px wide for %.0f px of text" % (ix1 - ix0 + 1, sum(weights) * em)
    top = line_top + 0.38 * line_h
    at = float(ix0)
    scale = (ix1 - ix0 + 1) / sum(weights)
    for c, weight in zip(text, weights):
        left, right = int(at + 0.15 * weight * scale), int(at + 0.85 * weight * scale)
        if not any(left <= i <= right and j < top for i, j in ink):
            return "has no ink in the upper part of %r (an ellipsis?)" % c
        at += weight * scale
    return None


def main(argv):
    if len(argv) >= 3 and argv[0] == "compare":
        limit = float(argv[3]) if len(argv) > 3 else 0.08
        a, b = grid(read_xwd(argv[1])), grid(read_png(argv[2]))
        score = sum(abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb)) / (len(a) * 3 * 255)
        print("difference %.4f (at most %.4f)" % (score, limit))
        return 0 if score <= limit else 1
    if len(argv) == 6 and argv[0] in ("spread", "mean"):
        _w, _h, pixel = read_xwd(argv[1])
        x, y, w, h = map(int, argv[2:])
        grey = [sum(pixel(i, j)) / 3 for j in range(y, y + h, 2) for i in range(x, x + w, 2)]
        mean = sum(grey) / len(grey)
        spread = (sum((g - mean) ** 2 for g in grey) / len(grey)) ** 0.5
        print("%.0f" % (spread if argv[0] == "spread" else mean))
        return 0
    if len(argv) == 2 and argv[0] == "loudness":
        pcm = open(argv[1], "rb").read()
        samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm[:len(pcm) // 2 * 2])
        print("%.0f %.1f" % (sum(abs(v) for v in samples) / max(len(samples), 1), len(samples) / 44100.0))
        return 0
    if len(argv) == 7 and argv[0] == "colour":
        _w, _h, pixel = read_xwd(argv[1])
        x, y, w, h = map(int, argv[2:6])
        want = [int(argv[6][i:i + 2], 16) for i in (0, 2, 4)]
        print(sum(1 for j in range(y, y + h) for i in range(x, x + w)
                  if all(abs(a - b) <= 40 for a, b in zip(pixel(i, j), want))))
        return 0
    if len(argv) == 3 and argv[0] in ("find", "contains", "class"):
        found = None
        for line in open(argv[1], encoding="utf-8"):
            parts = line.rstrip("\n").split(" ", 5)
            if len(parts) < 5:
                continue
            text = parts[5] if len(parts) > 5 else ""
            if ((argv[0] == "find" and text == argv[2]) or (argv[0] == "contains" and argv[2] in text) or
                    (argv[0] == "class" and parts[0] == argv[2])):
                x, y, w, h = map(float, parts[1:5])
                if 0 <= x + w / 2 < 1024 and 0 <= y + h / 2 < 768:  # on the screen
                    found = (int(x + w / 2), int(y + h / 2))
                    if argv[0] == "class":
                        break
        if not found:
            return 1
        print("%d %d" % found)
        return 0
    if len(argv) == 6 and argv[0] == "near":
        want, px, py, radius = argv[2], float(argv[3]), float(argv[4]), float(argv[5])
        best = None
        for kind, x, y, w, h, _text in views(argv[1]):
            d = ((x + w / 2 - px) ** 2 + (y + h / 2 - py) ** 2) ** 0.5
            if kind == want and d <= radius and (best is None or d < best[0]):
                best = (d, int(x + w / 2), int(y + h / 2))
        if not best:
            return 1
        print("%d %d" % best[1:])
        return 0
    if len(argv) >= 9 and argv[0] == "whole":
        shot, ref = read_xwd(argv[1]), read_png(argv[2])
        bx, by, bw, bh = map(float, argv[4:8])
        labels = {}
        for kind, x, y, w, h, text in views(argv[3]):
            if kind == "Label" and text in argv[8:] and bx <= x + w / 2 < bx + bw and by <= y + h / 2 < by + bh:
                labels[text] = (x, y, w, h, text)
        bad = ["%r is not on the panel" % t for t in argv[8:] if t not in labels]
        for text, label in labels.items():
            why = whole(shot, ref, (bx, by, bw, bh), label)
            if why:
                bad.append("%r %s" % (text, why))
        for line in bad:
            print(line)
        if not bad:
            print("%d titles drawn whole" % len(labels))
        return 1 if bad else 0
    if len(argv) == 3 and argv[0] == "png":
        write_png(read_xwd(argv[1]), argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
