"""Magnitudes from 1e10 to 1e300 in bounds, borders, cells and costs of a
small LP and MIP, on every LP road of the engine (the store, MPS and CPLEX-LP
files with either reader, the presolve, the parallel MIP): each run ends with
a verdict or 101, never a signal. The runs of one road and model go in one
child interpreter (its start costs more than its runs); a child that dies is
reported with the place and magnitude it was running, and the rest run in a
fresh one."""

import json
import math
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

import oracle_models as om
import oracle_roads as orr
from child_helpers import child_env

I = math.inf
MAGNITUDES = [1e10, 1e12, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e23, 1e25, 1e30, 1e50, 1e100, 1e200, 1e300]
# place: what it does to the model with magnitude M
PLACES = ["column lower -M", "column upper M", "column lower M", "row lower -M", "row upper M", "row lower M",
          "cell M", "cell 1/M", "cost M", "cost -M"]
ANSWERS = (om.FEASIBLE, om.OPTIMUM, om.INFEASIBLE, om.UNBOUNDED, om.REFUSED)


def base(kind):
    """min x0 - 2 x1 + x2 over x0 + x1 + x2 >= 1, 3 x0 - x1 <= 4, x1 - x2 in [-2, 5], boxes; x1 integer in the MIP."""
    return om._model("grid_" + kind, kind, "grid", [1.0, -2.0, 1.0],
                     [[1.0, 1.0, 1.0], [3.0, -1.0, 0.0], [0.0, 1.0, -1.0]], [1.0, -I, -2.0], [I, 4.0, 5.0],
                     [0.0, -3.0, -I], [6.0, 4.0, 8.0], [False, kind == "mip", False])


def placed(kind, place, m):
    model = base(kind)
    model.name = "g%s_%d_%d" % (kind, PLACES.index(place), MAGNITUDES.index(m))
    if place == "column lower -M":
        model.lo[2] = -m
    elif place == "column upper M":
        model.up[0] = m
    elif place == "column lower M":
        model.lo[0], model.up[0] = m, I
    elif place == "row lower -M":
        model.rlo[1] = -m
    elif place == "row upper M":
        model.rup[0] = m
    elif place == "row lower M":
        model.rlo[0] = m
    elif place == "cell M":
        model.a[1, 2] = m
    elif place == "cell 1/M":
        model.a[2, 0] = 1.0 / m
    elif place == "cost M":
        model.c[0] = m
    else:
        model.c[2] = -m
    return model


CHILD = r"""
import json, sys
import oracle_models as om, oracle_roads as orr
import norlet.tesmire as tsm
road = orr.ROAD_BY_NAME[sys.argv[1]]
for text in sys.argv[2:]:
    model = om.from_json(text)
    print("start " + model.name, flush=True)
    status = orr.run_road(road, model, ".", tsm, 10.0)[0]
    print(json.dumps([model.name, status]), flush=True)
"""


def run_cases(road, models, folder):
    """{model name: status, or the child's return code as text when it died on it}."""
    out, left = {}, list(models)
    while left:
        p = subprocess.run([sys.executable, "-c", CHILD, road] + [om.to_json(m) for m in left], cwd=folder,
                           env=child_env(), capture_output=True, text=True, timeout=900)
        running = None
        for line in p.stdout.splitlines():
            if line.startswith("start "):
                running = line[6:]
            else:
                name, status = json.loads(line)
                out[name] = status
                running = None
        left = [m for m in left if m.name not in out]
        if left:
            name = running or left[0].name
            out[name] = "child ended with %s (%s)" % (p.returncode, p.stderr.strip()[-160:])
            left = [m for m in left if m.name != name]
    return out


@pytest.mark.parametrize("kind", ["lp", "mip"])
def test_every_magnitude_in_every_place_gets_a_verdict_or_101(kind, tmp_path):
    roads = [r.name for r in orr.roads_for(kind)]
    jobs = []
    for road in roads:
        folder = tmp_path / road
        folder.mkdir()
        jobs.append((road, [placed(kind, place, m) for place in PLACES for m in MAGNITUDES], str(folder)))
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda j: (j[0], run_cases(j[0], j[1], j[2])), jobs))
    bad = []
    for road, got in results:
        for place in PLACES:
            for m in MAGNITUDES:
                status = got.get(placed(kind, place, m).name)
                if status not in ANSWERS:
                    bad.append("%s, %s, M = %g: %s" % (road, place, m, status))
    assert not bad, "%d of %d runs:\n%s" % (len(bad), len(roads) * len(PLACES) * len(MAGNITUDES), "\n".join(bad))
