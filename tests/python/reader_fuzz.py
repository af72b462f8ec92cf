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


# =========================================================================== DIMACS and WCNF
#
# The grammar of the README's reader table, written again here as the
# oracle: the reading it gives a text (or its refusal) and the answer brute
# force gives that reading. Every DIMACS road reads a mutant alike or the
# mutant is counted as a split; an answer other than the oracle's, or a
# witness that breaks a clause of the reading, is counted as wrong.

LITERAL_MAX = 2 ** 31 - 1
U64 = 2 ** 64
DECIMAL = re.compile(r"\d+(\.\d*)?([eE][-+]?\d+)?")


class Reading:
    """What a text means: hard clauses, soft (weight, clause) pairs, the
    cost of empty soft clauses; weighted tells a WCNF reading."""

    def __init__(self):
        self.weighted = False
        self.hard = []
        self.soft = []
        self.empty_cost = 0.0


def _words(text):
    """Words apart by blanks and tabs only."""
    return [w for w in re.split("[ \t]+", text) if w]


def _literal(w):
    neg = w.startswith("-")
    d = w[1:] if neg else w
    if not d.isdigit() or not d.isascii():
        return None
    v = int(d)
    return None if v > LITERAL_MAX else (-v if neg else v)


def _top(w):
    if not w[:1].isdigit():
        return None
    try:
        t = float.fromhex(w) if w[:2] in ("0x", "0X") else (float(w) if DECIMAL.fullmatch(w) else None)
    except ValueError:
        return None
    return t if t is not None and t > 0 else None


def dimacs_grammar(data, wcnf_name, larger_vars=False):
    """The reading of DIMACS/WCNF bytes, or None where every reader refuses."""
    if data.startswith(b"\xef\xbb\xbf"):
        return None
    r = Reading()
    header = counted = False
    hv = hc = 0
    clauses = max_var = 0
    open_clause = False
    lits = []
    indented = False
    top = None
    lines = data.split(b"\n")
    for k, raw in enumerate(lines):
        if k == len(lines) - 1 and raw == b"":
            break
        if raw.endswith(b"\r"):
            if k == len(lines) - 1:
                return None
            raw = raw[:-1]
        if any((c < 0x20 and c != 9) or c == 0x7F for c in raw):
            return None
        line = raw.decode("latin-1")
        rest = line.lstrip(" \t")
        q = len(line) - len(rest)
        if not header:
            if line == "":
                continue
            if q and not wcnf_name:
                return None
            if q and rest[:1] == "p":
                return None
            if q and (rest == "" or rest[0] == "c"):
                indented = True
            if rest == "":
                continue
            if rest[0] == "c":
                continue
            if rest[0] == "p":
                w = _words(rest)
                if w[0] != "p" or len(w) < 4 or w[1] not in ("cnf", "wcnf"):
                    return None
                r.weighted = w[1] == "wcnf"
                if not (w[2].isdigit() and w[2].isascii() and int(w[2]) <= LITERAL_MAX):
                    return None
                if not (w[3].isdigit() and w[3].isascii() and int(w[3]) < U64):
                    return None
                hv, hc = int(w[2]), int(w[3])
                extra = w[4:]
                if r.weighted and extra:
                    top = _top(extra[0])
                    if top is None:
                        return None
                    top_exact = int(extra[0]) if extra[0].isdigit() else None
                    extra = extra[1:]
                if extra or indented:
                    return None
                header = counted = True
                continue
            if rest[0] in "#/":
                return None
            if rest[0] == "%":
                return None  # the end of the text before any clause: no formula
            if not wcnf_name:
                return None
            header = True
            r.weighted = True
        elif rest == "":
            continue
        c = rest[0]
        if c == "c":
            continue
        if c == "p" or c in "#/":
            return None
        words = _words(rest)
        if not r.weighted:
            done = False
            for w in words:
                if w[0] == "%":
                    if open_clause:
                        return None
                    done = True
                    break
                v = _literal(w)
                if v is None:
                    return None
                if v == 0:
                    clauses += 1
                    r.hard.append(lits)
                    lits = []
                else:
                    max_var = max(max_var, abs(v))
                    lits.append(v)
                open_clause = v != 0
            if done:
                break
            continue
        # a weighted line
        w = words[0]
        if w[0] == "%":
            break
        hard = w == "h"
        weight = None
        if not hard:
            if w[0] in "hH-+":
                return None
            if w.isdigit() and w.isascii():
                weight = int(w)
                if weight >= U64:
                    return None
            elif DECIMAL.fullmatch(w):
                weight = float(w)
                if not weight < float(U64):
                    return None
            else:
                return None
        any_lit = opened = closed = ends = False
        cl, cls = [], []
        for x in words[1:]:
            if x[0] == "%" and hard and any_lit and not opened:
                ends = True
                break
            if x[0] == "%" and not hard:
                return None
            v = _literal(x)
            if v is None:
                return None
            any_lit = True
            if v:
                max_var = max(max_var, abs(v))
            if hard:
                opened = v != 0
                if v == 0:
                    cls.append(cl)
                    cl = []
                else:
                    cl.append(v)
            elif v == 0:
                closed = True
            elif closed:
                return None
            else:
                cl.append(v)
        if hard and (not any_lit or opened):
            return None
        if not hard and not closed:
            return None
        if hard:
            clauses += len(cls)
            r.hard.extend(cls)
        elif weight == 0:
            clauses += 1  # counted by the header, left out of the formula
        else:
            clauses += 1
            integer = isinstance(weight, int)
            if top is not None and ((weight >= top_exact) if integer and top_exact else (weight >= top)):
                r.hard.append(cl)
            else:
                if integer and float(weight) != weight:
                    return None  # a soft weight a double does not hold
                if cl:
                    r.soft.append((weight, cl))
                else:
                    r.empty_cost += weight
        if ends:
            break
    if not header or open_clause:
        return None
    if counted and (clauses != hc or (max_var > hv if larger_vars else max_var != hv)):
        return None
    import math
    if sum(math.ceil(w) for w, _ in r.soft) + math.ceil(r.empty_cost) > 2 ** 63 - 2:
        return None
    return r


def _variables(clauses):
    return sorted({abs(v) for c in clauses for v in c})


def brute_optimum(hard, soft, limit=18):
    """None when the hard clauses have no model, else (cost, True); False
    when there are too many variables."""
    import numpy as np
    vs = _variables(hard + [c for _, c in soft])
    if len(vs) > limit:
        return False
    idx = {v: i for i, v in enumerate(vs)}
    n = len(vs)
    bits = ((np.arange(1 << n)[:, None] >> np.arange(n)[None, :]) & 1).astype(bool) if n else np.zeros((1, 0), bool)

    def sat(clause):
        if not clause:
            return np.zeros(len(bits), bool)
        cols = [bits[:, idx[abs(v)]] if v > 0 else ~bits[:, idx[abs(v)]] for v in clause]
        return np.logical_or.reduce(cols)

    ok = np.ones(len(bits), bool)
    for c in hard:
        ok &= sat(c)
    if not ok.any():
        return None
    cost = np.zeros(len(bits))
    for w, c in soft:
        cost += np.where(sat(c), 0.0, float(w))
    return float(cost[ok].min())


def picosat_sat(clauses):
    """True or False by picosat (the peer)."""
    n = max([abs(v) for c in clauses for v in c] + [0])
    text = "p cnf %d %d\n" % (n, len(clauses)) + "".join(" ".join(map(str, c)) + " 0\n" for c in clauses)
    p = subprocess.run(["picosat"], input=text.encode(), capture_output=True, timeout=60)
    return p.returncode == 10


def reference(reading):
    """The oracle's answer: ('refuse',), ('unsat',), ('sat', optimum or None)
    or ('unknown',) past brute force."""
    if reading is None:
        return ("refuse",)
    if any(not c for c in reading.hard):
        return ("unsat",)
    if not reading.soft:
        if len(_variables(reading.hard)) <= 16:
            o = brute_optimum(reading.hard, [])
            return ("unsat",) if o is None else ("sat", reading.empty_cost)
        return ("sat", reading.empty_cost) if picosat_sat(reading.hard) else ("unsat",)
    o = brute_optimum(reading.hard, reading.soft)
    if o is False:
        return ("unknown",)
    return ("unsat",) if o is None else ("sat", o + reading.empty_cost)


# (name, algorithm, parameters, family); the 8 DIMACS roads and the 8 WCNF roads
SAT_ROADS = [("%s_%s" % (a, "univ" if u == "true" else "own"), a, {a + ".univ_cnf_parser_use": u}, "sat")
             for a in ("cdst", "glcs", "ksat") for u in ("true", "false")]
MSAT_READERS = [("msat_%s" % ("univ" if u == "true" else "old"), "msat", {"msat.univ_wcnf_parser_use": u}, "msat")
                for u in ("true", "false")]
DIMACS_ROADS = SAT_ROADS + MSAT_READERS
WCNF_ROADS = [("msat_%s_%s%s" % ("univ" if u == "true" else "old", "cdst" if c == "true" else "glcs",
                                 "_pre" if p == "true" else ""), "msat",
               {"msat.univ_wcnf_parser_use": u, "msat.use_c_solver": c, "msat.preprocess_use": p}, "msat")
              for u in ("true", "false") for c in ("true", "false") for p in ("false", "true")]
QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}


def run_road(tsm, path, road, limit=20.0):
    """(status, optimum, witness) of one road in this process."""
    name, algo, params, family = road
    limits = {"cdst": "cdst.search_time_limit", "glcs": "glcs.search_time_limit", "ksat": "ksat.search_time_limit",
              "msat": "msat.global_time_limit"}
    m = tsm.manager()
    m.init(dict(QUIET, cnf=path, **{algo + ".algorithm_enable": "true", limits[algo]: str(limit)}, **params))
    r = int(m.run())
    wd = m.get_witness_data(getattr(tsm.algorithm_type, algo))
    opt = wd.get_optimum_value() if (wd and algo == "msat" and r in (10, 30)) else None
    wit = list(wd.get_witness()) if (wd and r in (10, 30)) else None
    m.stop()
    return r, opt, wit


def witness_breaks(reading, wit):
    """A hard clause the witness leaves false, else None."""
    true = {v for v in wit if v > 0}
    known = {abs(v) for v in wit}
    for c in reading.hard:
        if not any((v > 0 and v in true) or (v < 0 and -v in known and -v not in true) for v in c):
            return c
    return None


def witness_cost(reading, wit):
    true = {v for v in wit if v > 0}
    return reading.empty_cost + sum(w for w, c in reading.soft
                                    if not any((v > 0 and v in true) or (v < 0 and -v not in true) for v in c))


def judge_road(road, reading, want, got):
    """'' when right, else what is wrong."""
    status, opt, wit = got
    family = road[3]
    if want[0] == "refuse":
        return "" if status == 101 else "answered %d where the grammar refuses" % status
    if want[0] == "unknown":
        return ""
    if status == 101:
        return "refused a text the grammar reads"
    if want[0] == "unsat":
        return "" if status == 20 else "answered %d on unsatisfiable clauses" % status
    if family == "sat":
        if status != 10:
            return "answered %d on satisfiable clauses" % status
    elif status != 30:
        return "answered %d where the optimum is %s" % (status, want[1])
    broken = witness_breaks(reading, wit or [])
    if broken is not None:
        return "witness breaks the clause %s" % broken
    if family == "msat":
        if abs(opt - want[1]) > 1e-6 * max(1.0, abs(want[1])):
            return "optimum %s where it is %s" % (opt, want[1])
        if abs(witness_cost(reading, wit) - want[1]) > 1e-6 * max(1.0, abs(want[1])):
            return "witness costs %s, the optimum is %s" % (witness_cost(reading, wit), want[1])
    return ""


def answer_key(road, got):
    """What roads of one family must share."""
    status, opt, _ = got
    return (status, None if opt is None else round(opt, 6))


# --------------------------------------------------------------------------- DIMACS mutations

MUTATION_BYTES = (b" \t\r\n\f\v0123456789+-abcdhpwxyz%;*~" + b"c" * 3 + b"p" * 2 + b"h" * 2 + b"0" * 3 +
                  bytes(range(0x80, 0x100, 7)) + b"\xff")


def b_insert(rng, data):
    i = rng.randrange(len(data) + 1)
    return data[:i] + bytes([rng.choice(MUTATION_BYTES)]) + data[i:]


def b_delete(rng, data):
    if not data:
        return data
    i = rng.randrange(len(data))
    return data[:i] + data[i + 1:]


def b_replace(rng, data):
    if not data:
        return data
    i = rng.randrange(len(data))
    return data[:i] + bytes([rng.choice(MUTATION_BYTES)]) + data[i + 1:]


def l_indent(rng, data):
    lines = data.split(b"\n")
    i = rng.randrange(len(lines))
    lines[i] = rng.choice([b" ", b"\t", b"  ", b" \t"]) + lines[i]
    return b"\n".join(lines)


def l_trailing(rng, data):
    lines = data.split(b"\n")
    i = rng.randrange(len(lines))
    lines[i] = lines[i] + rng.choice([b" ", b"\t", b"  ", b"\t "])
    return b"\n".join(lines)


def l_split(rng, data):
    blanks = [k for k, c in enumerate(data) if c == 0x20]
    if not blanks:
        return data
    k = rng.choice(blanks)
    return data[:k] + b"\n" + data[k + 1:]


def l_join(rng, data):
    ends = [k for k, c in enumerate(data) if c == 0x0A]
    if not ends:
        return data
    k = rng.choice(ends)
    return data[:k] + rng.choice([b" ", b""]) + data[k + 1:]


def l_duplicate(rng, data):
    lines = data.split(b"\n")
    i = rng.randrange(len(lines))
    lines.insert(i, lines[i])
    return b"\n".join(lines)


def l_blank(rng, data):
    lines = data.split(b"\n")
    lines.insert(rng.randrange(len(lines) + 1), rng.choice([b"", b" ", b"\t", b"  \t"]))
    return b"\n".join(lines)


def l_no_final_lf(rng, data):
    return data.rstrip(b"\n") if data.endswith(b"\n") else data + b"\n"


BYTE_MUTATIONS = [b_insert, b_delete, b_replace]
LINE_MUTATIONS = [l_indent, l_trailing, l_split, l_join, l_duplicate, l_blank, l_no_final_lf]


def grammar_mutant(data, seed):
    """One or two seeded mutations, byte-level or line-level: (bytes, names)."""
    rng = random.Random(seed)
    names = []
    kinds = BYTE_MUTATIONS if rng.random() < 0.5 else LINE_MUTATIONS
    for _ in range(rng.choice([1, 1, 1, 2])):
        fn = rng.choice(kinds)
        data = fn(rng, data)
        names.append(fn.__name__)
    return data, names


def generated_cnf(count, seed):
    """Small CNF files: comments, a header, clauses over 3 to 8 variables,
    some spread over lines, some unsatisfiable."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        n = rng.randint(3, 8)
        m = rng.randint(2, 4 * n)
        cls = [[rng.choice([-1, 1]) * rng.randint(1, n) for _ in range(rng.randint(1, 3))] for _ in range(m)]
        used = max(abs(v) for c in cls for v in c)
        text = "c generated %d\np cnf %d %d\n" % (i, used, m)
        for c in cls:
            text += " ".join(map(str, c)) + (" 0\n" if rng.random() < 0.9 else "\n0\n")
        out.append(("gen%02d.cnf" % i, text.encode()))
    return out


def generated_wcnf(count, seed):
    """Small WCNF files, half in the 2022 form, half in the old one with a top weight."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        n = rng.randint(3, 8)
        hard = [[rng.choice([-1, 1]) * rng.randint(1, n) for _ in range(rng.randint(1, 3))]
                for _ in range(rng.randint(1, n))]
        soft = [(rng.randint(1, 9), [rng.choice([-1, 1]) * rng.randint(1, n) for _ in range(rng.randint(1, 2))])
                for _ in range(rng.randint(1, 2 * n))]
        if i % 2 == 0:
            text = "c 2022 form %d\n" % i + "".join("h " + " ".join(map(str, c)) + " 0\n" for c in hard)
            text += "".join("%d %s 0\n" % (w, " ".join(map(str, c))) for w, c in soft)
        else:
            used = max(abs(v) for c in hard + [c for _, c in soft] for v in c)
            text = "c old form %d\np wcnf %d %d 100\n" % (i, used, len(hard) + len(soft))
            text += "".join("100 " + " ".join(map(str, c)) + " 0\n" for c in hard)
            text += "".join("%d %s 0\n" % (w, " ".join(map(str, c))) for w, c in soft)
        out.append(("gen%02d.wcnf" % i, text.encode()))
    return out


def corpus_dimacs(bench_dir, kind, names):
    folder = os.path.join(bench_dir, kind)
    return [(f, open(os.path.join(folder, f), "rb").read()) for f in names
            if os.path.exists(os.path.join(folder, f))]


CORPUS_CNF = ["uf8.cnf", "uf9.cnf", "uf10.cnf", "uf12.cnf", "uf20-01.cnf", "uf20-02.cnf", "uf20-03.cnf",
              "uf20-04.cnf", "uf20-05.cnf", "uf20-06.cnf"]
CORPUS_WCNF = ["mis-farm.wcnf", "mis-farm.new.wcnf"]


def check_mutant(tsm, data, fmt, folder, roads):
    """Every road on the bytes under both endings: a list of (ending, road
    name, got, want, what is wrong) and the splits found."""
    rows, splits = [], []
    answers = {}
    for ending in (".cnf", ".wcnf"):
        path = os.path.join(folder, "m" + ending)
        with open(path, "wb") as f:
            f.write(data)
        wcnf_name = ending == ".wcnf"
        base = dimacs_grammar(data, wcnf_name)
        larger = dimacs_grammar(data, wcnf_name, larger_vars=True)
        by_family = {}
        read = base if base is not None else larger
        for road in roads:
            reading = larger if road[0] == "ksat_own" else base
            # The SAT solvers read plain CNF: a weighted reading is left to MaxSAT.
            if road[3] == "sat" and read is not None and read.weighted:
                continue
            want = reference(reading)
            got = run_road(tsm, path, road)
            wrong = judge_road(road, reading, want, got)
            rows.append((ending, road[0], got[:2], want, wrong))
            answers[(ending, road[0])] = answer_key(road, got)
            if road[0] != "ksat_own" or reading is None or base is not None:
                by_family.setdefault(road[3], set()).add(answer_key(road, got))
        for fam, keys in by_family.items():
            if len(keys) > 1:
                splits.append((ending, fam, sorted(keys, key=str)))
    # Bytes with a header mean the same under either ending.
    if dimacs_grammar(data, False) is not None or dimacs_grammar(data, True) is None:
        for road in roads:
            a, b = answers.get((".cnf", road[0])), answers.get((".wcnf", road[0]))
            if a is not None and b is not None and a != b:
                splits.append(("ending", road[0], [a, b]))
    return rows, splits


def grammar_sources(fmt, bench_dir, seed):
    """The formulas a format's mutants come from: 20 generated and the
    corpus's small ones (at least 30 in all)."""
    if fmt == "cnf":
        return generated_cnf(20, seed) + corpus_dimacs(bench_dir, "sat", CORPUS_CNF)
    if fmt == "wcnf":
        return generated_wcnf(28, seed) + corpus_dimacs(bench_dir, "maxsat", CORPUS_WCNF)
    return generated_opb(30, seed)


def grammar_mutants(sources, count, seed):
    """`count` seeded mutants: (bytes, (source name, mutation names))."""
    rng = random.Random(seed)
    out = []
    for k in range(count):
        name, data = sources[rng.randrange(len(sources))]
        m, how = grammar_mutant(data, seed * 1000003 + k)
        out.append((m, (name, how)))
    return out


def check_grammar_mutant(tsm, data, fmt, folder):
    if fmt == "opb":
        return check_opb_mutant(tsm, data, folder)
    return check_mutant(tsm, data, fmt, folder, DIMACS_ROADS if fmt == "cnf" else WCNF_ROADS)


# =========================================================================== OPB

OPB_NUMBER = re.compile(r"[-+]?\d+")
OPB_NAME = re.compile(r"~?[A-Za-z_][A-Za-z0-9_\[\]{}.]*")
PBCT_NAME = re.compile(r"~?x[1-9]\d*")
INT64_MAX = 2 ** 63 - 1


class OpbReading:
    def __init__(self):
        self.names = []            # variable names in order of first appearance
        self.objective = None      # [(coefficient, literal)]
        self.constraints = []      # ([(coefficient, literal)], relation, bound)
        self.product = False       # a term of two literals (the pbct syntax only)


def _opb_tokens(text):
    """The tokens of the statements, comment lines left out: (token, line)."""
    out = []
    for k, line in enumerate(re.split(r"\r\n|\r|\n", text)):
        if line.lstrip(" \t").startswith("*"):
            continue
        for m in re.finditer(r">=|<=|=|;|min:|[^ \t;=<>]+|[<>]", line):
            out.append((m.group(0), k + 1))
    return out


def opb_grammar(data):
    """The MaxSAT OPB reader's reading of the bytes, or None where it refuses."""
    if data.startswith(b"\xef\xbb\xbf") or any((c < 0x20 and c not in (9, 10, 13)) or c == 0x7F for c in data):
        return None
    text = data.decode("latin-1")
    r = OpbReading()
    ids = {}

    def lit(name):
        neg = name.startswith("~")
        base = name[1:] if neg else name
        if base not in ids:
            ids[base] = len(ids) + 1
            r.names.append(base)
        return -ids[base] if neg else ids[base]

    toks = _opb_tokens(text)
    i = 0
    while i < len(toks):
        objective = toks[i][0] == "min:"
        if objective:
            if r.objective is not None:
                return None
            i += 1
        terms = []
        rel = None
        while True:
            if i >= len(toks):
                return None
            t = toks[i][0]
            if t == ";":
                i += 1
                break
            if t in (">=", "<=", "="):
                if objective or not terms:
                    return None
                rel = t
                if i + 2 >= len(toks) or not OPB_NUMBER.fullmatch(toks[i + 1][0]) or toks[i + 2][0] != ";":
                    return None
                bound = int(toks[i + 1][0])
                i += 3
                break
            if not OPB_NUMBER.fullmatch(t):
                return None
            c = int(t)
            i += 1
            names = []
            while i < len(toks) and OPB_NAME.fullmatch(toks[i][0]):
                names.append(toks[i][0])
                i += 1
            if not names:
                return None
            if len(names) > 1:
                r.product = True
                return r
            terms.append((c, lit(names[0])))
        if objective:
            r.objective = terms
        else:
            if rel is None:
                return None
            r.constraints.append((terms, rel, bound))
    if r.objective is None and not r.constraints:
        return None
    numbers = [c for c, _ in r.objective or []] + [b for _, _, b in r.constraints] + \
        [c for t, _, _ in r.constraints for c, _ in t]
    if any(abs(v) > INT64_MAX for v in numbers):
        return None
    sums = [sum(abs(c) for c, _ in t) for t, _, _ in r.constraints] + [sum(abs(c) for c, _ in r.objective or [])]
    if any(s > 2 ** 63 - 2 for s in sums):
        return None
    # With names x1, x2, ... only, variable N is xN.
    if r.names and all(re.fullmatch(r"x[1-9]\d*", n) for n in r.names):
        remap = {k + 1: int(n[1:]) for k, n in enumerate(r.names)}
        f = lambda l: remap[l] if l > 0 else -remap[-l]  # noqa: E731
        r.objective = None if r.objective is None else [(c, f(l)) for c, l in r.objective]
        r.constraints = [([(c, f(l)) for c, l in t], rel, b) for t, rel, b in r.constraints]
        r.numbered = max(remap.values())
    else:
        r.numbered = len(r.names)
    return r


def pbct_expects(data, reading):
    """What PBParser adds on top: True (reads it as the grammar does),
    False (refuses) or None (its own syntax decides; not judged)."""
    if reading is None:
        return False
    if reading.product:
        return None
    head = data.split(b"\n")[0].split(b"\r")[0]
    w = head[1:].split() if head.startswith(b"*") else []
    if len(w) < 4 or w[0] != b"#variable=" or w[2] != b"#constraint=":
        return False if not head.startswith(b"*") else None
    if not (re.fullmatch(rb"\d+", w[1]) and re.fullmatch(rb"\d+", w[3])):
        return None
    if not all(PBCT_NAME.fullmatch(n) for n in reading.names):
        return False
    if any(rel == "<=" for _, rel, _ in reading.constraints):
        return False
    if reading.numbered > int(w[1]):
        return False
    return True


def opb_optimum(reading, limit=16):
    """None without a model, False past brute force, else the optimum (0 without an objective)."""
    n = reading.numbered
    if n > limit:
        return False
    best = None
    obj = reading.objective or []
    for bits in range(1 << n):
        x = lambda l: ((bits >> (l - 1)) & 1) if l > 0 else 1 - ((bits >> (-l - 1)) & 1)  # noqa: E731
        ok = True
        for t, rel, b in reading.constraints:
            v = sum(c * x(l) for c, l in t)
            if (rel == ">=" and v < b) or (rel == "<=" and v > b) or (rel == "=" and v != b):
                ok = False
                break
        if ok:
            v = sum(c * x(l) for c, l in obj)
            best = v if best is None or v < best else best
    return best


def _opb_value(terms, witness):
    true = {v for v in witness if v > 0}
    return sum(c * ((l in true) if l > 0 else (-l not in true)) for c, l in terms)


def _opb_feasible(reading, witness):
    for t, rel, b in reading.constraints:
        v = _opb_value(t, witness)
        if (rel == ">=" and v < b) or (rel == "<=" and v > b) or (rel == "=" and v != b):
            return False
    return True


OPB_ROADS = [("msat_opb_%s" % ("cdst" if c == "true" else "glcs"), "msat",
              {"msat.wbo_formula_type": "1", "msat.use_c_solver": c}, "msat") for c in ("true", "false")]


def pbct_run(tsm, path):
    """PBParser's reading: None when it refuses, else (variables, constraints, objective terms)."""
    p = tsm.pbct.PBParser()
    cons = p.parse_file(path)
    if not p.is_ok():
        return None
    pb = tsm.pbct
    rows = []
    for c in cons:
        cmp = c.get_comparator()
        rows.append(([(w.weight, w.lit) for w in c.get_weighted_literals()],
                     cmp in (pb.Comparator_type.GEQ, pb.Comparator_type.BOTH),
                     cmp in (pb.Comparator_type.LEQ, pb.Comparator_type.BOTH), c.get_geq(), c.get_leq()))
    obj = [(w.weight, w.lit) for w in p.get_obj_constraint().get_weighted_literals()] if p.has_objective_function() \
        else []
    # the stand-in variables of negated objective literals come after the header's count
    n = max([abs(l) for t, *_ in rows for _, l in t] + [abs(l) for _, l in obj] + [p.get_max_var_id()])
    return n, rows, obj


def pbct_optimum(n, rows, obj, limit=16):
    if n > limit:
        return False
    best = None
    for bits in range(1 << n):
        x = lambda l: ((bits >> (l - 1)) & 1) if l > 0 else 1 - ((bits >> (-l - 1)) & 1)  # noqa: E731
        if all((not g or sum(c * x(l) for c, l in t) >= lo) and (not le or sum(c * x(l) for c, l in t) <= hi)
               for t, g, le, lo, hi in rows):
            v = sum(c * x(l) for c, l in obj)
            best = v if best is None or v < best else best
    return best


def check_opb_mutant(tsm, data, folder):
    """Both OPB readers on the bytes under .opb and .pb: rows as check_mutant's."""
    rows, splits = [], []
    reading = opb_grammar(data)
    if reading is None:
        want = ("refuse",)
    elif reading.product:
        want = ("refuse",)
    else:
        o = opb_optimum(reading)
        want = ("unknown",) if o is False else (("unsat",) if o is None else ("sat", o))
    keys = {}
    for ending in (".opb", ".pb"):
        path = os.path.join(folder, "m" + ending)
        with open(path, "wb") as f:
            f.write(data)
        for road in OPB_ROADS:
            status, opt, wit = run_road(tsm, path, road)
            # The MaxSAT reader's names and terms are wider than the grammar's
            # (names of any printable characters, a coefficient glued to its
            # name): a file the grammar refuses is not judged.
            wrong = ""
            if want[0] in ("unsat", "sat") and status == 101:
                wrong = "refused a file the grammar reads"
            elif want[0] == "unsat" and status != 20:
                wrong = "answered %d on infeasible constraints" % status
            elif want[0] == "sat":
                if status not in (10, 30):
                    wrong = "answered %d where the optimum is %s" % (status, want[1])
                elif not _opb_feasible(reading, wit or []):
                    wrong = "witness breaks a constraint"
                elif reading.objective and (status != 30 or opt != want[1] or
                                            _opb_value(reading.objective, wit) != want[1]):
                    wrong = "optimum %s (witness %s) where it is %s" % (opt, _opb_value(reading.objective, wit),
                                                                          want[1])
            rows.append((ending, road[0], (status, opt), want, wrong))
            keys.setdefault(ending, set()).add((status, opt))
        # PBParser
        expects = pbct_expects(data, reading)
        got = pbct_run(tsm, path)
        wrong = ""
        if expects is False and got is not None and reading is not None:
            wrong = "PBParser read what it refuses"
        elif expects is True and got is None:
            wrong = "PBParser refused a file it reads"
        elif expects is True and want[0] in ("sat", "unsat"):
            o = pbct_optimum(*got)
            if o is not False:
                o_want = None if want[0] == "unsat" else (want[1] if reading.objective else 0)
                if o != o_want:
                    wrong = "PBParser's reading gives %s where the file's is %s" % (o, o_want)
        rows.append((ending, "pbct", (None if got is None else "read", None), want, wrong))
    for ending, k in keys.items():
        if len(k) > 1:
            splits.append((ending, "msat", sorted(k, key=str)))
    if keys.get(".opb") != keys.get(".pb"):
        splits.append(("ending", "msat", [keys.get(".opb"), keys.get(".pb")]))
    return rows, splits


def generated_opb(count, seed):
    """Small OPB files with PBParser's header: terms on x1 .. x6, negated
    ones, >= and = relations, an objective in most."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        n = rng.randint(2, 6)
        cons = []
        for _ in range(rng.randint(1, 4)):
            terms = " ".join("%+d %sx%d" % (rng.choice([-3, -2, -1, 1, 2, 3]), rng.choice(["", "", "~"]),
                                            rng.randint(1, n)) for _ in range(rng.randint(1, 3)))
            cons.append("%s %s %d ;" % (terms, rng.choice([">=", ">=", "="]), rng.randint(-2, 3)))
        text = "* #variable= %d #constraint= %d\n" % (n, len(cons))
        if rng.random() < 0.8:
            text += "min: " + " ".join("%+d x%d" % (rng.randint(-3, 5), rng.randint(1, n))
                                       for _ in range(rng.randint(1, 3))) + " ;\n"
        text += "\n".join(cons) + "\n"
        out.append(("gen%02d.opb" % i, text.encode()))
    return out
