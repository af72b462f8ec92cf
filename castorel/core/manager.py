"""The variables of one castorel model: its bxpr context, its pbct
auxiliary variables and the maps between model names, pbct numbers and
bxpr variables."""

import typing as tp

import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from .variable import GeneratorVariable


class Manager:
    def __init__(self, defining: bool = False):
        """With defining, a comparison with auxiliary variables comes back from FormulaPB.to_bx as a literal
        that formulapb.clause_form defines when the statement is complete."""
        self.bx_context = bx.Context()
        self.pb_config = self.__new_config()
        self.pb_var_manager = pb.AuxVarManager(1)
        self.name2genvar: tp.Dict[str, GeneratorVariable] = {}
        self.name2pb: tp.Dict[str, int] = {}
        self.pb2bx: tp.Dict[int, bx.Variable] = {}
        self.pb2name: tp.Dict[int, str] = {}
        self.cnt_pbvar = 0
        # stand-in literal of a comparison -> its definition, until the statement's clauses are made
        self.definitions: tp.Optional[tp.Dict[bx.Variable, tp.Any]] = {} if defining else None

    @staticmethod
    def __new_config():
        config = pb.PBConfig()
        config.pb_encoder = pb.PB_Encoder_type.ADDER
        config.max_clauses_per_constraint = 1000000
        return config

    def registration_generator_variables(self, name: str) -> None:
        if name not in self.name2genvar:
            self.name2genvar[name] = GeneratorVariable(name, self)

    def add_variable(self, name: str) -> tp.Tuple[bx.Variable, int]:
        if name not in self.name2pb:
            pb_var = self.pb_var_manager.get_variable()
            bx_var = self.bx_context.get_var(name)
            self.name2pb[name] = pb_var
            self.pb2name[pb_var] = name
            self.pb2bx[pb_var] = bx_var
        else:
            pb_var = self.name2pb[name]
            bx_var = self.pb2bx[pb_var]
        return bx_var, pb_var

    def get_pb_var(self, pb_var: int, prefix: str = "_pbct_aux") -> bx.Variable:
        found = self.pb2bx.get(pb_var)
        if found is not None:
            return found
        name = self.pb2name.get(pb_var)
        if name is None:
            name = prefix + "_" + str(self.cnt_pbvar)
            self.cnt_pbvar += 1
            bx_var = self.bx_context.get_var(name)
            self.name2pb[name] = pb_var
            self.pb2name[pb_var] = name
        else:
            # named by pb_var_name before its bxpr variable was asked for
            bx_var = self.bx_context.get_var(name)
        self.pb2bx[pb_var] = bx_var
        return bx_var

    def pb_var_name(self, pb_var: int, prefix: str = "_pbct_aux") -> str:
        """The name of a pbct variable; one without a name is a new auxiliary, named in the order they come
        (its bxpr variable is made when get_pb_var asks for it)."""
        name = self.pb2name.get(pb_var)
        if name is None:
            name = prefix + "_" + str(self.cnt_pbvar)
            self.cnt_pbvar += 1
            self.name2pb[name] = pb_var
            self.pb2name[pb_var] = name
        return name

    def reset(self) -> None:
        if self.definitions is not None:
            self.definitions.clear()
        del self.bx_context
        del self.pb_config
        del self.pb_var_manager
        self.name2pb.clear()
        self.pb2bx.clear()
        self.pb2name.clear()
        self.cnt_pbvar = 0
        self.bx_context = bx.Context()
        self.pb_config = self.__new_config()
        self.pb_var_manager = pb.AuxVarManager(1)
