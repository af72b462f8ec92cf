"""Mutated MPS and LP files through every reader road, each run in a child
process under an address-space limit and a wall-clock limit, with logging
off: a run must end by itself (no signal), within the engine's time limit
plus a margin, and write nothing to its standard output or error.

The seeded mutations work on lines (delete, duplicate, swap, truncate),
tokens (huge, tiny, nan and inf numbers, long names, deleted or doubled
words) and bytes (flipped characters, NUL, bytes that are no UTF-8, line
ends). Run as a script, this module is the child: it runs one file through
one algorithm and writes its result to a side file, never to fd 1 or 2.
"""

import json
import os
import random
import re
import subprocess
import sys
import time

ADDRESS_SPACE = 4 * 1024 ** 3
ENGINE_LIMIT = 5.0  # seconds, the algorithms' time limit
WALL_MARGIN = 5.0
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# (name, algorithm, parameters); the reader roads of LINH and SCIP, VORN and
# PLPS (the manager's reader)
ROADS = [
    ("linh_own", "linh", {"linh.use_bh_reader": "true"}),
    ("linh_lib", "linh", {"linh.use_bh_reader": "false"}),
    ("vorn", "vorn", {}),
    ("plps", "plps", {}),
    ("scip_own", "scip", {"scip.use_bh_reader": "true"}),
    ("scip_lib", "scip", {"scip.use_bh_reader": "false"}),
]
TIME_KEYS = {"linh": "linh.time_limit", "vorn": "vorn.time_limit", "plps": "plps.time_limit"}


def scip_library(root=ROOT):
    """The test suite's stand-in SCIP library: with it the SCIP roads read
    the file (without a library SCIP answers 0 before reading anything)."""
    for build in ("build", "build-asan"):
        path = os.path.join(root, build, "tests", "cpp", "libscip_fixture.so")
        if os.path.exists(path):
            return path
    return None


# --------------------------------------------------------------------------- the corpus


def corpus(bench_dir, data_dir=None, max_bytes=60000):
    """Small plain MPS and LP files of the corpus: (name, bytes)."""
    out = []
    for sub in ("lp", "mip"):
        folder = os.path.join(bench_dir, sub) if bench_dir else None
        if not folder or not os.path.isdir(folder):
            continue
        for f in sorted(os.listdir(folder)):
            path = os.path.join(folder, f)
            if f.endswith((".mps", ".lp")) and os.path.getsize(path) <= max_bytes:
                out.append((f, open(path, "rb").read()))
    if data_dir and os.path.isdir(data_dir):
        for base, _, files in os.walk(data_dir):
            for f in sorted(files):
                if f.endswith((".mps", ".lp")):
                    out.append((f, open(os.path.join(base, f), "rb").read()))
    return out


def generated(count, seed=0):
    """Oracle models written as MPS and LP: ranges, quadratic objectives,
    integer markers, every bound kind."""
    import oracle_models as om

    out = []
    for i in range(count):
        kind = ("lp", "mip", "qp")[i % 3]
        m = om.make_model(kind, i, seed)
        out.append(("%s.mps" % m.name, om.mps_text(m).encode()))
        out.append(("%s.lp" % m.name, om.lp_text(m).encode()))
    return out


# --------------------------------------------------------------------------- mutations

NUMBER = re.compile(rb"(?<![\w.])[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?(?![\w.])")
NAME = re.compile(rb"(?<![\w.])[A-Za-z_][\w.]*")
ODD_NUMBERS = [b"nan", b"NaN", b"inf", b"-inf", b"Infinity", b"1e400", b"-1e400", b"1e308", b"-1.7976931348623157e308",
               b"1e-400", b"4.9e-324", b"0x1p3", b"1.2.3", b"--5", b"+-1", b"1e", b"e5", b".", b"-",
               b"99999999999999999999999999999", b"0" * 400, b"1" + b"0" * 400]


def _lines(data):
    return data.split(b"\n")


def _join(lines):
    return b"\n".join(lines)


def m_delete_line(rng, data):
    lines = _lines(data)
    if len(lines) > 1:
        del lines[rng.randrange(len(lines))]
    return _join(lines)


def m_duplicate_line(rng, data):
    lines = _lines(data)
    i = rng.randrange(len(lines))
    lines.insert(i, lines[i])
    return _join(lines)


def m_swap_lines(rng, data):
    lines = _lines(data)
    if len(lines) > 1:
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
    return _join(lines)


def m_delete_block(rng, data):
    lines = _lines(data)
    i = rng.randrange(len(lines))
    del lines[i:i + rng.randint(2, 40)]
    return _join(lines)


def m_duplicate_block(rng, data):
    lines = _lines(data)
    i = rng.randrange(len(lines))
    block = lines[i:i + rng.randint(2, 30)]
    j = rng.randrange(len(lines))
    lines[j:j] = block * rng.randint(1, 3)
    return _join(lines)


def _sub_match(rng, data, pattern, make):
    found = list(pattern.finditer(data))
    if not found:
        return data
    k = found[rng.randrange(len(found))]
    return data[:k.start()] + make(k.group(0)) + data[k.end():]


def m_odd_number(rng, data):
    return _sub_match(rng, data, NUMBER, lambda _: rng.choice(ODD_NUMBERS))


def m_many_odd_numbers(rng, data):
    for _ in range(rng.randint(2, 20)):
        data = m_odd_number(rng, data)
    return data


def m_long_name(rng, data):
    size = rng.choice([9, 64, 255, 256, 1000, 70000])
    return _sub_match(rng, data, NAME, lambda w: (w * (size // max(1, len(w)) + 1))[:size])


def m_odd_name(rng, data):
    return _sub_match(rng, data, NAME, lambda w: w + rng.choice([b":", b"[", b"]", b"^", b"*", b"/", b"<=", b"\\",
                                                                  b"'", b"\"", b"\t", b" ", b"=", b"-"]) + w)


def m_delete_token(rng, data):
    return _sub_match(rng, data, re.compile(rb"\S+"), lambda _: b"")


def m_duplicate_token(rng, data):
    return _sub_match(rng, data, re.compile(rb"\S+"), lambda w: w + b" " + w)


def m_flip_bytes(rng, data):
    if not data:
        return data
    b = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        i = rng.randrange(len(b))
        b[i] = rng.choice([b[i] ^ (1 << rng.randrange(8)), rng.randrange(256), 0, ord(" "), ord("\n")])
    return bytes(b)


def m_insert_bytes(rng, data):
    i = rng.randrange(len(data) + 1)
    junk = rng.choice([b"\x00", b"\xff\xfe", b"\xc3\x28", b"\r", b"\r\n", b"\t\t", b"\x1a", bytes(rng.randrange(256)
                                                                                           for _ in range(16))])
    return data[:i] + junk + data[i:]


def m_line_ends(rng, data):
    return rng.choice([data.replace(b"\n", b"\r\n"), data.replace(b"\n", b"\r"), data.replace(b" ", b"\t")])


def m_truncate(rng, data):
    return data[:rng.randrange(len(data) + 1)]


def m_empty(rng, data):
    return rng.choice([b"", b"\n", b" ", b"NAME\n", b"ENDATA\n", b"minimize\nend\n", b"\x00"])


def m_huge_line(rng, data):
    lines = _lines(data)
    i = rng.randrange(len(lines))
    lines[i] = lines[i] + b" " + b"x" * rng.choice([1000, 100000, 2000000])
    return _join(lines)


MUTATIONS = [m_delete_line, m_duplicate_line, m_swap_lines, m_delete_block, m_duplicate_block, m_odd_number,
             m_many_odd_numbers, m_long_name, m_odd_name, m_delete_token, m_duplicate_token, m_flip_bytes,
             m_insert_bytes, m_line_ends, m_truncate, m_empty, m_huge_line]


def mutate(data, seed):
    """1 to 3 seeded mutations: (mutated bytes, their names)."""
    rng = random.Random(seed)
    names = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        fn = rng.choice(MUTATIONS)
        data = fn(rng, data)
        names.append(fn.__name__[2:])
    return data, names


def mutated_files(sources, count, seed, folder):
    """`count` mutated files of one kind written to a folder: (path, source
    name, mutation names)."""
    out = []
    rng = random.Random(seed)
    for k in range(count):
        name, data = sources[rng.randrange(len(sources))]
        text, how = mutate(data, seed * 1000003 + k)
        ext = ".mps" if name.endswith(".mps") else ".lp"
        path = os.path.join(folder, "f%05d_%s%s" % (k, os.path.splitext(name)[0][:40], ext))
        with open(path, "wb") as f:
            f.write(text)
        out.append((path, name, how))
    return out


# --------------------------------------------------------------------------- one run in a child


def child_env(root=None):
    """The children's environment: the engine of `root`, or of this
    interpreter's path (the tests' PYTHONPATH)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([root, HERE] if root else [p for p in sys.path if p] + [HERE])
    return env


def run_one(path, road, workdir, limit=ENGINE_LIMIT, margin=WALL_MARGIN, env=None, scip_lib=None):
    """One file through one road in a child under `prlimit --as`: a dict with
    the return code, the seconds, the bytes on fd 1 and 2, the verdict."""
    name, algo, params = road
    params = dict(params)
    if algo in TIME_KEYS:
        params[TIME_KEYS[algo]] = str(limit)
    if algo == "scip":
        params["scip.lib_scip_path"] = scip_lib or "libscip.so"
    result = os.path.join(workdir, "result.json")
    if os.path.exists(result):
        os.unlink(result)
    cmd = ["prlimit", "--as=%d" % ADDRESS_SPACE, sys.executable, "-P", os.path.abspath(__file__), path, algo, result]
    cmd += ["%s=%s" % kv for kv in params.items()]
    t0 = time.monotonic()
    try:
        p = subprocess.run(cmd, cwd=workdir, env=env or child_env(), capture_output=True, timeout=limit + margin)
        rc, out, err, timed_out = p.returncode, p.stdout, p.stderr, False
    except subprocess.TimeoutExpired as e:
        rc, out, err, timed_out = None, e.stdout or b"", e.stderr or b"", True
    seconds = time.monotonic() - t0
    verdict = None
    if os.path.exists(result):
        try:
            verdict = json.load(open(result)).get("status")
        except ValueError:
            verdict = "unreadable"
    return {"road": name, "rc": rc, "timeout": timed_out, "seconds": round(seconds, 3), "stdout": len(out),
            "stderr": len(err), "status": verdict, "output": (out + err)[:300].decode("utf-8", "replace")}


def problems(r):
    """What a run did wrong (an empty list when nothing)."""
    out = []
    if r["timeout"]:
        out.append("past the limit")
    elif r["rc"] is not None and r["rc"] < 0:
        out.append("killed by signal %d" % -r["rc"])
    elif r["rc"] not in (0, None):
        out.append("exit code %d" % r["rc"])
    if r["stdout"] or r["stderr"]:
        out.append("output on fd 1/2")
    return out


def child_main(argv):
    """FILE ALGO RESULT [key=value ...]: runs the file, writes the result."""
    path, algo, result = argv[:3]
    params = dict(a.split("=", 1) for a in argv[3:])
    import norlet.tesmire as tsm

    m = tsm.manager()
    ok = m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": path})
    status = None
    if ok and m.set_params({algo + ".algorithm_enable": "true", **params}):
        status = int(m.run())
        if algo != "plps":
            sol = m.get_lp_solution(getattr(tsm.algorithm_type, algo))
            if sol is not None:
                sol.get_objective_value()
    m.stop()
    with open(result, "w") as f:
        json.dump({"init": bool(ok), "status": status}, f)


if __name__ == "__main__":
    child_main(sys.argv[1:])
