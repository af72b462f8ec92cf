#!/usr/bin/python3
"""Seeded LPs, MIPs and convex QPs on every LP road of the engine, judged
against scipy's HiGHS (LPs and relaxations against an exact rational simplex
as well; brute force, feasibility and ray checks where HiGHS is silent or
wrong); the models and the judging are tests/python's
oracle_models and oracle_roads, shared with test_oracle_roads.py.

Models with semi-continuous and semi-integer columns (--semis) are judged
against an exact truth: each combination of their columns' choices (0 or the
interval, the values of a small integer box) solved by the exact simplex.

Usage: bench_oracle.py [--lps 2000] [--mips 1000] [--qps 300] [--semis 300] [--dense 0] [--rhs-terms 200]
                       [--seed 0] [--roads linh,vorn_dual,...] [--jobs 6] [--out DIR]
--dense N adds N models of the dense wide-scale LP family (oracle_models'
lp_dense_wide, run on its own so that the other families keep their models).
--knapsacks N adds N infeasible 0-1 equality knapsacks (mip_market_split) run on
LINH and, --repeat times each (default 10), on every parallel MIP road;
--indefinite N adds N QPs with an indefinite Hessian (qp_indefinite), which
every road but the presolve must refuse (101).
--rhs-terms N takes N of the LP models to the roads that read CPLEX-LP files
with a row's right-hand side rewritten: one that holds a term (a name, or an
operator with a name or number after it) must refuse the file (101, an error
naming the row and its line); other text after the number must give the
answer of the file as written.
--span-rays N and --span-gaps N (100 each) add LPs at risk of rounding only
through a never-binding row that a presolve drops (lp_span_ray: an exact ray
of cost 2^-16 to 2^-34 per unit, or one stopped by a bound; lp_span_dup_gap: a
row and its copy that miss by 2^-18 to 2^-26 of their side, or leave a slab
that thin), on every LP road, linh.plps_use among them; --no-cells N (100)
LPs whose rows hold no cell, on every LP road and both castorel roads.
--lattice-mips N (20000) runs N small integer MIPs whose rows' cells share a
factor 2-5, N of the same with rows scaled by 10^U(-6,6), and N with a ranged
row whose far side is 1e6-1e9 away, on every LINH MIP road (castorel's too)
with both gaps 0, judged against enumeration (oracle_lattice).
--pmip-status N (20) runs N MIPs on the single and the parallel roads with
both gaps 0, and the corpus's harder MIPs (--corpus) and N/4 infeasible
knapsacks at --pmip-limit seconds (2): a parallel run must answer the single
road's status for the same outcome (never 10; with both gaps 0 the same
optimum).
--flags N runs N LPs and N MIPs on a road per setting that steers a solve
and per value (oracle_roads.FLAG_SETTINGS: LINH's presolve, solver, threads,
heuristics, tolerances, gaps and limits, VORN's pricing, basis and scaling
rules, PLPS's presolve settings under linh.plps_use), and on a road for each
VORN, LINH and PLPS parameter at each end of its range (oracle_roads.RANGE_ROADS,
both values of a flag): the same verdicts, a limit's 102 with a point that
holds or none, a MIP optimum within the road's gaps, and 0 where a value
leaves the library's answer without meaning.
--family lp_scaled_dependent=N adds small LPs whose rows repeat one another,
scaled by 10^U(-6,6), and --family lp_small_unbounded=N small unbounded LPs,
both judged against the exact decision. On the library reader roads
(linh_*_lib) the model a run loaded is compared number for number with the
engine reader's load of the same file: any difference is wrong.
An optimum that another road's optimum (whose point holds) or the truth
beats beyond the tolerance counts as "short".
Models run in child processes (a crash ends one road's run, counted as
such, and a fresh child goes on). Prints a table per road and the smallest
model of every distinct failure, shrunk on its road (rows, columns and cells
dropped while the failure stays the same); writes results.jsonl, the table
and the reproducers (MPS, LP and a text of the data) to the output folder.
"""

import argparse
import atexit
import collections
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TESTS = os.path.join(ROOT, "tests", "python")
sys.path.insert(0, TESTS)

import oracle_models as om  # noqa: E402
import oracle_roads as orr  # noqa: E402

# the children's folders: made by main, removed when the run ends
WORK = None
COLUMNS = ("models", "agree", "wrong", "short", "bad_point", "refused", "refused_exp", "unknown", "open", "crash",
           "hang")


def task_model(task):
    """The name of a task's model."""
    family = task.get("family")
    prefix = om.SEPARATE_FAMILIES[family][2] if family in om.SEPARATE_FAMILIES else task["kind"]
    return "%s%d" % (prefix, task["index"])


def separate_family(rec):
    """A record's family when it is one run on its own (else None)."""
    return rec.get("family") if rec.get("family") in om.SEPARATE_FAMILIES else None


def mark_short_optima(results, seed):
    """The optima of each LP that another road's or the truth's beats (see
    oracle_roads.short_optima) turned "short"; their count."""
    by_model = collections.defaultdict(list)
    for r in results:
        if r.get("kind") == "lp" and "index" in r and r.get("road") in orr.ROAD_BY_NAME:
            by_model[(r["model"], r["index"], separate_family(r))].append(r)
    marked = 0
    for (_, index, family), recs in by_model.items():
        marked += len(orr.short_optima(om.make_model("lp", index, seed, family), recs))
    return marked


class Slot:
    """One child process and the thread that feeds it."""

    # the truths of a model: two scipy children of at most 120 s, twice
    ORACLE_WAIT = 600.0

    def __init__(self, env, log, hang):
        self.env, self.log, self.hang = env, log, hang
        self.child = None

    def start(self):
        self.child = subprocess.Popen([sys.executable, "-P", os.path.join(TESTS, "oracle_roads.py")], env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                      cwd=WORK, text=True, bufsize=1)
        # lines through a queue: a wait with a timeout sees what readline buffered
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(self.child.stdout, self.lines), daemon=True).start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.put(line)
        lines.put("")

    def kill(self):
        if self.child and self.child.poll() is None:
            self.child.kill()
        if self.child:
            self.child.wait()
            self.child = None

    def run(self, task, emit):
        """Runs a task's roads; returns the names of the roads left when the
        child died or hung (after emitting the crash or hang)."""
        if self.child is None:
            self.start()
        self.child.stdin.write(json.dumps(task) + "\n")
        self.child.stdin.flush()
        left = list(task["roads"])
        current = None
        deadline = time.monotonic() + self.hang
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
                code = None if line else "crash"
            except queue.Empty:
                code = "hang"
            if code and current == "truth":
                # the oracle hung or died: the model is left out
                rc = self.child.poll()
                self.kill()
                emit({"road": "oracle", "model": task_model(task), "kind": task["kind"],
                      "category": "oracle_error", "detail": "the oracle's child %s (return code %s)" % (code, rc),
                      "index": task["index"], "family": task.get("family")})
                return []
            if code:
                rc = self.child.poll()
                self.kill()
                road = current or (left[0] if left else None)
                emit({"road": road, "model": task_model(task), "kind": task["kind"],
                      "category": code, "status": rc if rc is not None else -1, "detail": "return code %s" % rc,
                      "expected_refusal": False, "index": task["index"], "family": task.get("family")})
                if road in left:
                    left.remove(road)
                return left
            if not line.startswith(orr.MARK):
                continue
            rec = json.loads(line[len(orr.MARK):])
            if rec.get("phase") == "truth":
                current = "truth"
                deadline = time.monotonic() + self.ORACLE_WAIT
            elif "start" in rec:
                current = rec["start"]
                deadline = time.monotonic() + self.hang
            elif "done" in rec:
                return []
            elif "oracle_error" in rec:
                emit({"road": "oracle", "model": rec["model"], "kind": task["kind"], "category": "oracle_error",
                      "detail": rec["oracle_error"], "index": task["index"], "family": task.get("family")})
                return []
            else:
                rec["index"] = task["index"]
                emit(rec)
                if rec["road"] in left:
                    left.remove(rec["road"])
                current = None


def run_all(tasks, jobs, env, out_dir, hang):
    results, lock = [], threading.Lock()
    work = queue.Queue()
    for t in tasks:
        work.put(t)
    log = open(os.path.join(out_dir, "children.stderr"), "w")
    jsonl = open(os.path.join(out_dir, "results.jsonl"), "w")
    done = [0]

    def emit(rec):
        with lock:
            results.append(rec)
            jsonl.write(json.dumps(rec) + "\n")

    def feed():
        slot = Slot(env, log, hang)
        try:
            while True:
                try:
                    task = work.get_nowait()
                except queue.Empty:
                    return
                left = slot.run(task, emit)
                if left:
                    work.put(dict(task, roads=left))
                else:
                    with lock:
                        done[0] += 1
                        if done[0] % 200 == 0:
                            print("  %d models done" % done[0], file=sys.stderr, flush=True)
        finally:
            slot.kill()

    threads = [threading.Thread(target=feed) for _ in range(jobs)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    jsonl.close()
    log.close()
    return results


def table(results, roads):
    counts = collections.defaultdict(collections.Counter)
    for r in results:
        c = counts[r["road"]]
        c["models"] += 1
        cat = r["category"]
        if cat == "refused" and r.get("expected_refusal"):
            cat = "refused_exp"
        c[cat] += 1
    lines = ["%-14s" % "road" + "".join("%12s" % k for k in COLUMNS)]
    for name in roads + sorted(set(counts) - set(roads)):
        if name in counts:
            lines.append("%-14s" % name + "".join("%12d" % counts[name][k] for k in COLUMNS))
    total = collections.Counter()
    for c in counts.values():
        total.update(c)
    lines.append("%-14s" % "all" + "".join("%12d" % total[k] for k in COLUMNS))
    return "\n".join(lines)


def shrink_in_child(env, kind, index, seed, road, limit, family=None, wall=600.0):
    """The model shrunk on a road (None when the child fails)."""
    try:
        p = subprocess.run([sys.executable, "-P", os.path.join(TESTS, "oracle_roads.py"), "shrink", kind, str(index),
                            str(seed), road, str(limit)] + ([family] if family else []), env=env, capture_output=True,
                           text=True, timeout=wall, cwd=WORK)
    except subprocess.TimeoutExpired:
        return None
    for line in p.stdout.splitlines():
        if line.startswith(orr.MARK):
            return om.from_json(json.dumps(json.loads(line[len(orr.MARK):])["model"]))
    return None


def findings(results, seed, out_dir, env=None, jobs=1, limit=orr.LIMIT):
    """The smallest model of each (road, symptom); roads whose smallest model
    is the same go together, and the model is shrunk further on the first of
    them (with `env`). Writes its files."""
    groups = collections.defaultdict(list)
    for r in results:
        if r["category"] in ("agree", "open") or (r["category"] == "refused" and r.get("expected_refusal")):
            continue
        if r["category"] == "oracle_error":
            groups[("oracle", r["category"])].append(r)
            continue
        groups[(r["road"], "%s (%s)" % (orr.symptom(r), r["kind"].upper()))].append(r)
    repro = os.path.join(out_dir, "repro")
    os.makedirs(repro, exist_ok=True)
    order = {r.name: k for k, r in enumerate(orr.ROADS)}
    clusters = collections.defaultdict(list)  # (symptom, model name) -> [(road, runs, pick)]
    for (road, sym), recs in groups.items():
        models = [(om.make_model(r["kind"], r["index"], seed, separate_family(r)), r) for r in recs]
        models.sort(key=lambda p: orr.model_size(p[0]))
        clusters[(sym, models[0][0].name)].append((road, recs, models[0]))
    for v in clusters.values():
        v.sort(key=lambda e: order.get(e[0], -1))
    shrunk = {}
    if env is not None:
        from concurrent.futures import ThreadPoolExecutor

        todo = [k for k, v in clusters.items() if v[0][0] in orr.ROAD_BY_NAME and k[0] not in ("crash", "hang")]
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = {}
            for k in todo:
                road, _, (_, rec) = clusters[k][0]
                futures[k] = pool.submit(shrink_in_child, env, rec["kind"], rec["index"], seed, road, limit,
                                         separate_family(rec))
            shrunk = {k: f.result() for k, f in futures.items()}
    lines = []
    for key in sorted(clusters, key=lambda k: (k[0], order.get(clusters[k][0][0], -1))):
        sym = key[0]
        entries = clusters[key]
        road, recs, (small, rec) = entries[0]
        if shrunk.get(key) is not None:
            small = shrunk[key]
        fams = collections.Counter(r.get("family") or "?" for _, rs, _ in entries for r in rs)
        base = os.path.join(repro, "%s__%s" % (road, small.name))
        for fmt in ("mps", "lp"):
            with open(base + "." + fmt, "w") as f:
                f.write(om.mps_text(small) if fmt == "mps" else om.lp_text(small, road.endswith("_lib") or None))
        with open(base + ".txt", "w") as f:
            f.write(om.describe(small) + "\n" + json.dumps(rec) + "\n")
        lines.append("* %s" % sym)
        lines.append("  roads: %s" % ", ".join("%s (%d runs)" % (e[0], len(e[1])) for e in entries))
        lines.append("  families: %s" % ", ".join("%s %d" % kv for kv in fams.most_common(5)))
        lines.append("  on %s: status %s, truth %s %s; %s" % (rec["model"], rec.get("status"), rec.get("truth"),
                                                            rec.get("truth_obj"), (rec.get("detail") or "")[:160]))
        lines.extend("    " + t for t in om.describe(small).split("\n"))
        lines.append("    files: %s.{mps,lp,txt}" % base)
    return "\n".join(lines)


def settled(results):
    """The disagreements with scipy settled for the engine, a line per model
    and settlement (with its roads), and their count."""
    groups = collections.defaultdict(list)
    for r in results:
        if r.get("settled"):
            groups[(r["model"], r["settled"])].append(r["road"])
    lines = ["  %s: %s [%s]" % (m, text, ", ".join(roads)) for (m, text), roads in sorted(groups.items())]
    return "\n".join(lines), sum(len(v) for v in groups.values())


# --------------------------------------------------------------------------- right-hand sides with terms

# the roads that read the CPLEX-LP file
RHS_TERM_ROADS = ("vorn_lp", "linh_lp_own", "linh_lp_lib")
# (form, whether the file is refused): the rewritten right-hand side of a
# row "terms cmp b" whose last term is "c name"
RHS_TERM_FORMS = (("minus_term", True), ("name", True), ("times_name", True), ("glued", True), ("sign_apart", True),
                  ("operator_number", True), ("trailing_sign", False), ("second_number", False), ("comment", False))



def rhs_term_files(model, folder):
    """The model's LP file as written and one per form, a row's right-hand
    side rewritten: [(form, refused, path, the error text the run must log)]."""
    names = ["x%d" % j for j in range(model.n)]
    text = om.lp_text(model, True).split("\n")
    out = [("as_written", False, os.path.join(folder, model.name + ".lp"), "")]
    with open(out[0][2], "w") as f:
        f.write("\n".join(text))
    rows = [i for i in range(model.m) if (model.rlo[i] == -om.INF) != (model.rup[i] == om.INF) or
            model.rlo[i] == model.rup[i]]
    rows = [i for i in rows if sum(1 for v in model.a[i] if v) >= 2]
    if not rows:
        return out
    i = rows[model.m % len(rows)]
    at = next(k for k, line in enumerate(text) if line.startswith(" r%d: " % i))
    cmp = "=" if model.rlo[i] == model.rup[i] else "<=" if model.rlo[i] == -om.INF else ">="
    b = model.rup[i] if cmp == "<=" else model.rlo[i]
    last = max(j for j in range(model.n) if model.a[i][j])
    coefs = [v if j != last else 0.0 for j, v in enumerate(model.a[i])]
    body, c, bt = om._terms(coefs, names), om._num(abs(model.a[i][last])), om._num(b)
    name = names[last]
    rhs = {"minus_term": "%s - %s %s" % (bt, c, name), "name": name, "times_name": "%s %s" % (c, name),
           "glued": "%s%s" % (bt, name), "sign_apart": "%s %s" % ("-" if b < 0 else "+", om._num(abs(b))),
           "operator_number": "%s * 2" % bt, "trailing_sign": "%s -" % bt, "second_number": "%s 5" % bt,
           "comment": "%s \\ - %s %s" % (bt, c, name)}
    full = om._terms(model.a[i], names)
    for form, refused in RHS_TERM_FORMS:
        lines = list(text)
        lines[at] = " r%d: %s %s %s" % (i, full if not refused else body, cmp, rhs[form])
        path = os.path.join(folder, "%s_%s.lp" % (model.name, form))
        with open(path, "w") as f:
            f.write("\n".join(lines))
        said = "of row <r%d> in line %d holds a term" % (i, at + 1) if refused else ""
        out.append((form, refused, path, said))
    return out


def rhs_term_family(count, seed, jobs, out_dir, chosen, limit):
    """The LP models' files with rewritten right-hand sides on the roads that
    read them: a table per road and the runs that went wrong."""
    from concurrent.futures import ThreadPoolExecutor

    sys.path.insert(0, HERE)
    from bench_exact_decision import run_child

    roads = [orr.ROAD_BY_NAME[r] for r in RHS_TERM_ROADS if r in chosen]
    folder = os.path.join(out_dir, "rhs_terms")
    os.makedirs(folder, exist_ok=True)
    specs = []
    for index in range(count if roads else 0):
        model = om.make_model("lp", index, seed)
        files = rhs_term_files(model, folder)
        specs.append((model.name, files, {"files": [[form, path, said or "\x00"] for form, _, path, said in files],
                                          "roads": [[r.name, r.algo, r.params] for r in roads], "limit": limit}))

    def run(spec):
        try:
            return run_child(os.path.join(ROOT, "build"), spec, limit * 4 * len(spec["files"]) * len(roads))
        except (RuntimeError, subprocess.TimeoutExpired):
            return []

    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        answers = list(pool.map(run, [spec for _, _, spec in specs]))
    counts = collections.defaultdict(collections.Counter)
    wrong = []
    for (name, files, _), got in zip(specs, answers):
        by = {(a["road"], a["variant"]): a for a in got}
        for road in roads:
            ref = by.get((road.name, "as_written"))
            for form, refused, path, _ in files:
                a, c = by.get((road.name, form)), counts[road.name]
                c["runs"] += 1
                if form == "as_written":
                    c["as_written"] += a is not None
                    c["crash"] += a is None
                    continue
                if a is None or ref is None:
                    ok, key = False, "crash"
                elif refused:
                    ok = a["code"] == 101 and a["said"]
                    key = "refused" if ok else "wrong"
                else:
                    ok = a["code"] == ref["code"] and (a["obj"] == ref["obj"] or (
                        a["obj"] is not None and ref["obj"] is not None and
                        abs(a["obj"] - ref["obj"]) <= 1e-9 * max(1.0, abs(ref["obj"]))))
                    key = "read" if ok else "wrong"
                c[key] += 1
                if not ok:
                    wrong.append("  %s %s %s: status %s (as written %s), %s" % (
                        road.name, name, form, a and a["code"], ref and ref["code"], path))
    keys = ("runs", "as_written", "refused", "read", "wrong", "crash")
    lines = ["%-14s" % "road" + "".join("%12s" % k for k in keys)]
    for road in roads:
        lines.append("%-14s" % road.name + "".join("%12d" % counts[road.name][k] for k in keys))
    return "\n".join(lines), wrong


# --------------------------------------------------------------------------- at risk with a removable row; no cells

# (option, family, extra roads): LPs at risk of rounding whose cells span 1e7
# only through a never-binding row a presolve drops (an exact ray, a row and
# its copy that miss by far more than rounding), on every LP road and so on
# linh.plps_use; rows without any cell, also on both castorel roads
ROW_FAMILIES = (("span_rays", "lp_span_ray", ()), ("span_gaps", "lp_span_dup_gap", ()),
                ("no_cells", "lp_no_cells", ("linh_castorel", "vorn_castorel")))


def row_family_tasks(a, chosen):
    """The tasks of ROW_FAMILIES and the head's text of their counts."""
    tasks, said = [], []
    for option, family, extra in ROW_FAMILIES:
        count = getattr(a, option)
        roads = [r.name for r in orr.roads_for("lp", chosen)] + [r for r in extra if r in chosen]
        if count and roads:
            tasks += [{"kind": "lp", "family": family, "index": i, "seed": a.seed, "roads": roads, "limit": a.limit}
                      for i in range(a.first, a.first + count)]
            said.append("%s %d" % (family, count))
    return tasks, said


# --------------------------------------------------------------------------- parallel MIP statuses

# the single road and the parallel ones a status family runs
PMIP_STATUS_ROADS = ("linh", "linh_pmip2", "linh_pmip4", "linh_pmip8")
# corpus MIPs the single road does not finish in a few seconds
PMIP_CORPUS = ("stein45.mps", "misc06.mps", "enigma.mps", "bell5.mps", "qnet1.mps", "p0282.mps")


def pmip_status_family(count, seed, jobs, out_dir, chosen, corpus, short):
    """MIPs on the single road and the parallel ones, twice: with both gaps 0
    (generated MIPs, to their proof) and at a short time limit (the corpus's
    MIPs and infeasible knapsacks). A parallel run answers the single road's
    status for the same outcome: never 10 (unless the single road's), its verdict when
    both finish (with both gaps 0 the same optimum), 102 or a verdict the
    single road's run confirms at the time limit. A table and the runs that
    went wrong."""
    from concurrent.futures import ThreadPoolExecutor

    sys.path.insert(0, HERE)
    from bench_exact_decision import run_child

    roads = [orr.ROAD_BY_NAME[r] for r in PMIP_STATUS_ROADS if r in chosen]
    if count <= 0 or len(roads) < 2 or roads[0].name != "linh":
        return "", []
    folder = os.path.join(out_dir, "pmip_status")
    os.makedirs(folder, exist_ok=True)
    zero = {"linh.mip_rel_gap": "0", "linh.mip_abs_gap": "0"}
    specs = []
    for index in range(count):
        model = om.make_model("mip", index, seed)
        path = os.path.join(folder, model.name + ".mps")
        with open(path, "w") as f:
            f.write(om.mps_text(model))
        specs.append(("gaps0", model.name, {"files": [["gaps0", path]], "limit": orr.LIMIT,
                                            "roads": [[r.name, r.algo, dict(r.params, **zero)] for r in roads]}))
    timed = [os.path.join(corpus, f) for f in PMIP_CORPUS if os.path.exists(os.path.join(corpus, f))]
    for index in range(max(0, count // 4)):
        model = om.make_model("mip", index, seed, "mip_market_split")
        path = os.path.join(folder, model.name + ".mps")
        with open(path, "w") as f:
            f.write(om.mps_text(model))
        timed.append(path)
    # the least cover of the lines of the affine space over Z_3 of 4 dimensions:
    # a cover at once, its proof takes long
    import itertools

    import numpy as np

    points = list(itertools.product(range(3), repeat=4))
    where = {q: k for k, q in enumerate(points)}
    lines = sorted({tuple(sorted((where[p], where[tuple((x + y) % 3 for x, y in zip(p, d))],
                                  where[tuple((x + 2 * y) % 3 for x, y in zip(p, d))])))
                    for p in points for d in points if any(d)})
    cells = np.zeros((len(lines), len(points)))
    for i, line in enumerate(lines):
        cells[i, list(line)] = 1.0
    n = len(points)
    cover = om._model("steiner81", "mip", "steiner", np.ones(n), cells, np.ones(len(lines)),
                      np.full(len(lines), om.INF), np.zeros(n), np.ones(n), np.ones(n, bool))
    path = os.path.join(folder, "steiner81.mps")
    with open(path, "w") as f:
        f.write(om.mps_text(cover))
    timed.append(path)
    for path in timed:
        specs.append(("timed", os.path.basename(path), {"files": [["timed", path]], "limit": short,
                                                        "roads": [[r.name, r.algo, r.params] for r in roads]}))

    def run(spec):
        try:
            return run_child(os.path.join(ROOT, "build"), spec[2], 120 + 10 * spec[2]["limit"] * len(roads))
        except (RuntimeError, subprocess.TimeoutExpired):
            return []

    with ThreadPoolExecutor(max_workers=max(1, jobs // 2)) as pool:
        answers = list(pool.map(run, specs))
    counts = collections.defaultdict(collections.Counter)
    wrong = []
    for (how, name, _), got in zip(specs, answers):
        by = {a["road"]: a for a in got}
        single = by.get("linh")
        for road in roads:
            a, c = by.get(road.name), counts["%s %s" % (road.name, how)]
            c["runs"] += 1
            if a is None or single is None:
                c["crash"] += 1
                wrong.append("  %s %s %s: no answer" % (road.name, how, name))
                continue
            c["s%d" % a["code"]] += 1
            if road.name == "linh":
                continue
            s, p = single["code"], a["code"]
            if p == s:
                # the single road's 10: a search without the costs found the point
                ok = True
            elif p in (10, 0, 101):
                ok = False
            elif how == "gaps0" or s != 102:
                ok = p == s or (how == "timed" and p == 102)
            else:
                ok = p in (102, 20, 30)
            if ok and p == 30 and s == 30:
                tol = 1e-9 if how == "gaps0" else 1e-4
                ok = abs(a["obj"] - single["obj"]) <= tol * max(1.0, abs(single["obj"]))
            c["wrong"] += not ok
            if not ok:
                wrong.append("  %s %s %s: status %s (%s), single road %s (%s)" % (
                    road.name, how, name, p, a["obj"], s, single["obj"]))
    keys = ("runs", "s30", "s20", "s22", "s102", "s10", "s0", "s101", "wrong", "crash")
    lines = ["%-18s" % "road" + "".join("%8s" % k for k in keys)]
    for key in sorted(counts):
        lines.append("%-18s" % key + "".join("%8d" % counts[key][k] for k in keys))
    return "\n".join(lines), wrong


def lattice_family(count, seed, jobs, env):
    """The report's lines of the enumerated MIPs of oracle_lattice."""
    if count <= 0:
        return []
    import oracle_lattice as ol

    runs, wrong, seconds = ol.run_parallel(count, seed, jobs, env, WORK)
    lines = ["enumerated MIPs (%d of each of %s; roads %s; both gaps 0): %d runs, %d wrong, %.0f s" % (
        count, ", ".join(ol.FAMILIES), ", ".join(r.name for r in ol.ROADS), runs, len(wrong), seconds)]
    return lines + ["  %s %s %s: %s" % w for w in wrong[:40]]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lps", type=int, default=2000)
    ap.add_argument("--mips", type=int, default=1000)
    ap.add_argument("--qps", type=int, default=300)
    ap.add_argument("--semis", type=int, default=300, help="models with semi-continuous columns")
    ap.add_argument("--dense", type=int, default=0, help="models of the dense wide-scale LP family")
    ap.add_argument("--knapsacks", type=int, default=0, help="infeasible 0-1 equality knapsacks (mip_market_split)")
    ap.add_argument("--repeat", type=int, default=10, help="runs of each knapsack on each parallel MIP road")
    ap.add_argument("--indefinite", type=int, default=0, help="QPs with an indefinite Hessian (qp_indefinite)")
    ap.add_argument("--rhs-terms", type=int, default=200, help="LP models whose files get right-hand sides with terms")
    ap.add_argument("--span-rays", type=int, default=100,
                    help="LPs at risk only by a never-binding row, with an exact ray (lp_span_ray)")
    ap.add_argument("--span-gaps", type=int, default=100,
                    help="LPs at risk only by a never-binding row, with a row copy that misses (lp_span_dup_gap)")
    ap.add_argument("--no-cells", type=int, default=100, help="LPs whose rows hold no cell (lp_no_cells)")
    ap.add_argument("--pmip-status", type=int, default=20,
                    help="MIPs on the parallel roads with both gaps 0 and (a quarter as many knapsacks, and the "
                         "corpus's) at --pmip-limit")
    ap.add_argument("--lattice-mips", type=int, default=20000,
                    help="integer MIPs of rows whose cells share a factor, and as many row-scaled, per LINH MIP road")
    ap.add_argument("--pmip-limit", type=float, default=2.0, help="the time limit of the timed parallel runs")
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "bench", "mip"),
                    help="the MIP corpus folder of the timed parallel runs")
    ap.add_argument("--family", action="append", default=[], metavar="NAME=COUNT",
                    help="COUNT models of a family run on its own (%s); repeatable" % ", ".join(
                        f for f in om.SEPARATE_FAMILIES if f != "lp_dense_wide"))
    ap.add_argument("--flags", type=int, default=0,
                    help="LPs and MIPs run on a road per setting and value (oracle_roads.FLAG_SETTINGS)")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--first", type=int, default=0, help="index of the first model of each kind")
    ap.add_argument("--roads", default="", help="comma-separated road names (default: all)")
    ap.add_argument("--jobs", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--hang", type=float, default=180.0, help="seconds one road may take before its child is killed")
    ap.add_argument("--limit", type=float, default=orr.LIMIT, help="the algorithms' time limit (seconds)")
    ap.add_argument("--from-results", default="", help="a results.jsonl of an earlier run: report it again")
    ap.add_argument("--out", default="")
    ap.add_argument("--no-shrink", dest="shrink", action="store_false",
                    help="report the smallest failing model as generated, not shrunk on its road")
    a = ap.parse_args()
    names = [r.name for r in orr.ROADS]
    chosen = a.roads.split(",") if a.roads else names
    unknown = set(chosen) - set(names) - set(orr.FLAG_KINDS)
    if unknown:
        ap.error("unknown roads %s; roads are %s" % (sorted(unknown), ", ".join(names)))
    global WORK
    WORK = tempfile.mkdtemp(prefix="bench_oracle_work_")
    atexit.register(shutil.rmtree, WORK, True)
    out_dir = a.out or tempfile.mkdtemp(prefix="bench_oracle_")
    os.makedirs(out_dir, exist_ok=True)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([ROOT, TESTS] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    tasks = []
    for kind, count in (("lp", a.lps), ("mip", a.mips), ("qp", a.qps), ("semi", a.semis)):
        roads = [r.name for r in orr.roads_for(kind, chosen)]
        if roads:
            tasks += [{"kind": kind, "index": i, "seed": a.seed, "roads": roads, "limit": a.limit}
                      for i in range(a.first, a.first + count)]
    roads = [r.name for r in orr.roads_for("lp", chosen)]
    if roads:
        # the slow truths (glpsol --exact on 20 rows and more) first
        tasks = [{"kind": "lp", "family": "lp_dense_wide", "index": i, "seed": a.seed, "roads": roads,
                  "limit": a.limit} for i in range(a.first, a.first + a.dense)] + tasks
    roads = [r.name for r in orr.roads_for("mip", chosen)]
    parallel = [r for r in roads if r.startswith("linh_pmip")]
    roads = [r for r in roads if r == "linh"] + parallel * a.repeat
    if roads:
        tasks += [{"kind": "mip", "family": "mip_market_split", "index": i, "seed": a.seed, "roads": roads,
                   "limit": a.limit} for i in range(a.first, a.first + a.knapsacks)]
    roads = [r.name for r in orr.roads_for("qp", chosen)]
    if roads:
        tasks += [{"kind": "qp", "family": "qp_indefinite", "index": i, "seed": a.seed, "roads": roads,
                   "limit": a.limit} for i in range(a.first, a.first + a.indefinite)]
    own = []
    for item in a.family:
        name, _, count = item.partition("=")
        if name not in om.SEPARATE_FAMILIES or not count.isdigit():
            ap.error("--family takes NAME=COUNT with a name of %s" % ", ".join(om.SEPARATE_FAMILIES))
        own.append((name, int(count)))
        fam_roads = [r.name for r in orr.roads_for(om.SEPARATE_FAMILIES[name][0], chosen)]
        tasks += [{"kind": om.SEPARATE_FAMILIES[name][0], "family": name, "index": i, "seed": a.seed,
                   "roads": fam_roads, "limit": a.limit} for i in range(a.first, a.first + int(count))]
    row_tasks, row_said = row_family_tasks(a, chosen)
    tasks += row_tasks
    for kind in ("lp", "mip"):
        # every setting's road, or those --roads names
        roads = [r for r, kinds in orr.FLAG_KINDS.items() if kind in kinds and (not a.roads or r in chosen)]
        if roads:
            tasks += [{"kind": kind, "index": i, "seed": a.seed, "roads": roads, "limit": a.limit}
                      for i in range(a.first, a.first + a.flags)]
    t0 = time.monotonic()
    if a.from_results:
        with open(a.from_results) as f:
            results = [json.loads(line) for line in f]
    else:
        results = run_all(tasks, a.jobs, env, out_dir, a.hang)
    seconds = time.monotonic() - t0
    mark_short_optima(results, a.seed)
    load = os.getloadavg()
    head = ("oracle run: %d LPs, %d MIPs, %d QPs, %d semi models, %d dense wide-scale LPs (seed %d, first %d), "
            "%d roads, time limit %g s, %d jobs, %.0f s, load %.1f/%.1f/%.1f"
            % (a.lps, a.mips, a.qps, a.semis, a.dense, a.seed, a.first, len(chosen), a.limit, a.jobs, seconds, *load))
    if a.knapsacks or a.indefinite:
        head += "; %d infeasible 0-1 knapsacks (%d runs each on each parallel road), %d indefinite QPs" % (
            a.knapsacks, a.repeat, a.indefinite)
    if own:
        head += "; families on their own: " + ", ".join("%s %d" % f for f in own)
    if row_said:
        head += "; " + ", ".join(row_said)
    if a.flags:
        head += "; %d LPs and %d MIPs on the %d settings' roads" % (a.flags, a.flags, len(orr.FLAG_ROADS))
    text, n_settled = settled(results)
    rhs_table, rhs_wrong = rhs_term_family(a.rhs_terms, a.seed, a.jobs, out_dir, chosen, a.limit)
    pmip_table, pmip_wrong = pmip_status_family(a.pmip_status, a.seed, a.jobs, out_dir, chosen, a.corpus,
                                                a.pmip_limit)
    lattice_lines = lattice_family(a.lattice_mips, a.seed, a.jobs, env)
    report = "\n".join([head, "", table(results, chosen), "",
                        "disagreements with scipy settled for the engine: %d" % n_settled, text, "",
                        "right-hand sides with terms (%d LP models, %d forms):" % (a.rhs_terms, len(RHS_TERM_FORMS)),
                        rhs_table, "wrong or crashed: %d" % len(rhs_wrong)] + rhs_wrong[:40] + ["",
                        "parallel MIP statuses (%d MIPs with both gaps 0; the corpus and knapsacks at %g s):" % (
                            a.pmip_status, a.pmip_limit), pmip_table,
                        "wrong or crashed: %d" % len(pmip_wrong)] + pmip_wrong[:40] + [""] + lattice_lines + ["",
                        "failures (smallest model per road and symptom%s):" % (", shrunk" if a.shrink else ""),
                        findings(results, a.seed, out_dir, env if a.shrink else None, a.jobs, a.limit)])
    with open(os.path.join(out_dir, "report.txt"), "w") as f:
        f.write(report + "\n")
    print(report)
    print("\nresults, reproducers and children's stderr in %s" % out_dir)


if __name__ == "__main__":
    main()
