"""pbct: module frame, argument conventions, enums, PBConfig, Statistic and AuxVarManager."""

import ctypes
import pickle

import pytest

import norlet.tesmire as tsm
import norlet.tesmire.pbct as pb

LIBC = ctypes.CDLL(None)


def console(capfd):
    """What the engine wrote to standard output so far (its C stream flushed first)."""
    LIBC.fflush(None)
    return capfd.readouterr().out


def pbct_lines(capfd):
    """The text after the unit tag of each pbct console line."""
    return [line.split("|[pbct] ", 1)[1] for line in console(capfd).splitlines() if "|[pbct] " in line]


@pytest.fixture
def logging_manager(capfd):
    m = tsm.manager()
    assert m.init({})
    console(capfd)
    yield m
    m.stop()


# ---------------------------------------------------------------- frame

CLASSES = ["PBConfig", "Statistic", "ClauseDatabase", "VectorClauseDatabase", "WeightedLit", "PBParser", "pb2cnf",
           "PBConstraint", "SimplePBConstraint", "IncSimplePBConstraint", "IncPBConstraint", "AuxVarManager"]
ENUM_NAMES = ["Bimander_m_is", "AMO_Encoder_type", "AMK_Encoder_type", "PB_Encoder_type", "PBTYPE",
              "Comparator_type", "Sorting_Impl_Dir"]


def test_module_holds_exactly_its_types_and_version():
    public = {n for n in dir(pb) if not n.startswith("__")}
    assert public == set(CLASSES) | set(ENUM_NAMES) | {"get_version"}
    assert pb.__version__ == pb.get_version() == "1.2.6"
    assert pb.__name__ == tsm.__name__ + ".pbct"
    for name in CLASSES + ENUM_NAMES:
        assert getattr(pb, name).__module__ == pb.__name__
    with pytest.raises(TypeError):
        pb.get_version(1)
    for name in ("ADDER", "LEQ", "BEST"):
        assert not hasattr(pb, name)


def test_submodules_carry_the_engine_file():
    import sys
    import norlet.tesmire.bxpr as bx
    assert tsm.__file__
    for sub in (pb, bx, sys.modules[tsm.__name__ + ".pbct"], sys.modules[tsm.__name__ + ".bxpr"]):
        assert sub.__file__ == tsm.__file__
        assert "__file__" in vars(sub)


def test_bases_and_isinstance():
    assert isinstance(pb.VectorClauseDatabase(), pb.ClauseDatabase)
    assert isinstance(pb.IncSimplePBConstraint(), pb.SimplePBConstraint)
    assert isinstance(pb.SimplePBConstraint(), pb.PBConstraint)
    assert not isinstance(pb.IncPBConstraint(), pb.PBConstraint)
    with pytest.raises(TypeError):
        pb.PBConstraint(pb.IncPBConstraint())
    with pytest.raises(TypeError):
        pb.pb2cnf().encode2(pb.IncPBConstraint(), pb.VectorClauseDatabase(), pb.AuxVarManager(1))


@pytest.mark.parametrize("call", [
    lambda: pb.AuxVarManager(first=1),
    lambda: pb.WeightedLit(lit=1, weight=2),
    lambda: pb.AuxVarManager(1).free_variable(variable=3),
    lambda: pb.PBConstraint().set_leq(value=3),
    lambda: pb.VectorClauseDatabase().add_clause(clause=[1]),
    lambda: pb.PBConstraint().print(to_error=False),
    lambda: pb.PBConstraint().print_geq(to_error=False),
    lambda: pb.SimplePBConstraint().print_nonl(to_error=False),
    lambda: pb.IncPBConstraint([pb.WeightedLit(1, 1)], pb.Comparator_type.LEQ, 1).encode_new_leq(
        bound=5, formula=pb.VectorClauseDatabase(), aux_vars=pb.AuxVarManager(2)),
    lambda: pb.IncSimplePBConstraint().encode_new_geq(0, pb.VectorClauseDatabase(), aux_vars=pb.AuxVarManager(2)),
])
def test_keyword_arguments_are_refused(call):
    with pytest.raises(TypeError):
        call()


def test_integer_widths_and_floats():
    lit = pb.WeightedLit()
    for bad in (1.0, 2**31, -2**31 - 1, "1", None):
        with pytest.raises(TypeError):
            lit.lit = bad
    lit.lit = -2**31
    lit.weight = 2**31
    lit.weight = -2**63
    assert (lit.lit, lit.weight) == (-2**31, -2**63)
    with pytest.raises(TypeError):
        lit.weight = 2**63
    with pytest.raises(TypeError):
        pb.AuxVarManager(2**31)
    c = pb.PBConstraint()
    c.set_leq(2**31)
    assert c.get_leq() == 2**31


def test_attributes_not_defined_are_refused():
    for obj in (pb.PBConfig(), pb.Statistic(), pb.WeightedLit(), pb.PBConstraint(), pb.AuxVarManager(1),
                pb.VectorClauseDatabase(), pb.pb2cnf(), pb.PBParser(), pb.IncPBConstraint()):
        with pytest.raises(AttributeError):
            obj.no_such_attribute = 1

    class Sub(pb.PBConstraint):
        pass

    s = Sub()
    s.extra = 5
    assert s.extra == 5


# ---------------------------------------------------------------- enums

ENUMS = {
    "Bimander_m_is": [("N_HALF", 0), ("N_SQRT", 1), ("FIXED", 2)],
    "AMO_Encoder_type": [("BEST", 0), ("NESTED", 1), ("BDD", 2), ("BIMANDER", 3), ("COMMANDER", 4),
                         ("KPRODUCT", 5), ("BINARY", 6), ("PAIRWISE", 7)],
    "AMK_Encoder_type": [("BEST", 0), ("BDD", 1), ("CARD", 2)],
    "PB_Encoder_type": [("BEST", 0), ("BDD", 1), ("SWC", 2), ("SORTINGNETWORKS", 3), ("ADDER", 4),
                        ("BINARY_MERGE", 5)],
    "PBTYPE": [("DONTCARE", 0), ("AMO", 1), ("AMK", 2), ("PB", 3)],
    "Comparator_type": [("LEQ", 0), ("GEQ", 1), ("BOTH", 2)],
    "Sorting_Impl_Dir": [("INPUT_TO_OUTPUT", 0), ("OUTPUT_TO_INPUT", 1), ("BOTH", 2)],
}


@pytest.mark.parametrize("enum_name", list(ENUMS))
def test_enum_members(enum_name):
    enum = getattr(pb, enum_name)
    assert [(n, int(m)) for n, m in enum.__members__.items()] == ENUMS[enum_name]
    for name, value in ENUMS[enum_name]:
        member = getattr(enum, name)
        assert member.value == int(member) == member.__index__() == value == hash(member)
        assert member.name == name
        assert enum(value) == member and enum(value=value) == member
        assert member != value
        assert str(member) == f"{enum_name}.{name}" and repr(member) == f"<{enum_name}.{name}: {value}>"
        assert pickle.loads(pickle.dumps(member)) == member
    assert enum.__doc__.startswith("Members:")


def test_enum_unknown_values_strictness_and_refusals():
    C = pb.Comparator_type
    assert C.LEQ != 0 and C(0) == C.LEQ
    assert C.BOTH != pb.Sorting_Impl_Dir.BOTH
    five = C(5)
    assert five.name == "???" and str(five) == "Comparator_type.???"
    assert pb.Comparator_type(2**31 - 1).value == 2**31 - 1
    for bad in (1.0, "LEQ", 2**31, None):
        with pytest.raises(TypeError):
            C(bad)
    with pytest.raises(TypeError):
        C.LEQ < C.GEQ  # noqa: B015
    with pytest.raises(TypeError):
        C.LEQ | C.GEQ  # noqa: B015


# ---------------------------------------------------------------- PBConfig

CONFIG_DEFAULTS = [
    ("pb_encoder", pb.PB_Encoder_type.BEST), ("amk_encoder", pb.AMK_Encoder_type.BEST),
    ("amo_encoder", pb.AMO_Encoder_type.BEST), ("bimander_m_is", pb.Bimander_m_is.N_HALF),
    ("bimander_m", 3), ("k_product_minimum_lit_count_for_splitting", 10), ("k_product_k", 2),
    ("commander_encoding_k", 3), ("use_formula_cache", False), ("print_used_encodings", False),
    ("check_for_dup_literals", False), ("use_gac_binary_merge", False),
    ("binary_merge_no_support_for_single_bits", True), ("use_recursive_bdd_test", False),
    ("use_real_robdds", True), ("use_watch_dog_encoding_in_binary_merger", False), ("just_approximate", False),
    ("debug_value", ""), ("cmd_line_options", set()), ("config_name", ""), ("approximate_max_value", 1000),
    ("max_clauses_per_constraint", 1000000),
]


def test_config_defaults():
    config = pb.PBConfig()
    for name, value in CONFIG_DEFAULTS:
        got = getattr(config, name)
        assert got == value and type(got) is type(value), name


@pytest.mark.parametrize("name, value, expected", [
    ("pb_encoder", pb.PB_Encoder_type.ADDER, pb.PB_Encoder_type.ADDER),
    ("amo_encoder", pb.AMO_Encoder_type(9), pb.AMO_Encoder_type(9)),
    ("max_clauses_per_constraint", 2**63 - 1, 2**63 - 1),
    ("max_clauses_per_constraint", -1, -1),
    ("bimander_m", -4, -4),
    ("use_real_robdds", None, False),
    ("use_formula_cache", 2, True),
    ("debug_value", "abc", "abc"),
    ("cmd_line_options", {"a", "b"}, {"a", "b"}),
    ("cmd_line_options", frozenset({"x"}), {"x"}),
    ("cmd_line_options", {"k": 1}.keys(), {"k"}),
])
def test_config_assignments(name, value, expected):
    config = pb.PBConfig()
    setattr(config, name, value)
    assert getattr(config, name) == expected


@pytest.mark.parametrize("name, value", [
    ("pb_encoder", 4), ("pb_encoder", pb.AMO_Encoder_type.BDD), ("pb_encoder", None),
    ("bimander_m", 2**31), ("bimander_m", 1.5), ("approximate_max_value", 2**63),
    ("cmd_line_options", ["a"]), ("cmd_line_options", {1, 2}), ("debug_value", 3),
])
def test_config_refusals(name, value):
    config = pb.PBConfig()
    before = getattr(config, name)
    with pytest.raises(TypeError):
        setattr(config, name, value)
    assert getattr(config, name) == before


def test_config_reads_are_copies():
    config = pb.PBConfig()
    config.cmd_line_options = {"a"}
    got = config.cmd_line_options
    got.add("b")
    assert config.cmd_line_options == {"a"}
    with pytest.raises(AttributeError):
        del config.bimander_m


# ---------------------------------------------------------------- Statistic

STAT_FIELDS = ["bdd_gates_encodings", "bdd_clause_encodings", "card_encodings", "adder_encodings", "amo_encodings",
               "clause", "trivial", "amo", "amk", "pb"]


def test_statistic_is_read_only_and_zero():
    s = pb.Statistic()
    assert [getattr(s, n) for n in STAT_FIELDS] == [0] * 10
    with pytest.raises(AttributeError):
        s.trivial = 1


def counted_statistic(amo, trivial):
    """A Statistic counting `amo` at-most-one and `trivial` trivial constraints."""
    stats = pb.Statistic()
    enc = pb.pb2cnf(pb.PBConfig(), stats)
    db = pb.VectorClauseDatabase()
    aux = pb.AuxVarManager(100)
    lits = [pb.WeightedLit(i, 1) for i in (1, 2, 3)]
    for _ in range(amo):
        enc.encode2(pb.PBConstraint(lits, pb.Comparator_type.LEQ, 1), db, aux)
    for _ in range(trivial):
        enc.encode2(pb.PBConstraint(lits, pb.Comparator_type.LEQ, 3), db, aux)
    return stats


def test_statistic_prints(logging_manager, capfd):
    pb.Statistic().print_statistic()
    assert pbct_lines(capfd) == ["c PBL statistic: ", "c amo: 0 amk: 0 pb: 0 clause: 0 trivial: 0"]
    stats = counted_statistic(1, 3)
    assert (stats.amo, stats.trivial, stats.amo_encodings) == (1, 3, 1)
    console(capfd)
    stats.print_statistic_relative()
    shares = [f"{v:f}" for v in (25.0, 0.0, 0.0, 0.0, 75.0)]
    assert pbct_lines(capfd) == [
        "c PBL statistic",
        "c amo: {} amk: {} pb: {} clause: {} trivial: {}".format(*shares)]
    pb.Statistic().print_statistic_relative()
    header, line = pbct_lines(capfd)
    words = line.split()
    assert header == "c PBL statistic" and words[1::2] == ["amo:", "amk:", "pb:", "clause:", "trivial:"]
    assert all(w in ("nan", "-nan") for w in words[2::2])


def test_prints_without_a_logging_manager_do_not_fail():
    pb.Statistic().print_statistic()
    pb.Statistic().print_statistic_relative()
    pb.PBConstraint([pb.WeightedLit(1, 2)], pb.Comparator_type.LEQ, 1).print(True)
    pb.SimplePBConstraint().print(False)
    pb.IncPBConstraint().print()


# ---------------------------------------------------------------- AuxVarManager

def draw(aux, n):
    return [aux.get_variable() for _ in range(n)]


def test_aux_var_manager_sequences():
    aux = pb.AuxVarManager(1)
    assert aux.get_biggest_returned_aux_var() == 0
    assert draw(aux, 3) == [1, 2, 3] and aux.get_biggest_returned_aux_var() == 3
    aux.free_variable(2)
    assert draw(aux, 2) == [2, 4] and aux.get_biggest_returned_aux_var() == 4

    aux = pb.AuxVarManager(1)
    aux.free_variable(7)
    assert aux.get_variable() == 7 and aux.get_biggest_returned_aux_var() == 0
    assert aux.get_variable() == 1

    aux = pb.AuxVarManager(1)
    aux.free_variables(5, 3)
    assert aux.get_variable() == 1
    aux.free_variables(3, 3)
    assert draw(aux, 2) == [3, 2]

    aux = pb.AuxVarManager(1)
    aux.free_variables2([4, 4])
    assert draw(aux, 2) == [4, 1]

    aux = pb.AuxVarManager(1)
    draw(aux, 20)
    aux.free_variable(5)
    aux.free_variable(15)
    aux.reset_aux_vars_to(10)
    assert draw(aux, 3) == [5, 10, 11] and aux.get_biggest_returned_aux_var() == 11

    aux = pb.AuxVarManager(-5)
    assert draw(aux, 2) == [-5, -4]


def test_aux_var_manager_remembering_and_refusals():
    aux = pb.AuxVarManager(1)
    given = [9]
    aux.start_remember_returned_variables(given)
    draw(aux, 2)
    aux.start_remember_returned_variables([])
    draw(aux, 2)
    aux.stop_rememer_returned_variables()
    aux.stop_rememer_returned_variables()
    assert draw(aux, 1) == [5]
    assert given == [9]
    for bad in (1.5, "1", 2**31, None):
        with pytest.raises(TypeError):
            aux.free_variable(bad)
    with pytest.raises(TypeError):
        aux.free_variables2([1, "2"])
    assert aux.get_variable() == 6
