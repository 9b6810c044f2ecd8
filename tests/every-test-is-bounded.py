#!/usr/bin/env python3
"""Fails when a test of the tree has no time limit or no label.

   every-test-is-bounded.py CTEST BUILD_DIR

A test without a limit could hang a whole CI run; one without a label is left
out of every part of the suite a developer runs (ctest -L unit, ...)."""
import json
import subprocess
import sys

ctest, build = sys.argv[1:3]
listing = json.loads(subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                                    check=True, capture_output=True, text=True).stdout)

faults = []
for test in listing["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not properties.get("TIMEOUT"):
        faults.append(f"{test['name']}: no time limit")
    if not properties.get("LABELS"):
        faults.append(f"{test['name']}: no label")

for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print(f"every test of {build} has a time limit and a label")
