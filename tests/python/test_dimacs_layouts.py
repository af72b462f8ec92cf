"""DIMACS and WCNF layouts on every SAT and MaxSAT road and each of its
readers, from a file and from a clause store: the same bytes give the same
answer everywhere, or every reader refuses them with 101 and an error line
that names the line. Every 0 ends a clause, so a 0 right after another one
is an empty clause and the answer is 20; the header's clause count takes
empty clauses in (101 when it does not match the clauses read); a "%" where
a clause would start ends the clauses. Common layouts (blanks and tabs in
the header, CR LF, comment lines anywhere) are read; others are refused."""

import itertools
import pathlib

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
    ("blanks in the header", "p  cnf   2  2  \n1 2 0\n-1 0\n", [[1, 2], [-1]]),
    ("tabs in the header", "p\tcnf\t2\t3\t\n1 2 0\n-1 0\n-2 0\n", [[1, 2], [-1], [-2]]),
    ("CR LF", "c x\r\np cnf 2 3\r\n1 2 0\r\n-1 0\r\n-2 0\r\n", [[1, 2], [-1], [-2]]),
    # Read as (1 2), (-2) it is satisfiable; dropping the 2 after the comment would not be.
    ("a comment line inside a clause", "p cnf 2 2\n1\nc x\n2 0\nc y\n-2 0\n", [[1, 2], [-2]]),
    ("comments and blank lines anywhere", "c a\n\np cnf 2 2\n\nc b\n1\t2 0\n\n-1 0\nc end", [[1, 2], [-1]]),
    ("no line feed at the end", "p cnf 2 2\n1 2 0\n-1 0", [[1, 2], [-1]]),
    ("no clauses", "p cnf 0 0\n", []),
    ("only an empty clause", "p cnf 0 1\n0\n", [[]]),
]
# Layouts refused on every reader: (name, text, the line the error names).
REFUSED_CNF = [
    ("no header", "1 0\n-1 0\n", 1),
    ("no header after a comment", "c x\n1 0\n-1 0\n", 2),
    ("comments only", "c one\nc two\n", 2),
    ("a byte order mark", "\ufeffp cnf 1 2\n1 0\n-1 0\n", 1),
    ("P CNF", "P CNF 1 2\n1 0\n-1 0\n", 1),
    ("a header field too many", "p cnf 2 2 2\n-2 0\n2 0\n", 1),
    ("a blank before the header", " p cnf 1 2\n1 0\n-1 0\n", 1),
    ("a second header", "p cnf 1 2\n1 0\np cnf 1 1\n-1 0\n", 3),
    ("CR line ends", "p cnf 1 2\r1 0\r-1 0\r", 1),
    ("a plus sign", "p cnf 1 2\n1 0\n+1 0\n", 3),
    ("a NUL byte", "p cnf 1 2\n1 0\n\0-1 0\n", 3),
    ("a form feed", "p cnf 1 2\n1 0\n\f-1 0\n", 3),
    ("a comment after literals", "p cnf 1 2\n1 0 c x\n-1 0\n", 2),
    ("a # comment", "p cnf 1 2\n1 0\n# x\n-1 0\n", 3),
    ("the last clause without its 0", "p cnf 2 1\n1 2 0\n-1\n", 3),
    ("the last clause without its 0, counted", "p cnf 2 2\n1 2 0\n-1\n", 3),
    ("a word after the clauses", "p cnf 1 2\n1 0\n-1 0\nxyz\n", 4),
    ("h in a plain file", "p cnf 1 2\nh 1 0\n-1 0\n", 2),
    ("a literal beyond 2^31 - 1", "p cnf 2147483648 1\n2147483648 0\n", 1),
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
    # A soft clause without literals costs its weight in every model.
    ("an empty soft clause", "h 1 0\n3 -1 0\n5 0\n", [[1]], [(3, [-1]), (5, [])]),
    ("an empty soft clause in an old file", "p wcnf 1 3 9\n9 1 0\n3 -1 0\n5 0\n", [[1]], [(3, [-1]), (5, [])]),
    ("empty soft clauses only", "p wcnf 0 2\n2 0\n4 0 0\n", [], [(2, []), (4, [])]),
    ("blanks and tabs in an old header", "p  wcnf\t1 2\t9\n9  1 0\n\t3 -1 0\n", [[1]], [(3, [-1])]),
    ("CR LF in a 2022 file", "c x\r\nh 1 0\r\n3 -1 0\r\n", [[1]], [(3, [-1])]),
    ("comment lines between clauses", "c a\nh 1 0\nc b\n3 -1 0\nc end", [[1]], [(3, [-1])]),
    ("decimal weights", "h 1 0\n0.25 -1 0\n1e1 -1 0\n", [[1]], [(0.25, [-1]), (10, [-1])]),
    ("decimal weights in an old file", "p wcnf 1 3 9\n9 1 0\n2.5 -1 0\n0.5 1 0\n", [[1]], [(2.5, [-1]), (0.5, [1])]),
    # A clause of weight 0 is left out (with a warning); the header counts it.
    ("weight 0 in an old file", "p wcnf 2 3 9\n9 1 2 0\n0 -1 0\n3 -2 0\n", [[1, 2]], [(3, [-2])]),
    ("weight 0 in a 2022 file", "h 1 2 0\n0 -1 0\n0.0 -1 -2 0\n3 -2 0\n", [[1, 2]], [(3, [-2])]),
]
# WCNF layouts refused on both MaxSAT readers: (name, text, the line named).
REFUSED_WCNF = [
    ("h glued to a literal", "h1 0\n3 -1 0\n", 1),
    ("a byte order mark", "\ufeffh 1 0\n3 -1 0\n", 1),
    ("upper-case H", "H 1 0\n3 -1 0\n", 1),
    ("h alone on a line", "h\n1 0\n3 -1 0\n", 1),
    ("a negative weight", "h 1 0\n-3 -1 0\n", 2),
    ("a negative weight in an old file", "p wcnf 1 2 100\n-3 1 0\n5 -1 0\n", 2),
    ("weight 2^64 + 3 in an old file", "p wcnf 1 2 100\n18446744073709551619 1 0\n5 -1 0\n", 2),
    ("weight 2^64", "h 1 0\n18446744073709551616 -1 0\n", 2),
    ("a plus sign on a weight", "h 1 0\n+3 -1 0\n", 2),
    ("a soft clause without its 0", "h 1 0\n3 -1\n", 2),
    ("a literal after a soft clause's 0", "h 1 0\n3 -1 0 1 0\n", 2),
    ("an upper-case header", "P WCNF 1 2 9\n9 1 0\n3 -1 0\n", 1),
    ("a second header", "p wcnf 1 2 9\np wcnf 1 2 9\n9 1 0\n3 -1 0\n", 2),
    ("CR line ends", "h 1 0\r3 -1 0\r", 1),
    ("a NUL byte", "h 1 0\n\x003 -1 0\n", 2),
    ("comments only", "c x\nc y\n", 2),
    ("a decimal comma", "h 1 0\n1,5 -1 0\n", 2),
    ("a weight beyond every number", "h 1 0\n1e999 -1 0\n", 2),
    ("% after a weighted clause on its line", "h 1 0\n3 -1 0 %\nh -1 0\n", 2),
    # A % before any clause leaves no formula, as an empty text does.
    ("a lone %", "%\n", 1),
    ("% after comments", "c x\n%\nh 1 0\n3 -1 0\n", 2),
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
    for line in text.split("\n"):
        words = line.split()
        if not words or words[0][0] in "cp":
            continue
        for tok in words:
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
    with open(name, "wb") as f:
        f.write(text.encode())
    return {"cnf": name}


def logged_lines():
    # A reader may log a byte of the text that is no UTF-8.
    (log_file,) = pathlib.Path("logs").glob("*.log")
    return log_file.read_bytes().decode(errors="replace").splitlines()


def assert_refused_naming(line):
    """The run's log names the line of a refused layout."""
    lines = logged_lines()
    assert any(f"DIMACS format parsing error: line {line}: " in x for x in lines), lines[-20:]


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


def road_run(road, text, name):
    alg, reader, params = road
    p = {**QUIET, "log_file_enable": "true", **params, **file_params(text, name)}
    if alg.startswith("msat"):
        return run_msat(p)[0]
    return run_solver(getattr(tsm.algorithm_type, alg), p)[0]


FILE_ROADS = [r for r in SAT + MSAT if r[1] != "store"]
REFUSED_CNF_CASES = [(layout, road) for layout in REFUSED_CNF for road in FILE_ROADS]


@pytest.mark.parametrize("layout, road", REFUSED_CNF_CASES,
                         ids=["%s-%s-%s" % (lay[0], r[0], r[1]) for lay, r in REFUSED_CNF_CASES])
def test_uncommon_cnf_layouts_are_refused_on_every_road_and_reader(layout, road):
    _, text, line = layout
    assert road_run(road, text, "in.cnf") == 101
    assert_refused_naming(line)


# A last clause left open by add_int: refused on every road.
@pytest.mark.parametrize("alg", ["cdst", "glcs", "ksat", "msat"])
def test_a_store_whose_last_clause_has_no_0_is_refused(alg):
    def feed(m):
        s = tsm.cnf_storage()
        for v in (1, 2, 0, -1):
            s.add_int(v)
        s.set_variable_count(2)
        s.set_clause_count(1)
        m.set_input_cnf_storage(s)
    p = {**QUIET, "log_file_enable": "true", alg + ".algorithm_enable": "true"}
    r = run_msat(p, feed)[0] if alg == "msat" else run_solver(getattr(tsm.algorithm_type, alg), p, feed)[0]
    assert r == 101
    lines = logged_lines()
    assert any("The input clause store ends with a clause without its closing 0" in x for x in lines)


# Variable 2^31 - 1 is read by every reader (the reader tests hold that);
# the SAT solvers then refuse a variable table of that size, on every reader.
SAT_FILE_ROADS = [r for r in SAT if r[1] != "store"]


@pytest.mark.parametrize("road", SAT_FILE_ROADS, ids=["%s-%s" % (r[0], r[1]) for r in SAT_FILE_ROADS])
def test_the_largest_variable_on_every_sat_road_and_reader(road):
    text = "p cnf 2147483647 2\n2147483647 -1 0\n-2147483647 0\n"
    assert road_run(road, text, "in.cnf") == 101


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


REFUSED_WCNF_CASES = [(layout, road) for layout in REFUSED_WCNF for road in MSAT if road[1] != "store"]


@pytest.mark.parametrize("layout, road", REFUSED_WCNF_CASES,
                         ids=["%s-%s-%s" % (lay[0], r[0], r[1]) for lay, r in REFUSED_WCNF_CASES])
def test_uncommon_wcnf_layouts_are_refused_on_every_maxsat_road_and_reader(layout, road):
    _, text, line = layout
    assert road_run(road, text, "in.wcnf") == 101
    assert_refused_naming(line)


# Bytes found splitting the readers, with the answer every reader gives:
# (name, bytes, file ending, SAT answer or None for a weighted text, MaxSAT answer).
SPLITS = [
    ("0xFF in a comment before the header", b"c \xff\np cnf 1 2\n1 0\n-1 0\n", "cnf", 20, 20),
    ("0xFF in a comment between clauses", b"p cnf 1 2\n1 0\nc \xff\n-1 0\n", "cnf", 20, 20),
    ("a blank line after the last clause, count off", b"p cnf 1 2\n1 0\n \n", "cnf", 101, 101),
    ("a blank line after the last clause", b"p cnf 1 1\n1 0\n \n", "cnf", 10, 30),
    ("a tab line after the last clause", b"p cnf 1 1\n1 0\n\t\n", "cnf", 10, 30),
    ("an indented h line", b"h 1 0\n h -1 0\n3 -1 0\n", "wcnf", None, 20),
    ("an indented h line under a header", b"p wcnf 1 3 9\n9 1 0\n h -1 0\n3 -1 0\n", "wcnf", None, 20),
    ("an indented h 0", b"h 1 0\n\th 0\n3 -1 0\n", "wcnf", None, 20),
    ("the header alone without a line feed", b"p cnf 0 0", "cnf", 10, 30),
    ("an empty clause the header does not count", b"p cnf 0 0\n0\n", "cnf", 101, 101),
    ("a blank before the header", b" p cnf 1 2\n1 0\n-1 0\n", "cnf", 101, 101),
    ("a blank before the header, named .wcnf", b" p cnf 1 2\n1 0\n-1 0\n", "wcnf", 101, 101),
    ("a blank line before the header, named .wcnf", b" \np cnf 1 2\n1 0\n-1 0\n", "wcnf", 101, 101),
    ("an indented comment before the header, named .wcnf", b"  c x\np cnf 1 2\n1 0\n-1 0\n", "wcnf", 101, 101),
    ("weight 0 in the old form", b"p wcnf 2 2\n1 1 0\n0 -2 0\n", "wcnf", None, 30),
    ("weight 0 in the 2022 form", b"h 1 0\n0 -2 0\n", "wcnf", None, 30),
    ("weight 0.0", b"h 1 0\n0.0 -2 0\n", "wcnf", None, 30),
    ("a lone % in a .wcnf file", b"%\n", "wcnf", 101, 101),
    ("a tab before %", b"p cnf 1 1\n1 0\n\t%\n-1 0\n", "cnf", 10, 30),
    ("a blank before % in a weighted file", b"h 1 0\n %\nh -1 0\n", "wcnf", None, 30),
    ("-0 ends a clause", b"p cnf 2 2\n1 -0 2 0\n", "cnf", 10, 30),
    ("leading zeros", b"p cnf 02 1\n001 -0002 0\n", "cnf", 10, 30),
    # KSAT's own reader alone takes a header count above the largest variable.
    ("a variable count above the largest variable", b"p cnf 3 1\n1 0\n", "cnf", 101, 101),
]


@pytest.mark.parametrize("name, data, ending, sat, msat", SPLITS, ids=[s[0] for s in SPLITS])
def test_bytes_that_split_the_readers_read_alike(name, data, ending, sat, msat):
    path = "in." + ending
    with open(path, "wb") as f:
        f.write(data)
    for road in FILE_ROADS:
        alg, reader, params = road
        p = {**QUIET, **params, "cnf": path}
        if alg.startswith("msat"):
            assert run_msat(p)[0] == msat, road
        elif sat is not None:
            want = 10 if (alg, reader) == ("ksat", "own") and name.startswith("a variable count") else sat
            assert run_solver(getattr(tsm.algorithm_type, alg), p)[0] == want, road
    # The same bytes under the other ending, where they hold a header.
    if data.lstrip(b"c \xff\n").startswith(b"p") and not data.startswith((b" ", b"\t")):
        other = "in." + ("wcnf" if ending == "cnf" else "cnf")
        with open(other, "wb") as f:
            f.write(data)
        assert run_msat({**QUIET, **MSAT[0][2], "cnf": other})[0] == msat
