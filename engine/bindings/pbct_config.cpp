// PBConfig and Statistic: the encoder configuration and its counters.

#include <memory>

#include "bindings/pbct_common.h"
#include "pbl/pb_config.h"

namespace bh::py::pbct {

namespace {

using PBL::PBConfigClass;
using PBL::statistic;

// A read-write property over a plain field; reads return copies.
template <typename Field, typename Class>
void field_property(pyb::class_<Class, std::shared_ptr<Class>>& cls, const char* name, Field Class::*field) {
    // The lambdas hold the member pointer by value, so they stay valid after this function
    // returns. Because a read gives a copy, a change made in place to a returned container does
    // not reach the object; the script has to assign the whole value back.
    cls.def_property(
        name, [field](const Class& c) { return c.*field; }, [field](Class& c, Field v) { c.*field = v; });
}

// Defines a getter and no setter, so assigning to a counter from Python raises AttributeError. The
// member type is fixed to int32_t, so a counter of another width will not compile here until this
// template is widened.
template <typename Class>
void counter_property(pyb::class_<Class, std::shared_ptr<Class>>& cls, const char* name, int32_t Class::*field) {
    cls.def_property_readonly(name, [field](const Class& c) { return c.*field; });
}

}  // namespace

// The shared_ptr holder has to match the config_ptr that the encoder and database constructors
// take: with it, pybind11 can hand them the very object the script holds instead of a copy.
void define_config(pyb::module_& m) {
    pyb::class_<PBConfigClass, std::shared_ptr<PBConfigClass>> cls(m, "PBConfig");
    cls.def(pyb::init<>());
    // Field is deduced from the member pointer, so changing a field's type in PBConfigClass also
    // changes what Python may assign, with no edit here. The quoted names are what scripts use and
    // are not tied to the C++ names by the compiler.
    field_property(cls, "pb_encoder", &PBConfigClass::pb_encoder);
    field_property(cls, "amk_encoder", &PBConfigClass::amk_encoder);
    field_property(cls, "amo_encoder", &PBConfigClass::amo_encoder);
    field_property(cls, "bimander_m_is", &PBConfigClass::bimander_m_is);
    field_property(cls, "bimander_m", &PBConfigClass::bimander_m);
    field_property(cls, "k_product_minimum_lit_count_for_splitting",
                   &PBConfigClass::k_product_minimum_lit_count_for_splitting);
    field_property(cls, "k_product_k", &PBConfigClass::k_product_k);
    field_property(cls, "commander_encoding_k", &PBConfigClass::commander_encoding_k);
    field_property(cls, "use_formula_cache", &PBConfigClass::use_formula_cache);
    field_property(cls, "print_used_encodings", &PBConfigClass::print_used_encodings);
    field_property(cls, "check_for_dup_literals", &PBConfigClass::check_for_dup_literals);
    field_property(cls, "use_gac_binary_merge", &PBConfigClass::use_gac_binary_merge);
    field_property(cls, "binary_merge_no_support_for_single_bits",
                   &PBConfigClass::binary_merge_no_support_for_single_bits);
    field_property(cls, "use_recursive_bdd_test", &PBConfigClass::use_recursive_bdd_test);
    field_property(cls, "use_real_robdds", &PBConfigClass::use_real_robdds);
    field_property(cls, "use_watch_dog_encoding_in_binary_merger",
                   &PBConfigClass::use_watch_dog_encoding_in_binary_merger);
    field_property(cls, "just_approximate", &PBConfigClass::just_approximate);
    field_property(cls, "debug_value", &PBConfigClass::debug_value);
    // This field goes through the text_set wrapper instead of field_property. The getter wraps a
    // copy of the field; the setter takes its argument by value, so moving the items out leaves no
    // caller's object emptied. Assignment replaces the whole field and does not merge.
    cls.def_property(
        "cmd_line_options", [](const PBConfigClass& c) { return text_set{c.cmd_line_options}; },
        [](PBConfigClass& c, text_set v) { c.cmd_line_options = std::move(v.items); });
    field_property(cls, "config_name", &PBConfigClass::config_name);
    field_property(cls, "approximate_max_value", &PBConfigClass::approximate_max_value);
    field_property(cls, "max_clauses_per_constraint", &PBConfigClass::max_clauses_per_constraint);
}

// A script makes one of these and passes it to the pb2cnf constructor, which keeps a plain pointer
// to it and ties its lifetime to the encoder. Reading a property afterwards gives the count at
// that moment.
void define_statistic(pyb::module_& m) {
    pyb::class_<statistic, std::shared_ptr<statistic>> cls(m, "Statistic");
    cls.def(pyb::init<>());
    counter_property(cls, "bdd_gates_encodings", &statistic::bdd_gates_encodings);
    counter_property(cls, "bdd_clause_encodings", &statistic::bdd_clause_encodings);
    counter_property(cls, "card_encodings", &statistic::card_encodings);
    counter_property(cls, "adder_encodings", &statistic::adder_encodings);
    counter_property(cls, "amo_encodings", &statistic::amo_encodings);
    counter_property(cls, "clause", &statistic::clause);
    counter_property(cls, "trivial", &statistic::trivial);
    counter_property(cls, "amo", &statistic::amo);
    counter_property(cls, "amk", &statistic::amk);
    counter_property(cls, "pb", &statistic::pb);
    cls.def("print_statistic", &statistic::print_statistic);
    cls.def("print_statistic_relative", &statistic::print_statistic_relative);
}

}  // namespace bh::py::pbct
