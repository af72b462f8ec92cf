"""LINH's QP road where the library's primal QP spins inside one iteration:
its calls run in a child process, so the run answers 102 at linh.time_limit
and 102 promptly after stop(), with no child left behind (an abort of the
library in that child: tests/cpp/linh/test_linh_isolated.cpp). The model
holds a small block the library spins on beside 60 separable columns, so
that it is beyond the exact road (60 columns) and reaches the library. Each
run is a child of the test."""

import json
import subprocess
import sys
import time

import pytest

# a block the library's primal QP spins on: Q = G G' of rank 4, one equality
# row, x0 <= 1e9 active at the optimum
SPIN = dict(c=[-0.6997887331362183, 0.07694189054426752, -0.390638694507354, -0.6303001333261015,
               -0.25445987512617646],
            rows=[(158.000001, 158.000001, [32.000001, 11.999997, -25.999998, -54.0, -28.000002])],
            lo=[-1e300] * 5, up=[1e9, 1e300, 1e300, 1e300, 1e300],
            q=[[3549, -9, -156, -1836, 1632], [-9, 2133, 1980, 1620, -1224], [-156, 1980, 4296, 2808, 1248],
               [-1836, 1620, 2808, 2916, -540], [1632, -1224, 1248, -540, 3900]])

CHILD = r"""
import json, math, os, sys, threading, time
import norlet.tesmire as tsm
block, params, stop_after = json.loads(sys.argv[1]), json.loads(sys.argv[2]), float(sys.argv[3])
inf = math.inf
k = len(block["c"])
n = k + 60
s = tsm.lp_storage()
for j in range(n):
    s.add_var("x%d" % j)
    lo, up = (block["lo"][j], block["up"][j]) if j < k else (-5.0, 5.0)
    s.set_var_bound_info(j, -inf if lo <= -1e300 else lo, inf if up >= 1e300 else up)
for i, (lo, up, cells) in enumerate(block["rows"]):
    s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
    s.set_row_borders(i, lo, up)
    for j, v in enumerate(cells):
        s.add_cell(i, j, v)
s.update_objective_size(n)
for j in range(n):
    s.add_objective_item(j, block["c"][j] if j < k else 1.0)
s.init_objective_quad(n)
for i in range(n):
    for j in range(i + 1):
        v = (block["q"][i][j] if i < k and j < k else float(i == j)) * (0.5 if i == j else 1.0)
        if v:
            s.set_objective_quad_item(i, j, float(v))
s.create_ineq_type_by_borders()
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
m.set_params(dict({"linh.algorithm_enable": "true"}, **params))
m.set_input_lp_storage(s)
out = {}
t0 = time.monotonic()
if stop_after < 0:
    out["status"] = int(m.run())
else:
    th = threading.Thread(target=lambda: out.update(status=int(m.run()), ended=time.monotonic() - t0))
    th.start()
    time.sleep(stop_after)
    m.stop()
    out["stop_returned"] = time.monotonic() - t0
    th.join(20)
out["seconds"] = time.monotonic() - t0
# the children of every thread of this process
kids = []
for tid in os.listdir("/proc/self/task"):
    with open("/proc/self/task/%s/children" % tid) as f:
        kids += f.read().split()
out["children"] = kids
print(json.dumps(out))
"""


def run_child(block, params, stop_after=-1.0):
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(block), json.dumps(params), str(stop_after)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.timed
def test_a_spinning_library_call_ends_at_the_time_limit():
    out = run_child(SPIN, {"linh.time_limit": "2"})
    assert out["status"] == 102
    assert out["seconds"] < 2.8
    assert out["children"] == []


@pytest.mark.timed
def test_a_stop_ends_a_spinning_library_call():
    out = run_child(SPIN, {"linh.time_limit": "60"}, stop_after=0.7)
    assert out.get("status") == 102
    assert out["stop_returned"] < 2.0 and out["ended"] < 2.0
    assert out["children"] == []


