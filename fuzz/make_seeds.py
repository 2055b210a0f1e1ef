#!/usr/bin/env python3
"""Writes the small hand-made seeds of the fuzzers (run from anywhere; the
files land in the seeds/ folder beside each fuzzer). Real files come from the
shared fixtures; these cover what those do not: containers, packs, small
models of every architecture, short model texts, settings and an XML text
of elements spelt as entities."""

import io
import json
import pathlib
import struct
import zipfile

here = pathlib.Path(__file__).resolve().parent


def write(folder, name, data):
    path = here / folder / "seeds" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data if isinstance(data, bytes) else data.encode())


def capture(architecture, config, weights, **extra):
    doc = {"version": "0.5.4", "architecture": architecture, "config": config, "weights": weights}
    doc.update(extra)
    return json.dumps(doc)


linear = capture("Linear", {"receptive_field": 4, "bias": True}, [0.5, 0.25, 0.125, 0.0625, 0.0],
                 metadata={"gear_model": "seed", "loudness": -20.0}, sample_rate=48000)
lstm = capture("LSTM", {"num_layers": 1, "input_size": 1, "hidden_size": 2}, [0.01 * i for i in range(39)])
convnet = capture("ConvNet", {"channels": 2, "dilations": [1, 2], "batchnorm": False, "activation": "Tanh"},
                  [0.01 * i for i in range(40)])
write("captures", "linear.nam", linear)
write("captures", "lstm.nam", lstm)
write("captures", "convnet.nam", convnet)


def container(document, arrays, version=2, element_type=0, meta=""):
    out = b"QORM" + bytes([version, 0, element_type, 0])
    if version >= 2:
        out += struct.pack("<H", len(meta)) + meta.encode()
    doc = document.encode()
    out += struct.pack("<I", len(doc)) + doc + struct.pack("<I", len(arrays))
    for array in arrays:
        out += struct.pack("<I", len(array))
    for array in arrays:
        out += b"".join(struct.pack("<f" if element_type == 0 else "<e", v) for v in array)
    return out


linear_doc = json.dumps({"version": "0.5.4", "architecture": "Linear",
                         "config": {"receptive_field": 4, "bias": True}, "weights": 0})
write("containers", "linear.qorm", container(linear_doc, [[0.5, 0.25, 0.125, 0.0625, 0.0]],
                                             meta=json.dumps({"gear_model": "seed", "tone_type": "clean"})))
write("containers", "linear-half.qorm", container(linear_doc, [[0.5, 0.25, 0.125, 0.0625, 0.0]],
                                                  element_type=1))
write("containers", "linear-v1.qorm", container(linear_doc, [[0.5, 0.25, 0.125, 0.0625, 0.0]], version=1))

rig = {"format": "velomrig", "schema": 3, "rig_id": "seed", "name": "Seed Rig", "family_id": "f",
       "chain": [{"kind": "nam", "slot": "amp", "tone_type": "crunch",
                  "high_pass": {"hz": 80, "db_per_oct": 12},
                  "controls": [{"name": "Gain", "role": "gain", "values": ["5", "10"], "labels": ["5", "10"]}],
                  "files": [{"file": "a.nam", "settings": {"Gain": "5"}, "input_db": -3.0, "lag_samples": 2},
                            {"file": "b.nam", "settings": {"Gain": "10"}}],
                  "tone": [{"name": "Bass", "grid": {"points": 3}, "reference": "5", "default": "0",
                            "positions": [{"value": "0", "db": [1, 2, 3], "level_db": -1},
                                          {"value": "5", "db": [0, 0, 0]}]}]},
                 {"kind": "ir", "slot": "cab", "files": ["cab.wav"]},
                 {"kind": "eq", "model": "seed-eq", "defaults": {"Bass": "5"}}]}
write("rigs", "rig.json", json.dumps(rig))
write("rigs", "minimal.json", json.dumps({"format": "velomrig", "schema": 3, "rig_id": "r", "name": "n",
                                          "chain": [{"kind": "nam", "files": [{"file": "a.nam"}]}]}))

archive = io.BytesIO()
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("rig.json", json.dumps(rig))
    z.writestr("a.nam", linear)
    z.writestr("b.nam", lstm)
write("packs", "seed.velomrig.zip", archive.getvalue())
write("packs", "bare.nam", linear)
write("packs", "bare.qorm", container(linear_doc, [[0.5, 0.25, 0.125, 0.0625, 0.0]],
                                      meta=json.dumps({"gear_model": "seed", "slot": "pedal"})))

write("model_texts", "small.txt",
      "[defaults]\nlength_ms = 200\nseed = 7\nmode_count = 12\n"
      "[speaker-mid]\nspeaker_name = mid\nts = 75, 0.4, 40\n"
      "[mic-sm57]\nproximity_strength = 1\n"
      "[sealed cap]\ninherit = defaults, speaker-mid, mic-sm57\nalignment = sealed\nbaffle = 0.6, 0.5, 0.3\n"
      "driver_xy = 0/0, 0.2/0\neffective_radius_m = 0.125\nhorn_xy = 0.2/0.2\nhorn = present\n"
      "[ported cap]\ninherit = sealed cap\nalignment = ported\nfb_hz = 48\nequivalent_port_xy = 0.2/-0.1\n"
      "[room cap]\ninherit = sealed cap\nroom_width_m = 4\nroom_length_m = 5\nroom_height_m = 2.5\n"
      "[option wall: sealed cap]\nlabel = Wall\nback_wall_m = 0.7\n")

write("settings", "settings.json", json.dumps({"tunerReference": 440, "theme": "dark", "recent": ["a", "b"],
                                               "window": {"w": 800, "h": 600}, "scale": 1.25}))
write("settings", "empty.json", "{}")

write("xml", "entity_elements.xml",
      "<state a=\"&quot;q&quot;\">x&<b c=\"d\"/><e/>;y<f>&foo; &amp;</f>&<g><h/></g>;</state>")
