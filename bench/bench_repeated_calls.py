"""Cost of many small CDST calls: init/run/stop cycles and runs on one
manager, each on a 3-clause formula, next to picosat process launches on the
same formula in the same run.

    PYTHONPATH=<build>/python /usr/bin/python3 -P bench/bench_repeated_calls.py [--calls N]
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

import norlet.tesmire as tsm

PARAMS = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}
CLAUSES = [[1, -2], [2, 3], [-1, -3]]


def store():
    s = tsm.cnf_storage()
    for c in CLAUSES:
        s.add_clause(c)
    s.set_variable_count(3)
    s.set_clause_count(len(CLAUSES))
    return s


def full_cycles(n, s):
    m = tsm.manager()
    t = time.perf_counter()
    for _ in range(n):
        assert m.init(dict(PARAMS))
        m.set_input_cnf_storage(s)
        assert m.run() == 10
        m.stop()
    return (time.perf_counter() - t) * 1000.0 / n


def runs_on_one_manager(n, s):
    m = tsm.manager()
    assert m.init(dict(PARAMS))
    m.set_input_cnf_storage(s)
    assert m.run() == 10
    t = time.perf_counter()
    for _ in range(n):
        assert m.run() == 10
    ms = (time.perf_counter() - t) * 1000.0 / n
    m.stop()
    return ms


def picosat_launches(n, folder):
    exe = shutil.which("picosat")
    if not exe:
        return None
    path = os.path.join(folder, "f.cnf")
    with open(path, "w") as f:
        f.write("p cnf 3 %d\n" % len(CLAUSES) + "".join(" ".join(map(str, c)) + " 0\n" for c in CLAUSES))
    t = time.perf_counter()
    for _ in range(n):
        r = subprocess.run([exe, path], stdout=subprocess.DEVNULL)
        assert r.returncode == 10
    return (time.perf_counter() - t) * 1000.0 / n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--calls", type=int, default=1000)
    ap.add_argument("--no-picosat", action="store_true")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)  # the manager writes its log and statistics here
        s = store()
        print(f"cdst full cycle (init/run/stop): {full_cycles(a.calls, s):.3f} ms per call ({a.calls} calls)")
        print(f"cdst run on one manager       : {runs_on_one_manager(a.calls, s):.3f} ms per call ({a.calls} calls)")
        if not a.no_picosat:
            ms = picosat_launches(a.calls, folder)
            print("picosat process launch        : " + ("not installed" if ms is None else f"{ms:.3f} ms per call ({a.calls} calls)"))


if __name__ == "__main__":
    main()
