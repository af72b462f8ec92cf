"""Managers give back what their runs took: a stopped manager holds no
thread, and a LinearModel dropped (with its variables) frees its manager at
once, without Python's cyclic collector. Each case runs in a child under a
4 GB address limit with the collector off; a kept engine costs a thread and
tens of MB of address space, so 60 models would exhaust it."""

import os
import json
import subprocess
import sys

import pytest

from child_helpers import child_env

LIMIT = 4_000_000_000

CHILD = r'''
import gc, json, resource, sys, threading, time
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[1]), int(sys.argv[1])))
gc.disable()
import norlet.tesmire as tsm
from castorel import LinearModel, Model

mode, algo = sys.argv[2], sys.argv[3]

def status():
    d = dict(l.split(":\t") for l in open("/proc/self/status").read().splitlines() if ":\t" in l)
    return int(d["Threads"]), int(d["VmSize"].split()[0]) * 1024

def manager():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    return m

def lp(m, c):
    L = LinearModel(m, "lp", getattr(tsm.algorithm_type, algo))
    L.set_params({algo + ".algorithm_enable": "true", algo + ".time_limit": "20"})
    x = L.add_vars("x", (3,), upper_bound=5.0)
    L.add_constraint(x.dot([1.0, 1.0, 1.0]) <= 4)
    L.maximize(x.dot(c))
    return L, x, L.solve() == 30 and abs(L.get_objective_value() - 4 * max(c)) < 1e-6

def pb(seed):
    m = manager()
    m.set_params({"cdst.algorithm_enable": "true"})
    M = Model(m, "pb%d" % seed)
    y = M.create_variables("y", k=2)
    M.add_constraint(y[0] | y[1])
    M.build_cnf()
    return m.run() == 10

base, _ = status()
right, kept, last, size = [], [], None, None
for k in range(60):
    if k == 20:
        size = status()[1]
    c = [1.0 + k % 3, 2.0, 3.0 - k % 2]
    if mode == "threads":
        if k % 4:
            continue
        jobs = [threading.Thread(target=lambda c=c: right.append(lp(manager(), c)[2])) for _ in range(2)]
        jobs += [threading.Thread(target=lambda s=k + i: right.append(pb(s))) for i in range(2)]
        [t.start() for t in jobs]
        [t.join() for t in jobs]
        continue
    m = manager()
    L, x, ok = lp(m, c)
    right.append(ok)
    if mode == "stopped and kept":
        m.stop()
        kept.append((m, L, x))
    last = x
    del m, L, x
# the variables keep their values when their model is gone
values = [float(v) for v in last.values] if last is not None else None
again = None
if kept:
    m, L, x = kept[-1]
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    m.set_params({algo + ".algorithm_enable": "true"})
    again = L.solve()
    m.stop()
# a joined Python thread's system thread may take a moment to go
for _ in range(200):
    if status()[0] == base:
        break
    time.sleep(0.01)
threads, after = status()
print(json.dumps({"right": sum(right), "runs": len(right), "threads": threads - base, "grown": after - size,
                  "values": values, "again": again}))
'''

CASES = {
    # name: (mode, algorithm)
    "LINH models dropped without a stop": ("dropped", "linh"),
    "VORN models dropped without a stop": ("dropped", "vorn"),
    "LINH managers stopped, models kept": ("stopped and kept", "linh"),
    "LP and PB models in threads, dropped": ("threads", "linh"),
}


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
@pytest.mark.parametrize("case", CASES)
def test_runs_release_their_threads_and_memory(tmp_path, case):
    mode, algo = CASES[case]
    r = subprocess.run([sys.executable, "-c", CHILD, str(LIMIT), mode, algo], cwd=tmp_path, env=child_env(),
                       capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stderr[-2000:]
    got = json.loads(r.stdout.strip().splitlines()[-1])
    assert got["right"] == got["runs"] == 60
    assert got["threads"] == 0
    # from the 20th model to the 60th: flat (a kept engine alone is tens of MB)
    assert got["grown"] < 150 << 20
    if mode != "threads":
        # the last model maximises 3 x0 + 2 x1 + 2 x2
        assert got["values"] == pytest.approx([4.0, 0.0, 0.0])
    if mode == "stopped and kept":
        assert got["again"] == 30
