"""MaxSAT on CDST (msat) and toulbar2 on the MaxSAT corpus, or msat on the OPB corpus.

    /usr/bin/python3 bench/bench_msat_suite.py [--time SECONDS] [--pb] [--searches] [--only SUBSTR] [--jobs N] [CORPUS_DIR]

MaxSAT mode: every file of <corpus>/maxsat (gzip unpacked to a temporary
folder) runs in its own process with default parameters, then again with
msat.core_g_linear_strategy 1, then toulbar2 (2022 files converted to the old
form). Searches mode (--searches): CBLIN on CDST, then every search type on
the GLCS oracle (msat.use_c_solver false; MSU3 and PartMSU3 on the unweighted files only),
then toulbar2, all in the same run; SAT calls are read from each run's log.
OPB mode (--pb): every file of <corpus>/pb with msat.wbo_formula_type 1 and the
default search (or the --param settings), then clasp on the same file, in the same run; early ends (no
proof, well before the limit) are listed with their logged warnings and errors.
Every optimum is checked against answers.csv and its witness against the file.
Exits non-zero on a wrong answer or a bad witness.
"""

import argparse
import concurrent.futures
import csv
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from corpus_dir import corpus_default, need_corpus  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def run_msat(path, params, limit, stats=None):
    """One msat run in a fresh process; returns (status, optimum, witness, seconds).
    With a stats dict, the run logs to a file: its SAT calls are put there, and
    its msat warnings and errors under "log"."""
    code = (
        "import json,sys,norlet.tesmire as t\n"
        "m=t.manager()\n"
        "p=json.loads(sys.argv[1])\n"
        "assert m.init(p)\n"
        "r=m.run()\n"
        "w=m.get_witness_data(t.algorithm_type.msat)\n"
        "print('RESULT '+json.dumps([r, w.get_optimum_value() if w else -1, list(w.get_witness()) if w else []]))\n"
        "m.stop()\n"
    )
    p = {"log_console_enable": "false", "msat.algorithm_enable": "true", "cnf": path,
         "msat.global_time_limit": str(limit), **params}
    if stats is not None:
        p["log_file_enable"] = "true"
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as work:
        try:
            out = subprocess.run([sys.executable, "-P", "-c", code, json.dumps(p)], capture_output=True, text=True,
                                 timeout=limit + 30, cwd=work).stdout
        except subprocess.TimeoutExpired:
            return None, None, [], time.monotonic() - start
        if stats is not None:
            stats["log"] = []
            logs = os.path.join(work, "logs")
            for log in os.listdir(logs) if os.path.isdir(logs) else []:
                with open(os.path.join(logs, log), errors="replace") as f:
                    for line in f:
                        m = re.search(r"(SAT|UNSAT) calls\s+= (\d+)", line)
                        if m:
                            stats[m.group(1)] = int(m.group(2))
                        m = re.search(r"\{(ERROR|WARNG)\}\s*\|\[msat\] (.*)", line)
                        if m:
                            stats["log"].append(m.group(2).strip())
    took = time.monotonic() - start
    for line in out.splitlines():
        if line.startswith("RESULT "):
            r, opt, wit = json.loads(line[7:])
            return r, opt, wit, took
    return None, None, [], took


def read_wcnf(path):
    hard, soft, top = [], [], None
    with open(path) as f:
        for line in f:
            t = line.split()
            if not t or t[0] == "c":
                continue
            if t[0] == "p":
                top = int(t[4]) if len(t) > 4 else None
                continue
            if t[0] == "h":
                hard.append([int(x) for x in t[1:-1]])
                continue
            w = int(t[0])
            lits = [int(x) for x in t[1:-1]]
            (hard if top is not None and w >= top else soft).append(lits if top is not None and w >= top else (w, lits))
    return hard, soft


def wcnf_cost(hard, soft, witness):
    truth = {abs(v): v > 0 for v in witness}
    val = lambda l: truth.get(abs(l), False) == (l > 0)  # noqa: E731
    if not all(any(val(l) for l in c) for c in hard):
        return None
    return sum(w for w, c in soft if not any(val(l) for l in c))


def to_old_form(src, dst):
    hard, soft = read_wcnf(src)
    n = max([abs(l) for c in hard for l in c] + [abs(l) for _, c in soft for l in c] + [1])
    top = sum(w for w, _ in soft) + 1
    with open(dst, "w") as f:
        f.write(f"p wcnf {n} {len(hard) + len(soft)} {top}\n")
        for c in hard:
            f.write(f"{top} " + " ".join(map(str, c)) + " 0\n")
        for w, c in soft:
            f.write(f"{w} " + " ".join(map(str, c)) + " 0\n")


def run_toulbar2(path, limit):
    start = time.monotonic()
    try:
        out = subprocess.run(["toulbar2", path, f"-timer={int(limit)}"], capture_output=True, text=True,
                             timeout=limit + 30).stdout
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None, time.monotonic() - start
    took = time.monotonic() - start
    m = re.search(r"^Optimum:\s+(-?\d+)", out, re.M)
    return (int(m.group(1)) if m else None), took


def run_clasp(path, limit, tmp):
    """clasp on an OPB file; returns (proved, value, seconds). Its reader wants
    the header's first two counts only."""
    copy = os.path.join(tmp, "clasp-" + os.path.basename(path))
    with open(path) as src, open(copy, "w") as dst:
        first = src.readline()
        m = re.match(r"\*\s*#variable=\s*\d+\s+#constraint=\s*\d+", first)
        dst.write((m.group(0) + "\n") if m else first)
        shutil.copyfileobj(src, dst)
    start = time.monotonic()
    try:
        out = subprocess.run(["clasp", "-q", f"--time-limit={int(limit)}", copy], capture_output=True, text=True,
                             timeout=limit + 30).stdout
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return False, None, time.monotonic() - start
    finally:
        os.remove(copy)
    took = time.monotonic() - start
    m = re.search(r"^c Optimization\s*:\s*(-?\d+)", out, re.M)
    return "OPTIMUM FOUND" in out, (int(m.group(1)) if m else None), took


def read_opb(path):
    """Objective (coeff, name) list and constraints (terms, rel, rhs); names numbered as the witness
    numbers them: xN as N when every name is of that form, else in order of first appearance."""
    names, objective, constraints = {}, [], []

    def terms_of(tokens):
        out, coef = [], None
        for tok in tokens:
            tok = tok.rstrip(";")
            if not tok or tok == "*":
                continue
            if re.fullmatch(r"[+-]?\d+", tok):
                coef = int(tok)
            else:
                names.setdefault(tok, len(names) + 1)
                out.append((coef if coef is not None else 1, tok))
                coef = None
        return out

    with open(path) as f:
        for line in f:
            s = line.strip()
            if not s or s.startswith("*"):
                continue
            if s.startswith("min:"):
                objective = terms_of(s[4:].split())
                continue
            m = re.match(r"(.*?)(>=|<=|=)\s*([+-]?\d+)", s)
            constraints.append((terms_of(m.group(1).split()), m.group(2), int(m.group(3))))
    # The witness numbers xN as variable N when every name is of that form.
    if names and all(re.fullmatch(r"x[1-9]\d*", n) for n in names):
        names = {n: int(n[1:]) for n in names}
    return names, objective, constraints


def opb_value(names, objective, constraints, witness):
    truth = {abs(v): v > 0 for v in witness}
    x = lambda n: 1 if truth.get(names[n], False) else 0  # noqa: E731
    for terms, rel, rhs in constraints:
        s = sum(c * x(n) for c, n in terms)
        if (rel == ">=" and s < rhs) or (rel == "<=" and s > rhs) or (rel == "=" and s != rhs):
            return None
    return sum(c * x(n) for c, n in objective)


# (tag, parameters, unweighted files only)
SEARCHES = [
    ("cblin-cdst", {}, False),
    ("wbo", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "0"}, False),
    ("cblin", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "1"}, False),
    ("linear", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "2"}, False),
    ("msu3", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "3"}, True),
    ("partmsu3", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "4"}, True),
    ("oll", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "5"}, False),
    ("oll_iter", {"msat.use_c_solver": "false", "msat.msat_algorithm_type": "6"}, False),
]


def main_searches(args, answers, folder, tmp):
    files = sorted(n for n in os.listdir(folder) if args.only in n)
    tags = [t for t, _, _ in SEARCHES] + ["tb2"]
    only = [t for t in args.search.split(",") if t] if args.search else None
    if only:
        tags = [t for t in tags if t in only]
    print(f"{'file':40s} {'exp':>9s} " + " ".join(f"{t:>16s}" for t in tags))
    count = {t: [0, 0.0, 0, 0] for t in tags}  # solved, seconds, SAT calls, runs
    faults = 0

    def one(name):
        path = os.path.join(folder, name)
        if name.endswith(".gz"):
            plain = os.path.join(tmp, name[:-3])
            with gzip.open(path, "rb") as src, open(plain, "wb") as dst:
                shutil.copyfileobj(src, dst)
            path = plain
        exp = answers.get(("maxsat", name), "unknown")
        hard, soft = read_wcnf(path)
        unweighted = all(w == 1 for w, _ in soft)
        cells, rows = [], []
        for tag, params, only_unweighted in SEARCHES:
            if tag not in tags:
                continue
            if only_unweighted and not unweighted:
                cells.append("-")
                continue
            stats = {}
            r, opt, wit, took = run_msat(path, params, args.time, stats)
            calls = stats.get("SAT", 0)
            ok = True
            if r == 30:
                cost = wcnf_cost(hard, soft, wit)
                ok = cost == opt and (exp == "unknown" or opt == int(exp))
            elif r == 20:
                ok = exp in ("unknown", "UNSAT")
            rows.append((tag, r, took, calls, ok))
            cells.append(f"{opt if r == 30 else 'r' + str(r)}{'' if ok else '!'}/{took:.1f}s/{calls}")
        tb_path = path
        if ".new." in name:
            tb_path = os.path.join(tmp, "tb2-" + os.path.basename(path))
            to_old_form(path, tb_path)
        if "tb2" in tags:
            opt, took = run_toulbar2(tb_path, args.time)
            ok = opt is None or exp == "unknown" or opt == int(exp)
            rows.append(("tb2", 30 if opt is not None else None, took, 0, ok))
            cells.append(f"{opt}{'' if ok else '!'}/{took:.1f}s")
        return name, exp, cells, rows

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, exp, cells, rows in pool.map(one, files):
            for tag, r, took, calls, ok in rows:
                c = count[tag]
                c[3] += 1
                c[2] += calls
                if r == 30 and ok:
                    c[0] += 1
                    c[1] += took
                faults += 0 if ok or tag == "tb2" else 1
            print(f"{name[:40]:40s} {exp:>9s} " + " ".join(f"{c:>16s}" for c in cells), flush=True)
    for tag, (n, t, calls, runs) in count.items():
        print(f"{tag}: solved {n}/{runs} in {t:.1f} s (solved instances); SAT calls {calls}")
    print(f"faults {faults}")
    return 1 if faults else 0


def main_pb(args, answers, folder, files, tmp):
    """The default search and clasp on every OPB file, in the same run. An msat
    run that proves nothing and ends well before its limit is an early end; its
    logged warnings and errors say why."""
    print(f"load average at start {os.getloadavg()[0]:.1f} ({args.jobs} jobs)")
    print(f"{'file':52s} {'expected':>11s} {'msat':>4s} {'value':>11s} {'time':>6s} {'clasp':>6s} {'value':>11s} "
          f"{'time':>6s}")
    count = {"msat": 0, "clasp": 0}
    faults, early = 0, []

    def one(name):
        path = os.path.join(folder, name)
        exp = answers.get(("pb", name), "unknown")
        stats = {}
        r, opt, wit, took = run_msat(path, {"msat.wbo_formula_type": "1", **args.params}, args.time, stats)
        value, bad = None, 0
        if r in (10, 30) and wit:
            value = opb_value(*read_opb(path), wit)
            if value is None:
                bad += 1
        if r == 30 and exp != "unknown" and value != int(exp):
            bad += 1
        proved, cvalue, ctook = run_clasp(path, args.time, tmp)
        cbad = proved and exp != "unknown" and cvalue != int(exp)
        return name, exp, (r, value, took, bad, stats.get("log", [])), (proved, cvalue, ctook, cbad)

    loads = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, exp, (r, value, took, bad, log), (proved, cvalue, ctook, cbad) in pool.map(one, files):
            loads.append(os.getloadavg()[0])
            count["msat"] += r == 30 and not bad
            count["clasp"] += proved and not cbad
            faults += bad
            if r not in (20, 30) and took < 0.9 * args.time:
                early.append((name, r, took, log))
            print(f"{name[:52]:52s} {exp:>11s} {str(r):>4s} {str(value):>11s} {took:6.1f} "
                  f"{'opt' if proved else '-':>6s} {str(cvalue):>11s} {ctook:6.1f}{' !' if bad else ''}"
                  f"{' clasp!' if cbad else ''}", flush=True)
    print(f"load average during the run {min(loads):.1f}..{max(loads):.1f}")
    print(f"proved optima: msat {count['msat']}/{len(files)}, clasp {count['clasp']}/{len(files)}; "
          f"wrong msat answers {faults}")
    print(f"early ends: {len(early)}")
    for name, r, took, log in early:
        print(f"  {name}: {r} at {took:.1f} s")
        for line in log[-4:]:
            print(f"      {line}")
    return 1 if faults else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--time", type=float, default=60.0)
    ap.add_argument("--pb", action="store_true")
    ap.add_argument("--searches", action="store_true")
    ap.add_argument("--search", default="", help="with --searches: comma-separated tags to run (default all)")
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=1, help="instances run at once (each in its own processes)")
    ap.add_argument("--param", action="append", default=[], metavar="KEY=VALUE",
                    help="with --pb: a parameter of the msat runs (repeatable)")
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    args = ap.parse_args()
    # The runs start in temporary folders: a relative corpus path would name nothing there.
    args.corpus = os.path.abspath(args.corpus)
    need_corpus(args.corpus, "pb" if args.pb else "maxsat")
    args.params = dict(p.split("=", 1) for p in args.param)
    answers = {}
    with open(os.path.join(args.corpus, "answers.csv")) as f:
        for row in csv.DictReader(f):
            answers[(row["set"], row["file"])] = row["expected"]
    folder = os.path.join(args.corpus, "pb" if args.pb else "maxsat")
    faults = 0
    with tempfile.TemporaryDirectory() as tmp:
        if args.searches:
            return main_searches(args, answers, folder, tmp)
        files = sorted(n for n in os.listdir(folder) if args.only in n)
        if args.pb:
            return main_pb(args, answers, folder, files, tmp)
        print(f"{'file':45s} {'exp':>5s} {'msat':>10s} {'t':>6s} {'msat-s1':>10s} {'t':>6s} {'tb2':>6s} {'t':>6s}")
        count = {"msat": [0, 0.0], "s1": [0, 0.0], "tb2": [0, 0.0]}
        def one(name):
            path = os.path.join(folder, name)
            if name.endswith(".gz"):
                plain = os.path.join(tmp, name[:-3])
                with gzip.open(path, "rb") as src, open(plain, "wb") as dst:
                    shutil.copyfileobj(src, dst)
                path = plain
            exp = answers.get(("maxsat", name), "unknown")
            hard, soft = read_wcnf(path)
            cells, rows = [], []
            for tag, params in (("msat", {}), ("s1", {"msat.core_g_linear_strategy": "1"})):
                r, opt, wit, took = run_msat(path, params, args.time)
                if r == 30:
                    cost = wcnf_cost(hard, soft, wit)
                    ok = cost == opt and (exp == "unknown" or opt == int(exp))
                    rows.append((tag, took, ok))
                    cells.append(f"{opt}{'' if ok else '!'}")
                else:
                    cells.append(f"r{r}")
                cells.append(f"{took:6.1f}")
            tb_path = path
            if ".new." in name:
                tb_path = os.path.join(tmp, "tb2-" + os.path.basename(path))
                to_old_form(path, tb_path)
            opt, took = run_toulbar2(tb_path, args.time)
            if opt is not None:
                rows.append(("tb2", took, exp == "unknown" or opt == int(exp)))
            cells += [str(opt), f"{took:6.1f}"]
            return name, exp, cells, rows

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for name, exp, cells, rows in pool.map(one, files):
                for tag, took, ok in rows:
                    count[tag][0] += 1
                    count[tag][1] += took
                    faults += 0 if ok or tag == "tb2" else 1
                print(f"{name[:45]:45s} {exp:>5s} {cells[0]:>10s} {cells[1]} {cells[2]:>10s} {cells[3]} {cells[4]:>6s} "
                      f"{cells[5]}", flush=True)
        for tag, (n, t) in count.items():
            print(f"{tag}: solved {n}/{len(files)} in {t:.1f} s (solved instances)")
        print(f"faults {faults}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
