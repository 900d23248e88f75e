"""The example files satisfy the JSON Schemas, and the schemas accept and
reject the variants that the program accepts and rejects. Each rejection is
compared as (keyword, path) pairs, which do not vary between jsonschema
releases the way the message texts do.

Usage: check_schemas.py SOURCE_DIR"""

import copy
import json
import os
import sys

import jsonschema

from packaging_util import Failures

HOST = ["zones", 0, "dns_entries", 0]
REMOVE = object()  # with_change() deletes the member


def with_change(document, path, value):
    """A copy of document with the member at path set to value (or removed
    when value is REMOVE)."""
    changed = copy.deepcopy(document)
    *parents, last = path
    target = changed
    for step in parents:
        target = target[step]
    if value is REMOVE:
        del target[last]
    else:
        target[last] = value
    return changed


# (name, path to change in examples/config.json, new value, wanted errors)
CONFIG_CASES = [
    ("the example", [], None, []),
    ("no zones at all", ["zones"], [], []),
    ("interface null on a host without type6", ["zones", 0, "dns_entries", 1, "interface"],
     None, []),
    ("members the program ignores", HOST + ["note"], {"any": [1, None]}, []),
    ("a host's settings", HOST[:-1] + [1], {"name": "example.com", "type4": True, "type6": False,
                                            "proxied": True, "ttl": 300, "comment": "home"}, []),
    ("a zone's ttl", ["zones", 0, "ttl"], 86400, []),
    ("ttl 1", HOST + ["ttl"], 1, []),
    ("ttl 30", HOST + ["ttl"], 30, []),
    ("ttl null", HOST + ["ttl"], None, []),
    ("ttl 29", HOST + ["ttl"], 29, [("anyOf", HOST + ["ttl"])]),
    ("ttl 86401 on a zone", ["zones", 0, "ttl"], 86401, [("anyOf", ["zones", 0, "ttl"])]),
    ("ttl a string", HOST + ["ttl"], "300", [("anyOf", HOST + ["ttl"])]),
    ("proxied a string", HOST + ["proxied"], "true", [("type", HOST + ["proxied"])]),
    ("a comment of 500 characters", HOST + ["comment"], "x" * 500, []),
    ("a comment of 501 characters", HOST + ["comment"], "x" * 501, [("maxLength", HOST + ["comment"])]),
    ("a comment with a tab", HOST + ["comment"], "a\tb", [("pattern", HOST + ["comment"])]),
    ("a comment with a C1 control on a zone", ["zones", 0, "comment"], "\u0085",
     [("pattern", ["zones", 0, "comment"])]),
    ("type4 as a number", HOST + ["type4"], 1, [("type", HOST + ["type4"])]),
    ("type6 as a string", HOST + ["type6"], "true", [("type", HOST + ["type6"])]),
    ("zones missing", ["zones"], REMOVE, [("required", [])]),
    ("ipv6_interface missing", ["ipv6_interface"], REMOVE, [("required", [])]),
    ("zone id missing", ["zones", 0, "id"], REMOVE, [("required", ["zones", 0])]),
    ("zone email null", ["zones", 0, "email"], None, [("type", ["zones", 0, "email"])]),
    ("dns_entries an object", ["zones", 0, "dns_entries"], {},
     [("type", ["zones", 0, "dns_entries"])]),
    ("api_key null", ["api_key"], None, [("type", ["api_key"])]),
    ("type6 without interface", HOST + ["interface"], REMOVE, [("required", HOST)]),
    ("type6 with interface null", HOST + ["interface"], None,
     [("type", HOST + ["interface"])]),
    ("a host name in other case, with a trailing dot", HOST + ["name"], "Example.COM.", []),
    ("an internationalized host name", HOST + ["name"], "b\u00fccher.example.com", []),
    ("a host name with two trailing dots", HOST + ["name"], "example.com..", [("pattern", HOST + ["name"])]),
    ("a host name with a leading dot", HOST + ["name"], ".example.com", [("pattern", HOST + ["name"])]),
    ("a host name with a space", HOST + ["name"], " example.com", [("pattern", HOST + ["name"])]),
]

KEY_CASES = [
    ("the example", {"api_token": "t"}, []),
    ("a Global API key", {"api_key": "k"}, []),
    ("both, and members the program ignores", {"api_key": "k", "api_token": "t", "x": 1}, []),
    ("neither", {"note": "k"}, [("anyOf", [])]),
    ("api_key null", {"api_key": None}, [("type", ["api_key"])]),
    ("api_token a number", {"api_token": 5}, [("type", ["api_token"])]),
    ("not an object", ["k"], [("type", [])]),
]


def load(source_dir, path):
    with open(os.path.join(source_dir, path), encoding="utf-8") as f:
        return json.load(f)


def errors_of(validator, document):
    return sorted((e.validator, list(e.absolute_path)) for e in validator.iter_errors(document))


def undescribed(schema, where="#"):
    """Places of members in schema that carry no description."""
    missing = []
    for name, member in schema.get("properties", {}).items():
        if "description" not in member:
            missing.append(f"{where}/properties/{name}")
    for name, sub in schema.get("$defs", {}).items():
        missing += undescribed(sub, f"{where}/$defs/{name}")
    return missing


def main():
    source_dir = sys.argv[1]
    failures = Failures()
    validators = {}
    for name in ("config", "api-key"):
        schema = load(source_dir, f"schema/{name}.schema.json")
        jsonschema.Draft202012Validator.check_schema(schema)
        failures.equal(undescribed(schema), [], f"members without description in {name}")
        validators[name] = jsonschema.Draft202012Validator(schema)

    example = load(source_dir, "examples/config.json")
    for name, path, value, want in CONFIG_CASES:
        document = with_change(example, path, value) if path else example
        failures.equal(errors_of(validators["config"], document), want, f"config: {name}")
    failures.equal(errors_of(validators["api-key"], load(source_dir, "examples/api-key.json")),
                   [], "examples/api-key.json")
    for name, document, want in KEY_CASES:
        failures.equal(errors_of(validators["api-key"], document), want, f"api-key: {name}")
    failures.finish()


if __name__ == "__main__":
    main()
