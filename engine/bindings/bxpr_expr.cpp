// bxpr: BaseExpr with its Python-overridable form, and the atom classes.

#include "bindings/bxpr_bindings.h"

#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/stop_request.h"

namespace bh::py::bx {

namespace {

// Runs the signal handlers of the main thread; true when one raised.
bool signal_raised(void*) { return PyErr_CheckSignals() != 0; }

}  // namespace

// Runs the virtual to_cnf or to_dnf of e with a stop request in force that polls Python's signal
// handlers, so that Ctrl-C can end a long conversion. The two conversion exceptions caught here
// become Python errors; anything else passes through unchanged. The caller must hold the
// interpreter lock, since the hook and both handlers use the Python C API.
ExprPtr stoppable_form(const bxpr::BaseExpr& e, bool cnf) {
    bh::stop_request stop;
    try {
        // stop is declared outside the try block because both scopes refer to it. They are
        // destroyed in reverse order, scope and then hook, before a handler below runs, so the
        // error handling is no longer under the stop request.
        const bh::stop_hook_scope hook(stop, &signal_raised, nullptr, 50'000);
        const bxpr::ConversionStopScope scope(stop);
        // The result is built while both scopes are still alive; returning it ends them.
        return cnf ? e.to_cnf() : e.to_dnf();
    } catch (const bxpr::ConversionInterrupted&) {
        // the handler's exception is pending
        if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        // error_already_set takes over the pending Python error, so one has to be set before it is
        // constructed. An exception raised by a signal handler is kept as it is, and
        // KeyboardInterrupt fills in only when nothing is pending.
        throw pyb::error_already_set();
    } catch (const bxpr::NormalFormTooLarge&) {
        // The flag picks the words as well as the method: with cnf true the text starts with
        // "to_cnf" and counts clauses, with cnf false it starts with "to_dnf" and counts terms.
        // Both limits are read from the library's constants, so the message follows them when they
        // change.
        const std::string text = std::string(cnf ? "to_cnf" : "to_dnf") + ": the normal form needs more than " +
                                 std::to_string(bxpr::max_normal_form_terms) + (cnf ? " clauses" : " terms") +
                                 " or " + std::to_string(bxpr::max_normal_form_literals) +
                                 " literals (tseytin gives an equisatisfiable CNF of linear size)";
        // PyErr_SetString makes its own Python string from the text, so the local buffer may go
        // away during the throw.
        PyErr_SetString(PyExc_MemoryError, text.c_str());
        throw pyb::error_already_set();
    }
}

namespace {

using bxpr::BaseExpr;
using bxpr::Context;

// The Python object that owns a context, or an empty handle.
pyb::handle context_owner(const Context* ctx) {
    // A null context is an ordinary input: get_ctx of a literal passes its pointer on unchecked
    // and turns the empty handle into None.
    if (!ctx) return pyb::handle();
    // The lookup goes by address among the instances pybind11 has registered, so it finds only a
    // Context that a Python object already holds. It creates nothing, and the handle it gives is
    // borrowed: a caller that keeps it must take a reference.
    const auto* tinfo = pyb::detail::get_type_info(typeid(Context));
    return tinfo ? pyb::detail::get_object_handle(ctx, tinfo) : pyb::handle();
}

// A context handed to a Python method: the caller's own Context object, so
// that the variables the method makes stay valid; a context that Python does
// not own (a private one of the library) goes as a copy, so that nothing in
// Python can outlive it.
pyb::object context_arg(Context& ctx) {
    // reinterpret_borrow adds a reference, which keeps the owner alive for the length of the
    // Python call.
    if (pyb::handle owner = context_owner(&ctx)) return pyb::reinterpret_borrow<pyb::object>(owner);
    // The cast receives a temporary, so the new Python object owns a Context of its own and holds
    // no pointer to ctx.
    return pyb::cast(Context(ctx));
}

// A BaseExpr whose operations are the methods of a Python subclass. Every
// operation is pure: without a Python method the call fails.
class PyBaseExpr : public BaseExpr {
public:
    using BaseExpr::BaseExpr;

    // Each of these macros takes the interpreter lock, looks for a Python method of the quoted
    // name, calls it and converts its result to the C++ return type. A method registered from C++
    // does not count as an override, so a subclass that leaves one out gets the pure virtual error
    // and not endless recursion.
    uint32_t depth() const override { PYBIND11_OVERRIDE_PURE_NAME(uint32_t, BaseExpr, "depth", depth); }
    uint32_t size() const override { PYBIND11_OVERRIDE_PURE_NAME(uint32_t, BaseExpr, "size", size); }
    bool is_cnf() const override { PYBIND11_OVERRIDE_PURE_NAME(bool, BaseExpr, "is_cnf", is_cnf); }
    bool is_dnf() const override { PYBIND11_OVERRIDE_PURE_NAME(bool, BaseExpr, "is_dnf", is_dnf); }
    ExprPtr simplify() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "simplify", simplify); }
    ExprPtr to_binop() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "to_binop", to_binop); }
    // For a subclass without its own to_cnf, the registered method enters stoppable_form, whose
    // virtual call arrives here and ends in the pure virtual error. That error is neither of the
    // two stoppable_form catches, so it reaches Python as a RuntimeError. to_dnf behaves the same
    // way.
    ExprPtr to_cnf() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "to_cnf", to_cnf); }
    ExprPtr to_dnf() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "to_dnf", to_dnf); }
    ExprPtr to_latop() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "to_latop", to_latop); }
    ExprPtr to_posop() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "to_posop", to_posop); }
    ExprPtr invert() const override { PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "invert", invert); }
    // The context goes through context_arg because the macro's plain conversion of a reference
    // would hand Python a copy, and variables made by the override would then land in that copy.
    ExprPtr tseytin(Context& ctx, const std::string& auxvarname) const override {
        PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "tseytin", tseytin, context_arg(ctx), auxvarname);
    }
    ExprPtr compose(const bxpr::Subst& s) const override {
        PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "compose", compose, s);
    }
    // The override is looked up as restrict_, with the underscore, while the method registered for
    // Python callers is named restrict. A subclass has to define restrict_ to answer calls coming
    // from C++.
    ExprPtr restrict_(const bxpr::Point& p) const override {
        PYBIND11_OVERRIDE_PURE_NAME(ExprPtr, BaseExpr, "restrict_", restrict_, p);
    }
    void op_lsh(std::string& out) const override { PYBIND11_OVERRIDE_PURE_NAME(void, BaseExpr, "op_lsh", op_lsh, out); }
    void dot_node(std::string& out) const override {
        PYBIND11_OVERRIDE_PURE_NAME(void, BaseExpr, "dot_node", dot_node, out);
    }
    void dot_edge(std::string& out) const override {
        PYBIND11_OVERRIDE_PURE_NAME(void, BaseExpr, "dot_edge", dot_edge, out);
    }
    bxpr::SatResult _sat() const override { PYBIND11_OVERRIDE_PURE_NAME(bxpr::SatResult, BaseExpr, "_sat", _sat); }
    void insert_support_var(bxpr::VarSet& s) const override {
        PYBIND11_OVERRIDE_PURE_NAME(void, BaseExpr, "insert_support_var", insert_support_var, s);
    }
    // The definition pairs have no Python form: only an empty list converts.
    ExprPtr find_subop(bool& replaced, Context& ctx, const std::string& auxvarname, int32_t& index,
                       std::vector<bxpr::var2op_p>& defs) const override {
        // The macro's steps are written out by hand here because defs needs its own treatment. The
        // lock comes first, since the override lookup, the call and the result conversion all
        // handle Python objects.
        pybind11::gil_scoped_acquire gil;
        pybind11::function override = pybind11::get_override(static_cast<const BaseExpr*>(this), "find_subop");
        if (!override) pybind11::pybind11_fail("Tried to call pure virtual function \"BaseExpr::find_subop\"");
        // The check comes before the Python call, so a list with entries fails without running the
        // override. The '4' in the message is the position counted from zero: replaced 0, ctx 1,
        // auxvarname 2, index 3, defs 4.
        if (!defs.empty()) {
            throw pybind11::cast_error("Unable to convert call argument '4' of type '" +
                                       pybind11::type_id<std::vector<bxpr::var2op_p>>() + "' to Python object");
        }
        // defs is known to be empty at this point, so a fresh empty list represents it faithfully.
        pybind11::object result = override(replaced, context_arg(ctx), auxvarname, index, pybind11::list());
        return pybind11::detail::cast_safe<ExprPtr>(std::move(result));
    }
    // A pointer argument reaches Python as a reference to the same iterator, without ownership.
    // The override can therefore work on the caller's iterator, but must not keep the object
    // beyond that iterator's life.
    void sat_iter_init(bxpr::sat_iter* it) const override {
        PYBIND11_OVERRIDE_PURE_NAME(void, BaseExpr, "sat_iter_init", sat_iter_init, it);
    }
};

// Methods whose answer the registering class decides; self must be of that
// class.
template <typename C, typename Class>
void def_queries(Class& cls) {
    // The lambdas take C&, so pybind11 checks self against C, while the call inside stays virtual.
    // Atom.depth given an Or raises TypeError, whereas BaseExpr.depth accepts it and gives the
    // Or's own answer.
    cls.def("depth", [](const C& e) { return e.depth(); })
        .def("size", [](const C& e) { return e.size(); })
        .def("is_cnf", [](const C& e) { return e.is_cnf(); })
        .def("is_dnf", [](const C& e) { return e.is_dnf(); });
}

// Only to_cnf and to_dnf go through stoppable_form; the other four call the expression directly
// and do not poll for signals on the way.
template <typename C, typename Class>
void def_forms(Class& cls) {
    cls.def("simplify", [](const C& e) { return e.simplify(); })
        .def("to_binop", [](const C& e) { return e.to_binop(); })
        .def("to_cnf", [](const C& e) { return stoppable_form(e, true); })
        .def("to_dnf", [](const C& e) { return stoppable_form(e, false); })
        .def("to_latop", [](const C& e) { return e.to_latop(); })
        .def("to_posop", [](const C& e) { return e.to_posop(); });
}

// The context is taken by reference, so None is refused with a TypeError, and the expression works
// on the caller's own Context object.
template <typename C, typename Class>
void def_tseytin(Class& cls) {
    cls.def("tseytin", [](const C& e, Context& ctx, const std::string& name) { return e.tseytin(ctx, name); });
}

// The argument types convert the Python mappings, and their entries are what the library receives.
// In define_atoms only Constant, Complement and Variable register these again; Atom and Literal
// inherit the pair from BaseExpr.
template <typename C, typename Class>
void def_substitutions(Class& cls) {
    cls.def("compose", [](const C& e, const subst_map& s) { return e.compose(s.entries); })
        .def("restrict", [](const C& e, const point_map& p) { return e.restrict_(p.entries); });
}

}  // namespace

// This has to run before define_atoms and define_operators, because pybind11 refuses a class whose
// base is not registered yet.
void define_base_expr(pyb::module_& m) {
    // PyBaseExpr is named as the alias, which lets Python subclasses answer the virtual calls. The
    // holder is shared_ptr, and the derived classes must use it too, since pybind11 does not
    // accept a mix of default and other holders in one hierarchy.
    pyb::class_<BaseExpr, PyBaseExpr, std::shared_ptr<BaseExpr>> cls(m, "BaseExpr");
    // init_alias builds a PyBaseExpr even when BaseExpr itself is instantiated, so virtual calls
    // always have a route to Python. The reflected operators below also put self on the left:
    // __ror__ computes e | other.
    cls.def(pyb::init_alias<Kind>())
        .def_property_readonly("kind", [](const BaseExpr& e) { return e.get_kind(); })
        .def("__bytes__",
             [](const BaseExpr& e) {
                 // keep holds a reference until the text is finished; op_lsh may run Python code
                 // when the expression is a Python subclass.
                 const ExprPtr keep = e.self();
                 std::string text;
                 keep->op_lsh(text);
                 // The bytes are passed on undecoded. __str__ returns a std::string, which
                 // pybind11 decodes as UTF-8, so a name that is not valid UTF-8 raises
                 // UnicodeDecodeError there but works here.
                 return pyb::bytes(text);
             })
        .def("__str__",
             [](const BaseExpr& e) {
                 const ExprPtr keep = e.self();
                 std::string text;
                 keep->op_lsh(text);
                 return text;
             })
        .def("__repr__", [](const BaseExpr& e) { return e.to_string(); })
        .def("__invert__", [](const BaseExpr& e) { return e.invert(); })
        .def("__or__", [](const BaseExpr& e, const ExprPtr& other) { return e | other; })
        .def("__ror__", [](const BaseExpr& e, const ExprPtr& other) { return e | other; })
        .def("__and__", [](const BaseExpr& e, const ExprPtr& other) { return e & other; })
        .def("__rand__", [](const BaseExpr& e, const ExprPtr& other) { return e & other; })
        .def("__xor__", [](const BaseExpr& e, const ExprPtr& other) { return e ^ other; })
        .def("__rxor__", [](const BaseExpr& e, const ExprPtr& other) { return e ^ other; })
        .def("__add__", [](const BaseExpr& e, const ExprPtr& other) { return e + other; })
        .def("__radd__", [](const BaseExpr& e, const ExprPtr& other) { return e + other; })
        .def("__mul__", [](const BaseExpr& e, uint64_t count) { return e * count; })
        .def("__rmul__", [](const BaseExpr& e, uint64_t count) { return e * count; })
        .def("get_kind", [](const BaseExpr& e) { return e.get_kind(); })
        .def("not_", [](const BaseExpr& e) { return e.not_(); })
        .def("to_string", [](const BaseExpr& e, std::string text) { return e.to_string(text); })
        .def("to_dot", [](const BaseExpr& e, std::string text) { return e.to_dot(text); })
        .def("sat", [](const BaseExpr& e) { return e.sat(); })
        .def("to_nnf", [](const BaseExpr& e) { return e.to_nnf(); })
        .def("equiv", [](const BaseExpr& e, const ExprPtr& other) { return e.equiv(other); })
        .def("support", [](const BaseExpr& e) { return e.support(); })
        .def("degree", [](const BaseExpr& e) { return e.degree(); })
        .def("expand", [](const BaseExpr& e, const var_list& xs) { return e.expand(xs.items); })
        .def("smoothing", [](const BaseExpr& e, const var_list& xs) { return e.smoothing(xs.items); })
        .def("consensus", [](const BaseExpr& e, const var_list& xs) { return e.consensus(xs.items); })
        .def("derivative", [](const BaseExpr& e, const var_list& xs) { return e.derivative(xs.items); });
    // With C as BaseExpr these accept every expression. Subclasses that register the same names
    // hide them with versions that accept a narrower self.
    def_queries<BaseExpr>(cls);
    def_forms<BaseExpr>(cls);
    cls.def("invert", [](const BaseExpr& e) { return e.invert(); });
    def_tseytin<BaseExpr>(cls);
    def_substitutions<BaseExpr>(cls);
    cls.def("restrict2", [](const BaseExpr& e, const var_list& xs, const const_list& cs) {
        return e.restrict2(xs.items, cs.items);
    });
}

// The classes are registered from base to derived, an order pybind11 requires. Each factory
// returns a raw new pointer, which the shared_ptr holder takes over.
void define_atoms(pyb::module_& m) {
    using namespace bxpr;

    pyb::class_<Atom, BaseExpr, std::shared_ptr<Atom>> atom(m, "Atom");
    atom.def(pyb::init([](Kind k) { return new Atom(k); }));
    def_queries<Atom>(atom);
    def_forms<Atom>(atom);
    def_tseytin<Atom>(atom);

    pyb::class_<Constant, Atom, std::shared_ptr<Constant>> constant(m, "Constant");
    constant.def(pyb::init([](Kind k) { return new Constant(k); }));
    def_substitutions<Constant>(constant);

    pyb::class_<Known, Constant, std::shared_ptr<Known>>(m, "Known").def(pyb::init([](Kind k, bool value) {
        return new Known(k, value);
    }));

    // Zero registers only is_dnf itself; its is_cnf is the one found on Atom. One does the
    // reverse. The answers come from the virtual call either way, and only the accepted self
    // differs.
    pyb::class_<Zero, Known, std::shared_ptr<Zero>>(m, "Zero")
        .def(pyb::init([] { return new Zero(); }))
        .def("is_dnf", [](const Zero& e) { return e.is_dnf(); });

    pyb::class_<One, Known, std::shared_ptr<One>>(m, "One")
        .def(pyb::init([] { return new One(); }))
        .def("is_cnf", [](const One& e) { return e.is_cnf(); });

    pyb::class_<Unknown, Constant, std::shared_ptr<Unknown>>(m, "Unknown").def(pyb::init([](Kind k) {
        return new Unknown(k);
    }));

    pyb::class_<Logical, Unknown, std::shared_ptr<Logical>>(m, "Logical").def(pyb::init([] { return new Logical(); }));

    pyb::class_<Illogical, Unknown, std::shared_ptr<Illogical>>(m, "Illogical").def(pyb::init([] {
        return new Illogical();
    }));

    // Literal ids are unsigned on the Python side and kept bit for bit.
    pyb::class_<Literal, Atom, std::shared_ptr<Literal>>(m, "Literal")
        .def(pyb::init([](Kind k, Context* ctx, uint32_t id) { return new Literal(k, ctx, static_cast<int32_t>(id)); }))
        .def("__abs__", [](const Literal& l) { return l.positive_literal(); })
        .def("is_cnf", [](const Literal& l) { return l.is_cnf(); })
        .def("is_dnf", [](const Literal& l) { return l.is_dnf(); })
        // The Python object of the literal's context; None when the context
        // is gone or has no Python owner.
        .def("get_ctx",
             [](const Literal& l) -> pyb::object {
                 // The lookup returns the existing Python object, so a literal made with a Python
                 // Context gives back that same object and identity tests on it hold.
                 const pyb::handle owner = context_owner(l.get_ctx());
                 return owner ? pyb::reinterpret_borrow<pyb::object>(owner) : pyb::none();
             })
        .def("get_id", [](const Literal& l) { return static_cast<uint32_t>(l.get_id()); });

    pyb::class_<Complement, Literal, std::shared_ptr<Complement>> complement(m, "Complement");
    // The cast keeps the 32 bits: id 4294967295 is stored as -1, and get_id turns it back into
    // 4294967295.
    complement.def(pyb::init([](Context* ctx, uint32_t id) { return new Complement(ctx, static_cast<int32_t>(id)); }));
    def_substitutions<Complement>(complement);

    pyb::class_<Variable, Literal, std::shared_ptr<Variable>> variable(m, "Variable");
    variable.def(pyb::init([](Context* ctx, uint32_t id) { return new Variable(ctx, static_cast<int32_t>(id)); }));
    def_substitutions<Variable>(variable);
}

}  // namespace bh::py::bx
