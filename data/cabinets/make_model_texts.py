#!/usr/bin/env python3
"""Writes the two cabinet model texts, BinaryData/cabinets.txt (bass) and
GuitarCabData/guitar-cabinets.txt (guitar), from the tables below.

The numbers are our own voicing: Thiele-Small figures in the range of real bass
and guitar drivers, box sizes from common cabinets, break-up bands where paper
cones break up. The box geometry (baffle, driver_xy, effective_radius_m,
horn_xy, equivalent_port_xy) must stay equal to the catalogue in
src/cabinets/cabinet_catalog.cpp; a test checks that.

Run from this folder: python3 make_model_texts.py
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


def fmt(v):
    s = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def xy(points):
    return ", ".join(f"{fmt(x)}/{fmt(y)}" for x, y in points)


def section(name, keys, comment=None):
    lines = []
    if comment:
        lines.append(f"# {comment}")
    lines.append(f"[{name}]")
    for k, v in keys:
        lines.append(f"{k} = {v}")
    return "\n".join(lines) + "\n"


def grid(cols, rows, dx, dy, y0=0.0):
    xs = [(i - (cols - 1) / 2) * dx for i in range(cols)]
    ys = [((rows - 1) / 2 - j) * dy + y0 for j in range(rows)]
    return [(x, y) for y in ys for x in xs]


# ---------------------------------------------------------------- bass ----

RADIUS = {6: 0.06, 8: 0.085, 10: 0.105, 12: 0.125, 15: 0.165}
# Thiele-Small (fs Hz, Qts, Vas litres) per driver size and family voicing.
TS = {6: (95, 0.45, 4), 8: (70, 0.42, 12), 10: (48, 0.38, 40), 12: (42, 0.36, 70), 15: (36, 0.36, 160)}

# key: (mic, drivers, size, baffle w/h/d, litres per chamber, chambers, alignment,
#       port (x, y) or None, port face, horn (x, y) or None, third shot)
BASS = [
    ("1x15-classic", "re20", grid(1, 1, 0, 0, 0.05), 15, (0.60, 0.66, 0.42), 120, 1, "ported", (0.0, -0.26), "front", (0.2, 0.27), "distance"),
    ("2x10-classic-tall", "md421", grid(1, 2, 0, 0.27), 10, (0.40, 0.66, 0.36), 52, 1, "sealed", None, None, None, "offaxis"),
    ("2x10-classic", "md421", grid(2, 1, 0.26, 0, 0.04), 10, (0.60, 0.40, 0.36), 50, 1, "ported", (0.18, -0.16), "rear", (0.0, -0.13), "offaxis"),
    ("4x10-classic", "md421", grid(2, 2, 0.27, 0.27, -0.04), 10, (0.60, 0.66, 0.38), 100, 1, "sealed", None, None, (0.0, 0.27), "offaxis"),
    ("4x10-classic-tall", "md421", grid(2, 2, 0.27, 0.27, 0.06), 10, (0.60, 0.80, 0.40), 130, 1, "ported", (0.0, -0.33), "front", (0.2, -0.3), "distance"),
    ("6x10-classic", "md421", grid(2, 3, 0.27, 0.27, 0.05), 10, (0.60, 0.98, 0.42), 180, 1, "ported", (0.0, -0.44), "front", (0.2, -0.43), "offaxis"),
    ("8x10-classic", "re20", grid(2, 4, 0.27, 0.27), 10, (0.60, 1.24, 0.40), 110, 2, "sealed", None, None, (0.2, 0.58), "distance"),
    ("1x12-round", "md421", [(-0.09, 0.0)], 12, (0.52, 0.40, 0.40), 58, 1, "ported", (0.17, -0.12), "front", (0.17, 0.08), "offaxis"),
    ("1x15-round", "d112", [(-0.08, 0.05)], 15, (0.60, 0.60, 0.42), 110, 1, "ported", (0.21, -0.2), "front", (0.21, 0.16), "distance"),
    ("2x10-round", "md421", grid(2, 1, 0.25, 0, 0.05), 10, (0.58, 0.44, 0.38), 55, 1, "ported", (-0.19, -0.16), "front", (0.19, -0.15), "offaxis"),
    ("2x12-round", "md421", grid(2, 1, 0.31, 0, 0.06), 12, (0.70, 0.50, 0.42), 95, 1, "ported", (-0.24, -0.19), "front", (0.24, -0.18), "offaxis"),
    ("4x10-round", "md421", grid(2, 2, 0.25, 0.25, 0.05), 10, (0.58, 0.68, 0.40), 105, 1, "ported", (-0.19, -0.3), "front", (0.19, -0.29), "offaxis"),
    ("8x8-round", "md421", grid(2, 4, 0.2, 0.2, 0.05), 8, (0.48, 0.94, 0.36), 90, 1, "ported", (-0.15, -0.43), "front", (0.15, -0.42), "offaxis"),
    ("1x15-plain", "d112", grid(1, 1, 0, 0), 15, (0.52, 0.56, 0.40), 95, 1, "sealed", None, None, None, "distance"),
    ("2x10-plain", "md421", grid(2, 1, 0.25, 0), 10, (0.56, 0.34, 0.34), 45, 1, "sealed", None, None, None, "offaxis"),
    ("4x10-plain", "md421", grid(2, 2, 0.26, 0.26), 10, (0.58, 0.58, 0.36), 90, 1, "sealed", None, None, None, "offaxis"),
    ("8x10-plain", "re20", grid(2, 4, 0.26, 0.26), 10, (0.58, 1.16, 0.38), 105, 2, "sealed", None, None, None, "distance"),
    ("4x10-neo", "md421", grid(2, 2, 0.25, 0.25, 0.05), 10, (0.56, 0.66, 0.38), 95, 1, "ported", (-0.18, -0.29), "front", (0.18, -0.28), "offaxis"),
    ("2x10-neo", "md421", grid(2, 1, 0.25, 0, 0.05), 10, (0.56, 0.42, 0.36), 50, 1, "ported", (-0.18, -0.16), "front", (0.18, -0.15), "offaxis"),
    ("1x15-neo", "d112", grid(1, 1, 0, 0, 0.04), 15, (0.50, 0.58, 0.40), 90, 1, "ported", (0.0, -0.25), "rear", (0.0, -0.24), "distance"),
    ("4x6-neo", "md421", grid(2, 2, 0.15, 0.15, 0.03), 6, (0.34, 0.40, 0.28), 22, 1, "ported", (0.0, -0.17), "rear", (0.0, -0.16), "offaxis"),
    ("2x12-neo", "md421", grid(2, 1, 0.3, 0, 0.05), 12, (0.66, 0.46, 0.38), 80, 1, "ported", (0.0, -0.19), "rear", (0.0, -0.18), "offaxis"),
    ("1x12-light", "md421", [(0.0, 0.05)], 12, (0.42, 0.50, 0.36), 45, 1, "ported", (-0.13, -0.2), "front", (0.13, -0.2), "offaxis"),
    ("1x15-light", "d112", [(0.0, 0.05)], 15, (0.50, 0.60, 0.40), 85, 1, "ported", (-0.16, -0.25), "front", (0.16, -0.25), "distance"),
    ("2x10-light", "md421", grid(2, 1, 0.25, 0, 0.05), 10, (0.56, 0.42, 0.34), 45, 1, "ported", (-0.18, -0.16), "front", (0.18, -0.15), "offaxis"),
    ("2x12-light", "md421", grid(2, 1, 0.3, 0, 0.05), 12, (0.66, 0.46, 0.38), 75, 1, "ported", (-0.24, -0.18), "front", (0.24, -0.17), "offaxis"),
    ("4x10-light", "md421", grid(2, 2, 0.25, 0.25, 0.05), 10, (0.56, 0.66, 0.36), 90, 1, "ported", (-0.18, -0.29), "front", (0.18, -0.28), "offaxis"),
    ("2x15-light", "d112", grid(1, 2, 0, 0.36, 0.05), 15, (0.50, 1.00, 0.42), 170, 1, "ported", (-0.16, -0.45), "front", (0.16, -0.45), "distance"),
]
HORN_OFF = ["1x12-round", "1x15-round", "2x10-round", "2x12-round", "4x10-round", "8x8-round",
            "1x15-classic", "2x10-classic", "4x10-classic", "4x10-classic-tall", "6x10-classic", "8x10-classic"]

BASS_FAMILY_VOICE = {
    # family: (seed base, breakup, woofer low-pass, coil corner, body eq)
    "classic": (1100, "1100..5200", 4200, 1500, "120/0.9/1.5, 600/1.2/-1, 2500/1.5/1.5"),
    "round": (1120, "1300..6500", 5500, 1800, "300/0.8/-1.5, 900/1/1.5"),
    "plain": (1140, "1000..4800", 4000, 1400, "90/0.8/1, 500/1/-1.5"),
    "neo": (1160, "1400..7000", 6000, 2200, "250/1/-1, 1200/1.2/1, 4000/2/1.5"),
    "light": (1180, "1300..6800", 5800, 2000, "200/0.9/-0.5, 1000/1/1"),
}

BASS_MICS = [
    ("md421", "dynamic with a presence lift and a moderate proximity rise",
     [("proximity_strength", "0.9"), ("proximity_corner_hz", "60"), ("mic_highpass_hz", "35"),
      ("mic_presence_eq", "80/1/-1, 4500/1.2/3"), ("mic_top_corner_hz", "14000")]),
    ("re20", "end-address dynamic built to keep its low end at any distance",
     [("proximity_strength", "0.25"), ("proximity_corner_hz", "80"), ("mic_highpass_hz", "40"),
      ("mic_presence_eq", "none"), ("mic_top_corner_hz", "12000")]),
    ("sm57", "small dynamic, strong mid presence",
     [("proximity_strength", "1"), ("proximity_corner_hz", "70"), ("mic_highpass_hz", "50"),
      ("mic_presence_eq", "5500/1.5/4, 200/0.8/-1"), ("mic_top_corner_hz", "13000")]),
    ("d112", "large kick dynamic: deep low end, scooped mids, a click on top",
     [("proximity_strength", "0.8"), ("proximity_corner_hz", "50"), ("mic_highpass_hz", "25"),
      ("mic_presence_eq", "80/0.8/3, 450/0.8/-5, 4000/0.9/5"), ("mic_top_corner_hz", "11000")]),
    ("u87", "large condenser, flat and open",
     [("proximity_strength", "0.7"), ("proximity_corner_hz", "40"), ("mic_highpass_hz", "25"),
      ("mic_presence_eq", "10000/1/2"), ("mic_top_corner_hz", "0"), ("mic_lowpass_hz", "19000")]),
    ("u47", "large tube condenser, warm and a little dark",
     [("proximity_strength", "0.8"), ("proximity_corner_hz", "40"), ("mic_highpass_hz", "25"),
      ("mic_presence_eq", "200/0.8/1, 7000/1/1"), ("mic_top_corner_hz", "0"), ("mic_lowpass_hz", "15000")]),
    ("ribbon", "figure-of-eight ribbon, smooth and dark",
     [("mic_pattern", "figure8"), ("proximity_strength", "1.2"), ("proximity_corner_hz", "30"),
      ("mic_highpass_hz", "25"), ("mic_presence_eq", "none"), ("mic_top_corner_hz", "8000")]),
]

POSITIONS = [
    ("cap", "on the dust cap, close", ("0.03", "0", "0")),
    ("edge", "at the edge of the cone, close", ("0.04", "0.8", "0")),
    ("offaxis", "between cap and edge, tilted towards the cap", ("0.05", "0.5", "30")),
    ("distance", "a foot away, on the cap's axis", ("0.3", "0", "0")),
]


def pos_sections(prefix_comment):
    out = []
    for key, comment, (d, r, t) in POSITIONS:
        out.append(section(f"pos-{key}", [("mic_distance_m", d), ("mic_radial_offset_fraction", r),
                                          ("mic_axis_tilt_deg", t)], f"{prefix_comment}{comment}"))
    return out


def family_of(key):
    return key.split("-", 1)[1].split("-")[0]


def bass_text():
    out = ["# Bass cabinet models for the drawn-cabinet synthesis.\n"
           "# Format: [name] opens a section; key = value lines follow; a # starts a comment.\n"
           "# inherit = a, b lays the named sections under this one, left to right.\n"
           "# Lengths in metres, frequencies in hertz, levels in dB unless a key says otherwise.\n"]
    out.append(section("defaults", [
        ("floor_gap_m", "0"), ("floor_reflection", "0"),
        ("length_ms", "200"), ("tail_fade_ms", "30"),
        ("cone_fixed_mass_fraction", "0.25"), ("coil_corner_hz", "1600"),
        ("mode_count", "14"), ("mode_spacing_jitter_fraction", "0.2"), ("mode_Q", "3..8"),
        ("mode_residue_abs", "0.06..0.3"),
        ("port_loss_Q", "7"),
        ("diffraction_total_amplitude_db", "-22"), ("diffraction_lowpass_hz", "3500"),
        ("cone_depth_fraction_of_radius", "0.3"),
        ("driver_mode_frequency_spread_percent", "-1.5..1.5"), ("driver_mode_residue_spread_db", "-1..1"),
        ("driver_sensitivity_spread_db", "-0.4..0.4"),
    ], "what every bass box starts from"))
    for key, comment, keys in BASS_MICS:
        out.append(section(f"mic-{key}", keys, comment))
    out += pos_sections("")
    for i, (key, mic, drivers, size, baffle, litres, chambers, align, port, face, horn, third) in enumerate(BASS):
        fam = family_of(key)
        seed_base, breakup, woofer, coil, body = BASS_FAMILY_VOICE[fam]
        fs, qts, vas = TS[size]
        per_chamber = len(drivers) // chambers
        keys = [("inherit", f"defaults, mic-{mic}, pos-cap"), ("seed", str(seed_base * 10 + i + 1)),
                ("alignment", align), ("ts", f"{fs}, {qts}, {vas}"), ("chamber", f"{litres}, {per_chamber}, {chambers}")]
        if align == "ported":
            keys.append(("fb_hz", str(round(fs * 1.05 + (4 if size <= 8 else 0)))))
            keys.append(("port_face", face))
        keys += [("baffle", ", ".join(fmt(v) for v in baffle)), ("driver_xy", xy(drivers)),
                 ("effective_radius_m", fmt(RADIUS[size]))]
        if port is not None:
            keys.append(("equivalent_port_xy", xy([port])))
        if horn is not None:
            keys += [("horn_xy", xy([horn])), ("horn_crossover_hz", "4000" if size >= 12 else "3500"),
                     ("horn_at_mic_db", "-16" if size >= 12 else "-18")]
        else:
            keys.append(("horn", "absent"))
        keys += [("coil_corner_hz", str(coil)), ("breakup_hz", breakup),
                 ("woofer_lowpass_hz", str(woofer if size >= 10 else woofer + 1500)), ("body_eq", body)]
        depth_mode = round(343 / (2 * baffle[2]))
        modes = f"{depth_mode}/5/0.10, {round(depth_mode * 1.55)}/4/-0.08, {round(depth_mode * 2.1)}/5/0.06"
        keys.append(("cavity_modes_per_chamber" if chambers > 1 else "cavity_modes", modes))
        keys.append(("panel_modes", f"{round(70 / max(baffle[0], baffle[1]) + 60)}/3/0.06"))
        if key == "1x12-round":
            # The round 1x12 keeps its published voicing line for line.
            keys = [("inherit", "defaults, mic-md421, pos-cap"), ("seed", "11201"), ("alignment", "ported"),
                    ("ts", "46, 0.38, 60"), ("chamber", "58, 1, 1"), ("fb_hz", "43"),
                    ("baffle", "0.52, 0.40, 0.40"), ("driver_xy", "-0.09/0"), ("effective_radius_m", "0.13"),
                    ("equivalent_port_xy", "0.17/-0.12"), ("horn_xy", "0.17/0.08"),
                    ("horn_crossover_hz", "4000"), ("horn_at_mic_db", "-12"), ("coil_corner_hz", "1800"),
                    ("breakup_hz", "1300..6500"), ("woofer_lowpass_hz", "5500"),
                    ("body_eq", "300/0.8/-1.5, 900/1/1.5"),
                    ("cavity_modes", "330/5/0.10, 520/4/-0.08, 700/5/0.06"), ("panel_modes", "180/3/0.06")]
        n = len(drivers)
        out.append(section(f"{key} cap", keys, f"{n}x{size} {fam} box, {align}"))
        out.append(section(f"{key} edge", [("inherit", f"{key} cap, pos-edge")]))
        if third == "distance":
            out.append(section(f"{key} distance", [("inherit", f"{key} cap, pos-distance, mic-u87")]))
        else:
            out.append(section(f"{key} offaxis", [("inherit", f"{key} cap, pos-offaxis")]))
        if key in HORN_OFF:
            out.append(section(f"{key} cap horn-off", [("inherit", f"{key} cap"), ("horn", "absent")]))
    return "\n".join(out)


# -------------------------------------------------------------- guitar ----

GUITAR_SPEAKERS = [
    # key: (comment, ts, coil, breakup, modes, Q, first3, rest, decouple, woofer, envQ, second, body)
    ("mid", "British 12 with a forward midrange", "75, 0.42, 48", 2200, "1400..6000", 14, "4..9",
     "3..7", "-2..3", 1500, 6200, "1.1", "7200, 0.9", "120/1.2/1.5, 1600/1.5/1.5, 3800/1.2/4"),
    ("bright", "American 12 with a glassy top", "88, 0.55, 38", 2800, "1700..7000", 14, "4..10",
     "3..7", "-2..3", 1800, 6000, "0.75", "9000, 0.75", "100/1/1, 400/1/-1.5, 3500/1.5/2.5"),
    ("dark", "big-magnet 12 with soft breakup", "70, 0.4, 55", 1700, "1100..4800", 12, "3..8",
     "2..6", "-3..2", 1200, 4200, "0.8", "6000, 0.75", "150/1/2, 800/1/-1, 2200/2/1"),
    ("snap", "light 10 with a quick attack", "95, 0.6, 22", 3000, "1800..7500", 12, "4..9",
     "3..7", "-2..3", 2000, 6500, "0.75", "9500, 0.75", "200/1/1, 1200/1/1, 4000/2/2"),
    ("scoop", "12 with a deep low end and hollow mids", "72, 0.38, 52", 2000, "1300..5500", 14, "3..9",
     "3..6", "-2..3", 1400, 5000, "0.8", "7500, 0.75", "100/0.9/2.5, 700/0.9/-3, 3200/1.5/2"),
    ("flat", "even-voiced 12 for a neutral picture", "80, 0.45, 45", 2400, "1500..6500", 14, "4..8",
     "2..5", "-2..2", 1600, 5500, "0.75", "8000, 0.75", "none"),
]
PAPER = {
    # key: (body eq, decouple, floor, jitter, optional level ranges)
    "mid": ("120/1.2/1, 1600/1.5/1, 2800/2/2, 5000/2/-2", 1300, "0.12", "0.25", None),
    "bright": ("100/1/0.5, 400/1/-1.5, 3500/1.5/1.5, 6000/2/-2", 1500, "0.1", "0.2", ("3..8", "-2..2")),
    "dark": ("150/1/2, 800/1/-0.5, 2200/2/0.5, 4000/2/-2", 1000, "0.15", "0.3", None),
    "snap": ("200/1/1, 1200/1/0.5, 4000/2/1, 6500/2/-2", 1700, "0.1", "0.2", ("3..8", "-2..2")),
    "scoop": ("100/0.9/2, 700/0.9/-2.5, 3200/1.5/1, 5500/2/-2", 1200, "0.12", "0.25", None),
    "flat": ("3000/1/-1, 6000/2/-2", 1400, "0.1", "0.25", ("3..7", "-2..2")),
}
GUITAR_MICS = [
    ("sm57", "small dynamic, strong presence peak",
     [("proximity_strength", "1"), ("proximity_corner_hz", "70"), ("mic_highpass_hz", "60"),
      ("mic_presence_eq", "200/0.8/-1, 5500/1.5/4"), ("mic_top_corner_hz", "12000")]),
    ("e906", "flat dynamic made for guitar boxes",
     [("proximity_strength", "0.8"), ("proximity_corner_hz", "60"), ("mic_highpass_hz", "50"),
      ("mic_presence_eq", "3000/1.5/2, 6000/2/2"), ("mic_top_corner_hz", "13000")]),
    ("md421", "dynamic with more low end than the small ones",
     [("proximity_strength", "0.9"), ("proximity_corner_hz", "60"), ("mic_highpass_hz", "40"),
      ("mic_presence_eq", "4500/1.2/3"), ("mic_top_corner_hz", "13500")]),
    ("re20", "end-address dynamic, even at any distance",
     [("proximity_strength", "0.25"), ("proximity_corner_hz", "80"), ("mic_highpass_hz", "45"),
      ("mic_presence_eq", "none"), ("mic_top_corner_hz", "11000")]),
    ("u87", "large condenser, open top",
     [("proximity_strength", "0.7"), ("proximity_corner_hz", "40"), ("mic_highpass_hz", "30"),
      ("mic_presence_eq", "10000/1/2"), ("mic_top_corner_hz", "0"), ("mic_lowpass_hz", "18000")]),
    ("ribbon", "figure-of-eight ribbon, smooth and dark",
     [("mic_pattern", "figure8"), ("proximity_strength", "1.2"), ("proximity_corner_hz", "30"),
      ("mic_highpass_hz", "30"), ("mic_presence_eq", "none"), ("mic_top_corner_hz", "7500")]),
]

# key: (speaker, drivers, radius, baffle, chamber litres, alignment, third shot extra)
GUITAR = [
    ("4x12-closed", "mid", [(-0.185, 0.185), (0.185, 0.185), (-0.185, -0.185), (0.185, -0.185)], 0.125,
     (0.76, 0.76, 0.36), 120, "sealed"),
    ("2x12-vertical", "dark", [(0.0, 0.17), (0.0, -0.17)], 0.125, (0.40, 0.74, 0.30), 55, "half"),
    ("2x12-open", "bright", [(-0.17, 0.02), (0.17, 0.02)], 0.125, (0.70, 0.48, 0.26), 45, "open"),
    ("1x12-open", "dark", [(0.0, 0.03)], 0.125, (0.46, 0.42, 0.24), 25, "open"),
    ("4x10-open", "snap", [(-0.135, 0.14), (0.135, 0.14), (-0.135, -0.12), (0.135, -0.12)], 0.105,
     (0.58, 0.58, 0.26), 60, "open"),
    ("2x10-open", "snap", [(-0.14, 0.02), (0.14, 0.02)], 0.105, (0.58, 0.40, 0.24), 35, "open"),
    ("1x10-open", "snap", [(0.0, 0.03)], 0.105, (0.36, 0.36, 0.22), 18, "open"),
]


def guitar_text():
    out = ["# Guitar cabinet models for the drawn-cabinet synthesis.\n"
           "# Format: [name] opens a section; key = value lines follow; a # starts a comment.\n"
           "# inherit = a, b lays the named sections under this one, left to right.\n"
           "# [option group: target] lays its keys over the target section unless its group is off.\n"
           "# Lengths in metres, frequencies in hertz, levels in dB unless a key says otherwise.\n"]
    out.append(section("defaults", [
        ("floor_gap_m", "0"), ("floor_reflection", "0"),
        ("length_ms", "200"), ("tail_fade_ms", "30"),
        ("cone_fixed_mass_fraction", "0.2"),
        ("mode_spacing_jitter_fraction", "0.2"), ("mode_axisymmetric_share", "0.3"), ("mode_asymmetry_eps", "0.15"),
        ("diffraction_total_amplitude_db", "-24"), ("diffraction_lowpass_hz", "4000"),
        ("cone_depth_fraction_of_radius", "0.32"),
        ("driver_mode_frequency_spread_percent", "-2..2"), ("driver_mode_residue_spread_db", "-1.5..1.5"),
        ("driver_sensitivity_spread_db", "-0.5..0.5"),
        ("box_q_factor", "1.1"), ("box_echo", "0.3/250/2500/3"),
        ("box_tail", "-30/300/2500/10/-40"), ("top_tail", "-32/4500/6"),
        ("cap_top", "-26/8500/11000/0.7"), ("mic_off_axis", "6/6000"),
        ("open_back_lowpass_hz", "180"), ("open_back_loss", "0.5"), ("open_back_full_below_step", "1"),
        ("back_wall_m", "0.5"), ("back_wall_reflection", "0.55"), ("open_back_cavity_share", "0.5"),
        ("pit_red_db", "7"), ("comb_top_red_db", "6"),
    ], "what every guitar box starts from"))
    for (key, comment, ts, coil, breakup, count, q, first3, rest, decouple, woofer, envq, second, body) in GUITAR_SPEAKERS:
        out.append(section(f"speaker-{key}", [
            ("speaker_name", key), ("ts", ts), ("coil_corner_hz", str(coil)), ("breakup_hz", breakup),
            ("mode_count", str(count)), ("mode_Q", q), ("mode_level_rel_piston_db_first3", first3),
            ("mode_level_rel_piston_db_rest", rest), ("cone_decouple_hz", str(decouple)),
            ("woofer_lowpass_hz", str(woofer)), ("woofer_envelope_Q", envq), ("woofer_lowpass_second", second),
            ("body_eq", body)], comment))
    for key, *_ in GUITAR_SPEAKERS:
        body, decouple, floor, jitter, levels = PAPER[key]
        keys = [("inherit", f"speaker-{key}"), ("body_eq", body), ("cone_decouple_hz", str(decouple)),
                ("cone_decouple_floor", floor), ("cone_floor_jitter_ms", jitter)]
        if levels:
            keys += [("mode_level_rel_piston_db_first3", levels[0]), ("mode_level_rel_piston_db_rest", levels[1])]
        out.append(section(f"speaker-{key}-paper", keys, f"the {key} voicing with a soft paper cone"))
    for key, comment, keys in GUITAR_MICS:
        out.append(section(f"mic-{key}", keys, comment))
    out += pos_sections("")
    for i, (key, speaker, drivers, radius, baffle, litres, align) in enumerate(GUITAR):
        if key == "4x12-closed":
            keys = [("inherit", "defaults, speaker-mid, mic-sm57, pos-cap"), ("seed", "41214"),
                    ("alignment", "sealed"), ("chamber", "120, 4, 1"), ("baffle", "0.76, 0.76, 0.36"),
                    ("driver_xy", "-0.185/0.185, 0.185/0.185, -0.185/-0.185, 0.185/-0.185"),
                    ("effective_radius_m", "0.125"), ("horn", "absent"),
                    ("cavity_modes", "225/5/0.24, 320/4/-0.16, 470/5/0.12, 900/8/0.08"),
                    ("panel_modes", "120/3/0.08")]
        else:
            depth_mode = round(343 / (2 * baffle[2]))
            keys = [("inherit", f"defaults, speaker-{speaker}, mic-sm57, pos-cap"), ("seed", str(41220 + i * 7)),
                    ("alignment", align), ("chamber", f"{litres}, {len(drivers)}, 1"),
                    ("baffle", ", ".join(fmt(v) for v in baffle)), ("driver_xy", xy(drivers)),
                    ("effective_radius_m", fmt(radius)), ("horn", "absent"),
                    ("cavity_modes", f"{round(343 / (2 * baffle[0]))}/5/0.18, {depth_mode}/4/-0.12, "
                                     f"{round(343 / (2 * baffle[1]) * 1.8)}/6/0.08"),
                    ("panel_modes", f"{round(60 / max(baffle[0], baffle[1]) + 70)}/3/0.07")]
            if align == "open":
                keys.append(("open_q_factor", "1.15"))
        n = len(drivers)
        out.append(section(f"{key} cap", keys, f"{n} driver{'s' if n > 1 else ''}, {align} back"))
        out.append(section(f"{key} edge", [("inherit", f"{key} cap, pos-edge")]))
        out.append(section(f"{key} offaxis", [("inherit", f"{key} cap, pos-offaxis")]))
        out.append(section(f"{key} distance", [("inherit", f"{key} cap, pos-distance, mic-u87")]))
    tops = {"dark": "7000/1.5/-1", "flat": "5000/1/-0.5", "mid": "9000/1.5/-1.5", "bright": "6500/2/-1",
            "scoop": "8000/1.5/-1", "snap": "7500/2/-1"}
    for i, key in enumerate(["dark", "flat", "mid", "bright", "scoop", "snap"]):
        keys = ([("label", "SPEAKERS")] if i == 0 else []) + [("top_eq", tops[key])]
        out.append(section(f"option speakers: speaker-{key}", keys))
    out.append(section("option ribbon: mic-ribbon", [("label", "RIBBON"), ("proximity_strength", "1"),
                                                      ("mic_presence_eq", "4000/1/1")]))
    out.append(section("option air: 4x12-closed cap", [("label", "4X12 AIR"), ("cap_top", "-22/8500/11000/0.7")]))
    return "\n".join(out)


def write(path, text):
    with open(path, "w", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    write(os.path.join(HERE, "BinaryData", "cabinets.txt"), bass_text())
    write(os.path.join(HERE, "GuitarCabData", "guitar-cabinets.txt"), guitar_text())
