#!/usr/bin/env python3
"""Checks that each library under src/ includes only what its CMakeLists.txt says it may use,
and that Qt WebEngine is used only inside the browser library."""
import pathlib
import re
import sys

SRC = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
MAY_USE = {
    "core": {"core"},
    "theme": {"theme"},
    "webcontrol": {"webcontrol", "core"},
    "browser": {"browser", "webcontrol", "theme", "core"},
    "ui": {"ui", "webcontrol", "theme", "core"},
    ".": {"ui", "webcontrol", "theme", "core"},  # main.cpp
}
# Where the browser is linked in rather than loaded (Windows), the loader calls it directly.
LINKED_IN = {("ui/platform/BrowserEngine.cpp", "browser")}
OWN = re.compile(r'^\s*#\s*include\s*"([a-z]+)/[^"]+"', re.M)
WEBENGINE = re.compile(r'^\s*#\s*include\s*<(QtWebEngine\w*/|QWebEngine)', re.M)

faults = []
for path in sorted(SRC.rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    rel = path.relative_to(SRC).as_posix()
    library = rel.split("/")[0] if "/" in rel else "."
    if library not in MAY_USE:
        faults.append(f"{rel}: in no library's folder")
        continue
    text = path.read_text(encoding="utf-8")
    for used in OWN.findall(text):
        if used in MAY_USE and used not in MAY_USE[library] and (rel, used) not in LINKED_IN:
            faults.append(f"{rel}: the {library} library includes from {used}/")
    if WEBENGINE.search(text) and library != "browser":
        faults.append(f"{rel}: uses Qt WebEngine outside src/browser/")

print("\n".join(faults) or f"{SRC}: every library includes only what it may use")
sys.exit(1 if faults else 0)
