#!/usr/bin/env python3
"""Validates CycloneDX 1.6 JSON documents against the schema files in schema/, offline.

Usage: validate_bom.py BOM.json...  Exit 0 when every document is valid; else each fault on
standard error, as "FILE: at PATH: message", and exit 1.
"""
import json
import os
import sys

import jsonschema

SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema")
BASE = "http://cyclonedx.org/schema/"
FILES = ["bom-1.6.SNAPSHOT.schema.json", "spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"]


def load_schemas():
    """Every schema by the URLs it is reached at: its $id and its file name under the base."""
    store = {}
    for name in FILES:
        with open(os.path.join(SCHEMA_DIR, name), encoding="utf-8") as f:
            schema = json.load(f)
        store[schema["$id"]] = schema
        store[BASE + name] = schema
    return store


def validator(store):
    main = store[BASE + FILES[0]]
    # Debian 12's jsonschema (4.10) resolves references with RefResolver; later ones still take it.
    resolver = jsonschema.RefResolver(base_uri=main["$id"], referrer=main, store=store)
    return jsonschema.Draft7Validator(main, resolver=resolver)


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    check = validator(load_schemas())
    faults = 0
    for path in paths:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for error in sorted(check.iter_errors(document), key=lambda e: list(e.absolute_path)):
            where = "/" + "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: at {where}: {error.message}", file=sys.stderr)
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    import warnings

    warnings.simplefilter("ignore", DeprecationWarning)
    sys.exit(main(sys.argv[1:]))
