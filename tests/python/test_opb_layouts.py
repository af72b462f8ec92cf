"""One OPB problem laid out every way a file may lay it out, read by the MaxSAT
OPB reader on every search (preprocessing off and on) and by the pbct reader.
Statements are ended by ";", not by line ends: each layout that keeps the
statements gives the same answer on every reader, and each other one is
refused by every reader (101, the line named); none drops, adds or changes a
statement. The truth and the judge are those of bench/bench_opb_oracle.py."""

import pathlib
import sys

import pytest

import norlet.tesmire as tsm

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import bench_opb_oracle as b  # noqa: E402

pb = tsm.pbct
LIMIT = 10.0
HEAD = "* #variable= 3 #constraint= 2\n"
# min x1 + 2 x2 + 4 x3 with x1 + x2 >= 2 and x3 >= 1: 7. Without a constraint,
# an objective term or a constraint's term the answer differs (4, 3, 20, ...).
SEVEN = b.Instance(3, [(1, 1), (2, 2), (4, 3)], [([(1, 1), (1, 2)], ">=", 2), ([(1, 3)], ">=", 1)], "")
# x1 >= 1 and -x1 >= 0 together: no assignment.
NONE = b.Instance(1, [(1, 1)], [([(1, 1)], ">=", 1), ([(-1, 1)], ">=", 0)], "")
OBJ, C1, C2 = "min: +1 x1 +2 x2 +4 x3 ;", "+1 x1 +1 x2 >= 2 ;", "+1 x3 >= 1 ;"

# (name, text, the problem read, or None where every reader refuses, the error's line)
LAYOUTS = [
    ("a statement a line", HEAD + OBJ + "\n" + C1 + "\n" + C2 + "\n", SEVEN, None),
    ("every statement on one line", HEAD + " ".join((OBJ, C1, C2)) + "\n", SEVEN, None),
    ("two constraints on one line", HEAD + OBJ + "\n" + C1 + " " + C2 + "\n", SEVEN, None),
    ("an infeasible file on one line", "* #variable= 1 #constraint= 2\nmin: +1 x1 ; +1 x1 >= 1 ; -1 x1 >= 0 ;\n",
     NONE, None),
    ("a constraint over three lines", HEAD + OBJ + "\n+1 x1\n+1 x2\n>= 2\n;\n" + C2 + "\n", SEVEN, None),
    ("the objective over two lines", HEAD + "min: +1 x1\n  +2 x2 +4 x3 ;\n" + C1 + "\n" + C2 + "\n", SEVEN, None),
    ("a coefficient and its name on two lines", HEAD + OBJ + "\n+1\nx1 +1 x2 >= 2 ;\n" + C2 + "\n", SEVEN, None),
    ("comment lines between statements", HEAD + "* one\n" + OBJ + "\n* two\n\n" + C1 + "\n  * three\n" + C2 + "\n",
     SEVEN, None),
    ("a comment line inside a constraint", HEAD + OBJ + "\n+1 x1\n* between the terms\n+1 x2 >= 2 ;\n" + C2 + "\n",
     SEVEN, None),
    ("CR LF line ends", (HEAD + OBJ + "\n" + C1 + "\n" + C2 + "\n").replace("\n", "\r\n"), SEVEN, None),
    ("CR line ends", (HEAD + "* a comment\n" + OBJ + "\n" + C1 + "\n" + C2 + "\n").replace("\n", "\r"), SEVEN, None),
    ("extra blanks and tabs", HEAD + "min:   +1 x1\t+2 x2  +4\tx3  ;  \n\t+1 x1  +1 x2 >=  2 ;\t\n   " + C2 + "   \n",
     SEVEN, None),
    ("no blank before ;", HEAD + "min: +1 x1 +2 x2 +4 x3;\n+1 x1 +1 x2 >= 2;\n+1 x3 >= 1;\n", SEVEN, None),
    ("no blank around the relation", HEAD + OBJ + "\n+1 x1 +1 x2>=2 ;\n+1 x3>=1;\n", SEVEN, None),
    ("blank lines and no final line end", HEAD + "\n\n" + OBJ + "\n\n" + C1 + "\n\n" + C2, SEVEN, None),
    ("the objective after the constraints", HEAD + C1 + "\n" + OBJ + "\n" + C2 + "\n", SEVEN, None),
    # Cut, merged or doubled statements are refused, never read another way.
    ("the last constraint without ;", HEAD + OBJ + "\n" + C1 + "\n+1 x3 >= 1\n", None, 4),
    ("a constraint without ; before the next", HEAD + OBJ + "\n+1 x1 +1 x2 >= 2\n" + C2 + "\n", None, 4),
    ("the objective without ;", HEAD + "min: +1 x1 +2 x2 +4 x3\n" + C1 + "\n" + C2 + "\n", None, 3),
    ("the objective cut by the end", HEAD + C1 + " " + C2 + "\nmin: +1 x1 +2 x2\n", None, 3),
    ("a ; before the relation", HEAD + OBJ + "\n+1 x1 ; +1 x2 >= 2 ;\n" + C2 + "\n", None, 3),
    ("an empty statement", HEAD + OBJ + "\n" + C1 + " ;\n" + C2 + "\n", None, 3),
    ("a second objective", HEAD + OBJ + "\n" + C1 + "\nmin: +1 x3 ;\n" + C2 + "\n", None, 4),
    ("a second objective on the line of the first", HEAD + OBJ + " min: +1 x3 ;\n" + C1 + "\n" + C2 + "\n", None, 2),
    ("a byte order mark", "\ufeff" + HEAD + OBJ + "\n" + C1 + "\n" + C2 + "\n", None, 1),
    ("a NUL byte", HEAD + OBJ + "\n" + C1 + "\0\n" + C2 + "\n", None, 3),
]
IDS = [name for name, *_ in LAYOUTS]


@pytest.mark.parametrize("name, text, problem, line", LAYOUTS, ids=IDS)
def test_every_msat_search_reads_the_layout_alike(name, text, problem, line):
    for search, prep in b.ROADS:
        got = b.timed_run(text, b.params_for(search, prep, "", LIMIT), "in.opb")
        want = ("refuse",) if problem is None else b.expected(problem, search[3])
        assert b.judge(problem or SEVEN, want, got + (LIMIT,)) == "right", (search[0], prep[0], want, got[:3])


REFUSED = [r for r in LAYOUTS if r[2] is None]


@pytest.mark.parametrize("name, text, problem, line", REFUSED, ids=[r[0] for r in REFUSED])
def test_the_msat_refusal_names_the_line(name, text, problem, line):
    params = {"log_console_enable": "false", "msat.algorithm_enable": "true", "msat.wbo_formula_type": "1",
              "cnf": "in.opb"}
    assert b.timed_run(text, params, "in.opb")[0] == 101
    lines = [s.split("] ", 1)[-1] for f in pathlib.Path("logs").glob("*.log") for s in f.read_text().splitlines()]
    assert "Error: Parse Error in line = %d" % line in lines, lines


def value(terms, x):
    return sum(w * (x[lit] if lit > 0 else 1 - x[-lit]) for lit, w in terms)


def pbct_optimum(n, constraints, objective):
    """Brute force over what the pbct reader read: None without an assignment."""
    best = None
    for bits in range(1 << n):
        x = {v: (bits >> (v - 1)) & 1 for v in range(1, n + 1)}
        ok = True
        for c in constraints:
            s = value([(w.lit, w.weight) for w in c.get_weighted_literals()], x)
            cmp = c.get_comparator()
            if cmp in (pb.Comparator_type.GEQ, pb.Comparator_type.BOTH) and s < c.get_geq():
                ok = False
            if cmp in (pb.Comparator_type.LEQ, pb.Comparator_type.BOTH) and s > c.get_leq():
                ok = False
        if ok:
            v = value([(w.lit, w.weight) for w in objective.get_weighted_literals()], x)
            best = v if best is None or v < best else best
    return best


@pytest.mark.parametrize("name, text, problem, line", LAYOUTS, ids=IDS)
def test_the_pbct_reader_reads_the_layout_alike(tmp_path, name, text, problem, line):
    p = pb.PBParser()
    path = tmp_path / "in.opb"
    path.write_bytes(text.encode())
    constraints = p.parse_file(str(path))
    if problem is None:
        assert not p.is_ok() and constraints == []
        return
    assert p.is_ok() and p.has_objective_function()
    assert len(constraints) == len(problem.constraints)
    assert pbct_optimum(problem.n, constraints, p.get_obj_constraint()) == problem.optimum()


# PBParser reads a name whole or refuses it, numbers its stand-in variables
# after a header count it checks, and takes no control character for a
# blank: (name, text, read). The MaxSAT reader's answer on the same bytes.
PBCT = [
    ("x01", "* #variable= 3 #constraint= 1\nmin: +1 x1 ;\n+1 x01 >= 1 ;\n", False),
    ("x1y", "* #variable= 2 #constraint= 1\nmin: +1 x1y ;\n+1 x1 >= 1 ;\n", False),
    ("a word glued to the next term", "* #variable= 3 #constraint= 1\nmin: +1 x1 ;\n+1 x2 y+5 x3 >= 1 ;\n", False),
    ("a header count below the variables used",
     "* #variable= 1 #constraint= 1\nmin: +1 ~x1 -1 x2 ;\n+1 x1 +1 x2 >= 0 ;\n", False),
    ("the header count right", "* #variable= 2 #constraint= 1\nmin: +1 ~x1 -1 x2 ;\n+1 x1 +1 x2 >= 0 ;\n", True),
    ("a form feed", "* #variable= 2 #constraint= 1\nmin: +1 x1 ;\n+1 x1\f+1 x2 >= 1 ;\n", False),
]


@pytest.mark.parametrize("name, text, read", PBCT, ids=[r[0] for r in PBCT])
def test_pbct_reads_names_whole_and_checks_its_header(tmp_path, capfd, name, text, read):
    path = tmp_path / "in.opb"
    path.write_bytes(text.encode())
    p = pb.PBParser()
    constraints = p.parse_file(str(path))
    assert p.is_ok() == read
    err = capfd.readouterr().err
    if read:
        # min ~x1 - x2 with x1 + x2 >= 0: -1 (x1 = 1, x2 = 1); no line on stderr
        obj = p.get_obj_constraint()
        n = max(abs(w.lit) for c in list(constraints) + [obj] for w in c.get_weighted_literals())
        assert pbct_optimum(n, constraints, obj) == -1
        assert err == ""
    else:
        assert constraints == []
        # the refusal names its line; no bare numbers
        assert "in line" in err and not any(s.split("|[pbct] ")[-1].strip().isdigit() for s in err.splitlines())


def test_the_pbct_header_line_is_a_comment(tmp_path):
    path = tmp_path / "in.opb"
    path.write_bytes(b"* #variable= 1 #constraint= 1 +1 x1 >= 1 ;\n+1 x1 >= 0 ;\n")
    p = pb.PBParser()
    assert len(p.parse_file(str(path))) == 1 and p.is_ok()
