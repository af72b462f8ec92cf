"""Inputs from outside that once turned satisfiable models into 20 or the
reverse: variables near 2^31, weights near 2^53 and 2^64, empty clauses on
every SAT road, wide variable ranges against the memory check and the time
limit, a proven optimum through GLCS with reconstruction, KSAT's witness of a
store that declares too few variables and OPB negations; and a slice of the
seeded cross-check against brute force."""

import json
import os
import pathlib
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import norlet.tesmire as tsm
from msat_helpers import priced, run_msat

ROOT = pathlib.Path(__file__).resolve().parents[2]
BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}
GLCS = {"msat.use_c_solver": "false"}

# The searches and preparations every input below goes through.
ROADS = [
    ("cblin/cdst", {}),
    ("cblin/glcs", GLCS),
    ("oll", {**GLCS, "msat.msat_algorithm_type": "5"}),
    ("linear_su", {**GLCS, "msat.msat_algorithm_type": "2"}),
    ("cblin/cdst+pre", {"msat.preprocess_use": "true"}),
    ("cblin/glcs+pre+rec", {**GLCS, "msat.preprocess_use": "true", "msat.preprocess_reconstruct": "true"}),
]


def log_lines():
    lines = []
    for log_file in pathlib.Path("logs").glob("*.log"):
        lines += [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]
    return lines


def file_feed(text, name="in.wcnf"):
    pathlib.Path(name).write_text(text)
    return {"cnf": os.path.abspath(name)}


def store_of(hard, soft, nvars, top=None):
    s = tsm.wcnf_storage()
    for c in hard:
        if c:
            s.add_hard_clause(c)
        else:
            s.add_int(0)
    for w, c in soft:
        s.add_soft_clause(c, w)
    if top is not None:
        s.set_weight_limit(top)
    s.set_variable_count(nvars)
    s.set_clause_count(len(hard) + len(soft))
    return s


def feeds(text_2022, hard, soft, nvars, text_old=None):
    """(name, params, feed) of one instance on the four feeds."""
    out = [("wcnf2022", lambda: file_feed(text_2022), None)]
    if text_old is not None:
        for univ in ("true", "false"):
            out.append(("old/" + univ, lambda u=univ: {**file_feed(text_old, "old.wcnf"),
                                                        "msat.univ_wcnf_parser_use": u}, None))
    out.append(("store", lambda: {}, lambda m: m.set_input_cnf_storage(store_of(hard, soft, nvars))))
    return out


def in_subprocess(code, address_limit=None, timeout=120):
    """Runs code in a fresh interpreter (under an address limit when given); its last stdout line as JSON."""
    prefix = ""
    if address_limit:
        prefix = "import resource; resource.setrlimit(resource.RLIMIT_AS, (%d, %d))\n" % (address_limit, address_limit)
    env = {**os.environ, "PYTHONPATH": str(ROOT) + os.pathsep + str(ROOT / "tests" / "python")}
    out = subprocess.run([sys.executable, "-c", prefix + code], capture_output=True, text=True, env=env,
                         timeout=timeout)
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout.strip().splitlines()[-1])


# A hard clause on variable 2^31 - 1 and a soft clause of two literals.
BIGVAR_2022 = "h -2147483647 0\n1 1 1 0\n"
BIGVAR_OLD = "p wcnf 2147483647 2 5\n5 -2147483647 0\n1 1 1 0\n"

BIGVAR_CODE = """
import json, os
import norlet.tesmire as tsm
from test_msat_outside_inputs import ROADS, BASE, BIGVAR_2022, BIGVAR_OLD, feeds, run_msat
out = []
for road, params in ROADS:
    for feed, make, store in feeds(BIGVAR_2022, [[-2147483647]], [(1, [1, 1])], 2147483647, BIGVAR_OLD):
        r, value, witness = run_msat({**BASE, "log_file_enable": "false", **params, **make()}, store)
        out.append([road, feed, r, len(witness)])
print(json.dumps(out))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_variable_near_2_31_never_answers_20():
    # Under 2 GB the witness of 2^31 - 1 variables is refused; the search
    # itself runs on the two variables the clauses use, on every road.
    rows = in_subprocess(BIGVAR_CODE, address_limit=2 << 30, timeout=300)
    assert len(rows) == len(ROADS) * 4
    assert all(r == 101 and n == 0 for _, _, r, n in rows), rows


@pytest.mark.parametrize("road, params", ROADS, ids=[r for r, _ in ROADS])
def test_sparse_variables_answer_in_the_input_numbering(road, params):
    # Variables 3 and 2,000,000 only: the witness still has every variable.
    hard, soft = [[3], [-3, -2000000]], [(4, [2000000]), (1, [-3, 7])]
    text = "h 3 0\nh -3 -2000000 0\n4 2000000 0\n1 -3 7 0\n"
    old = "p wcnf 2000000 4 6\n6 3 0\n6 -3 -2000000 0\n4 2000000 0\n1 -3 7 0\n"
    for feed, make, store in feeds(text, hard, soft, 2000000, old):
        r, value, witness = run_msat({**BASE, **params, **make()}, store)
        assert (r, value, len(witness)) == (30, 4, 2000000), (road, feed)
        assert priced(witness, hard, soft) == 4


@pytest.mark.timed
def test_wide_range_answers_within_the_time_limit():
    # A 20-byte file naming variable 2 * 10^7 against a 10 s limit: the run answers within it (the
    # Python copy of the 2 * 10^7-entry witness afterwards is not the engine's time).
    m = tsm.manager()
    assert m.init({**BASE, "msat.global_time_limit": "10", **file_feed("h 1 0\n1 -20000000 0\n")})
    start = time.monotonic()
    r = m.run()
    assert time.monotonic() - start < 10
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    witness = wd.get_witness()
    n = len(witness)
    assert (r, wd.get_optimum_value(), n, witness[0], witness[n - 1]) == (30, 0, 20000000, 1, -20000000)
    m.stop()


WIDE_2P31_CODE = """
import json, os
import norlet.tesmire as tsm
from test_msat_outside_inputs import BASE, run_msat
open("w.wcnf", "w").write("h 1 0\\n1 -2147483647 0\\n")
r, value, witness = run_msat({**BASE, "log_file_enable": "false", "cnf": os.path.abspath("w.wcnf")})
print(json.dumps([r, len(witness)]))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_wide_range_under_an_address_limit_is_refused_not_raised():
    assert in_subprocess(WIDE_2P31_CODE, address_limit=2 << 30) == [101, 0]


TOP = 2 ** 53 + 1


@pytest.mark.parametrize("road, params", ROADS, ids=[r for r, _ in ROADS])
def test_top_above_2_53_tells_soft_from_hard_exactly(road, params):
    # Soft weight 2^53 under the top 2^53 + 1: soft, optimum 2^53.
    text = "p wcnf 1 2 %d\n%d 1 0\n%d -1 0\n" % (TOP, TOP, 2 ** 53)
    for univ in ("true", "false"):
        r, value, witness = run_msat({**BASE, **params, **file_feed(text), "msat.univ_wcnf_parser_use": univ})
        assert (r, value, witness) == (30, 2 ** 53, [1]), univ
    r, value, witness = run_msat({**BASE, **params},
                                 lambda m: m.set_input_cnf_storage(store_of([[1]], [(2 ** 53, [-1])], 1, TOP)))
    assert (r, value, witness) == (30, 2 ** 53, [1])


# Old-format files on both readers: (header top, hard weight, soft weight, answer, optimum).
# Without a top every weight is soft: 2^64 - 1 is refused as any weight a double does not hold.
FILE_WEIGHTS = [
    (None, "h", 2 ** 64, 101, None),
    (None, "h", 2 ** 64 - 1, 101, None),
    (None, 2 ** 64 - 1, 2 ** 64 - 1, 101, None),
    (None, "h", 2 ** 62, 30, 2 ** 62),
    (None, "h", 2 ** 53 - 1, 30, 2 ** 53 - 1),     # no rounding up near 2^53
    (2 ** 63, 2 ** 63, 2 ** 62, 30, 2 ** 62),
    (2 ** 64 - 1, 2 ** 64 - 1, 5, 30, 5),
    (2 ** 63, 2 ** 63, 2 ** 63, 20, None),        # at the top: hard
    (2 ** 53 + 1, 2 ** 53 + 1, 2 ** 53 + 1, 20, None),
]


@pytest.mark.parametrize("top, hard, weight, answer, optimum", FILE_WEIGHTS)
def test_file_weights_near_2_63_and_2_64(top, hard, weight, answer, optimum):
    header = "p wcnf 1 2 %d" % top if top else "p wcnf 1 2"
    text = "%s\n%s 1 0\n%d -1 0\n" % (header, hard, weight)
    for univ in ("true", "false"):
        r, value, witness = run_msat({**BASE, **file_feed(text), "msat.univ_wcnf_parser_use": univ})
        assert r == answer, univ
        if answer == 30:
            assert (value, witness) == (optimum, [1]), univ


def test_status_at_the_global_time_limit_follows_the_model():
    # 10 with a model of the hard clauses, 102 without one; never a model
    # that breaks them, and the limit holds.
    import random
    rng = random.Random(5)
    n = 400
    lit = lambda: rng.randint(1, n) * rng.choice((1, -1))  # noqa: E731
    for ratio, softs in ((4.26, 200), (3.0, 3000)):
        hard = [[lit(), lit(), lit()] for _ in range(int(ratio * n))]
        soft = [(rng.randint(1, 9), [lit(), lit()]) for _ in range(softs)]
        text = "".join("h %d %d %d 0\n" % tuple(c) for c in hard) + "".join("%d %d %d 0\n" % (w, *c) for w, c in soft)
        for road, params in ROADS[:3]:
            start = time.monotonic()
            r, value, witness = run_msat({**BASE, **params, **file_feed(text), "msat.global_time_limit": "1"})
            assert time.monotonic() - start < 5, road
            assert r in (10, 30, 102), road
            if r == 102:
                assert witness == [], road
            else:
                assert priced(witness, hard, soft) == value, road


@pytest.mark.parametrize("road, params", ROADS, ids=[r for r, _ in ROADS])
def test_equal_soft_units_weighing_more_than_the_top_together(road, params):
    # Top 2: each soft unit is soft, merged they weigh 3 (once a search that never ended).
    for text, optimum in (("p wcnf 1 3 2\n1 1 0\n1 1 0\n1 1 0\n", 0),
                          ("p wcnf 1 4 2\n1 1 0\n1 1 0\n1 1 0\n1 -1 0\n", 1)):
        for univ in ("true", "false"):
            r, value, witness = run_msat({**BASE, **params, **file_feed(text), "msat.univ_wcnf_parser_use": univ,
                                          "msat.global_time_limit": "10"})
            assert (r, value, witness) == (30, optimum, [1]), (text, univ)


# (weight, top, answer, optimum, text in the refusal): hard [1], soft [-1].
STORE_WEIGHTS = [
    (1e300, None, 101, None, "1.0000000000000001e+300"),
    (float(2 ** 64), None, 101, None, "1.8446744073709552e+19"),
    (2 ** 64, None, 101, None, "2^64 - 1 or more"),
    (2 ** 64 - 1, None, 101, None, "2^64 - 1 or more"),
    (float(2 ** 63), None, 101, None, "soft weights sum beyond"),
    (2 ** 53 + 1, None, 101, None, "9007199254740993 cannot be held exactly"),
    (2 ** 53 + 1, 2 ** 53 + 1, 20, None, None),   # at the top: hard
    (2 ** 53, 2 ** 53 + 1, 30, 2 ** 53, None),
    (2 ** 62, 2 ** 63, 30, 2 ** 62, None),
    (2 ** 62, None, 30, 2 ** 62, None),
    (2 ** 53 - 1, None, 30, 2 ** 53 - 1, None),
    (5.0, None, 30, 5, None),
]


@pytest.mark.parametrize("weight, top, answer, optimum, text", STORE_WEIGHTS)
def test_store_weights_are_held_exactly_or_refused(weight, top, answer, optimum, text):
    for road, params in ROADS[:3]:
        r, value, witness = run_msat({**BASE, **params},
                                     lambda m: m.set_input_cnf_storage(store_of([[1]], [(weight, [-1])], 1, top)))
        assert r == answer, road
        if answer == 30:
            assert (value, witness) == (optimum, [1])
    if text:
        assert any(text in line for line in log_lines()), text


EMPTY_CNF = "p cnf 2 3\n1 2 0\n0\n-1 0\n"


@pytest.mark.parametrize("text, answer", [
    (EMPTY_CNF, 20),                                  # a lone 0 line
    ("p cnf 2 3\n1 2 0\n0 -1 0\n", 20),               # a 0 opening a line
    ("p cnf 2 2\n1 2 0\nh 0\n", 101),                 # h 0: "h" marks WCNF lines, refused in a CNF file
    ("p cnf 2 1\n1 2 0\n%\n0\n\n", 10),               # old benchmark ending: no clause
])
@pytest.mark.parametrize("alg", ["cdst", "glcs", "ksat", "msat"])
def test_empty_clause_in_a_file_on_every_road(alg, text, answer):
    if alg == "msat" and answer == 10:
        answer = 30
    for univ in ("true", "false") if alg in ("glcs", "msat") else ("true",):
        p = {"log_console_enable": "false", alg + ".algorithm_enable": "true", **file_feed(text, "e.cnf")}
        p["%s.univ_%s_parser_use" % (alg, "wcnf" if alg == "msat" else "cnf")] = univ
        m = tsm.manager()
        m.init(p)
        assert m.run() == answer, univ
        m.stop()


@pytest.mark.parametrize("alg", ["cdst", "glcs", "ksat", "msat"])
@pytest.mark.parametrize("kind", ["cnf_storage", "wcnf_storage"])
def test_empty_clause_in_a_store_on_every_road(alg, kind):
    s = getattr(tsm, kind)()
    s.add_clause([1, 2])
    s.add_int(0)
    s.add_clause([-1])
    s.set_variable_count(2)
    s.set_clause_count(3)
    m = tsm.manager()
    m.init({"log_console_enable": "false", alg + ".algorithm_enable": "true"})
    m.set_input_cnf_storage(s)
    assert m.run() == 20
    m.stop()


@pytest.mark.parametrize("road, params", ROADS, ids=[r for r, _ in ROADS])
def test_empty_hard_clause_on_every_maxsat_feed(road, params):
    hard, soft = [[1, 2], [], [-1]], [(3, [2]), (1, [-2])]
    text = "h 1 2 0\nh 0\nh -1 0\n3 2 0\n1 -2 0\n"
    old = "p wcnf 2 5 9\n9 1 2 0\n9 0\n9 -1 0\n3 2 0\n1 -2 0\n"
    for feed, make, store in feeds(text, hard, soft, 2, old):
        r, value, witness = run_msat({**BASE, **params, **make()}, store)
        assert r == 20, (road, feed)


@pytest.mark.parametrize("algo", ["1", "2", "5", "6", "0"])
@pytest.mark.parametrize("techniques", [None, ""])
def test_proven_optimum_with_reconstruction_on_glcs_answers_30(algo, techniques):
    text = "h 9 0\n1 6 3 0\n27 -5 0\n100 -9 5 0\n"
    p = {**BASE, **GLCS, "msat.msat_algorithm_type": algo, "msat.preprocess_use": "true",
         "msat.preprocess_reconstruct": "true", **file_feed(text)}
    if techniques is not None:
        p["msat.preprocess_techniques"] = techniques
    r, value, witness = run_msat(p)
    assert (r, value) == (30, 27)
    assert priced(witness, [[9]], [(1, [6, 3]), (27, [-5]), (100, [-9, 5])]) == 27


def test_ksat_witness_covers_variables_beyond_the_declared_count():
    for alg in ("cdst", "glcs", "ksat"):
        s = tsm.cnf_storage()
        s.add_clause([1, 2])
        s.add_clause([-1])
        s.set_variable_count(1)
        s.set_clause_count(2)
        m = tsm.manager()
        m.init({"log_console_enable": "false", alg + ".algorithm_enable": "true"})
        m.set_input_cnf_storage(s)
        assert m.run() == 10
        assert list(m.get_witness_data(getattr(tsm.algorithm_type, alg)).get_witness()) == [-1, 2], alg
        m.stop()


# OPB texts: (text, optimum, witness size, values of the variables the
# optimum fixes) with the witness in the file's x numbering.
OPB = [
    ("min: +2 x3 -1 ~x1 +3 x2 ;\n+1 x1 +1 ~x2 >= 1 ;\n+1 x2 +1 x3 >= 1 ;\n", 1, 3, [-1, -2, 3]),
    ("min: +1 ~x2 ;\n+1 ~x1 +1 ~x2 >= 1 ;\n+1 x1 >= 1 ;\n", 1, 2, [1, -2]),
    ("min: +5 x4 +1 x1 ;\n+1 x4 +1 x1 >= 1 ;\n", 1, 4, [1, -4]),
    ("min: +1 a +2 b ;\n+1 a +1 ~b >= 1 ;\n+1 b +1 a >= 1 ;\n", 1, 2, [1, -2]),
]


@pytest.mark.parametrize("text, optimum, size, fixed", OPB)
def test_opb_negations_and_the_file_numbering(text, optimum, size, fixed):
    for road, params in ROADS[:4]:
        p = {**BASE, **params, **file_feed(text, "in.opb"), "msat.wbo_formula_type": "1"}
        r, value, witness = run_msat(p)
        assert (r, value, len(witness)) == (30, optimum, size), road
        assert all(witness[abs(v) - 1] == v for v in fixed), (road, witness)


# gc.freeze: each run's gc.collect need not walk the modules
CROSS_CHECK = """
import gc, json, sys
sys.path.insert(0, %r)
import bench_msat_oracle as b
gc.freeze()
runs, wrong, by_family, kinds, by_layout, broken = b.check(2024, 28, b.FAMILIES, part=(%d, %d))
print(json.dumps([runs, [list(map(str, w[:7])) for w in wrong[:5]], kinds, by_layout, broken]))
"""
CROSS_CHECK_PARTS = 4  # interpreters at once, each with every fourth instance


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_seeded_cross_check_slice():
    with ThreadPoolExecutor(max_workers=CROSS_CHECK_PARTS) as pool:
        parts = list(pool.map(lambda k: in_subprocess(CROSS_CHECK % (str(ROOT / "bench"), k, CROSS_CHECK_PARTS),
                                                      timeout=240), range(CROSS_CHECK_PARTS)))
    runs, wrong, kinds, layouts = sum(p[0] for p in parts), [w for p in parts for w in p[1]], {}, {}
    for p in parts:
        for k, v in p[2].items():
            kinds[k] = kinds.get(k, 0) + v
        for k, v in p[3].items():
            layouts[k] = layouts.get(k, 0) + v
    assert wrong == []
    assert sum(p[4] for p in parts) == 0  # no witness breaks a hard clause
    assert all(kinds.get(k, 0) > 0 for k in ("optimum", "unsat", "refuse"))
    # Each instance on its three files ending in "%" and laid out with blanks
    # and tabs, CR LF and comment lines, and on a clause store unless it has a
    # soft clause without literals; those with an empty hard clause on three
    # files of second zeros; refused layouts without the preparations.
    assert all(layouts[k] == 28 * 120 for k in ("%", "blanks", "crlf", "comments"))
    assert 28 * 120 < layouts["plain"] < 28 * 160 and layouts["00"] > 0
    assert all(layouts[k] == 28 * 24 for k in ("bom", "cr", "nul", "negative", "open"))
    assert layouts["upper"] > 0 and layouts["h_glued"] > 0
    assert runs == sum(layouts.values())
