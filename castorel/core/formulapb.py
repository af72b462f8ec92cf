import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from .cst_logger import *


class FormulaPB:
    def __init__(self, expression, comparator, *border):
        self.expression = expression
        self.comparator = comparator
        self.border = border

    def to_bx(self, manager):
        log_d("FormulaPB before to_bx: " + str(self.expression))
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
