// The variable mapping var_mapping.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "model/var_mapping.h"

namespace bh::py {

// Registers var_mapping with Python under a shared_ptr holder, so Python and C++ owners can share
// one object. Methods that pass names out or take a whole map go through lambdas, which convert
// between the C++ containers and Python objects; the others are bound directly. The dict and list
// handed out are new containers, so changing them in Python leaves the mapping as it was, and an
// edited dict takes effect only through set_var_map.
void define_var_mapping(pyb::module_& m) {
    using name_entries = entry_map<std::string, uint64_t>;

    pyb::class_<var_mapping, std::shared_ptr<var_mapping>>(m, "var_mapping")
        .def(pyb::init<>())
        .def("add_var", &var_mapping::add_var)
        .def("get_var_map",
             [](const var_mapping& v) {
                 pyb::dict out;
                 for (const auto& [name, serial] : v.get_var_map()) out[text_to_str(name)] = pyb::int_(serial);
                 return out;
             })
        .def("set_var_map",
             [](var_mapping& v, const name_entries& map) {
                 var_mapping::name_map names(map.entries.begin(), map.entries.end());
                 v.set_var_map(names);
             })
        .def("get_inverse_map",
             [](const var_mapping& v) {
                 const std::vector<std::string>& names = v.get_inverse_map();
                 // Made at full length and filled by position, so an index in Python equals the
                 // index in the inverse map.
                 pyb::list out(names.size());
                 for (size_t i = 0; i < names.size(); ++i) out[i] = text_to_str(names[i]);
                 return out;
             })
        .def("get_serial_count", &var_mapping::get_serial_count)
        .def("clear_data", &var_mapping::clear_data)
        .def("build_inverse_map", &var_mapping::build_inverse_map)
        .def("check_inverse_map", &var_mapping::check_inverse_map)
        .def("get_var_index_name",
             [](const var_mapping& v, uint64_t index) {
                 // The tuple is built by hand so that the name goes through text_to_str instead of
                 // pybind11's own std::string conversion, which raises on bytes that are not valid
                 // UTF-8.
                 std::pair<bool, std::string> r = v.get_var_index_name(index);
                 return pyb::make_tuple(r.first, text_to_str(r.second));
             })
        .def("to_string", [](const var_mapping& v, bool inverse) { return text_to_str(v.to_string(inverse)); });
}

}  // namespace bh::py
