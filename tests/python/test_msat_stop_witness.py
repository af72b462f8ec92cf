"""A stop at any moment of a MaxSAT run (Ctrl-C in the main thread, Ctrl-C while another thread runs it) hands
back a model of the formula given, mapped back through the preprocessor, or none: every search, the preprocessor
on and off, interrupted at many delays (before, during and after the preprocessing), each witness checked
against every hard clause and its reported cost."""

import json
import random

import pytest

from child_helpers import child_env

import subprocess
import sys

BASE = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "msat.algorithm_enable": "true",
        "msat.use_c_solver": "false"}
SEARCHES = {"wbo": ("0", True), "cblin": ("1", True), "linear_su": ("2", True), "msu3": ("3", False),
            "part_msu3": ("4", False), "oll": ("5", True), "oll_iter": ("6", True)}
# The preprocessing of the graph takes about a quarter of a second.
DELAYS = [5, 40, 150, 400]

CHILD = r'''
import json, os, signal, sys, threading, time
import norlet.tesmire as tsm

params, path, delays = json.loads(sys.argv[1]), sys.argv[2], json.loads(sys.argv[3])
hard, soft, n = [], [], 0
for line in open(path):
    t = line.split()
    if t[0] == "p":
        n, top = int(t[2]), int(t[4])
        continue
    w, lits = int(t[0]), [int(x) for x in t[1:-1]]
    (hard.append(lits) if w >= top else soft.append((w, lits)))
signal.signal(signal.SIGINT, signal.default_int_handler)

def checked(wd):
    values = list(wd.get_witness()) if wd else []
    if not values:
        return "none"
    truth = {abs(v): v > 0 for v in values}
    if any(v not in truth for v in range(1, n + 1)):
        return "short"
    val = lambda l: truth[abs(l)] == (l > 0)
    broken = sum(1 for c in hard if not any(val(l) for l in c))
    cost = sum(w for w, c in soft if not any(val(l) for l in c))
    if broken or cost != wd.get_optimum_value():
        return "broken:%d:cost:%d:reported:%s" % (broken, cost, wd.get_optimum_value())
    return "model"

for road in ("main", "worker"):
    for delay in delays:
        m = tsm.manager()
        m.init(dict(params, cnf=path))
        out = {}

        def run():
            try:
                out["answer"] = m.run()
            except KeyboardInterrupt:
                out["answer"] = "interrupted"
            out["witness"] = checked(m.get_witness_data(tsm.algorithm_type.msat))

        def fire():
            time.sleep(delay / 1000)
            os.kill(os.getpid(), signal.SIGINT)

        worker = None
        try:
            if road == "main":
                threading.Thread(target=fire).start()
                run()
            else:
                worker = threading.Thread(target=run)
                worker.start()
                fire()
                time.sleep(0.05)
        except KeyboardInterrupt:
            pass
        while worker is not None and worker.is_alive():
            try:
                worker.join()
            except KeyboardInterrupt:
                pass
        # a signal that came before the run started (on a loaded machine) tells nothing
        print(road, delay, out.get("answer", "early"), out.get("witness", "none"), flush=True)
        m.stop()
'''


def graph_text(n=200, seed=2):
    """Independent set of a dense random graph: a hard clause per edge, a soft unit per vertex."""
    rng = random.Random(seed)
    edges = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1) if rng.random() < 0.5]
    lines = ["%d -%d -%d 0" % (n + 1, i, j) for i, j in edges] + ["1 %d 0" % v for v in range(1, n + 1)]
    return "p wcnf %d %d %d\n" % (n, len(lines), n + 1) + "\n".join(lines) + "\n"


def planted_text(n=150, clauses=500, seed=11):
    """Weighted: hard clauses of three literals of both signs that a hidden point meets, soft units of weights
    1 to 20 on either sign."""
    rng = random.Random(seed)
    point = [rng.random() < 0.5 for _ in range(n + 1)]
    hard = []
    while len(hard) < clauses:
        c = [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), 3)]
        if any((l > 0) == point[abs(l)] for l in c):
            hard.append(c)
    soft = [(rng.randint(1, 20), v if rng.random() < 0.5 else -v) for v in range(1, n + 1)]
    top = sum(w for w, _ in soft) + 1
    lines = ["%d %s 0" % (top, " ".join(map(str, c))) for c in hard] + ["%d %d 0" % (w, l) for w, l in soft]
    return "p wcnf %d %d %d\n" % (n, len(lines), top) + "\n".join(lines) + "\n"


def cases():
    for name, (_, weighted) in SEARCHES.items():
        for prep in ("true", "false"):
            yield pytest.param(name, prep, "graph", id="%s-%s-graph" % (name, "pre" if prep == "true" else "plain"))
        if weighted:
            yield pytest.param(name, "true", "planted", id="%s-pre-planted" % name)


@pytest.mark.timed
@pytest.mark.parametrize("search, prep, instance", cases())
def test_a_stopped_run_hands_back_a_model_of_the_formula_or_none(search, prep, instance, tmp_path):
    path = tmp_path / "in.wcnf"
    path.write_text(graph_text() if instance == "graph" else planted_text())
    params = dict(BASE, **{"msat.msat_algorithm_type": SEARCHES[search][0], "msat.preprocess_use": prep})
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(params), str(path), json.dumps(DELAYS)],
                          cwd=tmp_path, env=child_env(), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    rows = [line.split() for line in done.stdout.splitlines()]
    assert len(rows) == 2 * len(DELAYS), done.stdout
    for road, delay, answer, witness in rows:
        # an answer of a model comes with one that holds; a stop before any model answers 102 without one
        assert witness in ("model", "none"), (road, delay, answer, witness)
        if answer in ("10", "30"):
            assert witness == "model", (road, delay, answer)
        elif answer not in ("interrupted", "early"):
            assert answer == "102" and witness == "none", (road, delay, answer, witness)
