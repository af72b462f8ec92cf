#!/usr/bin/python3
"""Fails when an engine source includes a header of a layer above its own.

Layers, bottom to top: base, math, framework, model, app, the solver
families, module, bindings. A family may include another family only where
FAMILY_USES says so.
"""
import pathlib
import re
import sys

ENGINE = pathlib.Path(__file__).resolve().parent.parent / "engine"

CORE = ["base", "math", "framework", "model", "app"]
FAMILIES = ["sat/cdst", "sat/glcs", "sat/ksat/ksub", "sat/ksat", "bxpr", "pbl", "encoder", "maxsat/preprocessor", "maxsat", "lp/formats", "lp/vorn",
            "lp/linh", "lp/plps", "lp/scip"]
# Family -> the families it is built on.
FAMILY_USES = {"sat/ksat": ["sat/ksat/ksub"], "lp/vorn": ["lp/formats", "lp/linh"], "lp/linh": ["lp/formats", "lp/plps"], "lp/scip": ["lp/formats"], "encoder": ["bxpr", "pbl"], "maxsat": ["sat/cdst", "sat/glcs", "maxsat/preprocessor"],
               "maxsat/preprocessor": ["sat/glcs"]}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(rel: str) -> str:
    for fam in FAMILIES:
        if rel == fam or rel.startswith(fam + "/"):
            return fam
    return rel.split("/", 1)[0]


def allowed(folder: str) -> set:
    if folder in CORE:
        return set(CORE[: CORE.index(folder) + 1])
    if folder in FAMILIES:
        return set(CORE) | {folder} | set(FAMILY_USES.get(folder, []))
    if folder == "module":
        return set(CORE) | set(FAMILIES) | {"module"}
    if folder == "bindings":
        return set(CORE) | set(FAMILIES) | {"module", "bindings"}
    return set()


def main() -> int:
    faults = []
    for path in sorted(ENGINE.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc") or not path.is_file():
            continue
        rel = path.relative_to(ENGINE).as_posix()
        folder = folder_of(rel.rsplit("/", 1)[0] if "/" in rel else "")
        ok = allowed(folder)
        if not ok:
            faults.append(f"{rel}: folder '{folder}' has no layer")
            continue
        for inc in INCLUDE.findall(path.read_text(errors="replace")):
            if "/" not in inc:
                continue
            target = folder_of(inc.rsplit("/", 1)[0])
            if target not in ok:
                faults.append(f"{rel}: includes {inc} ('{target}' is not below '{folder}')")
    for f in faults:
        print(f)
    print(f"layer check: {len(faults)} upward include(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
