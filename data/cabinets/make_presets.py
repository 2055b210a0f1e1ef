#!/usr/bin/env python3
"""Writes the factory cabinet presets of both resource sets.

Each preset is a cabinet definition text in exactly the form the program's
writer produces, preceded by the two keys "name" and "style" that only the
preset list reads. The voicing of a preset follows its style and size; small
deterministic variations keep presets of one style apart. Run it from any
folder; it rewrites the .toml files of BinaryData/ and GuitarCabData/ beside it.
"""
from decimal import Decimal, ROUND_HALF_UP
from pathlib import Path

HERE = Path(__file__).resolve().parent


def dec(v, places):
    q = Decimal(1).scaleb(-places)
    d = Decimal(repr(float(v))).copy_abs().quantize(q, rounding=ROUND_HALF_UP)
    sign = "-" if str(v).startswith("-") else ""
    return sign + format(d, "f")


def whole(v):
    return str(int(Decimal(repr(float(v))).quantize(Decimal(1), rounding=ROUND_HALF_UP)))


BACK_WORDS = {-1: "own", 0: "closed", 1: "ported", 2: "open", 3: "half"}


def mic(on=True, model="", x=-0.3, y=0.0, distance=0.05, angle=0.0):
    return dict(on=on, model=model, x=x, y=y, distance=distance, angle=angle)


def state(box, **kw):
    s = dict(box=box, back=-1, speaker="", wall=False, cone="", room="", horn=True, horn_db=0,
             mic_a=mic(), mic_b=mic(False, "u87", 0.4, 0.0, 0.25, 0.0), blend=0.5, align=True,
             invert=False, shift=0.0, eq=None)
    s.update(kw)
    return s


def eq(on=True, high_pass=0, low_pass=0, hps=12, lps=12, bells=None):
    b = [(250, 0.0, 1.0), (800, 0.0, 1.0), (3500, 0.0, 1.0)]
    for i, band in (bells or {}).items():
        b[i] = band
    return dict(on=on, high_pass=high_pass, low_pass=low_pass, hps=hps, lps=lps, bells=b)


def text(name, style, s):
    out = [f'name = "{name}"', f'style = "{style}"', "cabir = 1", f'box = "{s["box"]}"',
           f'back = "{BACK_WORDS[max(-1, min(3, s["back"]))]}"']
    if s["speaker"]:
        out.append(f'speaker = "{s["speaker"]}"')
    if s["wall"]:
        out.append("wall = true")
    if s["cone"]:
        out.append(f'cone = "{s["cone"]}"')
    if s["room"]:
        out.append(f'room = "{s["room"]}"')
    out += [f'horn = {str(s["horn"]).lower()}', f'horn_db = {whole(s["horn_db"])}',
            f'blend = {dec(s["blend"], 3)}', f'align = {str(s["align"]).lower()}',
            f'invert = {str(s["invert"]).lower()}']
    for key in ("a", "b"):
        m = s["mic_" + key]
        out += ["", f"[mic.{key}]", f'on = {str(m["on"]).lower()}']
        if m["model"]:
            out.append(f'model = "{m["model"]}"')
        out += [f'x = {dec(m["x"], 3)}', f'y = {dec(m["y"], 3)}', f'distance = {dec(m["distance"], 3)}',
                f'angle = {dec(m["angle"], 1)}']
        if key == "b":
            out.append(f'shift = {dec(s["shift"], 3)}')
    e = s["eq"]
    if e is not None:
        out += ["", "[eq]", f'on = {str(e["on"]).lower()}', f'high_pass = {whole(e["high_pass"])}',
                f'low_pass = {whole(e["low_pass"])}', f'high_pass_slope = {e["hps"]}',
                f'low_pass_slope = {e["lps"]}']
        for i, (hz, db, q) in enumerate(e["bells"]):
            out += ["", f"[eq.bell{i + 1}]", f"hz = {whole(hz)}", f"db = {dec(db, 1)}", f"q = {dec(q, 2)}"]
    return "\n".join(out) + "\n"


def wobble(n, span):
    """A small deterministic offset in -span..span from a preset number."""
    return round(((n * 37) % 11 - 5) / 5 * span, 3)


MIDDLE_DOT = "\u00b7"

# ---------------------------------------------------------------- guitar

GUITAR_BOX = {"4x12": "4x12-closed", "2x12": "2x12-open", "1x12": "1x12-open", "4x10": "4x10-open",
              "2x10": "2x10-open", "1x10": "1x10-open"}


def guitar_style(style, n, size, word):
    box = GUITAR_BOX[size]
    w = wobble(n, 1.0)
    if style == "blues":
        return state(box, speaker=["dark", "mid", "bright"][n % 3],
                     mic_a=mic(True, "sm57", round(-0.45 + 0.05 * w, 3), 0.0, round(0.04 + 0.01 * w, 3), 10.0),
                     mic_b=mic(True, "ribbon", 0.3, 0.1, round(0.6 + 0.1 * w, 3), 0.0), blend=0.35)
    if style == "metal":
        if size == "2x12":
            box = "2x12-vertical"
        return state(box, back=0 if size == "2x12" else -1, speaker=["scoop", "mid"][n % 2],
                     mic_a=mic(True, "sm57", round(-0.2 + 0.05 * w, 3), 0.0, 0.02, 0.0),
                     mic_b=mic(True, ["md421", "e906"][n % 2], 0.5, 0.0, 0.03, 15.0), blend=0.35,
                     eq=eq(True, 80 + 5 * (n % 4), 10000 - 250 * (n % 5), 24, 12,
                           {1: (800, -2.0 - 0.5 * (n % 3), 0.9)}))
    if style == "punk":
        return state(box, speaker=["bright", "snap"][n % 2],
                     mic_a=mic(True, "sm57", round(-0.15 + 0.05 * w, 3), 0.05, 0.04, 0.0),
                     mic_b=mic(n % 2 == 0, "u87", 0.4, 0.0, 0.4, 0.0), blend=0.25)
    # rock
    if size == "2x12" and n % 2 == 0:
        box = "2x12-vertical"
    return state(box, speaker=["mid", "bright"][n % 2],
                 mic_a=mic(True, "sm57", round(-0.35 + 0.05 * w, 3), 0.0, 0.04, 10.0),
                 mic_b=mic(True, "ribbon", 0.2, 0.0, 0.15, 0.0), blend=0.4)


GUITAR_STYLES = [
    ("blues", ["2x12-delta", "1x12-soul", "4x12-burn", "2x10-harp", "2x12-mojo", "4x10-juke", "1x12-gravel",
               "2x12-slide", "1x10-shack", "4x12-texas"]),
    ("metal", ["4x12-forge", "4x12-venom", "4x12-anvil", "4x12-spike", "4x12-prism", "4x12-shadow",
               "2x12-quake", "2x12-havoc", "2x12-fang", "2x12-helix"]),
    ("punk", ["4x10-pogo", "4x12-sneer", "2x12-mosh", "1x12-basement", "2x12-spark", "2x10-diy", "2x12-squat",
              "4x12-riot", "1x12-fanzine", "2x12-garage"]),
    ("rock", ["2x12-invasion", "4x12-grit", "4x10-haymaker", "2x12-snarl", "2x10-bark", "4x12-shine",
              "1x10-giant", "1x12-kick", "2x12-tower", "2x12-blaze"]),
]

# The "top 12": the cabinets we reach for most, each voiced on its own.
TOP12 = [
    ("4x12-selfish-gene", state("4x12-closed", back=0, speaker="mid",
                                mic_a=mic(True, "sm57", -0.25, 0.0, 0.025, 0.0),
                                mic_b=mic(True, "ribbon", 0.35, 0.0, 0.12, 0.0), blend=0.3)),
    ("4x12-ancestors-tale", state("4x12-closed", speaker="dark", cone="paper",
                                  mic_a=mic(True, "sm57", -0.5, 0.0, 0.03, 15.0),
                                  mic_b=mic(True, "u87", 0.0, 0.3, 0.8, 0.0), blend=0.25,
                                  eq=eq(True, 70, 11000, 12, 12, {2: (3500, -1.5, 1.2)}))),
    ("4x12-green-mars", state("4x12-closed", speaker="scoop",
                              mic_a=mic(True, "sm57", -0.2, 0.0, 0.02, 0.0),
                              mic_b=mic(True, "md421", 0.55, 0.0, 0.03, 20.0), blend=0.4,
                              eq=eq(True, 90, 9500, 24, 12, {1: (750, -3.0, 0.8)}))),
    ("4x12-moonbow", state("4x12-closed", back=3, speaker="bright",
                           mic_a=mic(True, "e906", -0.35, 0.0, 0.03, 0.0),
                           mic_b=mic(True, "ribbon", 0.3, -0.2, 0.2, 0.0), blend=0.35)),
    ("4x12-neptunes-arcs", state("4x12-closed", speaker="flat", wall=True,
                                 mic_a=mic(True, "md421", -0.3, 0.1, 0.04, 10.0),
                                 mic_b=mic(True, "u87", 0.2, 0.0, 0.6, 0.0), blend=0.3,
                                 eq=eq(True, 60, 12000, 12, 24, {0: (250, -1.0, 1.0), 2: (3200, 1.5, 1.5)}))),
    ("2x12-red-spot", state("2x12-open", speaker="bright", cone="paper",
                            mic_a=mic(True, "sm57", -0.4, 0.0, 0.04, 5.0),
                            mic_b=mic(True, "ribbon", 0.0, 0.0, 0.3, 0.0), blend=0.4)),
    ("1x12-tiktaalik", state("1x12-open", speaker="dark",
                             mic_a=mic(True, "sm57", -0.45, 0.0, 0.05, 20.0),
                             mic_b=mic(True, "re20", 0.3, 0.0, 0.1, 0.0), blend=0.3)),
    ("1x10-beagle-2", state("1x10-open", speaker="snap",
                            mic_a=mic(True, "sm57", -0.3, 0.0, 0.03, 0.0),
                            mic_b=mic(False, "u87", 0.4, 0.0, 0.25, 0.0))),
    ("4x12-titan-lakes", state("4x12-closed", speaker="mid", wall=True,
                               mic_a=mic(True, "sm57", -0.3, 0.0, 0.03, 0.0),
                               mic_b=mic(True, "re20", 0.45, 0.0, 0.05, 0.0), blend=0.45, shift=0.05)),
    ("4x12-kuiper-belt", state("4x12-closed", speaker="dark",
                               mic_a=mic(True, "ribbon", -0.2, 0.0, 0.1, 0.0),
                               mic_b=mic(True, "sm57", -0.6, 0.0, 0.02, 30.0), blend=0.5,
                               eq=eq(True, 75, 8500, 12, 24, {1: (900, 1.0, 1.0)}))),
    ("4x12-quantum-leap", state("4x12-closed", speaker="scoop",
                                mic_a=mic(True, "e906", -0.15, 0.0, 0.02, 0.0),
                                mic_b=mic(True, "md421", 0.5, 0.0, 0.025, 10.0), blend=0.35,
                                eq=eq(True, 100, 10500, 48, 12,
                                      {0: (200, -1.5, 0.7), 1: (650, -2.5, 1.1), 2: (4200, 1.0, 2.0)}))),
    ("4x12-superstring", state("4x12-closed", back=0, speaker="bright", cone="paper",
                               mic_a=mic(True, "sm57", -0.35, 0.0, 0.03, 5.0),
                               mic_b=mic(True, "u87", 0.1, 0.2, 1.2, 0.0), blend=0.2,
                               eq=eq(True, 65, 12500, 12, 12, {2: (2800, -1.0, 1.4)}))),
]

GUITAR_GENERIC = ["1x10-open", "1x12-closed", "1x12-half", "1x12-open", "1x12-ported", "2x10-closed",
                  "2x10-open", "2x12-closed", "2x12-half", "2x12-open", "2x12-vertical-closed",
                  "2x12-vertical-half", "2x12-vertical-open", "4x10-half", "4x10-open", "4x12-closed",
                  "4x12-half"]

BACK_CODE = {"closed": 0, "ported": 1, "open": 2, "half": 3}


def guitar_generic(name):
    parts = name.split("-")
    size, back = parts[0], parts[-1]
    box = "2x12-vertical" if "vertical" in parts else GUITAR_BOX[size]
    return state(box, back=BACK_CODE[back], mic_a=mic(True, "sm57", -0.3, 0.0, 0.05, 0.0))


# ------------------------------------------------------------------ bass

BASS_BOXES = {
    "blues": {"1x15": "1x15-classic", "2x15": "2x15-light", "4x10": "4x10-classic", "1x12": "1x12-round",
              "2x12": "2x12-round", "2x10": "2x10-classic"},
    "metal": {"8x10": "8x10-classic", "2x10": "2x10-neo", "6x10": "6x10-classic", "2x12": "2x12-neo",
              "1x15": "1x15-neo", "2x15": "2x15-light"},
    "modern": {"4x10": "4x10-neo", "4x6": "4x6-neo", "1x15": "1x15-light"},
    "punk": {"4x10": "4x10-plain", "2x10": "2x10-plain", "2x12": "2x12-light", "8x10": "8x10-plain",
             "1x15": "1x15-plain", "1x12": "1x12-light", "2x15": "2x15-light", "4x6": "4x6-neo",
             "8x8": "8x8-round"},
    "rock": {"8x10": "8x10-classic", "4x10": "4x10-classic-tall", "6x10": "6x10-classic", "2x12": "2x12-round",
             "1x15": "1x15-round", "2x10": "2x10-round", "1x12": "1x12-round", "2x15": "2x15-light"},
}

# Boxes without a horn: the tall classic 2x10 and every plain box.
BASS_NO_HORN = {"2x10-classic-tall", "1x15-plain", "2x10-plain", "4x10-plain", "8x10-plain"}
BASS_DEFAULT_MIC = {"1x15-classic": "re20", "8x10-classic": "re20", "8x10-plain": "re20", "1x15-round": "d112",
                    "1x15-plain": "d112", "1x15-neo": "d112", "1x15-light": "d112", "2x15-light": "d112"}


def bass_style(style, n, size, word):
    box = BASS_BOXES[style][size]
    has_horn = box not in BASS_NO_HORN
    close = BASS_DEFAULT_MIC.get(box, "md421")
    w = wobble(n, 1.0)
    if style == "blues":
        return state(box, horn=False, horn_db=0,
                     mic_a=mic(True, close, round(-0.2 + 0.05 * w, 3), 0.0, 0.05, 0.0),
                     mic_b=mic(True, "u47", 0.0, 0.0, 0.4, 0.0), blend=0.3)
    if style == "metal":
        return state(box, horn=has_horn, horn_db=-3 if has_horn else 0,
                     mic_a=mic(True, close, round(-0.15 + 0.05 * w, 3), 0.0, 0.03, 0.0),
                     mic_b=mic(True, "sm57", 0.5, 0.0, 0.03, 15.0), blend=0.3,
                     eq=eq(True, 35, 9000, 24, 12, {1: (800, -2.0, 1.0)}))
    if style == "modern":
        return state(box, horn=True, horn_db=-2,
                     mic_a=mic(True, close, -0.3, 0.0, 0.04, 0.0),
                     mic_b=mic(True, "u87", 0.3, 0.2, 0.3, 0.0), blend=0.35)
    if style == "punk":
        return state(box, horn=has_horn, horn_db=-6 if has_horn else 0, wall=n % 2 == 1,
                     mic_a=mic(True, "sm57" if n % 3 == 0 else close, round(-0.25 + 0.05 * w, 3), 0.0, 0.03, 0.0),
                     mic_b=mic(False, "u87", 0.4, 0.0, 0.25, 0.0))
    # rock
    return state(box, horn=has_horn and n % 2 == 0, horn_db=-6 if has_horn and n % 2 == 0 else 0,
                 mic_a=mic(True, close, round(-0.3 + 0.05 * w, 3), 0.0, 0.04, 0.0),
                 mic_b=mic(True, "ribbon", 0.2, 0.0, 0.25, 0.0), blend=0.35)


BASS_STYLES = [
    ("blues", ["01-1x15-fliptop", "02-2x15-southside", "03-4x10-tweed", "04-1x12-tavern", "05-2x12-bayou",
               "06-2x10-shuffle", "07-1x15-midnight", "08-2x15-rambler", "09-1x12-porch", "10-4x10-maxwell"]),
    ("metal", ["03-8x10-doom", "04-8x10-steel", "09-2x10-bite", "13-6x10-forge", "14-2x12-torque",
               "16-1x15-sludge", "18-2x15-titan"]),
    ("modern", ["02-4x10-sheen", "13-4x6-neo", "18-1x15-extended"]),
    ("punk", ["01-4x10-raw", "03-4x10-spit", "07-2x10-gutter", "09-2x12-thrash", "14-8x10-slam", "16-1x15-pit",
              "17-1x12-squat", "18-2x15-dirt", "19-4x6-box", "20-8x8-rattle"]),
    ("rock", ["02-8x10-arena", "03-8x10-stack", "07-4x10-bark", "08-4x10-crunch", "09-6x10-wall",
              "12-2x12-warm", "14-1x15-thump", "15-2x10-snarl", "17-1x12-club", "18-2x15-heavy"]),
]

BASS_GENERIC = ["1x12-closed-horn", "1x12-open", "1x12-ported-horn", "1x12-ported", "1x15-closed-horn",
                "1x15-ported-horn", "1x15-ported", "2x10-closed-horn", "2x10-closed", "2x10-ported-horn",
                "2x10-ported", "2x12-closed-horn", "2x12-closed", "2x12-ported-horn", "2x12-ported",
                "2x15-ported-horn", "2x15-ported", "4x10-closed-horn", "4x10-closed", "4x10-open",
                "4x10-ported-horn", "4x10-ported", "4x6-ported-horn", "6x10-closed-horn", "6x10-closed",
                "6x10-ported-horn", "8x10-closed-horn", "8x10-closed", "8x10-ported-horn", "8x8-ported-horn"]

BASS_GENERIC_BOX = {"1x12": "1x12-round", "1x15": "1x15-round", "2x10": "2x10-round", "2x12": "2x12-round",
                    "2x15": "2x15-light", "4x10": "4x10-round", "4x6": "4x6-neo", "6x10": "6x10-classic",
                    "8x10": "8x10-classic", "8x8": "8x8-round"}
# A sealed box without a horn, where the catalogue has one of the size.
BASS_SEALED = {"2x10": "2x10-plain", "4x10": "4x10-plain", "8x10": "8x10-plain", "1x15": "1x15-plain"}


def bass_generic(name):
    parts = name.split("-")
    size, back = parts[0], parts[1]
    horn = parts[-1] == "horn"
    box = BASS_GENERIC_BOX[size]
    if back == "closed" and not horn and size in BASS_SEALED:
        box = BASS_SEALED[size]
    return state(box, back=BACK_CODE[back], horn=horn,
                 mic_a=mic(True, BASS_DEFAULT_MIC.get(box, "md421"), -0.3, 0.0, 0.05, 0.0))


def title(words):
    return " ".join(w if "x" in w and w[0].isdigit() else w.upper() for w in words)


def main():
    guitar = HERE / "GuitarCabData"
    bass = HERE / "BinaryData"
    written = []
    for style, names in GUITAR_STYLES:
        for i, rest in enumerate(names, start=1):
            size, word = rest.split("-", 1)
            s = guitar_style(style, i, size, word)
            name = f"{style.upper()} {MIDDLE_DOT} {size} {word.upper()}"
            written.append((guitar / f"{style}-{i:02d}-{rest}.toml", text(name, style, s)))
    for i, (rest, s) in enumerate(TOP12, start=1):
        size, word = rest.split("-", 1)
        name = f"TOP 12: {size} {word.replace('-', ' ').upper()}"
        written.append((guitar / f"top12-{i:02d}-{rest}.toml", text(name, "top12", s)))
    for rest in GUITAR_GENERIC:
        parts = rest.split("-")
        written.append((guitar / f"{rest}.toml", text(f"GENERIC {MIDDLE_DOT} {title(parts)}", "generic",
                                                      guitar_generic(rest))))
    for style, names in BASS_STYLES:
        for rest in names:
            number, size, word = rest.split("-", 2)
            s = bass_style(style, int(number), size, word)
            name = f"{style.upper()} {MIDDLE_DOT} {size} {word.upper()}"
            written.append((bass / f"{style}-{rest}.toml", text(name, style, s)))
    for rest in BASS_GENERIC:
        parts = rest.split("-")
        written.append((bass / f"{rest}.toml", text(f"GENERIC {MIDDLE_DOT} {title(parts)}", "generic",
                                                    bass_generic(rest))))
    for path, body in written:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(body, encoding="utf-8", newline="\n")
    print(f"wrote {len(written)} presets")


if __name__ == "__main__":
    main()
