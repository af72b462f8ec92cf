"""Helpers shared by the castorel tests: clause stores read back, the formula
namespace built as the model builds it, and template filling as the model does it."""
import gc

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from castorel.core.formulapb import FormulaPB, clause_form
from castorel.core.manager import Manager
from castorel.core.pboperations import Sum
from castorel.core.texts import eval_namespace
from castorel.core.variable import Variable as CoreVariable
from castorel.encode.variables import Index, Variable


class Engine:
    """A manager that reads values back through the witness interpreter."""

    def __init__(self):
        self.manager = tsm.manager()
        assert self.manager.init({"c": "(no)", "log_console_enable": "false"})
        self.manager.use_witness_interpreter(True)

    def run(self, family="cdst"):
        self.manager.set_params({f + ".algorithm_enable": "true" if f == family else "false"
                                 for f in ("cdst", "glcs", "ksat", "msat")})
        status = self.manager.run()
        return status, self.manager.get_witness_data(getattr(tsm.algorithm_type, family))

    def values(self, name):
        return list(self.manager.get_witness_interpreter().get_sat_var_values(name).get_ndarray().ravel())


def running_engine():
    """An engine for one test (a fixture body), stopped when the test ends."""
    e = Engine()
    yield e
    e.manager.stop()
    del e
    gc.collect()


def hard_clauses(store):
    out, cur = [], []
    for lit in store.get_input_lits():
        if lit == 0:
            out.append(cur)
            cur = []
        else:
            cur.append(lit)
    return out


def soft_clauses(store):
    return [(sc.weight, list(sc.lits)) for sc in store.get_soft_clauses()]


class Core:
    """The model's side of the formula core: a core manager, declared variables and indexes."""

    def __init__(self):
        self.manager = Manager(defining=True)
        self.variables = {}
        self.indexes = {}
        self.count = 0
        self.declare("dummy_var", d=1)

    def declare(self, name, **dims):
        self.manager.registration_generator_variables(name)
        var = Variable(name, dims, self.count)
        self.variables[name] = var
        n = 1
        for size in dims.values():
            n *= size
        self.count += n
        return var

    def index(self, name):
        self.indexes[name] = Index(name)
        return self.indexes[name]

    def namespace(self):
        fixed = {"Sum": Sum, "FormulaPB": FormulaPB, "bx": bx, "pb": pb, "manager": self.manager}
        return eval_namespace({**fixed, **self.indexes, **self.manager.name2genvar})

    def template(self, expression):
        """Evaluate and Tseytin-transform one statement: (template, pb count, bx count)."""
        result = eval(str(expression), self.namespace())
        if isinstance(result, CoreVariable):
            result = result.to_bx()
        template = clause_form(result, self.manager, "_bxpr_aux")
        n_pb = self.manager.cnt_pbvar
        n_bx = sum(1 for v in template.support() if "_bxpr_aux" in str(v))
        return template, n_pb, n_bx

    def hard(self, container, expression, **foralls):
        template, n_pb, n_bx = self.template(expression)
        container.add_hard_constraint(template, foralls, n_pb, n_bx)
        self.manager.reset()

    def target(self, container, expression):
        template, n_pb, n_bx = self.template(expression)
        container.add_target_constraint(template, {}, n_pb, n_bx)
        self.manager.reset()

    def soft(self, container, expression, weight=1, minimization=False, **foralls):
        soft_form = (weight * expression).maxsat(minimization)
        formula, weights = eval(str(soft_form), self.namespace())
        container.add_soft_formula(formula, weights, foralls, 0, 0)
        self.manager.reset()
