#!/usr/bin/env python3
"""Checks the translation files against en.ini, the reference language.

A key missing from a file shows an empty text in the program, and a placeholder
count that differs from en.ini breaks the formatted message, so both are faults.
Usage: check_translations.py LANGUAGES_FOLDER
"""
import os
import re
import sys

PLACEHOLDER = re.compile(r"%[sd]")


def parse(path):
    """Returns ({key: value}, [problems]) for one file."""
    values, problems = {}, []
    section = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            where = f"{os.path.basename(path)}:{number}"
            if not line.strip() or line.lstrip().startswith(";"):
                continue
            if line.startswith("[") and line.rstrip().endswith("]"):
                section = line.strip()[1:-1]
                if section != "global":
                    problems.append(f"{where}: unexpected section [{section}]")
                continue
            if "=" not in line:
                problems.append(f"{where}: not a key=value line")
                continue
            if section != "global":
                problems.append(f"{where}: key outside [global]")
                continue
            key, value = line.split("=", 1)
            key = key.strip()
            if key in values:
                problems.append(f"{where}: duplicate key {key}")
            values[key] = value
    if section is None:
        problems.append(f"{os.path.basename(path)}: no [global] section")
    return values, problems


def placeholders(text):
    return PLACEHOLDER.findall(text)


def main():
    if len(sys.argv) != 2:
        print("usage: check_translations.py LANGUAGES_FOLDER", file=sys.stderr)
        return 2
    folder = sys.argv[1]
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(".ini"))
    if "en.ini" not in names:
        print(f"{folder}: en.ini is missing", file=sys.stderr)
        return 1

    files = {name: parse(os.path.join(folder, name)) for name in names}
    reference = files["en.ini"][0]
    failures = []
    for name, (values, problems) in files.items():
        failures.extend(problems)
        for key in sorted(reference):
            if key not in values:
                failures.append(f"{name}: missing key {key}")
                continue
            if not values[key].strip():
                failures.append(f"{name}: empty value for {key}")
            want, got = placeholders(reference[key]), placeholders(values[key])
            if want != got:
                failures.append(f"{name}: {key} has placeholders {got}, en.ini has {want}")
        for key in sorted(set(values) - set(reference)):
            failures.append(f"{name}: key {key} is not in en.ini")

    if failures:
        print("\n".join(failures))
        return 1
    print(f"translations: OK ({len(reference)} keys, {len(names)} languages)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
