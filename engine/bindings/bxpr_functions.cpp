// bxpr: the module functions that build expressions. The argument-list forms
// (or2, ..., onehot2, or_s2, ...) take a native initializer list, which no
// Python object converts to: they exist for native callers.

#include "bindings/bxpr_bindings.h"

namespace bh::py::bx {

namespace {

using list_fn = ExprPtr (*)(const ExprVec&);
using init_fn = ExprPtr (*)(std::initializer_list<ExprPtr>);

void def_list(pyb::module_& m, const char* name, list_fn f, const char* doc) {
    m.def(
        name, [f](const expr_list& args) { return f(args.items); }, arg("args"), pos, doc);
}

// The argument-list form, for native callers only.
void def_init(pyb::module_& m, const char* name, init_fn f) {
    m.def(name, f, arg("args"), pos, "The native argument-list form (no Python object converts to it).");
}

}  // namespace

void define_functions(pyb::module_& m) {
    m.def("zero", &bxpr::zero, "The shared false constant.");
    m.def("one", &bxpr::one, "The shared true constant.");
    m.def("logical", &bxpr::logical, "The shared logical unknown constant.");
    m.def("illogical", &bxpr::illogical, "The shared illogical unknown constant.");

    const struct {
        const char* list_name;
        list_fn list;
        const char* init_name;
        init_fn init;
        const char* doc;
    } nary[] = {
        {"or_", &bxpr::or_, "or2", &bxpr::or2, "OR of the list args (zero() for none)."},
        {"nor", &bxpr::nor, "nor2", &bxpr::nor2, "NOR of the list args."},
        {"and_", &bxpr::and_, "and2", &bxpr::and2, "AND of the list args (one() for none)."},
        {"nand", &bxpr::nand, "nand2", &bxpr::nand2, "NAND of the list args."},
        {"xor_", &bxpr::xor_, "xor2", &bxpr::xor2, "XOR of the list args (zero() for none)."},
        {"xnor", &bxpr::xnor, "xnor2", &bxpr::xnor2, "XNOR of the list args."},
        {"eq", &bxpr::eq, "eq2", &bxpr::eq2, "True when all of the list args are equal."},
        {"neq", &bxpr::neq, "neq2", &bxpr::neq2, "True when not all of the list args are equal."},
    };
    for (const auto& f : nary) {
        def_list(m, f.list_name, f.list, f.doc);
        def_init(m, f.init_name, f.init);
    }

    m.def(
        "not_", [](const ExprPtr& x) { return bxpr::not_(x); }, arg("x"), pos, "The negation of x.");
    m.def(
        "nimpl", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::nimpl(p, q); }, arg("p"), arg("q"), pos,
        "Not (p implies q).");
    m.def(
        "impl", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::impl(p, q); }, arg("p"), arg("q"), pos,
        "p implies q.");
    m.def(
        "nite", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::nite(s, d1, d0); }, arg("s"),
        arg("d1"), arg("d0"), pos, "The negation of ite(s, d1, d0).");
    m.def(
        "ite", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::ite(s, d1, d0); }, arg("s"),
        arg("d1"), arg("d0"), pos, "If-then-else: d1 where s holds, else d0.");
    m.def(
        "nimpl_s", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::nimpl_s(p, q); }, arg("p"), arg("q"), pos,
        "nimpl(p, q), simplified.");
    m.def(
        "impl_s", [](const ExprPtr& p, const ExprPtr& q) { return bxpr::impl_s(p, q); }, arg("p"), arg("q"), pos,
        "impl(p, q), simplified.");
    m.def(
        "nite_s", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::nite_s(s, d1, d0); },
        arg("s"), arg("d1"), arg("d0"), pos, "nite(s, d1, d0), simplified.");
    m.def(
        "ite_s", [](const ExprPtr& s, const ExprPtr& d1, const ExprPtr& d0) { return bxpr::ite_s(s, d1, d0); },
        arg("s"), arg("d1"), arg("d0"), pos, "ite(s, d1, d0), simplified.");

    def_list(m, "onehot0", &bxpr::onehot0, "At most one of the list args is true.");
    def_init(m, "onehot0b", &bxpr::onehot0b);
    def_list(m, "onehot", &bxpr::onehot, "Exactly one of the list args is true.");
    def_init(m, "onehot2", &bxpr::onehot2);

    const struct {
        const char* list_name;
        list_fn list;
        const char* init_name;
        init_fn init;
        const char* doc;
    } simplified[] = {
        {"or_s", &bxpr::or_s, "or_s2", &bxpr::or_s2, "or_(args), simplified."},
        {"nor_s", &bxpr::nor_s, "nor_s2", &bxpr::nor_s2, "nor(args), simplified."},
        {"and_s", &bxpr::and_s, "and_s2", &bxpr::and_s2, "and_(args), simplified."},
        {"nand_s", &bxpr::nand_s, "nand_s2", &bxpr::nand_s2, "nand(args), simplified."},
        {"xor_s", &bxpr::xor_s, "xor_s2", &bxpr::xor_s2, "xor_(args), simplified."},
        {"xnor_s", &bxpr::xnor_s, "xnor_s2", &bxpr::xnor_s2, "xnor(args), simplified."},
        {"eq_s", &bxpr::eq_s, "eq_s2", &bxpr::eq_s2, "eq(args), simplified."},
        {"neq_s", &bxpr::neq_s, "neq_s2", &bxpr::neq_s2, "neq(args), simplified."},
    };
    for (const auto& f : simplified) {
        def_list(m, f.list_name, f.list, f.doc);
        def_init(m, f.init_name, f.init);
    }

    m.def(
        "abs_", [](const LitPtr& lit) { return bxpr::abs_(lit); }, arg("lit"), pos, "The variable of the literal lit.");
}

}  // namespace bh::py::bx
