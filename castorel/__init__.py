"""castorel: pseudo-Boolean and SAT modelling over the tesmire engine."""
from .encode.model import Model
from .encode.expressions import Sum, SumIt, And, AndIt, Or, OrIt, Xor, XorIt, Equiv, Implication, IfThenElse, \
    pow_expression, Zero, One
from .version import cst_version

__all__ = ["Model", "Sum", "SumIt", "And", "AndIt", "Or", "OrIt", "Xor", "XorIt", "Equiv", "Implication",
           "IfThenElse", "pow_expression", "Zero", "One"]

__version__ = cst_version
