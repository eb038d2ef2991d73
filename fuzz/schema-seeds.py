#!/usr/bin/env python3
"""Writes the panex_schema fuzz target's generated seeds: one sample per case of the tagged
unions the target decodes (results, events, subscriptions), taken from the schema generator's
own samples, so every coder is reached from the first run. Run it after the schema changes:

    python3 fuzz/schema-seeds.py
"""
import glob
import importlib.util
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus", "panex_schema")
UNIONS = ["ResponseResult", "PanexEvent", "Subscription"]


def main():
    spec = importlib.util.spec_from_file_location(
        "schema_gen", os.path.join(ROOT, "tools", "schema-gen", "generate.py"))
    gen = importlib.util.module_from_spec(spec)
    sys.modules["schema_gen"] = gen
    spec.loader.exec_module(gen)
    defs, protocol, methods, missing = gen.build_model(gen.load_sources())
    model = gen.Gen(defs, protocol, methods, missing)
    for stale in glob.glob(os.path.join(OUT, "gen-*.json")):
        os.remove(stale)
    count = 0
    for union in UNIONS:
        d = defs[union]
        for sample in model.samples_of(d):
            tag = str(sample.get(d.tag, "unknown")).replace(".", "-").replace("/", "-")
            name = "gen-%s-%s.json" % (union, tag)
            with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
                f.write(json.dumps(sample, ensure_ascii=False, sort_keys=True))
            count += 1
    print("schema-seeds: wrote %d seeds to %s" % (count, os.path.relpath(OUT, ROOT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
