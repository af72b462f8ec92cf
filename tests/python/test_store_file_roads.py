"""A clause store built with add_clause / add_soft_clause answers as a file
of the same formula does: empty soft clauses, the literal range, refused
weights and decimal weights, on every algorithm that takes them."""

import itertools
import json
import math
import os
import pathlib
import resource
import subprocess
import sys

import pytest

import norlet.tesmire as tsm

QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
SEARCHES = {
    "cblin": {},
    "wbo": {"msat.msat_algorithm_type": "0", "msat.use_c_solver": "false"},
    "linear": {"msat.msat_algorithm_type": "2", "msat.use_c_solver": "false"},
    "oll": {"msat.msat_algorithm_type": "5", "msat.use_c_solver": "false"},
    "oll_iter": {"msat.msat_algorithm_type": "6", "msat.use_c_solver": "false"},
}


def answer(alg, params=None, store=None, text=None, name="f.wcnf"):
    """(status, optimum or None, witness) of one run on a fresh manager."""
    m = tsm.manager()
    keys = dict(QUIET, **{alg + ".algorithm_enable": "true"}, **(params or {}))
    if text is not None:
        pathlib.Path(name).write_text(text)
        keys["cnf"] = name
    assert m.init(keys)
    if store is not None:
        m.set_input_cnf_storage(store)
    r = m.run()
    wd = m.get_witness_data(getattr(tsm.algorithm_type, alg))
    out = (r, wd.get_optimum_value() if wd and alg == "msat" and r in (10, 30) else None,
           list(wd.get_witness()) if wd else [])
    m.stop()
    return out


def wstore(hard, soft, nvars):
    s = tsm.wcnf_storage()
    for c in hard:
        s.add_hard_clause(c)
    for w, c in soft:
        s.add_soft_clause(c, w)
    s.set_variable_count(nvars)
    s.set_clause_count(len(hard) + len(soft))
    return s


def wtext(hard, soft):
    # the 2022 form: no top weight, as the stores have none
    rows = ["h " + " ".join(map(str, c + [0])) for c in hard]
    rows += [repr(w).replace("e+", "e") + " " + " ".join(map(str, c + [0])) for w, c in soft]
    return "\n".join(rows) + "\n"


def cost(witness, soft):
    truth = {abs(v): v > 0 for v in witness}
    return sum(w for w, c in soft if not any(truth.get(abs(lit)) == (lit > 0) for lit in c))


# (hard clauses, soft clauses, variables, expected status, expected optimum)
WEIGHTED = {
    "empty soft clause": ([[1]], [(4.0, [])], 1, 30, 4),
    "empty soft clause beside others": ([[1]], [(4.0, []), (2.5, [-1]), (0.5, [])], 1, 30, 7),
    "weight -1": ([[1, 2]], [(-1.0, [-1]), (5.0, [-2])], 2, 101, None),
    "weight nan": ([[1, 2]], [(math.nan, [-1]), (5.0, [-2])], 2, 101, None),
    "weight inf": ([[1, 2]], [(math.inf, [-1]), (5.0, [-2])], 2, 101, None),
    "weight -1 without literals": ([[1, 2]], [(-1.0, []), (5.0, [-2])], 2, 101, None),
    "weights no power of ten holds": ([[1, 2]], [(0.5, [-1]), (1e16, [-2])], 2, 101, None),
    "weight 1e-300": ([[1, 2]], [(1e-300, [-1]), (5.0, [-2])], 2, 101, None),
    "soft clause with a literal 0": ([[1]], [(3.0, [1, 0, 2])], 2, 101, None),
    "mixed scale": ([[1, 2]], [(0.000009, [-2]), (0.000001, [-1]), (5.0, [3])], 3, 30, 1e-06),
}


@pytest.mark.parametrize("name", sorted(WEIGHTED))
def test_weighted_stores_answer_as_their_files(name):
    hard, soft, nvars, status, optimum = WEIGHTED[name]
    store = answer("msat", store=wstore(hard, soft, nvars))
    read = answer("msat", text=wtext(hard, soft))
    assert store[:2] == read[:2] == (status, optimum), (store, read)
    if status == 30:
        assert store[2] == read[2] and cost(store[2], soft) == optimum


DECIMALS = [0.000001, 0.00001, 0.001, 0.5, 1.0, 2.5, 5.0]


@pytest.mark.parametrize("search", sorted(SEARCHES))
def test_decimal_weights_give_the_optimum_as_written(search):
    """Two soft clauses of which one must be missed, with weights from 1e-6 to
    5, beside a third of weight 5: the optimum is the smaller weight, the
    witness costs it, store and file (on both readers) alike."""
    for a, b in itertools.permutations(DECIMALS, 2):
        hard, soft = [[1, 2]], [(a, [-1]), (b, [-2]), (5.0, [3])]
        for road in ("store", "file", "file on the old reader"):
            params = dict(SEARCHES[search], **({"msat.univ_wcnf_parser_use": "false"} if "old" in road else {}))
            got = (answer("msat", params, store=wstore(hard, soft, 3)) if road == "store"
                   else answer("msat", params, text=wtext(hard, soft)))
            assert got[0] == 30 and got[1] == min(a, b), (a, b, road, got)
            assert math.isclose(cost(got[2], soft), got[1], rel_tol=1e-12), (a, b, road, got)


@pytest.mark.parametrize("alg", ["cdst", "glcs", "ksat", "msat"])
def test_a_zero_inside_a_list_ends_a_clause_as_in_a_file(alg):
    # add_clause([1, 0, 2]) is the two clauses 1 and 2; add_clause([]) adds nothing
    s = tsm.cnf_storage()
    s.add_clause([1, 0, 2])
    s.add_clause([])
    s.add_clause([-1, -2, 3])
    s.set_variable_count(3)
    s.set_clause_count(3)
    assert list(s.get_input_lits()) == [1, 0, 2, 0, -1, -2, 3, 0]
    store = answer(alg, store=s)
    read = answer(alg, text="p cnf 3 3\n1 0\n2 0\n-1 -2 3 0\n", name="f.cnf")
    assert store[0] == read[0] == (30 if alg == "msat" else 10)
    assert store[2][:3] == read[2][:3] == [1, 2, 3]


# The literal -2^31 on every algorithm, in a child whose address space is
# 4 GB: nothing may be sized by it.
LITERAL_CHILD = r"""
import json, pathlib, sys
import norlet.tesmire as tsm
QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
out = {}
for alg in ("cdst", "glcs", "ksat", "msat"):
    for road in ("hard store", "add_int store", "soft store", "file", "soft file"):
        if road.startswith("soft") and alg != "msat":
            continue
        keys = dict(QUIET, **{alg + ".algorithm_enable": "true"})
        store = None
        if road.endswith("store"):
            # refused where it is added, the store left as it was
            store = tsm.wcnf_storage() if road == "soft store" else tsm.cnf_storage()
            adds = {"hard store": [lambda: store.add_clause([1, -2**31])],
                    "add_int store": [lambda: store.add_int(1) or store.add_int(-2**31)],
                    "soft store": [lambda: store.add_hard_clause([1, -2**31]),
                                   lambda: store.add_soft_clause([-2**31], 2.0),
                                   lambda: store.insert_soft_clause(tsm.soft_clause([2, -2**31], 2.0))]}[road]
            for add in adds:
                before = list(store.get_input_lits()) + ([1] if road == "add_int store" else [])
                try:
                    add()
                    raise AssertionError(road + " took -2^31")
                except ValueError as e:
                    assert str(e).startswith("literal -2147483648 is refused"), e
                assert list(store.get_input_lits()) == before
            out[alg + " " + road] = "refused when added"
            continue
        elif road == "file":
            pathlib.Path("f.cnf").write_text("p cnf 2 2\n1 -2147483648 0\n-1 0\n"); keys["cnf"] = "f.cnf"
        else:
            pathlib.Path("f.wcnf").write_text("p wcnf 1 2 10\n10 1 0\n2 -2147483648 0\n"); keys["cnf"] = "f.wcnf"
        if store is not None:
            store.set_variable_count(2); store.set_clause_count(2)
        m = tsm.manager(); assert m.init(keys)
        if store is not None:
            m.set_input_cnf_storage(store)
        out[alg + " " + road] = (m.run(), m.get_witness_data(getattr(tsm.algorithm_type, alg)) is None)
        m.stop()
print("RESULTS " + json.dumps(out))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_the_literal_minus_2_to_the_31_is_refused_on_every_road(tmp_path):
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))  # noqa: E731
    done = subprocess.run([sys.executable, "-c", LITERAL_CHILD], cwd=tmp_path, preexec_fn=limit,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    (line,) = [x for x in done.stdout.splitlines() if x.startswith("RESULTS ")]
    results = json.loads(line[len("RESULTS "):])
    assert len(results) == 14
    # a store refuses it when it is added; a file is refused at the run, with no witness handed out
    assert all(v == ("refused when added" if k.endswith("store") else [101, True]) for k, v in results.items()), \
        results
