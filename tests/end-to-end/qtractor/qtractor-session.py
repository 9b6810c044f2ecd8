#!/usr/bin/env python3
"""Writes the Qtractor session qtractor-session.sh starts from, and reads the plug-in
state out of the sessions Qtractor saved.

  qtractor-session.py write SESSION_FILE CLAP_FILE PARAMETER_ID VALUE
      one monitored stereo track holding the CLAP plugin, whose state sets the one
      parameter and nothing else: no tables. Qtractor starts the plugin, which
      draws its tables then, before it restores that state.
  qtractor-session.py compare FIRST SECOND PARAMETER_ID VALUE
      checks that the plugin state FIRST holds the tables and the value, and that
      SECOND holds the same state byte for byte
"""

import base64
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

# The framework's binary wrapping of a state's XML: this magic, the length of the
# text with its terminating zero, the text.
STATE_MAGIC = b"VC2!"
TABLE_SIZE = 256


def fail(message):
    print("FAILED: " + message, flush=True)
    sys.exit(1)


# Qtractor keeps a plug-in's state as base64 of qCompress: a 4-byte big-endian
# length, then a zlib stream.
def pack(data):
    return base64.b64encode(struct.pack(">I", len(data)) + zlib.compress(data)).decode()


def unpack(text, where):
    packed = base64.b64decode("".join(text.split()))
    data = zlib.decompress(packed[4:])
    if len(data) != int.from_bytes(packed[:4], "big"):
        fail(f"the state in {where} unpacks to another length than it announces")
    return data


# The parameter is set in the plugin's state, not in Qtractor's own list of
# parameter values: Qtractor 0.9.31 sends a CLAP plugin those values at the load,
# before the plugin's first block, and its first parameter flush then drops them
# (the value came back as the default).
def write_session(path, clap_file, parameter, value):
    state_xml = f'<?xml version="1.0" encoding="UTF-8"?>\n<Parameters><PARAM id="{parameter}" value="{value}"/></Parameters>'
    text = state_xml.encode() + b"\0"
    state = STATE_MAGIC + struct.pack("<I", len(text)) + text

    session = ET.Element("session", name=os.path.splitext(os.path.basename(path))[0], version="Qtractor 0.9.31")
    ET.SubElement(ET.SubElement(session, "properties"), "directory").text = os.path.dirname(os.path.abspath(path))
    track = ET.SubElement(ET.SubElement(session, "tracks"), "track", name="Springs", type="audio")
    properties = ET.SubElement(track, "properties")
    ET.SubElement(properties, "input-bus").text = "Master"
    ET.SubElement(properties, "output-bus").text = "Master"
    # Only a monitored track runs its plug-ins while the transport stands still.
    ET.SubElement(ET.SubElement(track, "state"), "monitor").text = "1"

    plugin = ET.SubElement(ET.SubElement(track, "plugins"), "plugin", type="CLAP")
    ET.SubElement(plugin, "filename").text = clap_file
    ET.SubElement(plugin, "index").text = "0"
    ET.SubElement(plugin, "activated").text = "1"
    ET.SubElement(ET.SubElement(plugin, "configs"), "config", key="state").text = pack(state)

    ET.indent(session, " ")
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE qtractorSession>\n')
        out.write(ET.tostring(session, encoding="unicode") + "\n")


def saved_plugin(path):
    """The plug-in's state and Qtractor's own record of its parameter values."""
    plugin = ET.parse(path).getroot().find("tracks/track/plugins/plugin")
    if plugin is None:
        fail(f"{path} holds no plug-in")

    states = [config.text for config in plugin.iter("config") if config.get("key") == "state"]
    if len(states) != 1:
        fail(f"the plug-in in {path} has {len(states)} saved states, not one")

    values = {param.get("name"): param.text for param in plugin.iter("param")}
    return unpack(states[0], path), values


def state_xml(state, where):
    if state[:4] != STATE_MAGIC:
        fail(f"the state in {where} does not start as the plugin writes its states")
    length = int.from_bytes(state[4:8], "little")
    return ET.fromstring(state[8:8 + length].rstrip(b"\0"))


def compare(first_path, second_path, parameter, value):
    first, first_values = saved_plugin(first_path)
    second, second_values = saved_plugin(second_path)
    root = state_xml(first, first_path)

    for table in ("springACoeffs", "springBCoeffs"):
        numbers = root.get(table, "").split()
        if len(numbers) != TABLE_SIZE:
            fail(f"the first save holds {len(numbers)} numbers in {table}, not {TABLE_SIZE}")
        # Tables of 0.7 throughout are the ones before any were drawn.
        if all(float(n) == 0.7 for n in numbers):
            fail(f"the first save holds {table} before any were drawn")

    saved = [p.get("value") for p in root.iter("PARAM") if p.get("id") == parameter]
    if len(saved) != 1 or float(saved[0]) != float(value):
        fail(f"the first save holds {parameter} = {saved}, not the {value} set")

    if first != second:
        at = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        print(f"the states ({len(first)} and {len(second)} bytes) part at byte {at}:")
        print("  first:  " + first[max(0, at - 40):at + 40].decode(errors="replace"))
        print("  second: " + second[max(0, at - 40):at + 40].decode(errors="replace"))
        fail("reopened and saved again, the plugin's state is no longer the one it was saved with")

    if first_values != second_values:
        fail(f"Qtractor's parameter values changed between the saves: {first_values} then {second_values}")

    print(f"both saves hold the same {len(first)}-byte state: {TABLE_SIZE} x 2 drawn table entries, {parameter} = {value}")


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "write":
        write_session(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "compare":
        compare(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
