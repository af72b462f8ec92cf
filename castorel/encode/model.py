import functools
import gc
import typing as tp
import traceback
import re
import keyword
import threading
import operator
import os
import time
from functools import reduce
from numbers import Integral
from operator import mul
from datetime import datetime, timedelta

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from .variables import Variable, Index
from .expressions import Expression
from .statements import ANYTHING, FIXED_NAMES, CheckedVariable, Dims, Recorder, check_recorded, compiled, stand_ins
from .statements import ENCODER_ELEMENT_NAME, ENCODER_FORALL_NAME, ENCODER_KEYWORDS, encoder_function_refusal, encoder_refusal, \
    encoder_soft_clauses
from ..core.formula_container import FormulaContainer
from ..core import pboperations, formulapb, manager, variable
from .._exceptions import VariableError, FormulaError, TargetError, BuildError
from ..core.cst_logger import *
from ..core.formulapb import WeightRangeError
from ..core.texts import check_name, eval_namespace, name_text, plain, plain_int, plain_values, value_text

_PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + os.sep
_MIDNIGHT = datetime(1, 1, 1)
# serial numbers of a clause store are signed 32-bit literals
_MAX_ELEMENTS = 2 ** 31 - 1
# soft weights reach the engine as doubles; a sum of them stays below the top weight of a MaxSAT run
_SOFT_SUM_MAX = 9223372036854775806
_SOFT_SHAPES = ("a soft constraint is a pseudo-Boolean function without a border (a variable element, One, Zero,"
                " their sums and differences, integer multiples, Sum, SumIt or pow_expression)")


def _own_thread(method):
    """Refuses a call from a thread other than the one that made the model: a model's declarations, statements
    and builds share state that no lock guards."""
    @functools.wraps(method)
    def owned(self, *args, **kwargs):
        if threading.get_ident() != self._thread:
            _fail(RuntimeError, "Model <" + str(self._model_name) + "> belongs to the thread that made it: "
                  + method.__name__ + " was called from another thread (make one model per thread)")
        return method(self, *args, **kwargs)
    return owned


def _collection_paused(method):
    """Runs a method with the cyclic garbage collector paused: a statement makes millions of small lists
    that hold no cycles, and every full collection would walk all of them. Only the model's own thread runs
    it."""
    @functools.wraps(method)
    def paused(*args, **kwargs):
        if not gc.isenabled():
            return method(*args, **kwargs)
        gc.disable()
        try:
            return method(*args, **kwargs)
        finally:
            gc.enable()
    return _own_thread(paused)


def _clock():
    """Local time and a monotonic stamp; durations come from the stamp (a local clock set back would give a
    negative duration, which the duration text cannot show)."""
    return datetime.now(), time.monotonic()


def _duration_text(seconds: float) -> str:
    return (_MIDNIGHT + timedelta(seconds=seconds)).strftime("%H:%M:%S.%f")[:-3]


def _label(label: str, value: str) -> str:
    return label.rjust(15) + " : " + value


def _fail(exception, message: str):
    log_e(message)
    raise exception(message)


def _expression_only(value, what: str) -> None:
    if not isinstance(value, Expression):
        _fail(TypeError, "Variable '" + what + "' must contain only objects of type 'Expression'")


def _check_variable_name(name) -> str:
    """Letters only, ASCII, and not a Python keyword: the text names the variable as it was declared."""
    name = plain(name)
    if not isinstance(name, str) or len(name) == 0 or not (name.isascii() and name.isalpha()) \
            or keyword.iskeyword(name):
        _fail(ValueError, "Variable must have a non-empty name containing only letters (ASCII letters, not a Python"
              " keyword): " + name_text(name))
    return name


def _sizes(name: str, dims: tp.Dict[str, tp.Any]) -> tp.Tuple[tp.Dict[str, int], int]:
    """The dimensions with plain names and sizes read once, and the element count. A size that is not an int
    or is negative is refused: the count would give the next variables fractional serial numbers, or numbers
    that overlap this variable's. A size of 0 gives no elements."""
    count = 1
    plain_dims = {}
    for dim, size in dims.items():
        dim = check_name(dim, "Dimension")
        if isinstance(size, bool) or not isinstance(size, Integral):
            _fail(TypeError, "Size of dimension '" + dim + "' of variable " + name + " must be an int, not "
                  + type(size).__name__)
        size = operator.index(size)
        if size < 0:
            _fail(ValueError, "Size of dimension '" + dim + "' of variable " + name + " must be at least 0, not "
                  + str(size))
        plain_dims[dim] = size
        count *= size
    return plain_dims, count


def _exact_weight(weight) -> bool:
    """True when a double holds the integral weight without rounding."""
    try:
        return 0 <= weight < 2 ** 64 and int(float(weight)) == weight
    except OverflowError:
        return False


def _encoder_name(name: str, kind: str) -> None:
    if name in ENCODER_KEYWORDS:
        _fail(ValueError, kind + " name <" + name + "> is refused by the formula encoder, whose grammar reads it as a"
              " keyword")


def _no_constant(text: str, what: str) -> None:
    """One and Zero are Boolean constants: the container road's pseudo-Boolean terms cannot hold them."""
    if "bx.one()" in text or "bx.zero()" in text:
        _fail(FormulaError, "One and Zero are Boolean constants, not pseudo-Boolean terms: " + what + " on this road"
              " takes variable elements, their sums, differences and integer multiples, Sum and SumIt (<" + text
              + ">)")


def _check_free(name: str, taken) -> None:
    """A name of the formula namespace may hide neither a fixed name nor a name of the other kind: a
    statement text would read the hidden name as the other object (a variable named Sum or named like an
    index makes elements the model never declared from the terms or the index it is called with)."""
    if name in FIXED_NAMES:
        _fail(VariableError, "Name <" + name + "> is reserved by the model")
    if name in taken:
        _fail(VariableError, "Name <" + name + "> is already in use")


def _plain_foralls(foralls) -> tp.Dict[str, tp.Sequence[int]]:
    """The for-all mapping with plain names and its values read once (a range, a list or tuple of ints)."""
    out = {}
    for name, values in foralls.items():
        name = check_name(name)
        values = plain_values(values)
        if values is None:
            _fail(TypeError, "For-all values of '" + name + "' must be a range or a list or tuple of ints")
        out[name] = values
    return out


def _foralls_text(foralls: tp.Dict[str, tp.Sequence[int]]) -> str:
    """Display of a plain for-all mapping, each value written as ints."""
    return "{" + ", ".join(repr(name) + ": " + value_text(values) for name, values in foralls.items()) + "}"


def _statement_text(statement) -> str:
    """The text of a statement, read once as a plain str."""
    text = plain(str(statement))
    if type(text) is not str:
        _fail(TypeError, "The text of a statement must be a str, not " + type(text).__name__)
    return text


def _caller_line() -> tp.Tuple[str, str]:
    """Line number and source text of the innermost frame outside the package."""
    for frame in reversed(traceback.extract_stack()):
        if not os.path.abspath(frame.filename).startswith(_PACKAGE_DIR):
            entry = traceback.format_list([frame])[0]
            found = Model._Model__EXPRESSION_FORMULA_RE.match(entry)
            if found is not None:
                return found.group(2).strip(), found.group(4).strip()
            break
    return "", ""


class Model:
    """Main class of the pseudo-Boolean model"""
    __EXPRESSION_FORMULA_RE = re.compile(r"(.*),\sline\s(\d+),(.*)\n(.*)")
    __BXPR_AUX: str = "_bxpr_aux"
    __PBCT_AUX: str = "_pbct_aux"
    __DUMMY_VAR: str = "dummy_var"

    def __init__(self, tmanager: tsm.manager, name: str, use_formula_encoder: bool = False) -> None:
        """tmanager is the engine manager, of which a process has one"""
        self._tesmir_manager = tmanager
        self._thread = threading.get_ident()
        name = plain(name)
        self._model_name = name
        self._use_formula_encoder = use_formula_encoder
        log_i(_label("python version", tsm.get_python_version()))
        # a name that is not a str fails here, with the TypeError of the concatenation
        log_i(_label("model name", name))
        log_i(_label("bhfe", str(use_formula_encoder)))
        self._formula_encoder = None
        self._formula_container: tp.Optional[FormulaContainer] = None
        self._used_vars: tp.Set[str] = set()
        self._manager = manager.Manager(defining=True)
        self._variables: tp.Dict[str, Variable] = {}
        self._indexes: tp.Dict[str, Index] = {}
        self._formulas_dir = {"Sum": pboperations.Sum, "FormulaPB": formulapb.FormulaPB, "bx": bx, "pb": pb,
                              "manager": self._manager}
        self._shift_target_variable = 0
        self._is_wcnf: tp.Optional[bool] = None
        self._template_target: tp.Optional[Expression] = None
        self._start_time = _clock()
        # names declared on either road, for the namespace collision tests
        self._declared_names: tp.Set[str] = set()
        # dimensions of every variable declared on either road, for the statement checks
        self._dims: tp.Dict[str, Dims] = {}
        # the variables as statements see them: each element reference is checked, then made
        self._recorder = Recorder()
        self._checked: tp.Dict[str, CheckedVariable] = {}
        self._encoder_target = False
        # what the encoder was given, so that a rebuild hands a fresh encoder the same model
        self._encoder_calls: tp.List[tp.Tuple[str, tuple]] = []
        self._encoder_witnesses: tp.Dict[str, tp.List[int]] = {}
        self._encoder_generated = False
        # the soft weights handed to the encoder, each times its for-all instances
        self._encoder_soft_total = 0
        if not use_formula_encoder:
            self.create_variables(self.__DUMMY_VAR, d=1)

    def get_name(self) -> str:
        return self._model_name

    @_own_thread
    def create_variables(self, name: str, **dims: int) -> Variable:
        name = plain(name)
        if name != self.__DUMMY_VAR:
            name = _check_variable_name(name)
        if name in self._used_vars:
            _fail(VariableError, "Variable named " + name + " is already in use")
        _check_free(name, self._indexes)
        dims, count = _sizes(name, dims)
        if self._shift_target_variable + count > _MAX_ELEMENTS:
            _fail(ValueError, "Variable " + name + " of " + str(count) + " elements would take the model past "
                  + str(_MAX_ELEMENTS) + " variables")
        if self._use_formula_encoder:
            _encoder_name(name, "Variable")
            longest = name + "[" + ",".join(str(size - 1) for size in dims.values()) + "]"
            if len(longest) > ENCODER_ELEMENT_NAME:
                _fail(ValueError, "Variable " + name + " is refused by the formula encoder, which keeps "
                      + str(ENCODER_ELEMENT_NAME) + " characters of an element's name: " + longest[:40] + "... has "
                      + str(len(longest)))
            self.__init_formula_encoder()
            before = self._formula_encoder.get_business_var_count()
            sizes = list(dims.values())
            self._formula_encoder.create_variables(name, sizes)
            # a declaration the encoder refused (it declares no variable without elements) must not pass for
            # made: the model would go on with a variable the encoder does not know
            if self._formula_encoder.get_business_var_count() - before != count or count == 0:
                reason = self._formula_encoder.get_last_error()
                prefix = "Variable <" + name + "> is not declared: "
                reason = reason[len(prefix):] if reason.startswith(prefix) else ""
                _fail(VariableError, "Variable <" + name + "> was not declared by the formula encoder"
                      + (": " + reason if reason else ""))
            self._encoder_calls.append(("create_variables", (name, sizes)))
            new_var = Variable(name, dims, 0)
        else:
            if self._formula_container is not None:
                # the container numbers its auxiliaries from the element count it was made with: a later
                # variable's elements would take those numbers
                _fail(VariableError, "Variables must be declared before the first constraint of the model")
            self._used_vars.add(name)
            self._manager.registration_generator_variables(name)
            new_var = Variable(name, dims, self._shift_target_variable)
            self._variables[name] = new_var
        self._declared_names.add(name)
        self._dims[name] = Dims(list(dims), list(dims.values()))
        make = ANYTHING if self._use_formula_encoder else self._manager.name2genvar[name]
        self._checked[name] = CheckedVariable(name, self._dims[name], make, self._recorder)
        self._shift_target_variable += count
        log_i(_label("add new var", name + str(dims) + " = [" + str(count) + "]"))
        self._start_time = _clock()
        return new_var

    @_own_thread
    def get_indexes(self, indexes: tp.Sequence[str]) -> tp.Union[Index, tp.Sequence[Index]]:
        if len(indexes) == 0:
            _fail(ValueError, "The indexes parameter must contain a non-empty sequence of index names")
        result = []
        for index_name in indexes:
            index_name = plain(index_name)
            if index_name in (self.__BXPR_AUX, self.__PBCT_AUX):
                _fail(VariableError, "Names '" + self.__BXPR_AUX + "' and '" + self.__PBCT_AUX
                      + "' are reserved. Change the name to a valid one")
            index_name = check_name(index_name)
            if index_name in self._used_vars:
                _fail(VariableError, "Index named " + index_name + " is already in use")
            _check_free(index_name, self._declared_names)
            if self._use_formula_encoder:
                _encoder_name(index_name, "Index")
                if len(index_name) > ENCODER_FORALL_NAME:
                    _fail(ValueError, "Index " + index_name[:40] + "... is refused by the formula encoder, which keeps "
                          + str(ENCODER_FORALL_NAME) + " characters of a for-all name: it has "
                          + str(len(index_name)))
            index = Index(index_name)
            self._indexes[index_name] = index
            result.append(index)
        return result if len(result) > 1 else result[0]

    @_collection_paused
    def add_constraint(self, constraint: Expression, **foralls: tp.Sequence[int]) -> None:
        _expression_only(constraint, "constraint")
        if self._is_wcnf is not None:
            message = "Target has already been defined " if self._is_wcnf is False \
                else " - Soft constraint has already been defined."
            _fail(TargetError, message)
        foralls = _plain_foralls(foralls)
        foralls_text = _foralls_text(foralls)
        text = _statement_text(constraint)
        code = self.__checked(text, foralls)
        log_d(_label("constraint", text + "___" + foralls_text))
        if self._use_formula_encoder:
            self.__encoder_takes(text, foralls)
            self.__dry_run(code, foralls)
            self.__to_encoder("add_constraint", text, "Foralls: " + foralls_text)
        else:
            self.__fill_hard_constraint(constraint, foralls, code)

    @_collection_paused
    def add_soft_constraint(self, constraint: Expression, weight: int = 1, minimization: bool = False,
                            **foralls: tp.Sequence[int]) -> None:
        if self._is_wcnf is False:
            _fail(FormulaError, "Current model already works with CNF")
        _expression_only(constraint, "constraint")
        text = _statement_text(constraint)
        if not constraint.soft:
            _fail(FormulaError, "Input constraint cannot be converted to a soft constraints: <" + text
                  + "> is a comparison or a Boolean formula; " + _SOFT_SHAPES)
        foralls = _plain_foralls(foralls)
        foralls_text = _foralls_text(foralls)
        # both roads take the same weights: an int of at least 0 (minimization gives the direction), read once
        weight = plain_int(weight, "Weight of a soft constraint")
        if weight < 0:
            _fail(ValueError, "Weight of a soft constraint must be at least 0, not " + str(weight)
                  + " (minimization=True asks for the smallest weighted sum): constraint <" + text + ">")
        minimization = bool(minimization)
        if self._use_formula_encoder:
            if not _exact_weight(weight):
                _fail(ValueError, "Soft weight " + str(weight) + " cannot be held exactly (the formula encoder"
                      " takes weights from 0 to 2^64 that a double holds, all up to 2^53): constraint <"
                      + text + ">")
            code = self.__checked(text, foralls)
            self.__encoder_takes(text, foralls, function=True)
            # each soft clause carries the weight: one per instance and element of a Sum
            instances = reduce(mul, (len(values) for values in foralls.values()), 1)
            total = self._encoder_soft_total + weight * instances * encoder_soft_clauses(text)
            if total > _SOFT_SUM_MAX:
                _fail(ValueError, "The soft weights of the model sum beyond " + str(_SOFT_SUM_MAX) + " with constraint <"
                      + text + ">")
            self.__dry_run(code, foralls)
            self.__init_formula_encoder()
            self._is_wcnf = True
            self._encoder_soft_total = total
            self.__to_encoder("add_soft_constraint", text, "Foralls: " + foralls_text, weight, minimization)
        else:
            _no_constant(text, "a soft constraint")
            self.__fill_soft_constraint(constraint, weight, minimization, foralls)

    @property
    def use_target(self) -> bool:
        """Is the target set in the model"""
        return self._is_wcnf is False

    @_collection_paused
    def add_target(self, target) -> None:
        if self._is_wcnf is True:
            _fail(FormulaError, "Current model already works with WCNF")
        # both roads take the same targets
        _expression_only(target, "target")
        if not target.soft:
            _fail(TargetError, "Target is not a pseudo-boolean function without border")
        text = _statement_text(target)
        if self._use_formula_encoder:
            code = self.__checked(text, {})
            self.__encoder_takes(text, {}, function=True)
            self.__dry_run(code, {})
            self.__to_encoder("add_target", text)
            self._encoder_target = True
        else:
            _no_constant(text, "a target")
            self.__fill_target(target)

    def __reset_target(self) -> None:
        if self.use_target:
            self._template_target = None

    def __build_target(self, border: int, minimization: bool):
        self.__init_formula_container()
        # only the current bound goes into the store
        self._formula_container.reset_target()
        bound = self._template_target <= border if minimization else self._template_target >= border
        code = self.__checked(str(bound), {})
        log_i("Building target")
        with self.__statement():
            template, written, shift_pb, shift_bx = self.__template(bound, code, {}, log_d,
                                                                    "Enumerating target utility variables")
            if isinstance(template, bx.Zero):
                # no assignment meets the border: refused, the core manager reset on the way out
                _fail(FormulaError, "Contradiction was detected in target")
            if isinstance(template, bx.One) and not written:
                log_w("Redundant constraint was detected in target")
            else:
                self._formula_container.add_target_constraint(template, {}, shift_pb, shift_bx, written)

    def __fill_hard_constraint(self, constraint, foralls: tp.Dict[str, tp.Sequence[int]], code):
        with self.__statement():
            template, written, shift_pb, shift_bx = self.__template(constraint, code, foralls, log_t,
                                                                    "Enumerating hard utility variables")
            if isinstance(template, bx.Zero):
                # refused with the caller's line, nothing handed to the container; the core manager is reset on
                # the way out
                line, source = _caller_line()
                _fail(FormulaError, "Contradiction was detected in formula " + source + ", line " + line)
            if isinstance(template, bx.One) and not written:
                line, source = _caller_line()
                log_w("Redundant constraint was detected in formula " + source + ", line " + line)
            else:
                self._formula_container.add_hard_constraint(template, foralls, shift_pb, shift_bx, written)

    def __fill_soft_constraint(self, constraint, weight: int, minimization: bool,
                               foralls: tp.Dict[str, tp.Sequence[int]]):
        soft_form = (weight * constraint).maxsat(minimization)
        code = self.__checked(str(soft_form), foralls)
        log_d("Building soft constraint: " + str(constraint))
        with self.__statement():
            formula, weights = self.__evaluated(soft_form, code, foralls)
            instances = reduce(mul, (len(values) for values in foralls.values()), 1)
            total = self._formula_container.hard_weight - 1 if self._formula_container is not None else 0
            for w in weights:
                if not _exact_weight(w):
                    _fail(ValueError, "Soft weight " + str(w) + " cannot be held exactly (weights above 2^53 must be"
                          " representable as doubles): constraint <" + str(constraint) + ">")
                total += w * instances
            if total > _SOFT_SUM_MAX:
                _fail(ValueError, "The soft weights of the model sum beyond " + str(_SOFT_SUM_MAX) + " with constraint <"
                      + str(constraint) + ">")
            self.__init_formula_container()
            self._formula_container.add_soft_formula(formula, weights, foralls, 0, 0)
            self._is_wcnf = True

    def __fill_target(self, target):
        self.__init_formula_container()
        code = self.__checked(str(target), {})
        self.__dry_run(code, {})
        with self.__statement():
            # every bound target has the target's coefficients: out of range, it is refused here
            formulapb.check_coefficients(self.__evaluated(target, code, {}))
        if self.use_target:
            log_w("Target already used")
        self.__reset_target()
        self._template_target = target
        self._is_wcnf = False

    def __encoder_takes(self, text: str, foralls, function: bool = False) -> None:
        """Refuses, when it is added, a statement the formula encoder would fail on at build time."""
        reason = encoder_refusal(text, foralls)
        if reason is None and function:
            reason = encoder_function_refusal(text)
        if reason is not None:
            _fail(ValueError, "The formula encoder cannot take " + reason + ": statement <" + text + ">")

    def __namespace(self) -> dict:
        return eval_namespace({**self._formulas_dir, **self._indexes, **self._checked})

    def __checked(self, text: str, foralls) -> tp.Any:
        """The code of a statement text, refused unless it names only what the model and its classes know."""
        allowed = set(FIXED_NAMES)
        allowed.update(self._dims, self._indexes, foralls)
        return compiled(text, allowed, bool(self._use_formula_encoder))

    def __evaluated(self, statement, code, foralls, written=None):
        """The value of a statement's code; with a list for the clause texts written, its clause form."""
        try:
            result = eval(code, self.__namespace())
            check_recorded(self._recorder, foralls)
            return self.__clause_form(result, written) if written is not None else result
        except WeightRangeError as error:
            _fail(ValueError, str(error) + ": constraint <" + str(statement) + ">")
        except OverflowError as error:
            # the encodings refuse a constraint whose normal form leaves 64 bits
            _fail(OverflowError, str(error) + ": constraint <" + str(statement) + ">")
        finally:
            self._recorder.pending.clear()

    def __dry_run(self, code, foralls) -> None:
        """Evaluates a statement over stand-ins: its element references are checked, nothing is built."""
        try:
            eval(code, eval_namespace({**stand_ins(self._indexes, foralls), **self._checked}))
            check_recorded(self._recorder, foralls)
        finally:
            self._recorder.pending.clear()

    def __template(self, statement, code, foralls, log_enumeration, enumeration: str):
        """Evaluates and Tseytin-transforms one statement: the template and its pbct auxiliary count; the
        container counts the Tseytin auxiliaries (None) from the clauses it writes."""
        written = formulapb.WrittenClauses()
        template = self.__evaluated(statement, code, foralls, written)
        self.__init_formula_container()
        log_enumeration(enumeration)
        return template, written, self._manager.cnt_pbvar, None

    def __clause_form(self, result, written):
        if isinstance(result, variable.Variable):
            result = result.to_bx()
        return formulapb.clause_form(result, self._manager, self.__BXPR_AUX, written)

    def __statement(self):
        return _ResetAfter(self._manager)

    def __init_formula_container(self):
        if self._formula_container is None:
            self._formula_container = FormulaContainer(self._variables, self._shift_target_variable)

    def __init_formula_encoder(self):
        if self._formula_encoder is None:
            self._formula_encoder = self._tesmir_manager.create_formula_encoder(self._model_name)

    def __to_encoder(self, method: str, *args) -> None:
        self.__init_formula_encoder()
        getattr(self._formula_encoder, method)(*args)
        self._encoder_calls.append((method, args))

    def __renew_encoder(self) -> None:
        """A generated encoder has dropped its constraints: a new one takes everything the model gave."""
        self._formula_encoder = None
        self.__init_formula_encoder()
        for method, args in self._encoder_calls:
            getattr(self._formula_encoder, method)(*args)
        for method, witness in self._encoder_witnesses.items():
            getattr(self._formula_encoder, method)(witness)

    @_collection_paused
    def build_cnf(self, border: tp.Optional[int] = None, minimization: tp.Optional[bool] = None) -> bool:
        if self._is_wcnf:
            _fail(BuildError, "Unable to build CNF storage because this model has WCNF format")
        if self._use_formula_encoder and self._encoder_target and border is not None:
            # the encoder road has no target step: the border would be dropped without a word
            _fail(BuildError, "Target borders need the container road (model <" + str(self._model_name) + ">)")
        if border is not None:
            border = plain_int(border, "Border of the target")
        if self.use_target:
            if border is None or minimization is None:
                _fail(BuildError, "Border or minimization arguments are not defined, but target is set")
            if self._template_target is not None:
                self.__build_target(border, minimization)
        handed = self.__hand_over("CNF", "build_cnf_formula")
        if handed is None:
            return False
        self._is_wcnf = False
        ok = self.__attach(*handed)
        duration = _duration_text(_clock()[1] - self._start_time[1])
        suffix = " (formula encoder)." if self._use_formula_encoder else "."
        log_i(_label("action", "CNF build finished" + suffix + " Duration = " + duration))
        return ok

    @_collection_paused
    def build_wcnf(self) -> bool:
        if not self._is_wcnf:
            _fail(BuildError, "Unable to build WCNF storage because this model has CNF format")
        handed = self.__hand_over("WCNF", "build_wcnf_formula")
        if handed is None:
            return False
        ok = self.__attach(*handed)
        suffix = "(formula encoder)." if self._use_formula_encoder else "."
        log_i(_label("action", "WCNF build finished" + suffix))
        return ok

    def __built_store(self, container_build: str):
        if self._use_formula_encoder:
            self.__init_formula_encoder()
            if self._encoder_generated:
                self.__renew_encoder()
            self._encoder_generated = True
            if not self._formula_encoder.generate_cnf():
                # a store the encoder did not finish must not be handed to the manager as the model
                reason = getattr(self._formula_encoder, "get_last_error", lambda: "")()
                _fail(BuildError, "Formula encoder failed to build the clause store of model <"
                      + str(self._model_name) + ">" + (": " + reason if reason else ""))
            store = self._formula_encoder.get_cnf_storage()
            # the encoder counts the variables its clauses use; like the container's store this one
            # counts every declared element, so that the witness covers the blocks the interpreter reads
            declared = self._formula_encoder.get_business_var_count() - 1
            if store is not None and store.get_variable_count() < declared:
                store.set_variable_count(declared)
            return store
        if self._formula_container is None:
            _fail(BuildError, "The model doesn't contain any formula container")
        getattr(self._formula_container, container_build)(self._model_name)
        return self._formula_container.cnf_storage

    def __hand_over(self, kind: str, container_build: str) -> tp.Optional[tp.Tuple[bool, tsm.witness_interpreter]]:
        """Builds the store, hands it to the manager and makes a new interpreter over the model's mapping;
        None without a variable mapping, else whether its tables hold a block, and the interpreter."""
        log_i(_label(kind + " build", "started. Model <" + str(self._model_name) + ">; Target variables = "
                     + str(self._shift_target_variable - 1)))
        store = self.__built_store(container_build)
        if store is None:
            _fail(BuildError, kind + " storage is empty")
        if self._tesmir_manager is None:
            _fail(BuildError, "Tesmir manager is not set or empty")
        self._tesmir_manager.set_input_cnf_storage(store)
        mapping = self.get_var_mapping()
        if mapping is None:
            log_e("Variable mapping is empty")
            return None
        interpreter = tsm.witness_interpreter()
        interpreter.set_var_mapping(mapping)
        interpreter.set_auxiliary_vars([self.__BXPR_AUX, self.__PBCT_AUX])
        return interpreter.build_mapping_tables(True), interpreter

    def __attach(self, ok: bool, interpreter) -> bool:
        if ok:
            self._tesmir_manager.set_witness_interpreter(interpreter)
        return ok

    @_own_thread
    def get_cnf_storage(self) -> tsm.wcnf_storage:
        if self._use_formula_encoder:
            return None if self._formula_encoder is None else self._formula_encoder.get_cnf_storage()
        return None if self._formula_container is None else self._formula_container.cnf_storage

    def get_var_mapping(self) -> tsm.var_mapping:
        if self._use_formula_encoder:
            return None if self._formula_encoder is None else self._formula_encoder.get_var_mapping()
        if self._formula_container is None:
            return None
        names = self._formula_container.mapping
        if len(names) == 0:
            return None
        mapping = tsm.var_mapping()
        mapping.set_var_map(names)
        mapping.build_inverse_map()
        return mapping

    @_own_thread
    def save_to_file(self, filename=''):
        """Writes the built store to filename + ".cnf" or ".wcnf" (the model's name when filename is empty). A
        store without clauses raises BuildError and writes nothing; a file that cannot be made, written or put
        in place raises OSError naming it and the reason, and no file is left. A dump is written whole under a
        temporary name first, so that a reader never sees a part of it."""
        file_format = tsm.input_sat_format.wcnf if self._is_wcnf else tsm.input_sat_format.cnf
        if len(filename) == 0:
            filename = self._model_name
        interpreter = self._tesmir_manager.get_witness_interpreter()
        store = self.get_cnf_storage()
        if store is None:
            return
        # the readers take a header only with the counts its clauses have: an element or an auxiliary block
        # that no clause uses does not count in the file; the store keeps its own counts
        counts = store.get_variable_count(), store.get_clause_count()
        written = store.get_received_variable_max_value(), store.get_received_clause_count()
        if written == counts:
            self.__write_store(store, filename, file_format, interpreter)
            return
        store.set_variable_count(written[0])
        store.set_clause_count(written[1])
        try:
            self.__write_store(store, filename, file_format, interpreter)
        finally:
            store.set_variable_count(counts[0])
            store.set_clause_count(counts[1])

    def __write_store(self, store, filename: str, file_format, interpreter) -> None:
        if store.save_to_file(filename, file_format, interpreter.get_var_mapping()):
            return
        # the store answers false for every failure and logs why; a dump that was not written must not pass
        # for written, so a false is raised
        path = str(filename) + (".wcnf" if self._is_wcnf else ".cnf")
        head = "Model <" + str(self._model_name) + "> was not saved: "
        code, reason = tsm.cnf_storage.last_save_failure()
        if code != 0:
            log_e(head + reason)
            raise OSError(code, head + reason, path)
        if len(filename) == 0:
            _fail(OSError, head + "the file name is empty")
        if store.is_empty():
            _fail(BuildError, head + "its " + ("WCNF" if self._is_wcnf else "CNF") + " storage is empty (the model "
                  "has no clause): <" + path + "> was not written")
        _fail(OSError, head + "<" + path + "> does not hold the store's clauses (the log says why)")

    def __encoder_ready(self) -> bool:
        return bool(self._use_formula_encoder) and self._formula_encoder is not None

    def save_metrics_json(self, filename: str):
        if self.__encoder_ready():
            return self._formula_encoder.save_metrics_json(filename)
        return False

    def save_metrics_csv(self, filename: str):
        if self.__encoder_ready():
            return self._formula_encoder.save_metrics_csv(filename)
        return False

    def reset(self) -> None:
        if self.__encoder_ready():
            self._formula_encoder.reset()
            # the encoder keeps its declarations and its reference witness only
            self._encoder_calls = [call for call in self._encoder_calls if call[0] == "create_variables"]
            self._encoder_witnesses.pop("set_another_witness", None)
            self._encoder_generated = False
            self._encoder_soft_total = 0

    def set_witness(self, witness) -> None:
        if self.__encoder_ready():
            self._formula_encoder.set_witness(witness)
            self._encoder_witnesses["set_witness"] = list(witness)

    def set_another_witness(self, witness) -> None:
        if self.__encoder_ready():
            self._formula_encoder.set_another_witness(witness)
            self._encoder_witnesses["set_another_witness"] = list(witness)

    def check_another_witness(self) -> bool:
        if self.__encoder_ready():
            return self._formula_encoder.check_another_witness()
        return False

    def get_var_index(self, var: int) -> int:
        return var

    def add_preliminary_var_value(self, var: int, negative=False):
        value = -var if negative else var
        log_d("Preliminary variable value was added: " + str(value))
        store = self._tesmir_manager.get_input_cnf_storage()
        if store is not None:
            store.insert_prefatory_value(value)


class _ResetAfter:
    """Resets the core manager when a statement ends, whether it succeeded or raised."""

    def __init__(self, core_manager):
        self._core_manager = core_manager

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self._core_manager.reset()
        return False
