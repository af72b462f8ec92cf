// The clause stores cnf_storage and wcnf_storage and the weighted clause
// soft_clause.

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/numpy_table.h"
#include "bindings/store_guard.h"
#include "base/bh_vector.h"
#include "model/cnf_storage.h"
#include "model/linear_expression.h"
#include "model/propagator_data.h"
#include "model/var_mapping.h"

namespace bh::py {

namespace {

using sat::cnf_storage;
using sat::soft_clause;
using sat::wcnf_storage;
using literal_list = item_list<int32_t>;

// The summary texts live in the message ring: copy them at once.
std::string text_of(const message_string& text) { return std::string(text.c_str()); }

// The result is a new Python list: c.lits.append(3) changes that list and not the clause. To
// change the clause, assign a whole list to lits.
pyb::list literals_to_list(const std::vector<int32_t>& lits) { return pyb::cast(literal_list{lits}); }

// The stores' literals are 32-bit ints whose negation is one too: -2^31 is
// refused where it is handed in, as 2^31 is (no 32-bit int), before the
// store changes.
int32_t store_literal(int32_t v) {
    if (v == INT32_MIN)
        throw pyb::value_error("literal -2147483648 is refused: the literals of a clause store run from "
                               "-2147483647 to 2147483647");
    return v;
}

// Goes through the whole list before it returns, so a call that passes the result on to the store
// starts only when every literal has been accepted. The argument itself is returned, not a copy,
// and must outlive the use of the result.
const std::vector<int32_t>& store_literals(const std::vector<int32_t>& lits) {
    for (int32_t v : lits) store_literal(v);
    return lits;
}

// Serves for a single item as well as for the whole argument; the text ends in the Python type
// name, as in "not float".
[[noreturn]] void refuse_clauses_item(const pyb::handle& item) {
    throw pyb::type_error(std::string("add_clauses takes ints, lists of ints or an integer array, not ") +
                          Py_TYPE(item.ptr())->tp_name);
}

// One literal of add_clauses: an int (or what has __index__) within 32 bits,
// -2^31 refused as add_clause refuses it.
int32_t clauses_literal(const pyb::handle& item) {
    // Short way for plain ints. The lower bound is strict, so -2147483648 and ints beyond 32 bits
    // fall through to the code below, which raises the fitting error.
    if (PyLong_CheckExact(item.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
        if (overflow == 0 && v > INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
    }
    // Refused before __index__ is tried, so a subclass of float, str or bytes that defines
    // __index__ is refused too.
    if (PyFloat_Check(item.ptr()) || PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr()))
        refuse_clauses_item(item);
    // Takes over the new reference that PyNumber_Index returns. True arrives here as well, since
    // bool is not exactly int, and is read as the literal 1.
    const pyb::object number = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(item.ptr()));
    if (!number) {
        // The pending Python error is dropped first, as the TypeError thrown next takes its place.
        PyErr_Clear();
        refuse_clauses_item(item);
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // -1 is also a proper literal, and the value returned on overflow, so it means failure only
    // together with a pending error.
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    // INT32_MIN is let through on purpose: 2147483648 is a TypeError here, while -2147483648 goes
    // on to store_literal and becomes its ValueError.
    if (overflow != 0 || v > INT32_MAX || v < INT32_MIN)
        throw pyb::type_error("literal " + pyb::str(number).cast<std::string>() +
                              " is no 32-bit int: the literals of a clause store run from -2147483647 to 2147483647");
    return store_literal(static_cast<int32_t>(v));
}

// Reads a one-dimensional array whose items are of type T, testing each value at its full width
// before it is narrowed to 32 bits. The overload below picks T.
template <typename T>
void array_literals(const pyb::array& a, std::vector<int32_t>& out) {
    // unchecked tests the number of dimensions but not the item type, so T must match the array's
    // kind and item size. It follows the strides, so a slice such as a[::2] is read correctly.
    const auto view = a.unchecked<T, 1>();
    out.reserve(static_cast<size_t>(view.shape(0)));
    for (pyb::ssize_t i = 0; i < view.shape(0); ++i) {
        const T v = view(i);
        // Items of one or two bytes fit in 32 bits whatever their value, so the range test is
        // compiled only for wider types.
        if constexpr (sizeof(T) >= sizeof(int32_t)) {
            // Signed and unsigned values are compared in their own 64-bit type. Cast to int64_t,
            // the uint64 value 18446744073709551615 would become -1 and pass as a literal.
            const bool above = std::is_signed_v<T> ? static_cast<int64_t>(v) > INT32_MAX
                                                   : static_cast<uint64_t>(v) > uint64_t(INT32_MAX);
            if (above || (std::is_signed_v<T> && static_cast<int64_t>(v) < INT32_MIN))
                throw pyb::type_error("literal " + std::to_string(v) +
                                      " is no 32-bit int: the literals of a clause store run from -2147483647 "
                                      "to 2147483647");
        }
        // For signed types -2147483648 gets past the range test and is refused here with a
        // ValueError, as it is for a list item.
        out.push_back(store_literal(static_cast<int32_t>(v)));
    }
}

// The literals of a 1-D integer array, 0 closing each clause.
void array_literals(const pyb::array& a, std::vector<int32_t>& out) {
    // Only the kinds 'i' and 'u' pass, so bool and float arrays are refused whatever they hold.
    // This includes numpy.array([]), which is float64, although an empty list is accepted.
    const char kind = a.dtype().kind();
    if (a.ndim() != 1 || (kind != 'i' && kind != 'u'))
        throw pyb::type_error("add_clauses takes a one-dimensional integer array, not a " +
                              std::to_string(a.ndim()) + "-dimensional array of " +
                              pyb::str(a.dtype()).cast<std::string>());
    // The items are read as native numbers: an array of the other byte order ('>i4') is converted first,
    // else 1 would be read as 16777216.
    if (!a.dtype().attr("isnative").cast<bool>())
        return array_literals(pyb::array(a.attr("astype")(a.dtype().attr("newbyteorder")("="))), out);
    const bool sign = kind == 'i';
    // Kind and item size choose the reader instead of the C type's name, because long has 4 bytes
    // on some platforms and 8 on others.
    switch (a.itemsize()) {
        case 1: return sign ? array_literals<int8_t>(a, out) : array_literals<uint8_t>(a, out);
        case 2: return sign ? array_literals<int16_t>(a, out) : array_literals<uint16_t>(a, out);
        case 4: return sign ? array_literals<int32_t>(a, out) : array_literals<uint32_t>(a, out);
        case 8: return sign ? array_literals<int64_t>(a, out) : array_literals<uint64_t>(a, out);
        default: refuse_clauses_item(a);
    }
}

// Tells a clause from a literal. Exact ints are sorted out first as the cheapest test; str and
// bytes are sequences to Python but do not count as clauses. Sets, dicts and generators are not
// sequences to PySequence_Check, so clauses_literals refuses them.
bool is_clause_list(const pyb::handle& item) {
    if (PyLong_CheckExact(item.ptr())) return false;
    if (PyList_CheckExact(item.ptr()) || PyTuple_CheckExact(item.ptr())) return true;
    return is_ndarray(item) ||
           (PySequence_Check(item.ptr()) && !PyUnicode_Check(item.ptr()) && !PyBytes_Check(item.ptr()));
}

// The clauses of add_clauses as one run of literals, each clause closed by
// its 0: a flat sequence or array of literals (0 between clauses, the last
// 0 optional), or a sequence of clauses (each taken as add_clause takes it,
// an empty one adding nothing). Every literal is checked before the store
// is touched.
std::vector<int32_t> clauses_literals(const pyb::handle& clauses) {
    std::vector<int32_t> out;
    if (is_ndarray(clauses)) {
        // The array's literals are passed on as they stand: no closing 0 is added when the last
        // one is left out.
        array_literals(pyb::reinterpret_borrow<pyb::array>(clauses), out);
        return out;
    }
    if (!is_clause_list(clauses)) refuse_clauses_item(clauses);
    // A list or tuple comes back as itself, any other sequence as a new list. The item pointer
    // below points into this object, so items has to stay alive through both loops.
    const pyb::object items = pyb::reinterpret_steal<pyb::object>(PySequence_Fast(clauses.ptr(), "add_clauses"));
    if (!items) throw pyb::error_already_set();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
    PyObject** item = PySequence_Fast_ITEMS(items.ptr());
    if (n == 0) return out;
    // The first item settles which form the argument has, and the rest must follow it: [1, [2]]
    // and [[1], 2] are both a TypeError. A flat [1, -2, 0, 3] goes out unchanged.
    if (!is_clause_list(item[0])) {
        out.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (is_clause_list(item[i])) refuse_clauses_item(item[i]);
            out.push_back(clauses_literal(item[i]));
        }
        return out;
    }
    // One buffer serves all clauses, so its memory is reused; it is cleared at the start of each
    // round.
    std::vector<int32_t> lits;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!is_clause_list(item[i])) refuse_clauses_item(item[i]);
        lits.clear();
        // The exact list test comes first and spares ordinary clauses the ndarray test.
        if (!PyList_CheckExact(item[i]) && is_ndarray(item[i])) {
            array_literals(pyb::reinterpret_borrow<pyb::array>(item[i]), lits);
        } else {
            const pyb::object clause =
                pyb::reinterpret_steal<pyb::object>(PySequence_Fast(item[i], "add_clauses"));
            if (!clause) throw pyb::error_already_set();
            const Py_ssize_t size = PySequence_Fast_GET_SIZE(clause.ptr());
            PyObject** lit = PySequence_Fast_ITEMS(clause.ptr());
            for (Py_ssize_t j = 0; j < size; ++j) {
                if (is_clause_list(lit[j])) refuse_clauses_item(lit[j]);
                lits.push_back(clauses_literal(lit[j]));
            }
        }
        // Without this an empty clause would still append its closing 0.
        if (lits.empty()) continue;
        // [[1, -2], [], [3]] comes out as 1 -2 0 3 0.
        out.insert(out.end(), lits.begin(), lits.end());
        out.push_back(0);
    }
    return out;
}

// A weight given from Python: an int keeps its exact value where 64 bits
// hold it; exact tells whether the double returned is that value. What is
// no number is a TypeError naming the argument `what`.
double weight_of(const pyb::handle& w, uint64_t& integer, bool& exact, const char* what = "weight") {
    integer = 0;
    exact = true;
    // bool is a subclass of int in Python, so it is singled out: True takes the double path and
    // gives 1.0. On this path integer stays 0 and exact stays true.
    if (pyb::isinstance<pyb::bool_>(w) || !pyb::isinstance<pyb::int_>(w)) {
        pyb::detail::make_caster<double> number;
        if (!number.load(w, true))
            throw pyb::type_error(std::string(what) + " must be a number, not " + Py_TYPE(w.ptr())->tp_name);
        return static_cast<double>(number);
    }
    const pyb::int_ value = pyb::reinterpret_borrow<pyb::int_>(w);
    // Has to come before the cast to uint64_t, which fails on a negative int. Every negative int
    // gives -1.0, whatever its size.
    if (value < pyb::int_(0)) return -1.0;
    // Compared as Python ints, so a weight of any length is compared without overflow. The result
    // pairs exact = false with integer = 0, which callers read as an int too large to keep.
    if (value >= pyb::int_(pyb::float_(sat::weight_max))) {
        exact = false;
        return sat::weight_max;
    }
    integer = pyb::cast<uint64_t>(value);
    // A double has 53 significant bits, so 2^53 + 1 would round to 2^53. In such a case integer
    // carries the value the double loses.
    exact = sat::weight_held_exactly(integer);
    return static_cast<double>(integer);
}

void define_propagator_data(pyb::module_& m) {
    using sat::propagator_data;
    pyb::class_<propagator_data, std::shared_ptr<propagator_data>>(m, "propagator_data")
        .def(pyb::init<>())
        .def("add_linear_expression",
             [](propagator_data& d, const lp::linear_expression& e) { return d.add_linear_expression(e); })
        .def("get_linear_expressions",
             [](const propagator_data& d) {
                 const std::vector<lp::linear_expression>& items = d.get_linear_expressions();
                 pyb::list out(items.size());
                 // Each item is a copy of the stored expression, so Python holds no reference into
                 // the vector, which a later add or clear could leave dangling.
                 for (size_t i = 0; i < items.size(); ++i) out[i] = pyb::cast(lp::linear_expression(items[i]));
                 return out;
             })
        .def("get_linear_expression_count", &propagator_data::get_linear_expression_count)
        .def("clear_linear_expressions", &propagator_data::clear_linear_expressions);
}

void define_soft_clause(pyb::module_& m) {
    // The constructor and the lits setter do not apply store_literal; the literals are checked
    // when insert_soft_clause hands the clause to a store.
    pyb::class_<soft_clause>(m, "soft_clause")
        .def(pyb::init<>())
        .def(pyb::init([](literal_list lits, const pyb::object& w) {
                 uint64_t integer = 0;
                 bool exact = true;
                 // pybind11 takes ownership of the returned pointer.
                 auto* c = new soft_clause(weight_of(w, integer, exact), std::move(lits.items));
                 // exact_weight is set only when the double is not the given int: to that int if
                 // 64 bits hold it, or to the largest uint64_t when weight_of reported it as too
                 // large.
                 if (!exact) c->exact_weight = integer == 0 ? ~uint64_t(0) : integer;
                 return c;
             }),
             pyb::arg("lits"), pyb::arg("weight"))
        .def_readwrite("weight", &soft_clause::weight)
        .def_property(
            "lits", [](const soft_clause& c) { return literals_to_list(c.lits); },
            [](soft_clause& c, literal_list lits) { c.lits = std::move(lits.items); });
}

void define_cnf_storage(pyb::module_& m) {
    // Lambdas stand where literals are checked before the store sees them, or where a container is
    // copied so that Python works on its own data. add_clauses converts its whole argument first,
    // so one bad literal in the last clause leaves the store as it was.
    guarded_class<cnf_storage, cnf_storage, std::shared_ptr<cnf_storage>>(m, "cnf_storage")
        .def(pyb::init<>())
        .def("get_variable_count", &cnf_storage::get_variable_count)
        .def("set_variable_count", &cnf_storage::set_variable_count)
        .def("get_clause_count", &cnf_storage::get_clause_count)
        .def("set_clause_count", &cnf_storage::set_clause_count)
        .def("get_received_variable_max_value", &cnf_storage::get_received_variable_max_value)
        .def("get_received_clause_count", &cnf_storage::get_received_clause_count)
        .def("reset_data", &cnf_storage::reset_data)
        .def("clear_clauses", &cnf_storage::clear_clauses)
        .def("check_cleaning_clauses", &cnf_storage::check_cleaning_clauses)
        .def("get_input_lits", [](const cnf_storage& s) { return bh_vector<int32_t>(s.get_input_lits()); })
        .def("get_input_lit_count", &cnf_storage::get_input_lit_count)
        .def("get_input_lit", &cnf_storage::get_input_lit)
        .def("add_int", [](cnf_storage& s, int32_t v) { s.add_int(store_literal(v)); })
        .def("add_clause", [](cnf_storage& s, const literal_list& lits) { s.add_clause(store_literals(lits.items)); })
        .def("add_clauses", [](cnf_storage& s, const pyb::object& clauses) { s.add_clauses(clauses_literals(clauses)); },
             pyb::arg("clauses"))
        .def("merge", [](cnf_storage& s, const std::shared_ptr<cnf_storage>& other) { return s.merge(other); })
        .def("get_prefatory_size", &cnf_storage::get_prefatory_size)
        .def("get_prefatory_values",
             [](const cnf_storage& s) { return bh_vector<int32_t>(s.get_prefatory_values()); })
        .def("insert_prefatory_value", &cnf_storage::insert_prefatory_value)
        .def("add_prefatory_values",
             [](cnf_storage& s, const literal_list& values) { return s.add_prefatory_values(values.items); })
        .def("clear_prefatory_values", &cnf_storage::clear_prefatory_values)
        .def("get_prefatory_set",
             [](const cnf_storage& s) {
                 // The set is built anew at each call; adding to it does not reach the store.
                 pyb::set out;
                 for (int32_t v : s.get_prefatory_set()) out.add(pyb::int_(v));
                 return out;
             })
        .def("get_propagator_data", &cnf_storage::get_propagator_data)
        .def("set_propagator_data", &cnf_storage::set_propagator_data)
        .def("is_cleaning_clauses", &cnf_storage::is_cleaning_clauses)
        .def("set_cleaning_clauses", &cnf_storage::set_cleaning_clauses)
        .def("get_format", &cnf_storage::get_format)
        .def("get_model_name", &cnf_storage::get_model_name)
        .def("set_model_name", &cnf_storage::set_model_name)
        .def("save_to_file",
             [](const cnf_storage& s, const std::string& name, sat::input_sat_format format,
                const std::shared_ptr<var_mapping>& mapping) {
                 // Comes first, so that a name it refuses does not get as far as save_to_file.
                 check_file_name(name);
                 return s.save_to_file(name, format, mapping);
             })
        // (code, text) of the platform failure of this thread's last save_to_file; code 0 when it had none.
        .def_static("last_save_failure",
                    [] {
                        // The values are put into the tuple at once, so a later save does not
                        // alter a result already handed out.
                        const cnf_storage::save_failure& f = cnf_storage::last_save_failure();
                        return pyb::make_tuple(f.code, text_to_str(f.text));
                    })
        .def("check_counters",
             [](const cnf_storage& s) {
                 // A Python str cannot be filled in by reference, so the output argument becomes
                 // the second item of an (ok, message) tuple.
                 std::string message;
                 const bool ok = s.check_header_counts(message);
                 return std::make_pair(ok, message);
             })
        .def("is_empty", &cnf_storage::is_empty)
        .def("to_string", [](const cnf_storage& s) { return text_of(s.to_string()); });
}

void define_wcnf_storage(pyb::module_& m) {
    // With cnf_storage named as the base, Python code can call methods such as add_clause on a
    // wcnf_storage. Names bound again here, such as is_empty and reset_data, lead to the
    // wcnf_storage versions.
    guarded_class<cnf_storage, wcnf_storage, cnf_storage, std::shared_ptr<wcnf_storage>>(m, "wcnf_storage")
        .def(pyb::init<>())
        .def(pyb::init<const cnf_storage&>())
        .def("is_empty", &wcnf_storage::is_empty)
        .def("reset_data", &wcnf_storage::reset_data)
        .def("clear_clauses", &wcnf_storage::clear_clauses)
        .def("get_received_clause_count", &wcnf_storage::get_received_clause_count)
        .def("merge",
             [](wcnf_storage& s, const std::shared_ptr<wcnf_storage>& other) { return s.merge(other); })
        .def("to_string", [](const wcnf_storage& s) { return text_of(s.to_string()); })
        .def("get_min_weight", &wcnf_storage::get_min_weight)
        .def("get_max_weight", &wcnf_storage::get_max_weight)
        .def("get_weight_limit", &wcnf_storage::get_weight_limit)
        .def("set_weight_limit",
             [](wcnf_storage& s, const pyb::object& w) {
                 uint64_t integer = 0;
                 bool exact = true;
                 const double value = weight_of(w, integer, exact, "weight limit");
                 // A nonzero integer means an int that 64 bits hold, so it is passed on without
                 // going through double. Floats, 0, negative ints and ints too large to keep take
                 // the other branch with the double.
                 if (integer != 0) s.set_exact_weight_limit(integer);
                 else s.set_weight_limit(value);
             })
        .def("get_fractional_mode", &wcnf_storage::get_fractional_mode)
        .def("set_weight_scale_level", &wcnf_storage::set_weight_scale_level)
        .def("get_weight_scale_level", &wcnf_storage::get_weight_scale_level)
        .def("check_weights_scale", &wcnf_storage::check_weights_scale)
        .def("clear_soft_clauses", &wcnf_storage::clear_soft_clauses)
        .def("get_soft_clause", [](const wcnf_storage& s, uint64_t index) { return soft_clause(s.get_soft_clause(index)); })
        .def("get_soft_clause_count", &wcnf_storage::get_soft_clause_count)
        .def("get_hard_clause_count", &wcnf_storage::get_hard_clause_count)
        .def("get_all_clause_count", &wcnf_storage::get_all_clause_count)
        .def("get_soft_clauses",
             [](const wcnf_storage& s) {
                 const std::vector<soft_clause>& clauses = s.get_soft_clauses();
                 pyb::list out(clauses.size());
                 // Copies again, so a change to a returned clause does not alter the store.
                 for (size_t i = 0; i < clauses.size(); ++i) out[i] = pyb::cast(soft_clause(clauses[i]));
                 return out;
             })
        .def("insert_soft_clause",
             [](wcnf_storage& s, const soft_clause& c) {
                 // Needed here because a soft_clause built in Python may still hold -2147483648;
                 // it is refused before the insertion starts.
                 store_literals(c.lits);
                 return s.insert_soft_clause(c);
             })
        .def("add_soft_clause",
             [](wcnf_storage& s, literal_list lits, const pyb::object& w) {
                 uint64_t integer = 0;
                 bool exact = true;
                 // Weight and literals are both checked before the clause is built, so an error in
                 // either leaves the store unchanged.
                 const double weight = weight_of(w, integer, exact);
                 store_literals(lits.items);
                 // lits is this call's own copy, so its vector can be moved into the clause; the
                 // check above has to run before it is emptied.
                 soft_clause c(weight, std::move(lits.items));
                 // Same rule as in the soft_clause constructor, so both ways of adding a clause
                 // keep a large int weight alike.
                 if (!exact) c.exact_weight = integer == 0 ? ~uint64_t(0) : integer;
                 return s.insert_soft_clause(c);
             })
        .def("add_hard_clause",
             [](wcnf_storage& s, const literal_list& lits) { s.add_hard_clause(store_literals(lits.items)); });
}

}  // namespace

void define_clause_stores(pyb::module_& m) {
    // The order matters: pybind11 refuses to register a class whose base is unknown, so
    // cnf_storage goes before wcnf_storage. propagator_data and soft_clause go first because
    // signatures of the stores name them.
    define_propagator_data(m);
    define_soft_clause(m);
    define_cnf_storage(m);
    define_wcnf_storage(m);
}

}  // namespace bh::py
