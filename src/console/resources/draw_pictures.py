#!/usr/bin/env python3
"""Draws the console's pictures (background, button, menu and tray icons) as
PNG files beside this script. Plain Python, no imaging library: each picture
is a stack of shapes, sampled 4x4 per pixel for smooth edges.
Run it again after changing a shape; the PNG files are checked in."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixels):
    raw = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def render(name, width, height, layers, samples=4):
    """layers: list of (inside(x, y) -> bool, colour(x, y) -> (r, g, b, a))."""
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    r = g = b = a = 0.0
                    for inside, colour in layers:
                        if inside(x, y):
                            cr, cg, cb, ca = colour(x, y)
                            ca /= 255.0
                            # "over" compositing
                            na = ca + a * (1 - ca)
                            if na > 0:
                                r = (cr * ca + r * a * (1 - ca)) / na
                                g = (cg * ca + g * a * (1 - ca)) / na
                                b = (cb * ca + b * a * (1 - ca)) / na
                            a = na
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                pixels += [round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha * 255)]
            else:
                pixels += [0, 0, 0, 0]
    write_png(name, width, height, pixels)


def solid(r, g, b, a=255):
    return lambda x, y: (r, g, b, a)


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(cx, cy, outer, inner):
    return lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= outer ** 2


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def arc(cx, cy, outer, inner, start_deg, end_deg):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not inner ** 2 <= d2 <= outer ** 2:
            return False
        angle = math.degrees(math.atan2(-(y - cy), x - cx)) % 360
        return start_deg <= angle <= end_deg if start_deg <= end_deg else angle >= start_deg or angle <= end_deg
    return inside


def shaded(r, g, b, top=1.25, bottom=0.8, size=16):
    def colour(x, y):
        f = top + (bottom - top) * y / size
        return (min(255, r * f), min(255, g * f), min(255, b * f), 255)
    return colour


WHITE = solid(255, 255, 255)


def badge(r, g, b):
    return [(circle(8, 8, 7.5), solid(40, 40, 40, 140)), (circle(8, 8, 7), shaded(r, g, b))]


ICONS = {
    "exit": badge(200, 40, 40) + [(segment(5, 5, 11, 11, 2.2), WHITE), (segment(11, 5, 5, 11, 2.2), WHITE)],
    "minimize": badge(50, 100, 190) + [(rect(4.5, 10, 11.5, 12), WHITE)],
    "help": badge(40, 140, 60) + [(arc(8, 6.2, 3.2, 1.4, 300, 180), WHITE), (rect(7.1, 8, 8.9, 10), WHITE),
                                   (circle(8, 12.2, 1.2), WHITE)],
    "novelties": badge(220, 150, 20) + [(polygon([(8 + 5.5 * math.cos(math.radians(90 + i * 36)) *
                                                   (1 if i % 2 == 0 else 0.45),
                                                   8 - 5.5 * math.sin(math.radians(90 + i * 36)) *
                                                   (1 if i % 2 == 0 else 0.45)) for i in range(10)]), WHITE)],
    "news": [(rect(2.5, 1.5, 13.5, 14.5), solid(60, 60, 60)), (rect(3, 2, 13, 14), solid(255, 255, 240))] +
            [(rect(5, y, 11, y + 1), solid(60, 90, 160)) for y in (4, 6.5, 9, 11.5)],
    "control": badge(90, 90, 110) + [(ring(8, 8, 4.2, 2), WHITE)] +
               [(segment(8 + 3.5 * math.cos(a), 8 + 3.5 * math.sin(a), 8 + 5.6 * math.cos(a), 8 + 5.6 * math.sin(a), 2),
                 WHITE) for a in [i * math.pi / 4 for i in range(8)]],
    "refresh": badge(30, 150, 170) + [(arc(8, 8, 5, 3.2, 30, 300), WHITE),
                                      (polygon([(9.5, 2.5), (13.5, 4.5), (10, 7.5)]), WHITE)],
    "info": badge(50, 100, 190) + [(circle(8, 4.8, 1.3), WHITE), (rect(7, 7, 9, 12.5), WHITE)],
    "clear": [(polygon([(2, 11), (8, 3), (14, 8), (9, 14), (4, 14)]), solid(60, 60, 60)),
              (polygon([(3, 11), (8, 4.2), (12.8, 8), (8.6, 13), (4.4, 13)]), solid(240, 120, 150)),
              (polygon([(3, 11), (5.5, 7.8), (10.3, 11.3), (8.6, 13), (4.4, 13)]), solid(250, 250, 250))],
    "start": [(polygon([(4, 2), (14, 8), (4, 14)]), solid(30, 120, 30)), (polygon([(5, 3.8), (12.2, 8), (5, 12.2)]),
                                                                         shaded(60, 190, 60))],
    "stop": [(rect(3, 3, 13, 13), solid(120, 20, 20)), (rect(4, 4, 12, 12), shaded(220, 50, 50))],
    "restart": [(arc(8, 8, 6, 3.8, 40, 320), solid(200, 120, 20)),
                (polygon([(10, 1.5), (15, 4), (10.5, 7.5)]), solid(200, 120, 20))],
    "show": [(rect(1.5, 2.5, 14.5, 13.5), solid(40, 60, 110)), (rect(2.5, 5, 13.5, 12.5), solid(250, 235, 215))],
    "tray": [(rect(1.5, 10.5, 14.5, 14.5), solid(40, 60, 110)), (rect(10, 11.5, 13, 13.5), solid(255, 160, 60)),
             (segment(8, 2, 8, 8, 2), solid(40, 60, 110)), (polygon([(5, 6.5), (11, 6.5), (8, 9.5)]),
                                                            solid(40, 60, 110))],
    "normal": [(rect(1.5, 2.5, 14.5, 13.5), solid(40, 60, 110)), (rect(2.5, 5, 13.5, 12.5), solid(250, 235, 215)),
               (segment(8, 11, 8, 7, 2), solid(200, 100, 30)), (polygon([(5, 8), (11, 8), (8, 5)]),
                                                                solid(200, 100, 30))],
}


def app_icon(size):
    s = size / 32.0
    return [(polygon([(6 * s, 22 * s), (4 * s, 30 * s), (13 * s, 24 * s)]), solid(150, 60, 0)),
            (lambda x, y: ((x - 16 * s) / (14.5 * s)) ** 2 + ((y - 13 * s) / (11.5 * s)) ** 2 <= 1, solid(150, 60, 0)),
            (lambda x, y: ((x - 16 * s) / (13.5 * s)) ** 2 + ((y - 13 * s) / (10.5 * s)) ** 2 <= 1,
             shaded(255, 150, 50, size=size)),
            (polygon([(7 * s, 21.5 * s), (5.5 * s, 28 * s), (13 * s, 22.5 * s)]), shaded(255, 150, 50, size=size)),
            (rect(11 * s, 6 * s, 14 * s, 20 * s), WHITE),
            (ring(16 * s, 10 * s, 5 * s, 2 * s), WHITE),
            (lambda x, y: 11 * s <= x <= 16 * s and (5 * s <= y <= 8 * s or 12 * s <= y <= 15 * s), WHITE)]


def background():
    W, H = 604, 344

    def body(x, y):
        # warm paper with a soft diagonal sheen
        t = (x / W + y / H) / 2
        return (250 - 20 * t, 236 - 26 * t, 214 - 30 * t, 255)

    def band(x, y):
        t = y / 30
        return (30 + 40 * t, 50 + 50 * t, 110 + 50 * t, 255)

    def stripe(x, y):
        return (255, 150, 50, 255)

    layers = [(lambda x, y: True, body),
              (lambda x, y: y < 21, band),
              (lambda x, y: 21 <= y < 23, stripe),
              (lambda x, y: 161 < y < 163 and 6 <= x <= 598, solid(200, 150, 110)),
              (lambda x, y: 296 < y < 298 and 6 <= x <= 598, solid(200, 150, 110))]
    # faint rings in the lower right corner
    for radius in (60, 90, 120, 150):
        layers.append((ring(604, 344, radius + 1, radius), solid(210, 170, 130, 110)))
    render("background.png", W, H, layers, samples=1)


if __name__ == "__main__":
    for name, layers in ICONS.items():
        render(name + ".png", 16, 16, layers)
    render("parlo.png", 32, 32, app_icon(32))
    background()
