// bxpr: the operator classes, from Operator to IfThenElse.

#include "bindings/bxpr_bindings.h"

#include <string>

namespace bh::py::bx {

using namespace bxpr;

namespace {

// The normal forms a class defines itself, registered in this order.
template <typename C, typename Class>
void def_cnf_dnf_posop(Class& cls) {
    def_forms_named<C>(cls, {"to_cnf", "to_dnf", "to_posop"});
}

template <typename C, typename Class>
void def_all_forms(Class& cls) {
    def_forms_named<C>(cls, {"to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop"});
}

// Nor, Nand, Xnor, Unequal.
template <typename C, typename Base>
void def_negative(pyb::module_& m, const char* name) {
    pyb::class_<C, Base, std::shared_ptr<C>> cls(m, name);
    cls.def(pyb::init([](bool simple, const expr_list& args) { return new C(simple, args.items); }), arg("simple"),
            arg("args"), pos, "The operator over the list args; simple marks it as already simplified.");
    def_cnf_dnf_posop<C>(cls);
}

// Or, And.
template <typename C>
void def_lattice(pyb::module_& m, const char* name) {
    pyb::class_<C, LatticeOperator, std::shared_ptr<C>> cls(m, name);
    cls.def(pyb::init([](bool simple, const expr_list& args) { return new C(simple, args.items); }), arg("simple"),
            arg("args"), pos, "The operator over the list args; simple marks it as already simplified.")
        .def(
            "is_cnf", [](const C& e) { return e.is_cnf(); }, doc::is_cnf)
        .def(
            "is_dnf", [](const C& e) { return e.is_dnf(); }, doc::is_dnf);
    def_forms_named<C>(cls, {"to_binop", "to_cnf", "to_dnf", "to_posop"});
    cls.def_static("identity", &C::identity, "The constant that leaves the operator's result unchanged.")
        .def_static("dominator", &C::dominator, "The constant that decides the operator's result alone.");
}

}  // namespace

void define_operators(pyb::module_& m) {
    pyb::class_<Operator, BaseExpr, std::shared_ptr<Operator>> op(m, "Operator");
    op.def(pyb::init([](Kind k, bool simple, const expr_list& args) { return new Operator(k, simple, args.items); }),
           arg("kind"), arg("simple"), arg("args"), pos,
           "An operator of the given kind over the list args; simple marks it as already simplified.")
        .def(
            "get_simple", [](const Operator& e) { return e.get_simple(); },
            "Whether the operator is marked simplified.")
        .def(
            "get_args", [](const Operator& e) { return e.get_args(); }, "The arguments, as a new list.")
        .def(
            "depth", [](const Operator& e) { return e.depth(); }, "The number of operator levels.")
        .def(
            "size", [](const Operator& e) { return e.size(); }, doc::size)
        .def(
            "is_cnf", [](const Operator& e) { return e.is_cnf(); }, doc::is_cnf)
        .def(
            "is_dnf", [](const Operator& e) { return e.is_dnf(); }, doc::is_dnf);
    def_forms_named<Operator>(op, {"simplify"});
    op.def(
          "tseytin", [](const Operator& e, Context& ctx, const std::string& name) { return e.tseytin(ctx, name); },
          arg("ctx"), arg("auxvarname"), pos, doc::tseytin)
        .def(
            "compose", [](const Operator& e, const subst_map& s) { return e.compose(s.entries); }, arg("mapping"), pos,
            doc::compose)
        .def(
            "restrict", [](const Operator& e, const point_map& p) { return e.restrict_(p.entries); }, arg("point"), pos,
            "The expression with each Variable of the dict point replaced by its constant.")
        .def(
            "is_clause", [](const Operator& e) { return e.is_clause(); }, "Whether every argument is a literal.");

    pyb::class_<NegativeOperator, Operator, std::shared_ptr<NegativeOperator>> negative(m, "NegativeOperator");
    negative.def(pyb::init([](Kind k, bool simple, const expr_list& args) {
                     return new NegativeOperator(k, simple, args.items);
                 }),
                 arg("kind"), arg("simple"), arg("args"), pos,
                 "A negated operator of the given kind over the list args.");
    def_forms_named<NegativeOperator>(negative, {"to_binop", "to_latop"});

    pyb::class_<LatticeOperator, Operator, std::shared_ptr<LatticeOperator>> lattice(m, "LatticeOperator");
    lattice.def(pyb::init([](Kind k, bool simple, const expr_list& args) {
                    return new LatticeOperator(k, simple, args.items);
                }),
                arg("kind"), arg("simple"), arg("args"), pos, "An OR or AND of the given kind over the list args.");
    def_forms_named<LatticeOperator>(lattice, {"to_latop"});

    def_negative<Nor, NegativeOperator>(m, "Nor");
    def_negative<Nand, NegativeOperator>(m, "Nand");
    def_negative<Xnor, NegativeOperator>(m, "Xnor");
    def_lattice<Or>(m, "Or");
    def_lattice<And>(m, "And");

    pyb::class_<Xor, Operator, std::shared_ptr<Xor>> xor_cls(m, "Xor");
    xor_cls.def(pyb::init([](bool simple, const expr_list& args) { return new Xor(simple, args.items); }),
                arg("simple"), arg("args"), pos, "The XOR over the list args; simple marks it as already simplified.");
    def_all_forms<Xor>(xor_cls);
    xor_cls.def_static("identity", &Xor::identity, "The constant that leaves the operator's result unchanged.");

    def_negative<Unequal, NegativeOperator>(m, "Unequal");

    pyb::class_<Equal, Operator, std::shared_ptr<Equal>> equal(m, "Equal");
    equal.def(pyb::init([](bool simple, const expr_list& args) { return new Equal(simple, args.items); }),
              arg("simple"), arg("args"), pos, "True when all of the list args are equal.");
    def_all_forms<Equal>(equal);

    pyb::class_<NotImplies, NegativeOperator, std::shared_ptr<NotImplies>> not_implies(m, "NotImplies");
    not_implies.def(
        pyb::init([](bool simple, const ExprPtr& p, const ExprPtr& q) { return new NotImplies(simple, p, q); }),
        arg("simple"), arg("p"), arg("q"), pos, "Not (p implies q).");
    def_cnf_dnf_posop<NotImplies>(not_implies);

    pyb::class_<Implies, Operator, std::shared_ptr<Implies>> implies(m, "Implies");
    implies.def(pyb::init([](bool simple, const ExprPtr& p, const ExprPtr& q) { return new Implies(simple, p, q); }),
                arg("simple"), arg("p"), arg("q"), pos, "p implies q.");
    def_all_forms<Implies>(implies);

    pyb::class_<NotIfThenElse, NegativeOperator, std::shared_ptr<NotIfThenElse>> not_ite(m, "NotIfThenElse");
    not_ite.def(pyb::init([](bool simple, const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) {
                    return new NotIfThenElse(simple, s, d1, d0);
                }),
                arg("simple"), arg("s"), arg("d1"), arg("d0"), pos, "The negation of: d1 where s holds, else d0.");
    def_cnf_dnf_posop<NotIfThenElse>(not_ite);

    pyb::class_<IfThenElse, Operator, std::shared_ptr<IfThenElse>> ite(m, "IfThenElse");
    ite.def(pyb::init([](bool simple, const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) {
                return new IfThenElse(simple, s, d1, d0);
            }),
            arg("simple"), arg("s"), arg("d1"), arg("d0"), pos, "d1 where s holds, else d0.");
    def_all_forms<IfThenElse>(ite);
}

}  // namespace bh::py::bx
