"""Indexed variables of the encoder road: subscripts as names for the
templates and integer indexes as serial numbers of the variables."""

from __future__ import annotations

import typing as tp
from copy import deepcopy
from itertools import accumulate, product
from operator import mul

from .expressions import VariableProxy
from .indexes import Index, pasted  # noqa: F401 - Index is the module's own name for users
from ..core.cst_logger import *
from ..core.texts import check_name


class Variable:
    def __init__(self, name: str, indexes: tp.Dict[str, int], st_shift: int):
        name = check_name(name, "Variable")
        plain_dims = {check_name(dim, "Dimension"): size for dim, size in indexes.items()}
        if any(type(dim) is not str for dim in indexes):
            indexes = plain_dims
        self.name = name
        self.indexes = indexes
        self.st_shift = st_shift
        sizes = list(indexes.values())
        self.shifts = list(accumulate(reversed(sizes), mul, initial=1))[:-1][::-1]
        self.__dims = list(zip(indexes.keys(), sizes, self.shifts))

    def __getitem__(self, item) -> VariableProxy:
        message = ("Type 'int', 'Index' or a one-character text is expected for a subscript of variable "
                   + str(self.name))
        if isinstance(item, tp.Sequence):
            text = ",".join(pasted(i, message, char=True) for i in item)
        else:
            text = pasted(item, message)
        return VariableProxy(self.name + "(" + text + ")")

    def __call__(self, *items: int) -> int:
        if len(items) != len(self.__dims) or not all(isinstance(value, int) for value in items):
            raise TypeError("Variable " + self.name + " takes " + str(len(self.__dims)) + " int indexes, not "
                            + repr(items))
        serial = self.st_shift
        for value, (dim, size, shift) in zip(items, self.__dims):
            if not 0 <= value < size:
                message = ("Index " + str(value) + " is out of range for dimension '" + str(dim) + "' of size "
                           + str(size) + " of variable " + str(self.name))
                log_e(message)
                raise IndexError(message)
            serial += value * shift
        return serial

    @property
    def map(self) -> tp.Dict[str, int]:
        sizes = [size for _, size, _ in self.__dims]
        return {self.name + "[" + ",".join(map(str, values)) + "]":
                self.st_shift + sum(v * s for v, s in zip(values, self.shifts))
                for values in product(*(range(size) for size in sizes))}

    def copy(self) -> Variable:
        return Variable(self.name, deepcopy(self.indexes), self.st_shift)
