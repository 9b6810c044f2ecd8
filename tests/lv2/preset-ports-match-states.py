#!/usr/bin/env python3
"""Each LV2 factory preset carries its parameters twice: as control-port values,
which every host applies, and inside the saved state it hands to the plugin. A
host that applies the ports after the state must leave the plugin exactly where
the state put it, so each port value must read back as the very float the state
holds, not one that went through the parameter's normalised form (an ulp away).

    preset-ports-match-states.py BUNDLE/presets.ttl
"""
import base64
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree


def f32(text):
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def state_values(encoded):
    block = base64.b64decode(encoded)
    size = struct.unpack("<I", block[4:8])[0]
    root = ElementTree.fromstring(block[8:8 + size])
    return {child.get("id"): child.get("value") for child in root if child.tag == "PARAM"}


def main(path):
    text = open(path, encoding="utf-8").read()
    presets = re.findall(r"(<[^>]*#preset-[^>]*>)\n    a pset:Preset ;(.*?)\] \.\n", text, re.S)
    failures = []
    for uri, body in presets:
        ports = re.findall(r'lv2:symbol "(\w+)" ; pset:value ([^ ]+) \]', body)
        state = state_values(re.search(r'"([A-Za-z0-9+/=]+)"\^\^xsd:base64Binary', body).group(1))
        for symbol, value in ports:
            if symbol not in state or f32(state[symbol]) != f32(value):
                failures.append("%s %s: port %s, state %s" % (uri, symbol, value, state.get(symbol)))
        if not ports or len(ports) != len(state):
            failures.append("%s: %d ports, %d values in the state" % (uri, len(ports), len(state)))
    if not presets:
        failures.append("no presets in " + path)
    for failure in failures:
        print("FAIL", failure)
    print("%d presets, %d port values that are not the state's" % (len(presets), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
