"""castorel's LP modelling layer: linear and quadratic rows and shaped arrays of rows."""
from .linear_expression import LinearExpression, quicksum
from .quad_expression import QuadExpression
from .linear_expression_array import LinearExpressionArray

__all__ = ["LinearExpression", "LinearExpressionArray", "QuadExpression", "quicksum"]
