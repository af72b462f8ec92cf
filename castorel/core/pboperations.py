from abc import ABC, abstractmethod

import norlet.tesmire.pbct as pb

from .cst_logger import *


def _children(node):
    if isinstance(node, AddOp):
        return (node.first_variable, node.second_variable)
    if isinstance(node, Sum):
        return node.variables
    return None


def _leaves(root):
    """The leaves of a sum tree, depth first, left before right. No recursion: a chain of additions
    written in a loop nests as deep as it is long, past the interpreter's recursion limit."""
    if root.__class__ is Sum and all(v.__class__ is PBVariable for v in root.variables):
        # one flat sum, as a chain of additions is built
        return root.variables
    return _walked_leaves(root)


def _walked_leaves(root):
    stack = [root]
    while stack:
        node = stack.pop()
        kids = _children(node)
        if kids is None:
            yield node
        else:
            stack.extend(reversed(kids))


def _fold(root, leaf_fn, node_fn):
    """Bottom-up rebuild of a sum tree: leaf_fn on leaves, node_fn(node, results of its children)."""
    stack = [(root, False)]
    out = []
    while stack:
        node, expanded = stack.pop()
        kids = _children(node)
        if kids is None:
            out.append(leaf_fn(node))
        elif not expanded:
            stack.append((node, True))
            stack.extend((k, False) for k in reversed(kids))
        else:
            n = len(kids)
            args = out[len(out) - n:]
            del out[len(out) - n:]
            out.append(node_fn(node, args))
    return out[0]


def _rebuild(node, args):
    return AddOp(*args) if isinstance(node, AddOp) else Sum(*args)


def _text(node, args):
    if isinstance(node, AddOp):
        return "AddOp(" + args[0] + ", " + args[1] + ")"
    return "Sum(" + ", ".join(args) + ")"


class PBBaseOp(ABC):
    @abstractmethod
    def __neg__(self):
        pass

    @abstractmethod
    def __rmul__(self, other):
        pass

    @abstractmethod
    def to_pb(self):
        pass

    @abstractmethod
    def to_maxsat(self):
        pass

    def __add__(self, other):
        return AddOp(self, other)

    def __sub__(self, other):
        return AddOp(self, -other)

    def __repr__(self):
        return _fold(self, repr, _text)

    __str__ = __repr__

    def _scaled(self, k):
        return _fold(self, lambda leaf: k * leaf, _rebuild)

    def _negated(self):
        return _fold(self, lambda leaf: -leaf, _rebuild)

    def _weighted_lits(self):
        """to_pb of the tree: every Sum in it logs its own list when its operands are done, as its to_pb
        does."""
        if self.__class__ is Sum and all(v.__class__ is PBVariable for v in self.variables):
            result = [pb.WeightedLit(v.pb_var, v.coefficient) for v in self.variables]
            log_d("Sum to_pb result " + str(result))
            return result
        result = []
        stack = [(self, False)]
        starts = []
        while stack:
            node, done = stack.pop()
            if done:
                log_d("Sum to_pb result " + str(result[starts.pop():]))
                continue
            kids = _children(node)
            if kids is None:
                result.append(pb.WeightedLit(node.pb_var, node.coefficient))
                continue
            if node.__class__ is Sum:
                starts.append(len(result))
                stack.append((node, True))
            stack.extend((k, False) for k in reversed(kids))
        return result

    def _pairs(self):
        return [(v.pb_var, v.coefficient) for v in _leaves(self)]


class PBVariable(PBBaseOp):
    def __init__(self, pb_var, name, coefficient=1):
        self.pb_var = pb_var
        self.name = name
        self.coefficient = coefficient

    def __neg__(self):
        return PBVariable(self.pb_var, self.name, -self.coefficient)

    def __rmul__(self, other):
        return PBVariable(self.pb_var, self.name, other * self.coefficient)

    def __repr__(self):
        return f"Var(coeff: {self.coefficient}; pb num: {self.pb_var}; bx var: {self.name})"

    __str__ = __repr__

    def to_pb(self):
        return [pb.WeightedLit(self.pb_var, self.coefficient)]

    def to_maxsat(self):
        return [(self.pb_var, self.coefficient)]


class AddOp(PBBaseOp):
    def __init__(self, first_variable, second_variable):
        self.first_variable = first_variable
        self.second_variable = second_variable

    def __neg__(self):
        return self._negated()

    def __rmul__(self, other):
        return self._scaled(other)

    def to_pb(self):
        return self._weighted_lits()

    def to_maxsat(self):
        return self._pairs()


class Sum(PBBaseOp):
    def __init__(self, *variables):
        self.variables = variables

    def __neg__(self):
        return self._negated()

    def __rmul__(self, other):
        return self._scaled(other)

    def to_pb(self):
        return self._weighted_lits()

    def to_maxsat(self):
        return self._pairs()
