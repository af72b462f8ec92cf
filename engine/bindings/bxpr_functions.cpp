// bxpr: the module functions that build expressions. The argument-list forms
// (or2, ..., onehot2, or_s2, ...) take a native initializer list, which no
// Python object converts to: they exist for native callers.

#include "bindings/bxpr_bindings.h"

namespace bh::py::bx {

namespace {

using list_fn = ExprPtr (*)(const ExprVec&);
using init_fn = ExprPtr (*)(std::initializer_list<ExprPtr>);

// Registers f under name with a single argument that expr_list converts from Python. The lambda
// captures the function pointer by value, so it stays valid after the caller's table or loop
// variable is gone.
void def_list(pyb::module_& m, const char* name, list_fn f) {
    m.def(name, [f](const expr_list& args) { return f(args.items); });
}

}  // namespace

// Expression arguments are converted by the casters for expr_list, ExprPtr and LitPtr, and the
// results are returned as shared pointers to the registered classes.
void define_functions(pyb::module_& m) {
    m.def("zero", &bxpr::zero);
    m.def("one", &bxpr::one);
    m.def("logical", &bxpr::logical);
    m.def("illogical", &bxpr::illogical);

    // Each row pairs the list form of an operation with its argument-list form. The typed members
    // also select the matching signature when a function name is overloaded.
    const struct {
        const char* list_name;
        list_fn list;
        const char* init_name;
        init_fn init;
    } nary[] = {
        {"or_", &bxpr::or_, "or2", &bxpr::or2},     {"nor", &bxpr::nor, "nor2", &bxpr::nor2},
        {"and_", &bxpr::and_, "and2", &bxpr::and2}, {"nand", &bxpr::nand, "nand2", &bxpr::nand2},
        {"xor_", &bxpr::xor_, "xor2", &bxpr::xor2}, {"xnor", &bxpr::xnor, "xnor2", &bxpr::xnor2},
        {"eq", &bxpr::eq, "eq2", &bxpr::eq2},       {"neq", &bxpr::neq, "neq2", &bxpr::neq2},
    };
    // One row gives two Python names: the first registers or_ through def_list and or2 directly.
    for (const auto& f : nary) {
        def_list(m, f.list_name, f.list);
        m.def(f.init_name, f.init);
    }

    // These take a fixed number of operands, so they stand outside the tables. The trailing
    // underscore is needed for not_, as for or_ and and_, because the bare words are Python
    // keywords.
    m.def("not_", [](const ExprPtr& x) { return bxpr::not_(x); });
    m.def("nimpl", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::nimpl(p, q); });
    m.def("impl", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::impl(p, q); });
    m.def("nite", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::nite(s, d1, d0); });
    m.def("ite", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::ite(s, d1, d0); });
    m.def("nimpl_s", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::nimpl_s(p, q); });
    m.def("impl_s", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::impl_s(p, q); });
    m.def("nite_s", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::nite_s(s, d1, d0); });
    m.def("ite_s", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::ite_s(s, d1, d0); });

    // Only onehot0 and onehot take a Python list of expressions here; onehot0b and onehot2 are
    // bound by address as they are.
    def_list(m, "onehot0", &bxpr::onehot0);
    m.def("onehot0b", &bxpr::onehot0b);
    def_list(m, "onehot", &bxpr::onehot);
    m.def("onehot2", &bxpr::onehot2);

    // The same layout for the _s functions, with the 2 placed after the suffix: or_s pairs with
    // or_s2.
    const struct {
        const char* list_name;
        list_fn list;
        const char* init_name;
        init_fn init;
    } simplified[] = {
        {"or_s", &bxpr::or_s, "or_s2", &bxpr::or_s2},     {"nor_s", &bxpr::nor_s, "nor_s2", &bxpr::nor_s2},
        {"and_s", &bxpr::and_s, "and_s2", &bxpr::and_s2}, {"nand_s", &bxpr::nand_s, "nand_s2", &bxpr::nand_s2},
        {"xor_s", &bxpr::xor_s, "xor_s2", &bxpr::xor_s2}, {"xnor_s", &bxpr::xnor_s, "xnor_s2", &bxpr::xnor_s2},
        {"eq_s", &bxpr::eq_s, "eq_s2", &bxpr::eq_s2},     {"neq_s", &bxpr::neq_s, "neq_s2", &bxpr::neq_s2},
    };
    for (const auto& f : simplified) {
        def_list(m, f.list_name, f.list);
        m.def(f.init_name, f.init);
    }

    // The parameter is a literal pointer, so an operator such as an Or is refused with a TypeError
    // before abs_ runs.
    m.def("abs_", [](const LitPtr& lit) { return bxpr::abs_(lit); });
}

}  // namespace bh::py::bx
