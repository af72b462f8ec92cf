// bxpr: the operator classes, from Operator to IfThenElse.

#include "bindings/bxpr_bindings.h"

#include <string>

namespace bh::py::bx {

using namespace bxpr;

namespace {

// The normal forms a class defines itself, registered in this order.
template <typename C, typename Class>
void def_cnf_dnf_posop(Class& cls) {
    // Both normal forms go through stoppable_form, so they can be interrupted and report an
    // oversized result as MemoryError; to_posop is called directly.
    cls.def("to_cnf", [](const C& e) { return stoppable_form(e, true); })
        .def("to_dnf", [](const C& e) { return stoppable_form(e, false); })
        .def("to_posop", [](const C& e) { return e.to_posop(); });
}

// Used for Xor, Equal, Implies and IfThenElse, which derive straight from Operator. Operator
// registers no to_binop or to_latop, so these classes add both to the three forms above.
template <typename C, typename Class>
void def_all_forms(Class& cls) {
    cls.def("to_binop", [](const C& e) { return e.to_binop(); })
        .def("to_cnf", [](const C& e) { return stoppable_form(e, true); })
        .def("to_dnf", [](const C& e) { return stoppable_form(e, false); })
        .def("to_latop", [](const C& e) { return e.to_latop(); })
        .def("to_posop", [](const C& e) { return e.to_posop(); });
}

// Nor, Nand, Xnor, Unequal.
template <typename C, typename Base>
void def_negative(pyb::module_& m, const char* name) {
    // Base must be registered already under the same holder type. to_binop and to_latop are left
    // out here, because NegativeOperator supplies them to its subclasses.
    pyb::class_<C, Base, std::shared_ptr<C>> cls(m, name);
    cls.def(pyb::init([](bool simple, const expr_list& args) { return new C(simple, args.items); }));
    def_cnf_dnf_posop<C>(cls);
}

// Or, And.
template <typename C>
void def_lattice(pyb::module_& m, const char* name) {
    // The base is fixed to LatticeOperator, which supplies to_latop. That leaves to_binop, the two
    // form queries and the three normal forms for each class to register itself.
    pyb::class_<C, LatticeOperator, std::shared_ptr<C>> cls(m, name);
    cls.def(pyb::init([](bool simple, const expr_list& args) { return new C(simple, args.items); }))
        .def("is_cnf", [](const C& e) { return e.is_cnf(); })
        .def("is_dnf", [](const C& e) { return e.is_dnf(); })
        .def("to_binop", [](const C& e) { return e.to_binop(); });
    def_cnf_dnf_posop<C>(cls);
    // Static methods need no instance: Or.identity() and And.dominator() are called on the class.
    cls.def_static("identity", &C::identity).def_static("dominator", &C::dominator);
}

}  // namespace

// Operator comes first, then its two intermediate bases, then the concrete classes. Moving a class
// above its base makes the import fail.
void define_operators(pyb::module_& m) {
    // The general constructor takes the kind from the caller, whereas the concrete classes below
    // take none. The queries, simplify, tseytin and substitutions registered here serve those
    // classes too, through virtual calls, and hide the BaseExpr versions with ones that require
    // self to be an Operator.
    pyb::class_<Operator, BaseExpr, std::shared_ptr<Operator>>(m, "Operator")
        .def(pyb::init([](Kind k, bool simple, const expr_list& args) { return new Operator(k, simple, args.items); }))
        .def("get_simple", [](const Operator& e) { return e.get_simple(); })
        .def("get_args", [](const Operator& e) { return e.get_args(); })
        .def("depth", [](const Operator& e) { return e.depth(); })
        .def("size", [](const Operator& e) { return e.size(); })
        .def("is_cnf", [](const Operator& e) { return e.is_cnf(); })
        .def("is_dnf", [](const Operator& e) { return e.is_dnf(); })
        .def("simplify", [](const Operator& e) { return e.simplify(); })
        .def("tseytin", [](const Operator& e, Context& ctx, const std::string& name) { return e.tseytin(ctx, name); })
        .def("compose", [](const Operator& e, const subst_map& s) { return e.compose(s.entries); })
        .def("restrict", [](const Operator& e, const point_map& p) { return e.restrict_(p.entries); })
        .def("is_clause", [](const Operator& e) { return e.is_clause(); });

    // to_binop and to_latop are registered once here for the whole negative family, from Nor to
    // NotIfThenElse.
    pyb::class_<NegativeOperator, Operator, std::shared_ptr<NegativeOperator>>(m, "NegativeOperator")
        .def(pyb::init(
            [](Kind k, bool simple, const expr_list& args) { return new NegativeOperator(k, simple, args.items); }))
        .def("to_binop", [](const NegativeOperator& e) { return e.to_binop(); })
        .def("to_latop", [](const NegativeOperator& e) { return e.to_latop(); });

    pyb::class_<LatticeOperator, Operator, std::shared_ptr<LatticeOperator>>(m, "LatticeOperator")
        .def(pyb::init(
            [](Kind k, bool simple, const expr_list& args) { return new LatticeOperator(k, simple, args.items); }))
        .def("to_latop", [](const LatticeOperator& e) { return e.to_latop(); });

    def_negative<Nor, NegativeOperator>(m, "Nor");
    def_negative<Nand, NegativeOperator>(m, "Nand");
    def_negative<Xnor, NegativeOperator>(m, "Xnor");
    def_lattice<Or>(m, "Or");
    def_lattice<And>(m, "And");

    pyb::class_<Xor, Operator, std::shared_ptr<Xor>> xor_cls(m, "Xor");
    xor_cls.def(pyb::init([](bool simple, const expr_list& args) { return new Xor(simple, args.items); }));
    def_all_forms<Xor>(xor_cls);
    // Xor offers identity but no dominator: no operand fixes the result of an exclusive or, since
    // flipping another operand always flips the result.
    xor_cls.def_static("identity", &Xor::identity);

    def_negative<Unequal, NegativeOperator>(m, "Unequal");

    pyb::class_<Equal, Operator, std::shared_ptr<Equal>> equal(m, "Equal");
    equal.def(pyb::init([](bool simple, const expr_list& args) { return new Equal(simple, args.items); }));
    def_all_forms<Equal>(equal);

    // The operands are two separate parameters, p and then q, so a wrong count is refused during
    // argument conversion. def_negative does not fit, because its constructor takes a list; the
    // normal forms still come from the shared helper.
    pyb::class_<NotImplies, NegativeOperator, std::shared_ptr<NotImplies>> not_implies(m, "NotImplies");
    not_implies.def(
        pyb::init([](bool simple, const ExprPtr& p, const ExprPtr& q) { return new NotImplies(simple, p, q); }));
    def_cnf_dnf_posop<NotImplies>(not_implies);

    pyb::class_<Implies, Operator, std::shared_ptr<Implies>> implies(m, "Implies");
    implies.def(pyb::init([](bool simple, const ExprPtr& p, const ExprPtr& q) { return new Implies(simple, p, q); }));
    def_all_forms<Implies>(implies);

    // Three operands in the order s, d1, d0, the same order as the nite and ite functions use.
    pyb::class_<NotIfThenElse, NegativeOperator, std::shared_ptr<NotIfThenElse>> not_ite(m, "NotIfThenElse");
    not_ite.def(pyb::init([](bool simple, const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) {
        return new NotIfThenElse(simple, s, d1, d0);
    }));
    def_cnf_dnf_posop<NotIfThenElse>(not_ite);

    // It derives from Operator and not from NegativeOperator, so it needs def_all_forms where
    // NotIfThenElse manages with the shorter helper.
    pyb::class_<IfThenElse, Operator, std::shared_ptr<IfThenElse>> ite(m, "IfThenElse");
    ite.def(pyb::init([](bool simple, const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) {
        return new IfThenElse(simple, s, d1, d0);
    }));
    def_all_forms<IfThenElse>(ite);
}

}  // namespace bh::py::bx
