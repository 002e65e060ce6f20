#!/usr/bin/env python3
"""Includes point one way: each folder of src/ may include only its own layer and those below.

    core <- gui <- files <- toolchain <- editors <- debuggers <- designer, addons, database <- app

src/core needs no widgets at all. Prints every include that breaks the rule; exit 1 if any.
"""
import re
import sys
from pathlib import Path

ORDER = ["core", "gui", "files", "toolchain", "editors", "debuggers",
         ("designer", "addons", "database"), "app"]
RANK = {}
for rank, entry in enumerate(ORDER):
    for name in (entry if isinstance(entry, tuple) else (entry,)):
        RANK[name] = rank

# The widget-free add-on definitions are read at start-up, before any page exists.
ALLOWED = {("app", "addons")}
WIDGETS = re.compile(r'#include\s*<(QtWidgets/|Qsci/)?(QWidget|QMainWindow|QDialog|QMessageBox|'
                     r'QApplication|QtWidgets|QAction|QMenu|qsciscintilla\.h)\b')
INCLUDE = re.compile(r'#include\s*"([a-z]+)/[^"]+"')


def main(src):
    faults = []
    for path in sorted(Path(src).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in RANK:
            faults.append(f"{path}: folder '{layer}' has no place in the layers")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line.strip())
            if m:
                target = m.group(1)
                if target in RANK and RANK[target] > RANK[layer] and (layer, target) not in ALLOWED:
                    faults.append(f"{path}:{number}: {layer} includes {target}: {line.strip()}")
                if target in RANK and RANK[target] == RANK[layer] and target != layer:
                    faults.append(f"{path}:{number}: {layer} includes its sibling {target}")
            if layer == "core" and WIDGETS.match(line.strip()):
                faults.append(f"{path}:{number}: the core includes widgets: {line.strip()}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
