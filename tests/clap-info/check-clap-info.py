#!/usr/bin/env python3
"""What a host's scan sees of the built CLAP, through clap-info's JSON:
check-clap-info.py CLAP_INFO PLUGIN.clap ParameterTable.h CLAP_ID

The plugin's id and features, the extensions a host needs, one stereo input and
one stereo output, the twelve parameters of the table in its order with their
own ranges and defaults (stepped exactly where the values are whole numbers),
a state that saves, and a tail at the defaults that is neither zero nor missing.
"""
import json
import os
import re
import struct
import subprocess
import sys

clap_info, plugin, table_header, clap_id = sys.argv[1:5]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def as_float(value):
    """The table's numbers as the processor holds them: single precision."""
    return struct.unpack("f", struct.pack("f", float(value.rstrip("f"))))[0]


def close(actual, expected):
    # Defaults come back through the normalised round trip: a few ulps apart.
    return abs(actual - expected) <= abs(expected) * 4e-7 + 1e-7


# The stage-count row's end is the engine's constant, read from its header.
stages_header = os.path.join(os.path.dirname(table_header), "..", "dsp", "DispersionStages.h")
largest_stages = re.search(r"largest\s*=\s*(\d+);", open(stages_header).read()).group(1)
table_text = open(table_header).read().replace("(float) DispersionStages::largest", largest_stages + ".0f")

row = re.compile(r'\{\s*"(\w+)",\s*"([^"]+)",\s*([-\d.f]+),\s*([-\d.f]+),\s*([-\d.f]+),\s*([-\d.f]+),'
                 r'\s*([-\d.f]+),\s*Unit::\w+,\s*Kind::(\w+)\s*\}')
table = [m.groups() for m in row.finditer(table_text)]
check(len(table) == 12, f"ParameterTable.h: {len(table)} rows read, not 12")

run = subprocess.run([clap_info, plugin], capture_output=True, text=True, timeout=60)
if run.returncode != 0:
    sys.exit(f"clap-info failed ({run.returncode}):\n{run.stdout}\n{run.stderr}")
info = json.loads(run.stdout)

check(info["plugin_count"] == 1, f"plugin count {info['plugin_count']}")
found = info["plugins"][0]
descriptor = found["descriptor"]
check(descriptor["id"] == clap_id, f"id {descriptor['id']!r}")
check(descriptor["name"] == "Tarrowin", f"name {descriptor['name']!r}")
check(descriptor["features"] == ["audio-effect", "reverb", "stereo"], f"features {descriptor['features']}")

extensions = found["extensions"]
for name in ("clap.params", "clap.audio-ports", "clap.state", "clap.tail", "clap.latency", "clap.gui",
             "clap.timer-support"):
    check(extensions.get(name, {}).get("implemented"), f"{name} not implemented")

ports = extensions["clap.audio-ports"]
for side in ("input", "output"):
    listed = ports.get(f"{side}-ports", [])
    check(len(listed) == 1, f"{len(listed)} {side} ports")
    for port in listed:
        check(port["channel-count"] == 2 and port["port-type"] == "stereo",
              f"{side} port: {port['channel-count']} channels, type {port.get('port-type')!r}")
        check("CLAP_AUDIO_PORT_IS_MAIN" in port["flags"].get("fields", []), f"{side} port is not the main one")

params = extensions["clap.params"]["param-info"]
check(len(params) == len(table), f"{len(params)} parameters")
for param, (pid, name, start, end, interval, skew, default, kind) in zip(params, table):
    values = param["values"]
    check(param["name"] == name, f"parameter {pid}: name {param['name']!r}, not {name!r}")
    check(values["min"] == as_float(start) and values["max"] == as_float(end),
          f"{pid}: range {values['min']}..{values['max']}, not {start}..{end}")
    check(close(values["default"], as_float(default)), f"{pid}: default {values['default']}, not {default}")
    check(close(values["current"], as_float(default)), f"{pid}: value {values['current']}, not {default}")
    check("auto" in param["flags"], f"{pid}: not automatable")
    whole = kind in ("integer", "toggle")
    check(("stepped" in param["flags"]) == whole, f"{pid} ({kind}): flags {param['flags']}")

check(extensions["clap.state"].get("bytes-written", 0) > 0, "the state saved no bytes")
check(extensions["clap.latency"].get("latency") == 0, f"latency {extensions['clap.latency'].get('latency')}")

tail = extensions["clap.tail"].get("tail", 0)
check(tail > 0, f"tail at the defaults is {tail} samples: a host would cut the reverb off")

if failures:
    sys.exit("clap-info sees Tarrowin differently:\n  " + "\n  ".join(failures))
print(f"clap-info: {clap_id}, {len(params)} parameters, stereo in and out, tail {tail} samples")
