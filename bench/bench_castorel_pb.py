"""Graph colouring with castorel on both roads: a seeded random graph with a
planted colouring, one Or per vertex and one ~(c[u, k] & c[v, k]) per edge for
all k; each road's build time and clauses per second, the two stores compared,
then the container road's saved CNF solved by CDST and picosat in the same run.

Usage: PYTHONPATH=. /usr/bin/python3 bench/bench_castorel_pb.py [VERTICES] [COLOURS] [EDGES] [SEED]
"""
import gc
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

import norlet.tesmire as tsm

from castorel import Model, Or


def graph(n, colours, edges, seed):
    rng = random.Random(seed)
    planted = [rng.randrange(colours) for _ in range(n)]
    found = set()
    while len(found) < edges:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v and planted[u] != planted[v]:
            found.add((min(u, v), max(u, v)))
    return sorted(found)


def build(manager, n, colours, edge_list, road):
    start = time.perf_counter()
    model = Model(manager, "colouring", use_formula_encoder=road)
    c = model.create_variables("c", v=n, k=colours)
    v, k = model.get_indexes(["v", "k"])
    model.add_constraint(Or(c[v, k], k=range(colours)), v=range(n))
    for a, b in edge_list:
        model.add_constraint(~(c[a, k] & c[b, k]), k=range(colours))
    assert model.build_cnf()
    seconds = time.perf_counter() - start
    return model, seconds


def main():
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    if any(not a.isdigit() for a in sys.argv[1:]):
        sys.exit("the arguments are whole numbers; see --help")
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    colours = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    edges = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 47
    edge_list = graph(n, colours, edges, seed)
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        manager = tsm.manager()
        manager.init({"c": "(no)", "log_console_enable": "false", "cdst.algorithm_enable": "true"})
        stores = {}
        for road, label in ((False, "container"), (True, "encoder")):
            model, seconds = build(manager, n, colours, edge_list, road)
            store = model.get_cnf_storage()
            clauses = store.get_hard_clause_count()
            print(f"{label:9s} road: {clauses} clauses in {seconds:.2f} s, {clauses / seconds:,.0f} clauses/s")
            model.save_to_file(label)
            stores[label] = sorted(pathlib.Path(label + ".cnf").read_text().splitlines()[2:])
            del model, store
            gc.collect()
        print(f"stores hold the same clauses: {stores['container'] == stores['encoder']}")
        manager.stop()
        cnf = "container.cnf"
        m = tsm.manager()
        m.init({"c": "(no)", "log_console_enable": "false", "cdst.algorithm_enable": "true", "cnf": cnf})
        start = time.perf_counter()
        cdst = m.run()
        cdst_s = time.perf_counter() - start
        m.stop()
        start = time.perf_counter()
        pico = subprocess.run(["picosat", cnf], capture_output=True, text=True).returncode
        pico_s = time.perf_counter() - start
        print(f"CDST: {cdst} in {cdst_s:.2f} s; picosat: {pico} in {pico_s:.2f} s; agree: {cdst == pico}")


if __name__ == "__main__":
    main()
