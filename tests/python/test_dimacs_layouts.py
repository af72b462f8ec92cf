"""Empty clauses and the "%" ending, laid out every way a DIMACS or WCNF file
allows, on every SAT and MaxSAT road and each of its readers, from a file and
from a clause store. The rule: every 0 ends a clause, so a 0 right after
another one is an empty clause and the answer is 20; the header's clause
count takes empty clauses in (101 when it does not match the clauses read);
a "%" where a clause would start ends the clauses."""

import itertools

import pytest

import norlet.tesmire as tsm
from msat_helpers import brute_force, run_msat
from sat_helpers import run_solver

# (name, text, the clauses read, or None where the header count does not
# match them). Reading past a "%" would change each answer below.
CNF = [
    ("0 0 after a clause", "p cnf 2 2\n1 2 0 0\n", [[1, 2], []]),
    ("0 0 after the last clause", "p cnf 2 3\n1 2 0\n-1 0 0\n", [[1, 2], [-1], []]),
    ("three zeros", "p cnf 2 3\n1 2 0 0 0\n", [[1, 2], [], []]),
    ("0 0 alone", "p cnf 2 3\n1 2 0\n0 0\n", [[1, 2], [], []]),
    ("a line starting with 0", "p cnf 2 3\n1 2 0\n0 -1 0\n", [[1, 2], [], [-1]]),
    ("a lone 0", "p cnf 2 3\n1 2 0\n0\n-1 0\n", [[1, 2], [], [-1]]),
    ("a count without the empty clause", "p cnf 2 1\n1 2 0 0\n", None),
    ("a count without the empty clauses", "p cnf 2 2\n1 2 0\n0 0\n", None),
    ("% and a lone 0", "p cnf 2 2\n1 2 0\n-1 0\n%\n0\n", [[1, 2], [-1]]),
    ("nothing after % is read", "p cnf 2 2\n1 2 0\n-1 0\n%\n0\n-2 0\n", [[1, 2], [-1]]),
    ("% after a clause on its line", "p cnf 2 1\n1 2 0 % -1 0 -2 0\n", [[1, 2]]),
    ("% 0 on one line", "p cnf 2 1\n1 2 0\n% 0\n-1 0\n-2 0\n", [[1, 2]]),
    ("the 0 after % is no clause", "p cnf 2 2\n1 2 0\n%\n0\n", None),
    ("0 0 before %", "p cnf 2 2\n1 2 0 0\n%\n0\n", [[1, 2], []]),
    # A clause runs over lines, short ones too: read as (1 2), (-2) it is
    # satisfiable, as (2), (-2) it would not be.
    ("a clause over short lines", "p cnf 2 2\n1\n2 0\n-2 0\n", [[1, 2], [-2]]),
    ("a short 0 ends a clause", "p cnf 2 2\n1 2\n0\n-1 0\n", [[1, 2], [-1]]),
]
# WCNF texts for MaxSAT: (name, text, hard, soft), hard None where the
# header count does not match.
WCNF = [
    ("h 1 2 0 0", "h 1 2 0 0\n3 -1 0\n", [[1, 2], []], [(3, [-1])]),
    ("h 0 0", "h 1 0\nh 0 0\n3 -1 0\n", [[1], [], []], [(3, [-1])]),
    ("h 1 2 0 0 under a header", "p wcnf 2 3\nh 1 2 0 0\n3 -1 0\n", [[1, 2], []], [(3, [-1])]),
    ("a header count without it", "p wcnf 2 2\nh 1 2 0 0\n3 -1 0\n", None, [(3, [-1])]),
    ("the top weight without a literal", "p wcnf 2 3 9\n9 1 2 0\n9 0\n3 -1 0\n", [[1, 2], []], [(3, [-1])]),
    # A second 0 after a weighted clause starts no clause.
    ("0 0 after a clause at the top weight", "p wcnf 2 2 9\n9 1 2 0 0\n3 -1 0\n", [[1, 2]], [(3, [-1])]),
    ("% in an old file", "p wcnf 2 2 9\n9 1 2 0\n3 -1 0\n%\n0\n9 -2 0\n", [[1, 2]], [(3, [-1])]),
    ("% in a 2022 file", "h 1 2 0\n3 -1 0\n%\n0\nh -2 0\n", [[1, 2]], [(3, [-1])]),
    ("% after an h clause on its line", "h 1 2 0 % h -2 0\n3 -1 0\n", [[1, 2]], [(3, [-1])]),
    ("0 0 before % in an old file", "p wcnf 2 3 9\nh 1 2 0 0\n3 -1 0\n%\n0\n", [[1, 2], []], [(3, [-1])]),
]

QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}

# (road, reader, parameters); the reader "store" hands the clauses in as a
# clause store, add_int by add_int, as the file lays them out.
SAT = [(alg, reader, {alg + ".algorithm_enable": "true", alg + ".univ_cnf_parser_use": use})
       for alg in ("cdst", "glcs", "ksat") for reader, use in (("universal", "true"), ("own", "false"))]
SAT += [(alg, "store", {alg + ".algorithm_enable": "true"}) for alg in ("cdst", "glcs", "ksat")]
MSAT = [("msat/%s%s" % ("cdst" if c else "glcs", "+pre" if pre else ""), reader,
         {"msat.algorithm_enable": "true", "msat.use_c_solver": str(c).lower(), "msat.preprocess_use": str(pre).lower(),
          "msat.univ_wcnf_parser_use": use})
        for c, pre in itertools.product((True, False), (False, True))
        for reader, use in (("universal", "true"), ("old", "false"), ("store", "true"))]


def sat_answer(clauses, maxsat):
    if clauses is None:
        return 101
    if brute_force(2, clauses, []) is None:
        return 20
    return 30 if maxsat else 10


def tokens(text):
    """The integers of the clause lines up to a "%", as a store takes them."""
    for line in text.split("\n")[1:]:
        for tok in line.split():
            if tok == "%":
                return
            yield int(tok)


def store_feed(text, clause_count):
    def feed(m):
        s = tsm.cnf_storage()
        for v in tokens(text):
            s.add_int(v)
        s.set_variable_count(2)
        s.set_clause_count(clause_count)
        m.set_input_cnf_storage(s)
    return feed


def file_params(text, name):
    with open(name, "w") as f:
        f.write(text)
    return {"cnf": name}


CNF_CASES = [(layout, road) for layout in CNF for road in SAT + MSAT
             if road[1] != "store" or layout[2] is not None]


@pytest.mark.parametrize("layout, road", CNF_CASES,
                         ids=["%s-%s-%s" % (lay[0], r[0], r[1]) for lay, r in CNF_CASES])
def test_cnf_layouts_on_every_road_and_reader(layout, road):
    _, text, clauses = layout
    alg, reader, params = road
    maxsat = alg.startswith("msat")
    feed = store_feed(text, len(clauses)) if reader == "store" else None
    p = {**QUIET, **params, **({} if feed else file_params(text, "in.cnf"))}
    if maxsat:
        r = run_msat(p, feed)[0]
    else:
        r = run_solver(getattr(tsm.algorithm_type, alg), p, feed)[0]
    assert r == sat_answer(clauses, maxsat)


WCNF_CASES = [(layout, road) for layout in WCNF for road in MSAT if road[1] != "store"]


@pytest.mark.parametrize("layout, road", WCNF_CASES,
                         ids=["%s-%s-%s" % (lay[0], r[0], r[1]) for lay, r in WCNF_CASES])
def test_wcnf_layouts_on_every_maxsat_road_and_reader(layout, road):
    _, text, hard, soft = layout
    r, value, _ = run_msat({**QUIET, **road[2], **file_params(text, "in.wcnf")})
    if hard is None:
        assert r == 101
    elif any(not c for c in hard):
        assert r == 20
    else:
        assert (r, value) == (30, brute_force(2, hard, soft))
