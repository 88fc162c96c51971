#!/usr/bin/env python3
"""Writes the app's own art set as flat SVG glyphs: resources/images/*.svg and the emoji
packs' faces in chat/resources/emoji/*.svg. Run from anywhere; rewrites every file."""
import json
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IMAGES = os.path.join(ROOT, "resources", "images")
EMOJI = os.path.join(ROOT, "chat", "resources", "emoji")

ORANGE = "#FF6A3D"
DARK = "#22262E"
GREY = "#9AA0A8"
LIGHT = "#E6E8EC"
WHITE = "#FFFFFF"
BLUE = "#2F8CFF"
GOLD = "#F5B724"
PINK = "#FF7FA8"
GREEN = "#3CC07A"
RED = "#E8463C"


def svg(w, h, body, vb=None):
    """A drawing `w` x `h` points; `body` is drawn in a 24 x 24 box scaled to fit unless `vb` says otherwise."""
    vb = vb or "0 0 24 24"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="{vb}" '
            f'preserveAspectRatio="xMidYMid meet">{body}</svg>\n')


def write(folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".svg"), "w") as f:
        f.write(text)


# --- glyphs on a 24 x 24 grid -------------------------------------------------------------

def g_home(c):
    return f'<path d="M3 11 L12 3 L21 11 V21 H14.5 V15 H9.5 V21 H3 Z" fill="{c}"/>'

def g_tv(c):
    return (f'<rect x="2" y="5" width="20" height="14" rx="2.5" fill="{c}"/>'
            f'<path d="M10 9 L15.5 12 L10 15 Z" fill="{DARK}"/><path d="M8 2 L12 5 L16 2" stroke="{c}" stroke-width="1.6" fill="none"/>')

def g_pad(c, bg=DARK):
    return (f'<rect x="2" y="7" width="20" height="11" rx="5.5" fill="{c}"/>'
            f'<rect x="5.5" y="11.6" width="5" height="1.8" fill="{bg}"/><rect x="7.1" y="10" width="1.8" height="5" fill="{bg}"/>'
            f'<circle cx="16" cy="11" r="1.3" fill="{bg}"/><circle cx="18" cy="13.5" r="1.3" fill="{bg}"/>')

def g_star(c, cx=12, cy=12, r=10):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append(f"{cx + rr * math.cos(a):.2f},{cy + rr * math.sin(a):.2f}")
    return f'<polygon points="{" ".join(pts)}" fill="{c}"/>'

def g_person(c):
    return f'<circle cx="12" cy="8" r="4.5" fill="{c}"/><path d="M3.5 21 C4 15 8 13.5 12 13.5 C16 13.5 20 15 20.5 21 Z" fill="{c}"/>'

def g_gear(c, hole=DARK):
    teeth = "".join(f'<rect x="10.3" y="1.5" width="3.4" height="5" rx="0.8" fill="{c}" transform="rotate({a} 12 12)"/>'
                    for a in range(0, 360, 45))
    return teeth + f'<circle cx="12" cy="12" r="7" fill="{c}"/><circle cx="12" cy="12" r="3" fill="{hole}"/>'

def g_chevron(c, direction="left", w=2.6):
    d = {"left": "M15 4 L7 12 L15 20", "right": "M9 4 L17 12 L9 20",
         "down": "M4 9 L12 17 L20 9", "up": "M4 15 L12 7 L20 15"}[direction]
    return f'<path d="{d}" stroke="{c}" stroke-width="{w}" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'

def g_lock(c, open_=False):
    shackle = "M8 11 V7.5 A4 4 0 0 1 16 7.5 V8" if open_ else "M8 11 V7.5 A4 4 0 0 1 16 7.5 V11"
    return (f'<path d="{shackle}" stroke="{c}" stroke-width="2.2" fill="none"/>'
            f'<rect x="5" y="11" width="14" height="10" rx="2" fill="{c}"/><circle cx="12" cy="16" r="1.6" fill="{DARK}"/>')

def g_gift(c, ribbon=WHITE):
    return (f'<rect x="3" y="9" width="18" height="4" rx="1" fill="{c}"/><rect x="4.5" y="13" width="15" height="8" rx="1" fill="{c}"/>'
            f'<rect x="10.8" y="9" width="2.4" height="12" fill="{ribbon}"/>'
            f'<path d="M12 9 C9 3 5 5 7.5 8.2 Z M12 9 C15 3 19 5 16.5 8.2 Z" fill="{c}" stroke="{ribbon}" stroke-width="0.8"/>')

def g_share(c):
    return (f'<circle cx="18" cy="5.5" r="3" fill="{c}"/><circle cx="6" cy="12" r="3" fill="{c}"/><circle cx="18" cy="18.5" r="3" fill="{c}"/>'
            f'<path d="M18 5.5 L6 12 L18 18.5" stroke="{c}" stroke-width="1.8" fill="none"/>')

def g_play(c):
    return f'<path d="M7 4 L20 12 L7 20 Z" fill="{c}"/>'

def g_pause(c):
    return f'<rect x="6" y="4" width="4" height="16" rx="1" fill="{c}"/><rect x="14" y="4" width="4" height="16" rx="1" fill="{c}"/>'

def g_corners(c, inward=False):
    if inward:
        d = "M9 3 V9 H3 M15 3 V9 H21 M9 21 V15 H3 M15 21 V15 H21"
    else:
        d = "M3 9 V3 H9 M15 3 H21 V9 M3 15 V21 H9 M21 15 V21 H15"
    return f'<path d="{d}" stroke="{c}" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'

def g_subtitle(c, off=False):
    s = (f'<path d="M3 5 H21 V16 H10 L6 20 V16 H3 Z" fill="{c}"/>'
         f'<rect x="6" y="8.5" width="12" height="1.6" fill="{DARK}"/><rect x="6" y="11.5" width="8" height="1.6" fill="{DARK}"/>')
    if off:
        s += f'<path d="M3 3 L21 21" stroke="{RED}" stroke-width="2.4" stroke-linecap="round"/>'
    return s

def g_eye(c, closed=False):
    if closed:
        return (f'<path d="M2 10 C7 16 17 16 22 10" stroke="{c}" stroke-width="2" fill="none" stroke-linecap="round"/>'
                + "".join(f'<path d="M{x1} {y1} L{x2} {y2}" stroke="{c}" stroke-width="2" stroke-linecap="round"/>'
                          for x1, y1, x2, y2 in ((6, 13.5, 4.5, 16.5), (12, 14.6, 12, 18), (18, 13.5, 19.5, 16.5))))
    return (f'<path d="M2 12 C7 5 17 5 22 12 C17 19 7 19 2 12 Z" fill="none" stroke="{c}" stroke-width="2"/>'
            f'<circle cx="12" cy="12" r="3.6" fill="{c}"/>')

def g_checkbox(c, on):
    if on:
        return (f'<rect x="3" y="3" width="18" height="18" rx="3" fill="{c}"/>'
                f'<path d="M7 12.5 L10.5 16 L17 8.5" stroke="{WHITE}" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    return f'<rect x="4" y="4" width="16" height="16" rx="3" fill="{WHITE}" stroke="{c}" stroke-width="2"/>'

def g_round_check(on):
    if on:
        return (f'<circle cx="12" cy="12" r="10" fill="{ORANGE}"/>'
                f'<path d="M7 12.5 L10.5 16 L17 8.5" stroke="{WHITE}" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    return f'<circle cx="12" cy="12" r="9" fill="none" stroke="{GREY}" stroke-width="2"/>'

def g_phone(c):
    return (f'<rect x="6" y="2" width="12" height="20" rx="2.5" fill="{c}"/><rect x="8" y="5" width="8" height="12" fill="{WHITE}"/>'
            f'<circle cx="12" cy="19.3" r="1.1" fill="{WHITE}"/>')

def g_penguin():
    return (f'<circle cx="12" cy="12" r="11" fill="{BLUE}"/>'
            f'<ellipse cx="12" cy="13" rx="5.5" ry="7" fill="{DARK}"/><ellipse cx="12" cy="14.5" rx="3.8" ry="5" fill="{WHITE}"/>'
            f'<circle cx="10.3" cy="9" r="1" fill="{WHITE}"/><circle cx="13.7" cy="9" r="1" fill="{WHITE}"/>'
            f'<path d="M10.5 10.8 L13.5 10.8 L12 12.3 Z" fill="{GOLD}"/>')

def g_backspace(c, fg=WHITE):
    return (f'<path d="M8 5 H21 V19 H8 L2 12 Z" fill="{c}"/>'
            f'<path d="M11 9 L17 15 M17 9 L11 15" stroke="{fg}" stroke-width="2" stroke-linecap="round"/>')

def g_clock(c, hands=DARK):
    return (f'<circle cx="12" cy="12" r="10" fill="{c}"/>'
            f'<path d="M12 6 V12 L16 14.5" stroke="{hands}" stroke-width="2" fill="none" stroke-linecap="round"/>')

def g_heart(c):
    return f'<path d="M12 21 C4 15 2 11 2 8 A5 5 0 0 1 12 6 A5 5 0 0 1 22 8 C22 11 20 15 12 21 Z" fill="{c}"/>'

def g_coin(c, mark="K"):
    inner = {"K": '<path d="M10 7 V17 M10 12 L15 7 M10.5 11.5 L15 17" stroke="#FFFFFF" stroke-width="2" fill="none" stroke-linecap="round"/>',
             "$": '<circle cx="12" cy="12" r="4" fill="none" stroke="#FFFFFF" stroke-width="2"/>'}[mark]
    return f'<circle cx="12" cy="12" r="10" fill="{c}"/><circle cx="12" cy="12" r="7.5" fill="none" stroke="#FFFFFF" stroke-opacity="0.6" stroke-width="1"/>' + inner

def g_speaker(c, waves):
    s = f'<path d="M3 9 H7 L12 5 V19 L7 15 H3 Z" fill="{c}"/>'
    if waves == 0:
        s += f'<path d="M15 9 L20 15 M20 9 L15 15" stroke="{c}" stroke-width="2" stroke-linecap="round"/>'
    for i in range(waves):
        r = 3 + i * 3
        s += f'<path d="M{13 + r * 0.2:.1f} {12 - r} A{r} {r} 0 0 1 {13 + r * 0.2:.1f} {12 + r}" stroke="{c}" stroke-width="1.8" fill="none" stroke-linecap="round"/>'
    return s

def g_sun(c, rays):
    s = f'<circle cx="12" cy="12" r="4.5" fill="{c}"/>'
    for i in range(8):
        a = i * 45
        op = "1" if i < rays * 2 else "0.25"
        s += f'<rect x="11.1" y="1.5" width="1.8" height="4" rx="0.9" fill="{c}" fill-opacity="{op}" transform="rotate({a} 12 12)"/>'
    return s

def g_plus(c):
    return (f'<circle cx="12" cy="12" r="10.5" fill="{c}"/>'
            f'<path d="M12 6.5 V17.5 M6.5 12 H17.5" stroke="{WHITE}" stroke-width="2.4" stroke-linecap="round"/>')

def g_picture(bg, fg):
    return (f'<rect x="0" y="0" width="24" height="24" fill="{bg}"/>'
            f'<circle cx="8" cy="8.5" r="2.2" fill="{fg}"/><path d="M3 19 L9 12 L13 16 L16 13 L21 19 Z" fill="{fg}"/>')

def g_cloud_off(c):
    return (f'<path d="M6.5 18 A4.5 4.5 0 0 1 6 9 A6 6 0 0 1 17.5 8.5 A4.8 4.8 0 0 1 18 18 Z" fill="{c}"/>'
            f'<path d="M9.5 10.5 L14.5 15.5 M14.5 10.5 L9.5 15.5" stroke="{WHITE}" stroke-width="2" stroke-linecap="round"/>')

def g_rocket(c):
    return (f'<path d="M12 2 C16 6 16 12 15 16 H9 C8 12 8 6 12 2 Z" fill="{c}"/><circle cx="12" cy="9" r="2" fill="{WHITE}"/>'
            f'<path d="M9 12 L5.5 17 H9 Z M15 12 L18.5 17 H15 Z" fill="{c}"/><path d="M10 17 H14 L12 22 Z" fill="{GOLD}"/>')

def g_burst(c1, c2, rays=12):
    s = ""
    for i in range(rays):
        a = 360 / rays * i
        col = c1 if i % 2 == 0 else c2
        s += f'<path d="M12 12 L11 2.5 L12 1 L13 2.5 Z" fill="{col}" transform="rotate({a:.1f} 12 12)"/>'
        s += f'<circle cx="12" cy="3.5" r="1" fill="{col}" transform="rotate({a + 360 / rays / 2:.1f} 12 12)"/>'
    return s + f'<circle cx="12" cy="12" r="2.2" fill="{WHITE}"/>'

# Seven-segment digits so that numbers need no font.
SEGMENTS = {"0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg", "6": "acdefg",
            "7": "abc", "8": "abcdefg", "9": "abcdfg"}

def g_digit(d, x, y, w, h, c, t=None):
    t = t or w * 0.22
    segs = {"a": (x + t, y, w - 2 * t, t), "d": (x + t, y + h - t, w - 2 * t, t), "g": (x + t, y + h / 2 - t / 2, w - 2 * t, t),
            "f": (x, y + t * 0.5, t, h / 2 - t * 0.5), "b": (x + w - t, y + t * 0.5, t, h / 2 - t * 0.5),
            "e": (x, y + h / 2, t, h / 2 - t * 0.5), "c": (x + w - t, y + h / 2, t, h / 2 - t * 0.5)}
    return "".join(f'<rect x="{sx:.2f}" y="{sy:.2f}" width="{sw:.2f}" height="{sh:.2f}" rx="{t / 3:.2f}" fill="{c}"/>'
                   for s, (sx, sy, sw, sh) in segs.items() if s in SEGMENTS[d])

def g_number(text, x, y, w, h, c, gap=1.0):
    dw = (w - gap * (len(text) - 1)) / len(text)
    return "".join(g_digit(ch, x + i * (dw + gap), y, dw, h, c) for i, ch in enumerate(text))

def circle_bg(c, r=11):
    return f'<circle cx="12" cy="12" r="{r}" fill="{c}"/>'

def scaled(body, s, tx=0, ty=0):
    return f'<g transform="translate({tx} {ty}) scale({s})">{body}</g>'


# --- faces -------------------------------------------------------------------------------

MOUTHS = [
    "M7 14 Q12 18 17 14", "M6.5 13 Q12 21 17.5 13 Z", "M8 16 Q12 13 16 16", "M9 15 H15", "M10 14.5 A2 2 0 0 0 14 14.5 A2 2 0 0 0 10 14.5",
    "M7 14 Q9.5 16 12 14 Q14.5 16 17 14", "M6.5 13 Q12 21 17.5 13 Z", "M8 15 Q12 17 16 15", "M9 16 Q12 12 15 16", "M7.5 14 Q12 19 16.5 14",
]
EYES = ["dot", "arc", "dot", "line", "wide", "wink", "heart", "star", "tear", "angry"]

def face(i, skin, blush=None, bow=None):
    m, e = MOUTHS[i % len(MOUTHS)], EYES[(i // 2 + i) % len(EYES)]
    s = f'<circle cx="12" cy="12" r="10.5" fill="{skin}"/>'
    if blush:
        s += f'<ellipse cx="6.5" cy="13.5" rx="1.8" ry="1.1" fill="{blush}"/><ellipse cx="17.5" cy="13.5" rx="1.8" ry="1.1" fill="{blush}"/>'
    for cx in (8.5, 15.5):
        if e == "dot":
            s += f'<circle cx="{cx}" cy="9.5" r="1.4" fill="{DARK}"/>'
        elif e == "arc":
            s += f'<path d="M{cx - 1.8} 10 Q{cx} 7.8 {cx + 1.8} 10" stroke="{DARK}" stroke-width="1.4" fill="none" stroke-linecap="round"/>'
        elif e == "line":
            s += f'<path d="M{cx - 1.6} 9.5 H{cx + 1.6}" stroke="{DARK}" stroke-width="1.4" stroke-linecap="round"/>'
        elif e == "wide":
            s += f'<circle cx="{cx}" cy="9.5" r="2.2" fill="{WHITE}" stroke="{DARK}" stroke-width="0.8"/><circle cx="{cx}" cy="9.8" r="1" fill="{DARK}"/>'
        elif e == "wink":
            s += (f'<circle cx="{cx}" cy="9.5" r="1.4" fill="{DARK}"/>' if cx < 12 else
                  f'<path d="M{cx - 1.8} 9.5 L{cx + 1.6} 8.3 M{cx - 1.8} 9.5 L{cx + 1.6} 10.7" stroke="{DARK}" stroke-width="1.2" fill="none"/>')
        elif e == "heart":
            s += f'<path d="M{cx} 11.5 C{cx - 3} 9.5 {cx - 2} 7 {cx} 8.5 C{cx + 2} 7 {cx + 3} 9.5 {cx} 11.5 Z" fill="{RED}"/>'
        elif e == "star":
            s += g_star(GOLD, cx, 9.5, 2.3)
        elif e == "tear":
            s += f'<circle cx="{cx}" cy="9.5" r="1.3" fill="{DARK}"/><path d="M{cx + 0.3} 11 Q{cx - 0.8} 13 {cx + 0.3} 13.6 Q{cx + 1.4} 13 {cx + 0.3} 11 Z" fill="{BLUE}"/>'
        elif e == "angry":
            d = 1 if cx < 12 else -1
            s += (f'<circle cx="{cx}" cy="10" r="1.3" fill="{DARK}"/>'
                  f'<path d="M{cx - 2 * d} 7 L{cx + 2 * d} 8.3" stroke="{DARK}" stroke-width="1.3" stroke-linecap="round"/>')
    fill = DARK if m.endswith("Z") else "none"
    s += f'<path d="{m}" stroke="{DARK}" stroke-width="1.5" fill="{fill}" stroke-linecap="round" stroke-linejoin="round"/>'
    if bow:
        s += f'<path d="M12 2.5 L7 0.5 L7.5 5 Z M12 2.5 L17 0.5 L16.5 5 Z" fill="{bow}"/><circle cx="12" cy="2.6" r="1.3" fill="{bow}"/>'
    return s


# --- the set -----------------------------------------------------------------------------

def art():
    a = {}  # name -> (w, h, body[, viewBox])

    def put(name, w, h, body, vb=None):
        a[name] = (w, h, body, vb)

    # Dock (drawn on the dark dock, 40 and 30 points).
    for name, g in (("dock_home", g_home), ("dock_live", g_tv), ("dock_games", g_pad), ("dock_fun", g_star), ("dock_mine", g_person)):
        put(name, 40, 40, g(LIGHT))
    put("dock_setting", 30, 30, g_gear(LIGHT))
    # Brand and page chrome.
    logo = (f'<rect x="1" y="1" width="22" height="22" rx="6" fill="{ORANGE}"/><path d="M9 6.5 L18 12 L9 17.5 Z" fill="{WHITE}"/>')
    put("logo", 88, 32, f'<rect x="0" y="0" width="32" height="32" rx="8" fill="{ORANGE}"/><path d="M12 8.5 L24 16 L12 23.5 Z" fill="{WHITE}"/>'
        f'<path d="M40 7 V25 M40 16 L50 7 M41 15 L50 25" stroke="{ORANGE}" stroke-width="3.4" fill="none" stroke-linecap="round"/>'
        f'<circle cx="61" cy="16" r="7.5" fill="none" stroke="{ORANGE}" stroke-width="3.4"/>'
        f'<path d="M74 7 V25 M74 9 H80 A4.5 4.5 0 0 1 80 18 H74 M79 18 L85 25" stroke="{ORANGE}" stroke-width="3.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>',
        "0 0 88 32")
    put("ic_logo_big", 100, 100, logo)
    put("backbutton", 24, 24, g_chevron(DARK, "left"))
    put("movie_back", 44, 40, scaled(g_chevron(WHITE, "left"), 0.75, 3, 3))
    put("movie_back_s", 44, 40, scaled(g_chevron(WHITE, "left"), 0.6, 4.8, 4.8))
    put("more_arrow", 8, 14, g_chevron(GREY, "right", 3), "5 2 14 20")
    put("ic_unfold", 14, 14, g_chevron(GREY, "down", 3))
    put("bt_normal-register_arrow_default", 12, 12, g_chevron(GREY, "down", 3))
    put("ic_fullscreen_unfold", 30, 30, circle_bg("#000000\" fill-opacity=\"0.4") + scaled(g_chevron(WHITE, "up", 3), 0.6, 4.8, 4.4))
    put("icon_history", 24, 24, g_clock(GREY, WHITE))
    put("icon_network_failed", 120, 90, g_cloud_off(GREY), "0 2 24 18")
    put("mycenter_bg", 320, 120, f'<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{ORANGE}"/>'
        f'<stop offset="1" stop-color="#FF9A5C"/></linearGradient></defs><rect width="320" height="120" fill="url(#g)"/>'
        f'<circle cx="290" cy="20" r="50" fill="{WHITE}" fill-opacity="0.12"/><circle cx="30" cy="120" r="40" fill="{WHITE}" fill-opacity="0.1"/>',
        "0 0 320 120")
    put("liveroom_line_divider", 100, 1, f'<rect width="100" height="1" fill="{LIGHT}"/>', "0 0 100 1")
    put("bg_chatmode", 1024, 64, f'<rect width="1024" height="64" fill="#000000" fill-opacity="0.55"/>', "0 0 1024 64")
    # Placeholders for pictures that come from the network.
    put("load_img_icon", 160, 90, g_picture(LIGHT, "#C8CCD2"), "0 3 24 18")
    put("game_default", 90, 120, f'<rect x="0" y="0" width="24" height="32" fill="{LIGHT}"/>' + scaled(g_pad("#C8CCD2", LIGHT), 0.7, 3.6, 9), "0 0 24 32")
    put("default_avatar", 60, 60, f'<circle cx="12" cy="12" r="12" fill="{LIGHT}"/>' + scaled(g_person("#C8CCD2"), 0.7, 3.6, 4.4))
    put("code", 80, 32, f'<rect width="80" height="32" rx="3" fill="{LIGHT}"/>'
        f'<path d="M6 20 C16 6 24 28 36 14 S58 8 74 18" stroke="#C8CCD2" stroke-width="2" fill="none"/>' +
        g_number("0000", 16, 8, 48, 16, "#B0B4BA", 4), "0 0 80 32")
    # Player overlay.
    put("movie_setting", 44, 40, scaled(g_gear(WHITE, "#3A3F48"), 0.7, 3.6, 3.6))
    put("movie_lock", 44, 44, scaled(g_lock(WHITE), 0.75, 3, 3))
    put("movie_unlock", 44, 44, scaled(g_lock(WHITE, True), 0.75, 3, 3))
    put("audience", 16, 14, g_person(WHITE))
    put("room_audience", 12, 12, g_person(GREY))
    put("ic_live_gift", 36, 36, circle_bg(ORANGE) + scaled(g_gift(WHITE, ORANGE), 0.65, 4.2, 3.8))
    put("ic_live_share", 36, 36, circle_bg("#000000\" fill-opacity=\"0.45") + scaled(g_share(WHITE), 0.6, 4.8, 4.8))
    put("movie_play", 50, 50, scaled(g_play(WHITE), 0.6, 4.8, 4.8))
    put("movie_pause", 50, 50, scaled(g_pause(WHITE), 0.6, 4.8, 4.8))
    put("movie_mini", 50, 50, scaled(g_corners(WHITE, True), 0.6, 4.8, 4.8))
    put("btn_player_full", 40, 40, circle_bg("#000000\" fill-opacity=\"0.4") + scaled(g_corners(WHITE), 0.6, 4.8, 4.8))
    put("btn_player_gift", 40, 40, circle_bg("#000000\" fill-opacity=\"0.4") + scaled(g_gift(WHITE, ORANGE), 0.6, 4.8, 4.6))
    # Wallet: the chosen product's corner tick, the panel's divider, the success picture.
    put("ic_select_tip", 20, 20, f'<path d="M24 0 V24 H0 Z" fill="{ORANGE}"/>'
        f'<path d="M12.5 17.5 L15.5 20.5 L21 14.5" stroke="{WHITE}" stroke-width="1.8" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    put("line", 430, 1, f'<rect width="430" height="1" fill="{LIGHT}"/>', "0 0 430 1")
    put("ic_personal_homepage_setting_confirm", 80, 80, f'<circle cx="12" cy="12" r="11" fill="{GREEN}"/>'
        f'<path d="M6.5 12.5 L10.5 16.5 L17.5 8.5" stroke="{WHITE}" stroke-width="2.2" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    put("movie_subtitle_on", 50, 50, scaled(g_subtitle(WHITE), 0.6, 4.8, 4.8))
    put("movie_subtitle_off", 50, 50, scaled(g_subtitle(WHITE, True), 0.6, 4.8, 4.8))
    for i in range(4):
        put(f"volume_{i}", 40, 40, g_speaker(WHITE, i))
    for i in range(5):
        put(f"brightness_{i}", 40, 40, g_sun(WHITE, i))
    put("cb_off", 30, 30, g_round_check(False))
    put("cb_on", 30, 30, g_round_check(True))
    put("ic_uncheck", 30, 30, g_round_check(False))
    put("ic_checked", 30, 30, g_round_check(True))
    # Loading indicator: a ring of dots, the bright one moving; the failure frames a TV going dim.
    for i in range(12):
        dots = "".join(f'<circle cx="12" cy="3" r="1.9" fill="{ORANGE}" fill-opacity="{0.2 + 0.8 * (((i - k) % 12) == 0) + 0.35 * (((i - k) % 12) in (1, 2)):.2f}" '
                       f'transform="rotate({k * 30} 12 12)"/>' for k in range(12))
        put(f"indicator_{i}", 60, 60, dots)
    for i in range(11):
        t = i / 10
        put(f"fail_anim_{i}", 60, 60,
            f'<rect x="2" y="5" width="20" height="14" rx="2.5" fill="{GREY}" fill-opacity="{1 - 0.5 * t:.2f}"/>'
            f'<path d="M8 9 L16 15 M16 9 L8 15" stroke="{RED}" stroke-width="2" stroke-linecap="round" stroke-opacity="{0.3 + 0.7 * t:.2f}"/>'
            f'<path d="M8 2 L12 5 L16 2" stroke="{GREY}" stroke-width="1.6" fill="none"/>')
    # Chat bar, emoji keyboard, barrage settings.
    put("ic_emoji", 30, 30, f'<circle cx="12" cy="12" r="9.5" fill="none" stroke="{GREY}" stroke-width="1.8"/>'
        f'<circle cx="9" cy="10" r="1.3" fill="{GREY}"/><circle cx="15" cy="10" r="1.3" fill="{GREY}"/>'
        f'<path d="M8 14 Q12 18 16 14" stroke="{GREY}" stroke-width="1.8" fill="none" stroke-linecap="round"/>')
    put("ic_room_present", 30, 30, g_gift(ORANGE))
    put("ic_em_del", 30, 22, g_backspace(GREY), "1 3 22 18")
    put("ic_kb_delect", 30, 22, g_backspace(WHITE, DARK), "1 3 22 18")
    put("ic_live_delect", 30, 22, g_backspace(GREY), "1 3 22 18")
    put("pic_emoji", 200, 120, "".join(scaled(face(k * 3, "#FFD8E4", PINK, PINK), 0.9, 4 + k * 22, 12) for k in range(3)), "0 0 70 42")
    put("wn_btn_add", 40, 40, g_plus(ORANGE))
    put("emoji_tab_icon", 20, 20, face(0, GOLD))
    put("emoji_tab_weiniang", 20, 20, face(1, "#FFD8E4", PINK, PINK))
    put("bubble", 40, 30, f'<rect x="0.5" y="0.5" width="39" height="24" rx="8" fill="{WHITE}" stroke="{LIGHT}"/><path d="M8 24 L6 30 L14 24 Z" fill="{WHITE}"/>', "0 0 40 30")
    put("phone_messageloadingbubble", 40, 30, f'<rect x="0.5" y="0.5" width="39" height="24" rx="8" fill="{LIGHT}"/><path d="M8 24 L6 30 L14 24 Z" fill="{LIGHT}"/>'
        + "".join(f'<circle cx="{12 + 8 * k}" cy="12.5" r="2.2" fill="{GREY}"/>' for k in range(3)), "0 0 40 30")
    put("icon_firework_clock", 40, 40, g_clock(ORANGE, WHITE) + g_star(GOLD, 19, 5, 4.5))
    put("icon_award_money", 24, 24, g_coin(GOLD, "$"))
    bars = {"xiao": 0.55, "zhong": 0.8, "da": 1.05}
    for key, k in bars.items():
        for state, c in (("normal", GREY), ("highlight", ORANGE)):
            # A letter-like "A" at three sizes for the barrage text size.
            s = k * 10
            put(f"btn_setting_{key}_{state}", 40, 40,
                f'<path d="M{12 - s * 0.8:.2f} {12 + s:.2f} L12 {12 - s:.2f} L{12 + s * 0.8:.2f} {12 + s:.2f} M{12 - s * 0.45:.2f} {12 + s * 0.3:.2f} H{12 + s * 0.45:.2f}" '
                f'stroke="{c}" stroke-width="2" fill="none" stroke-linejoin="round" stroke-linecap="round"/>')
    places = {"shangfang": (4, 4), "shangfgang": (4, 4), "quanping": (4, 16), "xiafang": (16, 4)}
    for key, (y, h) in places.items():
        for state, c in (("normal", GREY), ("highlight", ORANGE)):
            put(f"btn_setting_{key}_{state}", 40, 40,
                f'<rect x="2.5" y="2.5" width="19" height="19" rx="2.5" fill="none" stroke="{c}" stroke-width="1.6"/>'
                f'<rect x="5" y="{y}" width="14" height="{h}" rx="1" fill="{c}"/>')
    # Sign-in, registration.
    put("ic_qq", 44, 44, g_penguin())
    put("ic_phone", 24, 24, g_phone(GREY))
    put("ic_normal-register_eyes", 24, 24, g_eye(GREY))
    put("ic_normal-register_closed-eyes", 24, 24, g_eye(GREY, True))
    put("bt_normal-register_check_unpressed", 18, 18, g_checkbox(GREY, False))
    put("bt_normal-register_check_pressed", 18, 18, g_checkbox(ORANGE, True))
    for key, c in (("able", ORANGE), ("disable", "#C8CCD2")):
        put(f"btn_yanzhengshouji_{key}", 90, 36, f'<rect x="0" y="0" width="90" height="36" rx="6" fill="{c}"/>' +
            scaled(g_phone(WHITE), 1.0, 12, 6) + scaled(
                '<path d="M7 12.5 L10.5 16 L17 8.5" stroke="#FFFFFF" stroke-width="3" fill="none" stroke-linecap="round" stroke-linejoin="round"/>', 1.6, 36, -1),
            "0 0 90 36")
    # Mine tab.
    put("me_subscribebtn", 30, 30, g_heart(GREY))
    put("me_subscribebtn_sel", 30, 30, g_heart(ORANGE))
    put("me_historybtn", 30, 30, g_clock(GREY, WHITE))
    put("me_historybtn_sel", 30, 30, g_clock(ORANGE, WHITE))
    put("ic_goldcoin", 16, 16, g_coin(GOLD, "$"))
    put("ic_korvelcoin", 16, 16, g_coin(ORANGE, "K"))
    # Room tiles.
    put("icon_room_male", 16, 16, circle_bg(BLUE, 12) + scaled(g_person(WHITE), 0.7, 3.6, 4))
    # Lottery: the slot machine, its start and close buttons.
    put("slots_bg", 320, 230, f'<rect x="4" y="10" width="312" height="216" rx="22" fill="{RED}"/>'
        f'<rect x="20" y="26" width="280" height="124" rx="10" fill="{GOLD}"/>'
        f'<rect x="30" y="44" width="260" height="102" rx="6" fill="{DARK}"/>'
        + "".join(f'<circle cx="{24 + i * 34.5}" cy="18" r="5" fill="{GOLD}"/>' for i in range(9)), "0 0 320 230")
    put("btn_slots_start_n", 200, 34, f'<rect x="1" y="1" width="198" height="32" rx="16" fill="{ORANGE}"/>' + g_play(WHITE).replace('<path', '<path transform="translate(88 5) scale(1)"'), "0 0 200 34")
    put("btn_slots_start_h", 200, 34, f'<rect x="1" y="1" width="198" height="32" rx="16" fill="#D9542B"/>' + g_play(WHITE).replace('<path', '<path transform="translate(88 5) scale(1)"'), "0 0 200 34")
    put("btn_slots_close_n", 44, 44, f'<circle cx="12" cy="12" r="9" fill="#000000" fill-opacity="0.45"/>'
        f'<path d="M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5" stroke="{WHITE}" stroke-width="2" stroke-linecap="round"/>')
    # Room side-panel menu and the partner game's gift packs.
    put("ic_room_lottery", 40, 40, circle_bg(RED) + g_number("7", 7.5, 6, 9, 12, GOLD))
    put("ic_room_rank", 40, 40, circle_bg(BLUE) + '<path d="M6 18 V12 H10 V18 Z M10 18 V7 H14 V18 Z M14 18 V10 H18 V18 Z" fill="#FFFFFF"/>')
    put("ic_room_packs", 40, 40, circle_bg(GREEN) + scaled(g_gift(WHITE, GREEN), 0.6, 4.8, 4.8))
    put("pic_present", 40, 40, g_gift(ORANGE, GOLD))
    put("pic_winningtips", 380, 180, f'<rect x="2" y="2" width="376" height="176" rx="14" fill="{GOLD}"/>'
        f'<rect x="14" y="14" width="352" height="152" rx="10" fill="{WHITE}"/>'
        + "".join(f'<circle cx="{30 + i * 40}" cy="8" r="3" fill="{RED}"/>' for i in range(9)), "0 0 380 180")
    put("nav_back", 24, 24, g_chevron(DARK))
    put("ic_cancle", 20, 20, '<path d="M6 6 L18 18 M18 6 L6 18" stroke="#000000" stroke-width="2.4" stroke-linecap="round"/>')
    put("icon_room_female", 16, 16, circle_bg(PINK, 12) + scaled(g_person(WHITE), 0.7, 3.6, 4))
    # Browse: history, subscriptions, search, recommendations.
    magnifier = (f'<circle cx="10" cy="10" r="6.5" fill="none" stroke="{{c}}" stroke-width="2.4"/>'
                 f'<path d="M15 15 L21 21" stroke="{{c}}" stroke-width="2.8" stroke-linecap="round"/>')
    cross = '<path d="M6 6 L18 18 M18 6 L6 18" stroke="{c}" stroke-width="{w}" stroke-linecap="round"/>'
    put("btn_search", 30, 30, magnifier.format(c=GREY))
    put("nav_close", 16, 16, cross.format(c=GREY, w=2.4))
    put("ic_delect", 16, 16, f'<circle cx="12" cy="12" r="11" fill="{LIGHT}"/>' + cross.format(c=GREY, w=2.2).replace("6 6 L18 18 M18 6 L6 18", "8 8 L16 16 M16 8 L8 16"))
    put("me_delete", 24, 24, f'<path d="M5 7 H19 M10 7 V4.5 H14 V7 M7 7 L8 20 H16 L17 7" stroke="{RED}" stroke-width="1.8" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
        f'<path d="M10.5 10.5 V16.5 M13.5 10.5 V16.5" stroke="{RED}" stroke-width="1.5" stroke-linecap="round"/>')
    put("home_reommend_refresh", 16, 16, f'<path d="M19 8 A8 8 0 1 0 20 13" stroke="{ORANGE}" stroke-width="2.4" fill="none" stroke-linecap="round"/>'
        f'<path d="M20 3 V8.5 H14.5" stroke="{ORANGE}" stroke-width="2.4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    put("ic_historylist_zhubo", 16, 16, circle_bg(ORANGE, 12) + f'<rect x="9.5" y="5" width="5" height="8.5" rx="2.5" fill="{WHITE}"/>'
        f'<path d="M7.5 11.5 A4.5 4.5 0 0 0 16.5 11.5 M12 16 V19" stroke="{WHITE}" stroke-width="1.6" fill="none" stroke-linecap="round"/>')
    put("ic_history_tips", 16, 16, g_clock(ORANGE, WHITE))
    empty = lambda glyph: f'<rect x="0" y="0" width="24" height="18" rx="2" fill="{WHITE}"/>' + scaled(glyph, 0.55, 5.4, 2.5)
    put("ic_no_history", 120, 90, empty(g_clock("#C8CCD2", WHITE)), "0 0 24 18")
    put("me_nohistory", 120, 90, empty(g_clock("#C8CCD2", WHITE)), "0 0 24 18")
    put("me_nosubscribe", 120, 90, empty(g_heart("#C8CCD2")), "0 0 24 18")
    put("icon_hightlight_tip", 36, 18, f'<path d="M0 0 H36 V18 H0 L5 9 Z" fill="{ORANGE}"/>' + g_star(WHITE, 20, 9, 6.5), "0 0 36 18")
    # Gifts: combo digits, fireworks.
    for d in range(10):
        put(f"combo_{d}", 24, 34, g_digit(str(d), 3, 3, 18, 28, GOLD, 4.2), "0 0 24 34")
    put("combo", 60, 34, f'<path d="M4 6 L18 28 M18 6 L4 28" stroke="{GOLD}" stroke-width="4.5" stroke-linecap="round"/>' + g_star(ORANGE, 42, 17, 15), "0 0 60 34")
    tiers = {2: "#FF8A3D", 3: "#FF5A8A", 4: "#B36BFF", 5: "#3DA5FF", 6: "#3CC07A", 7: GOLD, 8: RED, 9: "#FF3DC8"}
    for pos, c in tiers.items():
        put(f"firework_{pos}", 40, 40, g_rocket(c))
    effects = {"firework_effect_2": (ORANGE, GOLD), "firework_effect_3": (PINK, WHITE)}
    for n, cols in ((5, (BLUE, WHITE)), (6, (GREEN, GOLD)), (7, (RED, GOLD))):
        for k in range(1, 5):
            effects[f"firework_effect_{n}_{k}"] = (cols[0], [GOLD, PINK, WHITE, ORANGE][k - 1])
    for name, (c1, c2) in effects.items():
        put(name, 200, 200, g_burst(c1, c2))
        put(name + "_line", 12, 160, f'<defs><linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{c1}"/>'
            f'<stop offset="1" stop-color="{c1}" stop-opacity="0"/></linearGradient></defs>'
            f'<rect x="4" y="4" width="4" height="156" rx="2" fill="url(#t)"/><circle cx="6" cy="6" r="5" fill="{c2}"/>', "0 0 12 160")
    # Chat badges: levels, permissions, fan medals, VIP.
    tier_cols = {"qt": "#B98A5C", "by": "#9AA7B8", "hj": GOLD, "bj": "#6FC6D9", "zs": "#4C8CFF", "ds": "#B36BFF", "wz": RED}
    for i, (code, c) in enumerate(tier_cols.items()):
        for n in range(0, 6):
            for locked in (False, True):
                if n == 0 and not locked:
                    continue
                name = f"ic_level_{code}_{n:02d}" + ("_no" if locked else "")
                col = "#C8CCD2" if locked else c
                put(name, 36, 18, f'<rect x="0.5" y="0.5" width="35" height="17" rx="8.5" fill="{col}"/>' +
                    scaled(g_star(WHITE), 0.55, 3, 2.4) + g_number(f"{n:02d}", 19, 4, 12, 10, WHITE, 1.5), "0 0 36 18")
    put("ic_level_s_01", 36, 18, f'<rect x="0.5" y="0.5" width="35" height="17" rx="8.5" fill="{ORANGE}"/>' + g_star(WHITE, 18, 9, 7), "0 0 36 18")
    put("ic_level_css_01", 36, 18, f'<rect x="0.5" y="0.5" width="35" height="17" rx="8.5" fill="{RED}"/>' + g_star(GOLD, 12, 9, 6.5) + g_star(GOLD, 24, 9, 6.5), "0 0 36 18")
    put("ic_admin_room", 30, 18, f'<rect x="0.5" y="0.5" width="29" height="17" rx="3" fill="{BLUE}"/>'
        f'<path d="M15 3 L21 5 V9 C21 12 18.5 14 15 15.5 C11.5 14 9 12 9 9 V5 Z" fill="{WHITE}"/>', "0 0 30 18")
    put("ic_admin_super", 30, 18, f'<rect x="0.5" y="0.5" width="29" height="17" rx="3" fill="{RED}"/>'
        f'<path d="M8 13.5 L7 5 L11.5 9 L15 4 L18.5 9 L23 5 L22 13.5 Z" fill="{GOLD}"/>', "0 0 30 18")
    put("ic_anchor", 30, 18, f'<rect x="0.5" y="0.5" width="29" height="17" rx="3" fill="{ORANGE}"/>'
        f'<rect x="12.5" y="3" width="5" height="8" rx="2.5" fill="{WHITE}"/><path d="M10.5 9 A4.5 4.5 0 0 0 19.5 9 M15 13.5 V15.5" stroke="{WHITE}" stroke-width="1.4" fill="none"/>', "0 0 30 18")
    put("ic_vip", 16, 16, f'<path d="M4 3 H20 L23 8 L12 21 L1 8 Z" fill="{GOLD}"/><path d="M1 8 H23 M8 3 L12 21 L16 3" stroke="{WHITE}" stroke-width="1" fill="none"/>')
    for n in range(1, 21):
        c = PINK if n <= 6 else ORANGE if n <= 12 else RED
        put(f"ic_medal_{n:02d}", 42, 18, f'<rect x="0.5" y="0.5" width="41" height="17" rx="3" fill="{c}"/>'
            + scaled(g_heart(WHITE), 0.5, 2, 3) + g_number(f"{n:02d}", 28, 4, 11, 10, WHITE, 1.4), "0 0 42 18")
    return a


def emoji_faces():
    faces = {}
    with open(os.path.join(ROOT, "chat", "resources", "EmojiFile.json")) as f:
        packs = json.load(f)
    for pack in packs:
        with open(os.path.join(ROOT, "chat", "resources", pack["path"] + ".json")) as f:
            data = json.load(f)
        girl = pack.get("type", 0) == 1
        for i, icon in enumerate(data["icons"]):
            skin, blush, bow = ("#FFD8E4", PINK, PINK) if girl else (GOLD, None, None)
            body = face(i, skin, blush, bow)
            faces[icon["emojiImage"]] = body
            if icon.get("emojiGif"):
                faces[icon["emojiGif"]] = body
            if girl:
                # The face once unlocked: a small gold star beside it.
                faces[icon["emojiImage"] + "_unlock"] = body + g_star(GOLD, 19.5, 19.5, 4)
    return faces


def main():
    for name, (w, h, body, vb) in art().items():
        write(IMAGES, name, svg(w, h, body, vb))
    for name, body in emoji_faces().items():
        write(EMOJI, name, svg(48, 48, body))


if __name__ == "__main__":
    main()
