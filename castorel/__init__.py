"""castorel: pseudo-Boolean, SAT and LP modelling over the tesmire engine."""
from .encode.model import Model
from .encode.expressions import Sum, SumIt, And, AndIt, Or, OrIt, Xor, XorIt, Equiv, Implication, IfThenElse, \
    pow_expression, Zero, One
from .linear_parser.linear_model import LinearModel
from .linear_parser.lp_variable import Variable, VariableArray
from .linear_parser.linear_expression import LinearExpression, quicksum
from .linear_parser.linear_expression_array import LinearExpressionArray
from .linear_parser.quad_expression import QuadExpression
from .version import cst_version

__all__ = ["Model", "Sum", "SumIt", "And", "AndIt", "Or", "OrIt", "Xor", "XorIt", "Equiv", "Implication",
           "IfThenElse", "pow_expression", "Zero", "One", "LinearModel", "Variable", "VariableArray",
           "LinearExpression", "LinearExpressionArray", "QuadExpression", "quicksum"]

__version__ = cst_version
