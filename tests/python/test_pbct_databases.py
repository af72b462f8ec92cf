"""pbct: ClauseDatabase with a Python sink, and VectorClauseDatabase."""

import gc

import pytest

import norlet.tesmire.pbct as pb

PURE = 'Tried to call pure virtual function "ClauseDatabase::addClauseIntern"'


class Recorder(pb.ClauseDatabase):
    def __init__(self, *config):
        super().__init__(*config)
        self.got = []

    def addClauseIntern(self, clause):
        self.got.append(clause)
        return "ignored"


def dup_config():
    config = pb.PBConfig()
    config.check_for_dup_literals = True
    return config


@pytest.mark.parametrize("config, conditionals, clause, delivered", [
    ((), [5, 7], [1], [1, -5, -7]),
    ((pb.PBConfig(),), [], [3, -4], [3, -4]),
    ((pb.PBConfig(),), [7, 8], [3, -4], [3, -4, -7, -8]),
    ((None,), [2], [1, 1], [1, 1, -2]),
    ((dup_config(),), [3], [1, 1, 2, -3], [1, 2, -3]),
    ((dup_config(),), [3], [1, 2, 1], [1, 2, 1, -3]),
    ((dup_config(),), [5], [-5], [-5]),
    ((dup_config(),), [], [], []),
    ((), [], [0, 0], [0, 0]),
])
def test_clause_delivery(config, conditionals, clause, delivered):
    db = Recorder(*config)
    db.add_conditionals(conditionals)
    assert db.add_clause(clause) is None
    assert db.got == [delivered]
    assert type(db.got[0]) is list
    assert db.get_conditionals() == conditionals


def test_conditionals_unsat_flag_and_text_form():
    db = Recorder(pb.PBConfig())
    assert str(db) == repr(db) == "0"
    db.add_unsat()
    assert db.got == [[]] and db.is_set_to_unsat()
    db.delete_is_set_to_unsat_flag()
    assert not db.is_set_to_unsat()
    db.add_conditional(4)
    db.add_conditional(4)
    db.add_unsat()
    assert db.got[-1] == [-4, -4] and db.is_set_to_unsat() and str(db) == "0"
    got = db.get_conditionals()
    got.append(9)
    assert db.get_conditionals() == [4, 4]
    assert db.to_string("x: ") == "x: 0"


def test_add_clauses_converts_everything_first():
    db = Recorder()
    db.add_clauses(({1, 2}, (3,), range(-2, 0)))
    assert db.got == [[1, 2], [3], [-2, -1]]
    with pytest.raises(TypeError):
        db.add_clauses([[1], [2**31]])
    with pytest.raises(TypeError):
        db.add_clauses([[1], "ab"])
    assert len(db.got) == 3


def test_missing_and_wrong_overrides():
    plain = pb.ClauseDatabase(pb.PBConfig())
    with pytest.raises(RuntimeError, match="^" + PURE.replace("(", r"\(") + "$"):
        plain.add_clause([1])
    with pytest.raises(RuntimeError):
        pb.ClauseDatabase().add_unsat()

    class NotCallable(pb.ClauseDatabase):
        addClauseIntern = 5

    with pytest.raises(TypeError, match="Object of type 'int' is not an instance of 'function'"):
        NotCallable().add_clause([1])

    class Inner(pb.ClauseDatabase):
        def __init__(self):
            super().__init__()
            self.got = []

        def addClauseIntern(self, clause):
            self.got.append(clause)
            if len(clause) == 1:
                self.add_clause(clause + [99])

    inner = Inner()
    with pytest.raises(RuntimeError, match="pure virtual"):
        inner.add_clause([1])
    assert inner.got == [[1]]


def test_exception_in_the_sink_reaches_the_caller():
    class Failing(pb.ClauseDatabase):
        def __init__(self):
            super().__init__()
            self.got = []

        def addClauseIntern(self, clause):
            if len(self.got) == 2:
                raise KeyError("third")
            self.got.append(clause)

    db = Failing()
    with pytest.raises(KeyError, match="third"):
        db.add_clauses([[1], [2], [3], [4]])
    assert db.got == [[1], [2]]


def test_vector_database():
    db = pb.VectorClauseDatabase(pb.PBConfig())
    assert str(db) == "" and db.print_formula() == "" and db.get_clauses() == []
    db.add_clauses([[1, 2], [-3]])
    assert db.get_clauses() == [[1, 2], [-3]]
    assert str(db) == repr(db) == "1 2 0\n-3 0\n"
    assert db.print_formula() == " 1 2 0\n -3 0\n"
    assert db.to_string("c\n") == "c\n1 2 0\n-3 0\n"
    got = db.get_clauses()
    got[0].append(7)
    got.append([8])
    assert db.get_clauses() == [[1, 2], [-3]]
    db.add_conditional(5)
    db.add_unsat()
    assert db.is_set_to_unsat() and db.get_clauses()[-1] == [-5]
    db.reset_internal_unsat_state()
    assert not db.is_set_to_unsat()
    db.add_unsat()
    db.clear_database()
    assert db.get_clauses() == [] and str(db) == "" and not db.is_set_to_unsat()
    assert db.get_conditionals() == [5]
    db.add_clause([])
    assert str(db) == "-5 0\n"
    empty = pb.VectorClauseDatabase()
    empty.add_clause([])
    assert str(empty) == "0\n" and empty.print_formula() == " 0\n"


def test_vector_database_subclass_sink_is_not_called():
    class Sub(pb.VectorClauseDatabase):
        def addClauseIntern(self, clause):
            raise AssertionError("never called")

    db = Sub()
    db.add_clause([1])
    assert db.get_clauses() == [[1]]


def test_add_formula_is_unreachable():
    db = pb.VectorClauseDatabase()
    for arg in (None, 1, pb.PBConstraint()):
        with pytest.raises(TypeError):
            db.add_formula(arg, pb.AuxVarManager(1))


def test_database_outlives_its_config_and_changes_take_effect():
    config = pb.PBConfig()
    db = Recorder(config)
    db.add_conditional(1)
    config.check_for_dup_literals = True
    db.add_clause([-1])
    del config
    gc.collect()
    db.add_clause([2, 2])
    assert db.got == [[-1], [2, -1]]


def test_sink_found_as_any_attribute_of_the_object():
    class Plain(pb.ClauseDatabase):
        pass

    db = Plain()
    with pytest.raises(RuntimeError, match="pure virtual"):
        db.add_clause([1])
    got = []
    db.addClauseIntern = lambda clause: got.append(clause)
    db.add_conditional(2)
    db.add_clause([1])
    db.add_unsat()
    assert got == [[1, -2], [-2]]
