#!/usr/bin/env python3
"""Writes the factory presets' state files (presets/*.tarrowin) and their index.

The state files in presets/ are what the build uses; this script is how they were
voiced, and remakes them exactly: the settings below and, per preset, dispersion
tables drawn with the plugin's own rising shape and spread from a fixed seed, so
every preset carries its own tables and sounds the same in every host. Decay
times were set from impulse responses (tarrowin-render --impulse) and levels from
renders of drum, plucked-string and voice-like clips; the renderer's tests
(FactoryPresets.*) check that each file is complete and stays stable.
Values are written as the framework writes a float (shortest text that reads
back as the double of that float), tables with six significant digits.

    python3 tools/presets/make-preset-states.py build/tarrowin-render presets/

The renderer is asked for the plugin's parameters (--list-params, whose lines
start with each parameter's id): every preset must set each one of them.
"""
import random
import struct
import subprocess
import sys
from pathlib import Path

# stem, name, description, settings, seed, table shape (low, high)
BANK = [
    ("amp-spring", "Amp Spring",
     "The two-spring tank of a guitar amp: a short bright splash behind the dry note.",
     dict(width=1450, resonance=0.844, coupling=0.3, damping=0.45, lfoRate=0.3, lfoDepth=1.5,
          wet=0.5, muteDry=0, densityA=223, densityB=307, numStages=64, pitch=0), 11, (0.65, 0.95)),
    ("surf-drip", "Surf Drip",
     "Wet and drippy: the dispersive 'drip' of surf guitar on every picked note.",
     dict(width=1700, resonance=0.831, coupling=0.25, damping=0.2, lfoRate=0.5, lfoDepth=2,
          wet=0.55, muteDry=0, densityA=181, densityB=263, numStages=160, pitch=0), 12, (0.7, 0.95)),
    ("dub-splash", "Dub Splash",
     "A long, wet crash for dub snare and skank throws.",
     dict(width=2400, resonance=0.794, coupling=0.4, damping=0.35, lfoRate=0.2, lfoDepth=4,
          wet=0.65, muteDry=0, densityA=241, densityB=353, numStages=128, pitch=-2), 13, (0.65, 0.95)),
    ("tight-tank", "Tight Tank",
     "A small, short spring that thickens without washing out: rhythm parts and keys.",
     dict(width=600, resonance=0.66, coupling=0.2, damping=0.5, lfoRate=0.1, lfoDepth=0.5,
          wet=0.45, muteDry=0, densityA=131, densityB=173, numStages=24, pitch=0), 14, (0.65, 0.95)),
    ("long-dark-tank", "Long Dark Tank",
     "A long tank with the highs rolled off: slow ballads and sparse piano.",
     dict(width=3000, resonance=0.95, coupling=0.3, damping=0.75, lfoRate=0.15, lfoDepth=2,
          wet=0.6, muteDry=0, densityA=307, densityB=419, numStages=48, pitch=0), 15, (0.65, 0.95)),
    ("metallic-chirp", "Metallic Chirp",
     "Every stage of dispersion: a bright, zappy chirp on transients.",
     dict(width=1200, resonance=0.849, coupling=0.2, damping=0.05, lfoRate=0.1, lfoDepth=0.5,
          wet=0.25, muteDry=0, densityA=211, densityB=293, numStages=256, pitch=0), 16, (0.75, 0.95)),
    ("low-boing", "Low Boing",
     "A spring an octave down: slow, loose and boingy, for bass and low drums.",
     dict(width=1200, resonance=0.84, coupling=0.3, damping=0.4, lfoRate=0.2, lfoDepth=1,
          wet=0.5, muteDry=0, densityA=223, densityB=307, numStages=96, pitch=-12), 17, (0.65, 0.95)),
    ("pad-wash", "Pad Wash",
     "A slowly moving, long wash that blurs pads and held chords.",
     dict(width=2800, resonance=0.844, coupling=0.5, damping=0.55, lfoRate=0.15, lfoDepth=12,
          wet=0.6, muteDry=0, densityA=389, densityB=521, numStages=96, pitch=0), 18, (0.65, 0.95)),
    ("send-spring", "Send Spring",
     "Reverb only, no dry signal: for an effects send or bus.",
     dict(width=1500, resonance=0.847, coupling=0.3, damping=0.4, lfoRate=0.3, lfoDepth=1.5,
          wet=0.8, muteDry=1, densityA=223, densityB=307, numStages=64, pitch=0), 19, (0.65, 0.95)),
    ("vocal-spring", "Vocal Spring",
     "A smooth, darker spring that sits behind a voice without spitting on sibilants.",
     dict(width=1100, resonance=0.85, coupling=0.25, damping=0.6, lfoRate=0.25, lfoDepth=1,
          wet=0.3, muteDry=0, densityA=163, densityB=229, numStages=40, pitch=0), 20, (0.65, 0.9)),
    ("drum-crash", "Drum Crash",
     "Coupled springs that crash and clang when hit hard: kicked tanks and trashy drums.",
     dict(width=900, resonance=0.684, coupling=0.9, damping=0.3, lfoRate=0.1, lfoDepth=0.5,
          wet=0.45, muteDry=0, densityA=97, densityB=331, numStages=80, pitch=0), 21, (0.65, 0.95)),
    ("toy-spring", "Toy Spring",
     "A small, high spring a fourth up: bright sparkle for plucks and bells.",
     dict(width=1400, resonance=0.832, coupling=0.25, damping=0.2, lfoRate=0.4, lfoDepth=1,
          wet=0.35, muteDry=0, densityA=199, densityB=281, numStages=48, pitch=5), 22, (0.65, 0.95)),
    ("warbly-tank", "Warbly Tank",
     "A worn tank with a fast wobble: vibrato in the tail, lo-fi and seasick.",
     dict(width=1600, resonance=0.855, coupling=0.3, damping=0.5, lfoRate=4.5, lfoDepth=20,
          wet=0.55, muteDry=0, densityA=223, densityB=307, numStages=64, pitch=0), 23, (0.65, 0.95)),
    ("detuned-twin", "Detuned Twin",
     "Two springs far apart in length and pitched down: a wide, detuned, ringing double.",
     dict(width=1300, resonance=0.546, coupling=1.2, damping=0.4, lfoRate=0.3, lfoDepth=3,
          wet=0.55, muteDry=0, densityA=151, densityB=467, numStages=72, pitch=-3.5), 24, (0.65, 0.95)),
]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def table_text(values):
    return " ".join("%g" % v for v in values)


def tables(seed, low, high):
    """The plugin's regeneration (rising quadratic shape plus a small spread), with
    the shape's ends chosen per preset and a fixed seed."""
    rng = random.Random(seed)
    a, b = [], []
    for i in range(256):
        t = f32(i / 255.0)
        shape = f32(f32(f32(t * t) * f32(high - low)) + f32(low))
        for table in (a, b):
            r = f32(rng.random())
            table.append(f32(min(0.95, max(0.1, shape + (r * 0.04 - 0.02)))))
    return a, b


def state(settings, seed, shape):
    a, b = tables(seed, *shape)
    params = "".join('<PARAM id="%s" value="%r"/>' % (k, float(f32(settings[k]))) for k in sorted(settings))
    xml = ('<?xml version="1.0" encoding="UTF-8"?> <Parameters springACoeffs="%s" springBCoeffs="%s">%s</Parameters>'
           % (table_text(a), table_text(b), params)).encode()
    return b"VC2!" + struct.pack("<I", len(xml)) + xml + b"\0"


def parameter_ids(renderer):
    listing = subprocess.run([renderer, "--list-params"], check=True, capture_output=True, text=True).stdout
    return sorted(line.split()[0] for line in listing.splitlines() if line.strip())


def main(renderer, folder):
    ids = parameter_ids(renderer)
    folder = Path(folder)
    lines = ["# The factory presets, in the order hosts list them: STATE-FILE-STEM<TAB>NAME<TAB>DESCRIPTION.",
             "# The stem names presets/STEM.tarrowin and is part of the LV2 preset URI: never rename one."]
    for stem, name, description, settings, seed, shape in BANK:
        assert sorted(settings) == ids, "%s does not set exactly the plugin's parameters" % stem
        (folder / (stem + ".tarrowin")).write_bytes(state(settings, seed, shape))
        lines.append("\t".join((stem, name, description)))
    (folder / "index.txt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
