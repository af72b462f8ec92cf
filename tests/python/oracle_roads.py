"""The engine's LP/MIP/QP roads, each run on an oracle model and judged
against its truth (see oracle_models).

A road is an algorithm with its parameters and the way the model reaches it:
the manager's LP store, or an MPS or CPLEX-style LP file under the "lp" key
(LINH with the engine's reader or the library's). `run_model` runs a model on
roads in this process; `worker_main` is the same behind a line protocol for
the bench's child processes (one crash ends only the road it happened in).
"""

import json
import math
import os
import re
import sys
import time
from dataclasses import dataclass, field, replace

import numpy as np

import oracle_models as om

LIMIT = 10.0  # seconds; every road runs with its algorithm's time limit set


@dataclass(frozen=True)
class Road:
    name: str
    algo: str  # "vorn", "linh" or "plps"
    params: dict = field(default_factory=dict)
    kinds: tuple = ("lp", "mip", "qp")
    source: str = "store"  # "store", "mps" or "lp"
    relax: tuple = ()  # kinds whose integrality the road drops
    refuses: tuple = ()  # kinds the road answers with 101
    must_refuse: tuple = ()  # kinds the road must answer with 101 (any verdict is wrong)
    presolve_only: bool = False
    # a 101 whose log holds one of these texts is expected (the run keeps a log file)
    refusal_text: tuple = ()
    # the magnitudes from which the road reads bounds and borders as infinite
    reads: tuple = (om.HIGHS_INFINITY, om.HIGHS_INFINITY)
    # the road's reader takes every number of the file to its nearest double
    exact_reader: bool = True


# VORN keeps every finite limit below 1e30 (files write infinities as 1e30)
VORN_INFINITY = 1e30


def _linh(name, params=None, **kw):
    return Road(name, "linh", dict(params or {}), **kw)


def _file_roads():
    out = []
    for fmt in ("mps", "lp"):
        # the readers take bounds of 1e20 and more as infinite, no border
        out.append(Road("vorn_" + fmt, "vorn", {}, source=fmt, refuses=("mip", "qp"), must_refuse=("qp",),
                        reads=(om.HIGHS_INFINITY, VORN_INFINITY)))
        out.append(_linh("linh_%s_own" % fmt, {"linh.use_bh_reader": "true"}, source=fmt))
        # the library's LP reader knows no quadratic objective; the library's
        # reader loads the model number for number (see loaded_numbers)
        out.append(_linh("linh_%s_lib" % fmt, {"linh.use_bh_reader": "false"}, source=fmt,
                         refuses=("qp",) if fmt == "lp" else ()))
    return out


ROADS = [
    # VORN solves LPs: a MIP's relaxation whose point fails integrality is
    # refused; a quadratic objective must be
    Road("vorn_dual", "vorn", {"vorn.use_dual_simplex": "true"}, refuses=("mip", "qp"), must_refuse=("qp",),
         reads=(VORN_INFINITY, VORN_INFINITY)),
    Road("vorn_primal", "vorn", {"vorn.use_dual_simplex": "false"}, refuses=("mip", "qp"), must_refuse=("qp",),
         reads=(VORN_INFINITY, VORN_INFINITY)),
    _linh("linh"),
    # "simplex" and "ipm" solve a MIP's relaxation (and a QP's linear part: not run)
    _linh("linh_simplex", {"linh.solver": "simplex"}, kinds=("lp", "mip"), relax=("mip",)),
    _linh("linh_ipm", {"linh.solver": "ipm"}, kinds=("lp", "mip"), relax=("mip",)),
] + [_linh("linh_pmip%d" % k, {"linh.pmip_use": "true", "linh.pmip_threads": str(k)}, kinds=("mip",))
     for k in (2, 4, 8)] + [
    _linh("linh_plps", {"linh.plps_use": "true"}),
    # a presolve that removes every row and column answers 101, and so does
    # one given numbers its library aborts on
    Road("plps", "plps", {}, presolve_only=True,
         refusal_text=("_presolved) is empty", "holds numbers the presolve cannot take")),
] + _file_roads()

# --------------------------------------------------------------------------- semi-continuous columns

# PLPS refuses what its presolve would take between the bounds
PLPS_SEMI_REFUSAL = "whose bounds leave out 0: PLPS presolves such a column between its bounds"


def _semi_road(road):
    """A road with models of semi columns: VORN must refuse them; LINH's
    roads that drop integrality solve their relaxation."""
    kinds = road.kinds + ("semi",)
    if road.algo == "vorn":
        return replace(road, kinds=kinds, refuses=road.refuses + ("semi",), must_refuse=road.must_refuse + ("semi",))
    if road.algo == "plps":
        return replace(road, kinds=kinds, refusal_text=road.refusal_text + (PLPS_SEMI_REFUSAL,))
    return replace(road, kinds=kinds, relax=road.relax + (("semi",) if "mip" in road.relax else ()))


ROADS = [_semi_road(r) for r in ROADS]
# QPs at tolerances far below the defaults: never a worse optimum
ROADS.append(_linh("linh_qp_tight", {"linh.dual_feasibility_tolerance": "1e-10",
                                     "linh.primal_feasibility_tolerance": "1e-10"}, kinds=("qp",)))
# the modelling package's road: its variables, rows and objective filled into
# the manager's store by castorel's LinearModel
ROADS.append(_linh("linh_castorel", source="castorel", kinds=("mip", "semi", "qp")))
# VORN's castorel road, for the families that name it (no kind picks it)
ROADS.append(Road("vorn_castorel", "vorn", {}, kinds=(), source="castorel", refuses=("mip", "qp"),
                  must_refuse=("qp",), reads=(VORN_INFINITY, VORN_INFINITY)))

# --------------------------------------------------------------------------- one setting changed

# (base road, parameter, values): the settings that steer a solve, each value
# on its own road (bench_oracle --flags); the limits answer 102 with a point
# that holds or none, or the finished answer
FLAG_SETTINGS = [
    ("linh", "linh.presolve", ("on", "off")), ("linh", "linh.solver", ("choose", "simplex", "ipm")),
    ("linh", "linh.threads", ("2", "4")), ("linh", "linh.random_seed", ("1", "12345")),
    ("linh", "linh.run_crossover", ("false",)), ("linh", "linh.mip_heuristic_run_rins", ("false",)),
    ("linh", "linh.mip_heuristic_run_local_mip", ("true",)), ("linh", "linh.mip_heuristic_local_mip_repeat", ("3",)),
    ("linh", "linh.primal_feasibility_tolerance", ("1e-9",)), ("linh", "linh.dual_feasibility_tolerance", ("1e-9",)),
    ("linh", "linh.mip_feasibility_tolerance", ("1e-9", "1e-4")), ("linh", "linh.mip_rel_gap", ("0",)),
    ("linh", "linh.mip_abs_gap", ("0",)), ("linh", "linh.pmip_use", ("auto",)), ("linh", "linh.gap_best_use", ("true",)),
    ("linh", "linh.mip_max_nodes", ("0", "1", "3")), ("linh", "linh.mip_max_improving_sols", ("1",)),
    ("linh", "linh.simplex_iteration_limit", ("0", "1", "3")), ("linh", "linh.pmip_node_limit", ("0", "5")),
    ("linh", "linh.time_limit", ("0", "0.001")),
    ("vorn_dual", "vorn.use_scaling", ("true",)), ("vorn_primal", "vorn.use_scaling", ("true",)),
    ("vorn_dual", "vorn.perturb_costs_in_dual", ("true",)), ("vorn_dual", "vorn.dual_price_prior_norm", ("true",)),
    ("vorn_primal", "vorn.init_devex_col_norms", ("false",)), ("vorn_dual", "vorn.singleton_col_init_basis", ("false",)),
    ("vorn_dual", "vorn.use_random_generator", ("false",)), ("vorn_primal", "vorn.simplex_random_seed", ("99",)),
    ("vorn_dual", "vorn.basis_refactor_period", ("1", "5")), ("vorn_dual", "vorn.feasibility_rule", ("dantzig", "devex")),
    ("vorn_primal", "vorn.optimization_rule", ("dantzig", "devex")),
    ("vorn_dual", "vorn.initial_basis_rule", ("slack", "bixby")),
    ("vorn_dual", "vorn.update_basis_rule", ("forrest_tomlin",)), ("vorn_dual", "vorn.harris_tolerance_ratio", ("0.1",)),
    ("vorn_dual", "vorn.iteration_limit", ("0", "2")), ("vorn_primal", "vorn.iteration_limit", ("0", "2")),
    ("linh_plps", "plps.max_rounds", ("0", "-1")), ("linh_plps", "plps.dual_reduct_mode", ("0",)),
    ("linh_plps", "plps.detect_lin_depend", ("0", "2")), ("linh_plps", "plps.max_fillin_per_substitut", ("0", "100")),
    ("linh_plps", "plps.remove_slack_vars", ("false",)), ("linh_plps", "plps.min_abs_coeff", ("1e-3",)),
    ("linh_plps", "plps.feasibility_tolerance", ("1e-4",)), ("linh_plps", "plps.presolve_cycles", ("3",)),
]


# --------------------------------------------------------------------------- each parameter at its range's ends

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PARAM_TABLES = {"vorn": "engine/lp/vorn/vorn_params.cpp", "linh": "engine/lp/linh/linh_params.cpp",
                "plps": "engine/lp/plps/front/plps_params.cpp"}
# keys that write files or print, pick the model's source, or switch the
# algorithm on: no verdict turns on them
UNSWEPT = re.compile(r"\.(algorithm_enable|use_bh_reader|saving_statistics|solut_only_non_zeros|show_\w+|write_\w+|"
                     r"statistics_\w+|read_\w+|linear_parser_verbose_mode|mpsc_out_mps_file_saving|"
                     r"mps_int_vars_as_binary|pmip_solver_solo_file|verify_veripb|output_flag|log_to_console|"
                     r"timeless_log|log_dev_level|debug_level|verbose_level|iter_display_frequency|"
                     r"mip_min_logging_interval|pmip_mip_log_iter_limit)$")


def parameter_ranges():
    """(key, kind, lowest, highest) of every flag, integer and real parameter
    of the VORN, LINH and PLPS tables (kind "flag", "int" or "real"; the
    ends as the tables write them)."""
    out = []
    entry = re.compile(r'\b(flag|integer|real)\(\s*\d+\s*,\s*"([a-z_.0-9]+)"\s*,\s*"([^"]*)"'
                       r'(?:\s*,\s*("[^"]*"|int32_max)\s*,\s*("[^"]*"|int32_max))?')
    for family, rel in PARAM_TABLES.items():
        with open(os.path.join(_ROOT, rel)) as f:
            text = f.read()
        for kind, key, _, lo, hi in entry.findall(text):
            if kind == "flag":
                out.append((key, "flag", "false", "true"))
                continue
            ends = [v.strip('"') if v != "int32_max" else "2147483647" for v in (lo, hi)]
            out.append((key, "int" if kind == "integer" else "real", ends[0], ends[1]))
    return out


def _range_base(key):
    """The road a parameter's ends run on."""
    family, name = key.split(".", 1)
    if family == "vorn":
        return "vorn_dual"
    if family == "plps":
        return "linh_plps"
    return "linh_pmip2" if name.startswith("pmip_") else "linh"


def range_settings():
    """(base road, key, values) for each swept parameter at both ends of its
    range (both values of a flag); a finite time limit beyond 2^63 ns (1e10 s)
    joins LINH's."""
    out = []
    for key, kind, lo, hi in parameter_ranges():
        if UNSWEPT.search(key):
            continue
        values = [lo, hi] + (["1e10"] if key == "linh.time_limit" else [])
        out.append((_range_base(key), key, tuple(values)))
        if key.startswith("vorn."):
            out.append(("vorn_primal", key, tuple(values)))
    return out


# settings that change the model a road reads: costs from infinite_cost on
# are infinite, bounds and borders from infinite_bound on, and a cell from
# large_matrix_value on is refused
REREADING = ("linh.infinite_cost", "linh.infinite_bound", "linh.large_matrix_value")


def _flag_road(base, key, value):
    # kinds=(): no kind picks these roads; bench_oracle --flags names them
    relax = ("mip", "semi") if key == "linh.solver" and value in ("simplex", "ipm") else base.relax
    return replace(base, name="%s+%s=%s" % (base.name, key, value), params=dict(base.params, **{key: value}),
                   kinds=(), relax=relax)


# feasibility tolerances a road may be given, and the tolerance an answer's
# point is checked to after the run (constraint_check_tolerance's default)
TOLERANCE_KEYS = ("vorn.primal_feasib_tolerance", "linh.primal_feasibility_tolerance", "plps.feasibility_tolerance")
CHECK_TOLERANCE = 1e-4


def rereads(road, model):
    """What of the model a road's setting reads otherwise (see REREADING),
    or an empty text."""
    p = road.params
    finite = lambda v: v[np.isfinite(v)]
    if "linh.infinite_cost" in p and np.any(np.abs(model.c) >= float(p["linh.infinite_cost"])):
        return "a cost of linh.infinite_cost = %s or more is infinite" % p["linh.infinite_cost"]
    if "linh.infinite_bound" in p:
        values = np.concatenate([finite(model.lo), finite(model.up), finite(model.rlo), finite(model.rup)])
        limit = min(float(p["linh.infinite_bound"]), om.HIGHS_INFINITY)
        if np.any(np.abs(values) >= limit):
            return "a bound or border of %g or more is infinite or refused" % limit
    if "linh.large_matrix_value" in p and np.any(np.abs(model.a) >= float(p["linh.large_matrix_value"])):
        return "a cell of linh.large_matrix_value = %s or more is refused" % p["linh.large_matrix_value"]
    return ""


def within_gaps(road, model, obj, truth):
    """Whether a MIP optimum that misses the truth's stays within the gaps the road sets."""
    p = road.params
    if model.kind != "mip" or truth.obj is None or obj is None or not (
            "linh.mip_rel_gap" in p or "linh.mip_abs_gap" in p):
        return False
    worse = (truth.obj - obj) if model.maximize else (obj - truth.obj)
    return 0 <= worse <= max(float(p.get("linh.mip_abs_gap", 1e-6)),
                             float(p.get("linh.mip_rel_gap", 1e-4)) * abs(obj))


_BASE = {r.name: r for r in ROADS}
FLAG_ROADS = [_flag_road(_BASE[b], key, v) for b, key, values in FLAG_SETTINGS for v in values]
_NAMED = {r.name for r in FLAG_ROADS}
# each LP/MIP parameter at its range's ends (bench_oracle --flags runs them with the rest)
RANGE_ROADS = [r for r in (_flag_road(_BASE[b], key, v) for b, key, values in range_settings() for v in values)
               if r.name not in _NAMED]
FLAG_ROADS += RANGE_ROADS
# the kinds each setting's road solves: its base road's LP and MIP kinds
FLAG_KINDS = {r.name: tuple(k for k in _BASE[r.name.split("+")[0]].kinds if k in ("lp", "mip")) for r in FLAG_ROADS}

ROAD_BY_NAME = {r.name: r for r in ROADS + FLAG_ROADS}
TIME_KEYS = {"vorn": "vorn.time_limit", "linh": "linh.time_limit", "plps": "plps.time_limit"}


def roads_for(kind, names=None):
    return [r for r in ROADS if kind in r.kinds and (names is None or r.name in names)]


def model_file(model, fmt, folder, split_ranges=None):
    path = os.path.join(folder, "%s.%s" % (model.name, fmt))
    with open(path, "w") as f:
        f.write(om.mps_text(model) if fmt == "mps" else om.lp_text(model, split_ranges))
    return path


def _log_holds(texts):
    """Whether the run's log files (under ./logs) hold one of the texts; they go."""
    import shutil

    found = False
    if os.path.isdir("logs"):
        for f in os.listdir("logs"):
            with open(os.path.join("logs", f), errors="replace") as h:
                log = h.read()
                found = found or any(t in log for t in texts)
        shutil.rmtree("logs", ignore_errors=True)
    return found


def loaded_numbers(store):
    """What a run loaded, number for number: sense, offset, costs, bounds,
    borders (1e30 and beyond infinite), column types, the nonzero cells and
    quadratic terms by position; None without a store."""
    if store is None:
        return None

    def side(v):
        return math.inf if v >= 1e30 else -math.inf if v <= -1e30 else v

    n, m = store.get_col_count(), store.get_row_count()
    quad = []
    if store.is_objective_quadratic():
        quad = [(i, j, store.get_objective_quad_item(i, j)) for i in range(n) for j in range(i, n)
                if store.get_objective_quad_item(i, j)]
    return {"max": store.get_maximization(), "offset": store.get_objective_offset(),
            "cost": [store.get_objective_coef(j) for j in range(n)],
            "bounds": [(side(store.get_lower_var_bound(j)), side(store.get_upper_var_bound(j))) for j in range(n)],
            "types": [int(store.get_var_type(j)) for j in range(n)],
            "borders": [(side(store.get_row_left_border(i)), side(store.get_row_right_border(i))) for i in range(m)],
            "cells": sorted((c.row, c.col, c.value) for c in store.get_cells() if c.value), "quad": quad}


def loaded_difference(got, want):
    """The first part where two loaded_numbers differ; empty when they agree."""
    if got is None or want is None:
        return "" if got is want else "one run loaded no model"
    for key in want:
        if got[key] != want[key]:
            if isinstance(want[key], list) and len(got[key]) == len(want[key]):
                k = next(k for k, (g, w) in enumerate(zip(got[key], want[key])) if g != w)
                return "%s %d: %r for %r" % (key, k, got[key][k], want[key][k])
            return "%s: %r for %r" % (key, got[key], want[key])
    return ""


# (road, model) -> how the model a library reader road loaded differs from
# the engine reader's; judge_run takes it
LOADED_DIFFERENCES = {}


def _own_reader_load(road, path, tsm):
    """The engine reader's load of a file, through a LINH run."""
    m = tsm.manager()
    try:
        m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": path})
        m.set_params({"linh.algorithm_enable": "true", "linh.use_bh_reader": "true", "linh.time_limit": "5"})
        m.run()
        return loaded_numbers(m.get_lp_storage(tsm.algorithm_type.linh))
    finally:
        m.stop()


def run_road(road, model, folder, tsm=None, limit=LIMIT):
    """One run: (status, objective or None, point or None, seconds,
    whether a 101 was an expected one)."""
    if tsm is None:
        import norlet.tesmire as tsm
    init = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "true" if road.refusal_text else "false"}
    if road.source != "store":
        # the library's LP reader takes a range only as two rows
        init["lp"] = model_file(model, road.source, folder, True if road.params.get("linh.use_bh_reader") == "false"
                                else None)
    m = tsm.manager()
    try:
        if not m.init(init):
            return om.REFUSED, None, None, 0.0, False
        params = {road.algo + ".algorithm_enable": "true", TIME_KEYS[road.algo]: str(limit)}
        params.update(road.params)
        if not m.set_params(params):
            raise RuntimeError("parameters refused: %s" % params)
        if road.source == "store":
            m.set_input_lp_storage(om.to_store(model, tsm))
        if road.source == "castorel":
            status, obj, x, seconds, _ = _castorel_run(model, m, params, tsm, road.algo)
            # a model built to be refused (a non-convex QP) is refused here too
            return status, obj, x, seconds, status == om.REFUSED and (model.kind in road.refuses or
                                                                      model.expect == om.REFUSED)
        t0 = time.monotonic()
        status = int(m.run())
        seconds = time.monotonic() - t0
        obj = x = None
        if road.algo != "plps" and status in (om.OPTIMUM, om.FEASIBLE, om.TIMEOUT):
            sol = m.get_lp_solution(getattr(tsm.algorithm_type, road.algo))
            if sol is not None:
                obj = float(sol.get_objective_value())
                x = np.array(list(sol.get_full_x()), float)
        if road.params.get("linh.use_bh_reader") == "false":
            loaded = loaded_numbers(m.get_lp_storage(tsm.algorithm_type.linh))
            if loaded is not None:
                difference = loaded_difference(loaded, _own_reader_load(road, init["lp"], tsm))
                if difference:
                    LOADED_DIFFERENCES[(road.name, model.name)] = difference
    finally:
        m.stop()
    expected = status == om.REFUSED and (model.kind in road.refuses or model.expect == om.REFUSED)
    if road.refusal_text:
        held = _log_holds(road.refusal_text)
        expected = expected or (status == om.REFUSED and held)
    return status, obj, x, seconds, expected


def _castorel_run(model, m, params, tsm, algo="linh"):
    """A run of the model built with castorel on the manager `m` for the
    algorithm `algo`, in the form of run_road's."""
    from castorel import LinearModel, quicksum

    lm = LinearModel(m, model.name, getattr(tsm.algorithm_type, algo))
    lm.set_params(params)
    x = []
    for j in range(model.n):
        semi = model.semi is not None and model.semi[j]
        kind = (tsm.var_type.semi_int if model.integer[j] else tsm.var_type.semi) if semi else \
            tsm.var_type.binary if model.binary[j] else tsm.var_type.integer if model.integer[j] else \
            tsm.var_type.floating
        lo, up = float(model.lo[j]), float(model.up[j])
        if lo > up:
            # the package refuses such bounds when the variable is made; a later lower bound is taken as it is
            v = lm.add_var("x%d" % j, kind, up, up)
            v.set_lower_bound(lo)
        else:
            v = lm.add_var("x%d" % j, kind, lo, up)
            if model.binary[j]:
                # a binary variable is made in [0, 1]
                v.set_bounds(lo, up)
        x.append(v)
    for i in range(model.m):
        e = quicksum(float(model.a[i, j]) * x[j] for j in np.flatnonzero(model.a[i])) if model.a[i].any() \
            else 0.0 * x[0]
        lo, up = float(model.rlo[i]), float(model.rup[i])
        if lo == up:
            lm.add_constraint(e == lo)
        elif up == math.inf:
            lm.add_constraint(e >= lo)
        elif lo == -math.inf:
            lm.add_constraint(e <= up)
        else:
            lm.add_range_constraint(e, lo, up)
    objective = quicksum(float(model.c[j]) * x[j] for j in np.flatnonzero(model.c)) if model.c.any() else 0.0 * x[0]
    if model.q is not None:
        # 1/2 x'Qx: half of each diagonal entry, each pair off it once
        for i, j in zip(*np.nonzero(np.tril(model.q))):
            v = float(model.q[i, j]) * (0.5 if i == j else 1.0)
            objective = objective + (v * x[int(i)]) * x[int(j)]
    if model.offset:
        objective = objective + float(model.offset)
    (lm.maximize if model.maximize else lm.minimize)(objective)
    t0 = time.monotonic()
    status = int(lm.solve())
    seconds = time.monotonic() - t0
    obj = point = None
    if status in (om.OPTIMUM, om.FEASIBLE, om.TIMEOUT):
        values = lm.get_solution_values()
        if values is not None:
            obj = lm.get_objective_value()
            obj = None if obj is None else float(obj)
            point = np.array(list(values), float)
    return status, obj, point, seconds, False


@dataclass
class Outcome:
    road: str
    model: str
    kind: str
    family: str
    status: int
    category: str  # agree, wrong, bad_point, refused, unknown, open, crash, hang
    detail: str = ""
    settled: str = ""
    expected_refusal: bool = False
    seconds: float = 0.0
    obj: float = None
    truth: int = None
    truth_obj: float = None

    def line(self):
        return json.dumps(self.__dict__)


def judge_run(road, model, truth, status, obj, x, seconds=0.0, expected=False):
    relax = model.kind in road.relax
    difference = LOADED_DIFFERENCES.pop((road.name, model.name), "")
    if difference:
        return Outcome(road.name, model.name, model.kind, model.family, status, "wrong",
                       "the library's reader loaded another model than the engine's reader: " + difference, "",
                       expected, round(seconds, 4), obj if obj is None or math.isfinite(obj) else str(obj),
                       truth.status, truth.obj)
    # a model built to be refused (a non-convex QP); a presolve claims no optimum of it
    built_refused = model.expect == om.REFUSED and not road.presolve_only
    if (model.kind in road.must_refuse or built_refused) and status != om.REFUSED:
        v = om.judge(model, truth, status, obj, x, relax=relax)
        v = om.Verdict("wrong", "%d instead of a refusal (101) of a %s%s" % (
            status, "non-convex QP" if built_refused else model.kind.upper(),
            "; judged as a verdict: " + v.category if v.category != "agree" else ""))
    else:
        v = om.judge(model, truth, status, obj, x, relax=relax, presolve_only=road.presolve_only)
        if v.category in ("wrong", "bad_point") and not road.exact_reader and \
                (om.at_risk(model) or om.rows_dependent_but_for_rounding(model)):
            # the model the road solves differs from the file's by roundings
            # its verdict turns on
            v = om.Verdict("open", "the library's reader reads numbers a rounding off, on a model whose verdict "
                           "turns on roundings (%s)" % v.detail)
        held = max([float(road.params[k]) for k in TOLERANCE_KEYS if k in road.params] + [0.0])
        if v.category == "bad_point" and held > om.FEAS_TOL and x is not None and \
                not om.point_problems(model, x, relax, min(held, CHECK_TOLERANCE)):
            # a tolerance the road was given: its point holds to it (up to the check of answers)
            v = om.Verdict("open", "the point holds to the road's tolerance %g (%s)" % (held, v.detail))
        reread = rereads(road, model)
        if reread and v.category in ("wrong", "bad_point", "refused"):
            v = om.Verdict("open", "the road's setting reads another model: %s (%s)" % (reread, v.detail))
        if v.category == "wrong" and status == om.OPTIMUM and x is not None and \
                not om.point_problems(model, x, relax) and within_gaps(road, model, obj, truth):
            v = om.Verdict("agree", settled="an optimum within the road's gaps (%s)" % v.detail)
        if v.category == "wrong" and (status == om.INFEASIBLE or (status == om.UNBOUNDED and model.kind == "lp")) \
                and model.kind in ("lp", "mip") and om.exact_fits(model):
            # a setting that sends the road to its exact decision (a check
            # tolerance no rounded point meets, a feasibility tolerance below
            # the rounding) answers the doubles' own verdict (of a MIP's
            # relaxation: an infeasible one has no integer point either)
            exact = om.exact_lp_truth(model)
            if exact.status == status:
                v = om.Verdict("agree", settled="the exact simplex's verdict of the doubles (%s)" % v.detail)
            elif status == om.INFEASIBLE and exact.how == om.BY_ROUNDING:
                v = om.Verdict("open", "%s: the relaxation's point is one of rounding size (%s)" % (exact.how, v.detail))
    return Outcome(road.name, model.name, model.kind, model.family, status, v.category, v.detail, v.settled,
                   expected, round(seconds, 4),
                   obj if obj is None or math.isfinite(obj) else str(obj), truth.status, truth.obj)


def _semi_truths(model, roads, timeout):
    """A semi model's truths: exact (semi_truth), the relaxation's for the
    roads that drop integrality."""
    full = om.truth_of(model, timeout=timeout)
    relaxed = om.truth_of(model, relax=True, timeout=timeout) if any("semi" in r.relax for r in roads) else None
    return {r.name: relaxed if "semi" in r.relax else full for r in roads}


def truths_for(model, roads, timeout=60.0):
    """The truth each road is judged against (a MIP's relaxation for the
    roads that drop integrality)."""
    if model.kind == "semi":
        return _semi_truths(model, roads, timeout)
    out = {}
    need_relaxed = any(model.kind in r.relax for r in roads)
    full = om.truth_of(model, timeout=timeout)
    relaxed = om.truth_of(model, relax=True, timeout=timeout) if need_relaxed else None
    if model.kind == "mip":
        full = om.confirmed_mip(full, om.read_as(model, om.HIGHS_INFINITY, om.HIGHS_INFINITY))
    exact, confirmed = {}, {}
    for r in roads:
        t = relaxed if model.kind in r.relax else full
        if model.kind == "lp" and (t.status == om.UNKNOWN or om.highs_reads_otherwise(model, *r.reads) or
                                   (om.at_risk(model) and not om.exact_fits(model))):
            # HiGHS refused the model, gave no answer, solved another one or solved, beyond the exact
            # simplex's cap, one whose verdict turns on roundings: the exact truth of what the road reads
            if r.reads not in exact:
                exact[r.reads] = om.exact_lp_truth(om.read_as(model, *r.reads))
            t = exact[r.reads]
        elif model.kind == "lp" or model.kind in r.relax:
            # HiGHS's verdict set against the exact simplex (see confirmed_lp)
            key = (r.reads, t is relaxed)
            if key not in confirmed:
                confirmed[key] = om.confirmed_lp(t, om.read_as(model, *r.reads))
            t = confirmed[key]
        out[r.name] = t
    return out


def run_model(model, roads, folder, tsm=None, truths=None, limit=LIMIT):
    """Every road on one model, in this process: a list of Outcome."""
    truths = truths or truths_for(model, roads)
    out = []
    for r in roads:
        out.append(judge_run(r, model, truths[r.name], *run_road(r, model, folder, tsm, limit)))
    return out


def short_optima(model, records):
    """Marks the optima of one model's runs (Outcomes or their dicts) that
    another run's optimum, or the truth's, beats beyond the tolerance:
    category "short". Only optima whose points held (agree, or open on an
    undecided truth with the point holding) and the truth count as best
    known. Returns the marked ones."""
    get = (lambda o, k: o.get(k)) if records and isinstance(records[0], dict) else getattr

    def put(o, k, v):
        if isinstance(o, dict):
            o[k] = v
        else:
            setattr(o, k, v)

    def held(o):
        if get(o, "status") != om.OPTIMUM or get(o, "obj") is None or isinstance(get(o, "obj"), str):
            return False
        return get(o, "category") == "agree" or (get(o, "category") == "open" and get(o, "truth") == om.UNKNOWN and
                                                 "point holds" in (get(o, "detail") or ""))

    better = (lambda a, b: a > b) if model.maximize else (lambda a, b: a < b)
    best, by = None, ""
    for o in records:
        if get(o, "truth") == om.OPTIMUM and get(o, "truth_obj") is not None and best is None:
            best, by = get(o, "truth_obj"), "the truth"
    for o in records:
        if held(o) and (best is None or better(get(o, "obj"), best)) and not (best is not None and
                                                                              om.close(get(o, "obj"), best)):
            best, by = get(o, "obj"), get(o, "road")
    marked = []
    for o in records:
        if held(o) and best is not None and not om.close(get(o, "obj"), best) and better(best, get(o, "obj")):
            put(o, "category", "short")
            put(o, "detail", "short optimum %.12g: %s has %.12g" % (get(o, "obj"), by, best))
            marked.append(o)
    return marked


# --------------------------------------------------------------------------- symptoms and reproducers


def symptom(o):
    """A short class of a failure (an Outcome or its dict): the road's
    verdict and the truth's, the detail without its numbers."""
    get = o.get if isinstance(o, dict) else lambda k: getattr(o, k)
    if get("category") in ("crash", "hang"):
        return get("category")
    if get("category") in ("refused", "unknown"):
        return "%s on a model whose truth is %s" % (get("status"), get("truth"))
    text = re.sub(r"[-+]?\d[\d.e+-]*", "#", get("detail") or "")
    text = re.sub(r"\(.*?\)", "", text).strip()
    return "%s: %s" % (get("category"), text)


def model_size(model):
    return model.n + model.m + int(np.count_nonzero(model.a)) + int(model.integer.sum())


def _copy(model):
    """A copy for an edit: what the family fixed by construction no longer holds."""
    m = om.from_json(om.to_json(model))
    m.expect = m.known_obj = None
    return m


def _without_column(model, j):
    keep = [k for k in range(model.n) if k != j]
    m = _copy(model)
    m.a, m.c, m.lo, m.up = m.a[:, keep], m.c[keep], m.lo[keep], m.up[keep]
    m.integer, m.binary = m.integer[keep], m.binary[keep]
    if m.semi is not None:
        m.semi = m.semi[keep]
    if m.q is not None:
        m.q = m.q[np.ix_(keep, keep)]
    return m


def _without_row(model, i):
    keep = [k for k in range(model.m) if k != i]
    m = _copy(model)
    m.a, m.rlo, m.rup = m.a[keep], m.rlo[keep], m.rup[keep]
    return m


def _edited(model, fn):
    m = _copy(model)
    fn(m)
    return m


def _edits(model):
    """Smaller or plainer variants of a model, most reducing first."""
    for i in range(model.m):
        yield "drop row %d" % i, lambda i=i: _without_row(model, i)
    for j in range(model.n):
        yield "drop column %d" % j, lambda j=j: _without_column(model, j)
    if model.offset:
        yield "no offset", lambda: _edited(model, lambda m: setattr(m, "offset", 0.0))
    if model.maximize:
        def to_min(m):
            m.maximize, m.c, m.offset = False, -m.c, -m.offset
            if m.q is not None:
                m.q = -m.q
        yield "minimise", lambda: _edited(model, to_min)
    for i, j in zip(*np.nonzero(model.a)):
        yield "zero cell %d,%d" % (i, j), lambda i=i, j=j: _edited(model, lambda m: m.a.__setitem__((i, j), 0.0))
    for j in np.flatnonzero(model.c):
        yield "zero cost %d" % j, lambda j=j: _edited(model, lambda m: m.c.__setitem__(j, 0.0))
    # borders and bounds round outwards: a range never turns round
    for name, fn in (("a", np.round), ("c", np.round), ("rlo", np.floor), ("rup", np.ceil), ("lo", np.floor),
                     ("up", np.ceil)):
        v = getattr(model, name)
        fin = np.isfinite(v)
        if np.any(v[fin] != fn(v[fin])):
            def rounded(m, name=name, fn=fn):
                w = getattr(m, name)
                w[np.isfinite(w)] = fn(w[np.isfinite(w)])
            yield "round %s" % name, lambda rounded=rounded: _edited(model, rounded)
    for j in range(model.n):
        if model.binary[j] or (model.semi is not None and model.semi[j]):
            continue
        if model.lo[j] > -om.INF and model.lo[j] != model.up[j]:
            yield "free lower %d" % j, lambda j=j: _edited(model, lambda m: m.lo.__setitem__(j, -om.INF))
        if model.up[j] < om.INF and model.lo[j] != model.up[j]:
            yield "free upper %d" % j, lambda j=j: _edited(model, lambda m: m.up.__setitem__(j, om.INF))


def _keeps_kind(original, m):
    if m.n == 0 or (not m.c.any() and m.q is None):
        return False
    if original.kind == "mip" and not m.integer.any():
        return False
    if original.kind == "semi" and not m.semi.any():
        return False
    if original.kind == "qp":
        if m.q is None or not m.q.any():
            return False
        ev = np.linalg.eigvalsh(-m.q if m.maximize else m.q)
        return ev.min() >= -1e-9
    return True


def shrink(model, road, folder, tsm=None, tries=400, budget=180.0, limit=LIMIT):
    """A smaller model on which a road shows the same symptom as on this
    one (greedy: each edit that keeps the symptom is kept), within a number
    of tries and seconds."""
    end = time.monotonic() + budget

    def outcome(m, timeout):
        truth = truths_for(m, [road], timeout)[road.name]
        if truth.status == om.UNKNOWN:
            return None
        return judge_run(road, m, truth, *run_road(road, m, folder, tsm, limit))

    target = symptom(outcome(model, 120.0))
    steps = []
    progress = True
    while progress and tries > 0 and time.monotonic() < end:
        progress = False
        for what, make in _edits(model):
            if tries <= 0 or time.monotonic() >= end:
                break
            tries -= 1
            cand = make()
            if not _keeps_kind(model, cand):
                continue
            o = outcome(cand, 10.0)
            if o is not None and symptom(o) == target:
                model, progress = cand, True
                steps.append(what)
                break
    model.note = (model.note + "; " if model.note else "") + "shrunk by %d edits" % len(steps)
    return model, target


# --------------------------------------------------------------------------- the bench's child processes

MARK = "@@oracle "


def worker_main(stream_in=sys.stdin, stream_out=None):
    """Reads tasks (JSON: kind, index, seed, roads) a line each, answers
    with marked lines: "start ROAD" before each run and one outcome after
    it. The engine runs with logging off; anything else it writes is not
    marked."""
    import tempfile

    import norlet.tesmire as tsm

    if stream_out is None:
        # the protocol keeps fd 1; whatever the engine writes goes to fd 2
        out = os.fdopen(os.dup(1), "w", buffering=1)
        os.dup2(2, 1)
    else:
        out = stream_out
    # under the current folder: the bench removes it, even after a crash
    folder = tempfile.mkdtemp(prefix="oracle_", dir=os.getcwd())
    os.chdir(folder)
    for line in stream_in:
        task = json.loads(line)
        model = om.make_model(task["kind"], task["index"], task["seed"], task.get("family"))
        roads = [ROAD_BY_NAME[n] for n in task["roads"]]
        out.write(MARK + json.dumps({"phase": "truth", "model": model.name}) + "\n")
        out.flush()
        try:
            truths = truths_for(model, roads)
        except Exception as e:  # the oracle failing is reported, not fatal
            out.write(MARK + json.dumps({"oracle_error": repr(e), "model": model.name}) + "\n")
            out.flush()
            continue
        for r in roads:
            out.write(MARK + json.dumps({"start": r.name, "model": model.name, "truth": truths[r.name].status}) + "\n")
            out.flush()
            out.write(MARK + judge_run(r, model, truths[r.name],
                                       *run_road(r, model, folder, tsm, task.get("limit", LIMIT))).line() + "\n")
            out.flush()
        out.write(MARK + json.dumps({"done": model.name}) + "\n")
        out.flush()
        for f in os.listdir(folder):
            path = os.path.join(folder, f)
            if os.path.isfile(path):
                os.unlink(path)


def shrink_main(argv):
    """shrink KIND INDEX SEED ROAD LIMIT [FAMILY]: prints the shrunk model as JSON."""
    import tempfile

    import norlet.tesmire as tsm

    kind, index, seed, road = argv[0], int(argv[1]), int(argv[2]), ROAD_BY_NAME[argv[3]]
    limit = float(argv[4]) if len(argv) > 4 else LIMIT
    family = argv[5] if len(argv) > 5 else None
    out = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    folder = tempfile.mkdtemp(prefix="oracle_shrink_", dir=os.getcwd())
    os.chdir(folder)
    small, target = shrink(om.make_model(kind, index, seed, family), road, folder, tsm, limit=limit)
    out.write(MARK + json.dumps({"symptom": target, "model": json.loads(om.to_json(small))}) + "\n")
    out.close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["shrink"]:
        shrink_main(sys.argv[2:])
    else:
        worker_main()
