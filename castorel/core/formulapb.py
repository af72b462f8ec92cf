import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from .cst_logger import *

_INT64 = (-2 ** 63, 2 ** 63 - 1)


class WeightRangeError(ValueError):
    """A coefficient or a border that the engine's 64-bit pseudo-Boolean constraints cannot hold."""


def _in_range(kind: str, value) -> None:
    if not _INT64[0] <= value <= _INT64[1]:
        raise WeightRangeError(kind + " " + str(value) + " is outside the 64-bit range of pseudo-Boolean"
                               " constraints (-2^63 to 2^63 - 1)")


class FormulaPB:
    def __init__(self, expression, comparator, *border):
        self.expression = expression
        self.comparator = comparator
        self.border = border

    def to_bx(self, manager):
        log_d("FormulaPB before to_bx: " + str(self.expression))
        for _, coefficient in self.expression.to_maxsat():
            _in_range("Coefficient", coefficient)
        for border in self.border:
            _in_range("Border", border)
        constraint = pb.PBConstraint(self.expression.to_pb(), self.comparator, *self.border)
        database = pb.VectorClauseDatabase(manager.pb_config)
        encoder = pb.pb2cnf(manager.pb_config)
        encoder.encode2(constraint, database, manager.pb_var_manager)
        get_pb_var = manager.get_pb_var
        clauses = []
        for clause in database.get_clauses():
            clauses.append(bx.or_s([get_pb_var(lit) if lit > 0 else ~get_pb_var(-lit) for lit in clause]))
        result = bx.and_s(clauses)
        log_d("Bx formula from FormulaPB: " + str(result))
        return result

    def to_maxsat(self, manager, minimization):
        log_d("FormulaPB before to_maxsat: " + str(self.expression))
        weights = []
        literals = []
        minimization = bool(minimization)
        for pb_var, weight in self.expression.to_maxsat():
            weights.append(abs(weight))
            v = manager.get_pb_var(pb_var)
            literals.append(~v if (weight > 0) == minimization else v)
        return bx.and_(literals), weights
