#pragma once
// The stores a run reads: a manager's input clause store and LP store belong
// to its run while it goes on, without the interpreter lock. A Python call on
// such a store meanwhile raises RuntimeError instead of changing (or reading)
// what the engine works on.

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace bh::py {

// The stores of the runs going on now (one entry per run); read and written
// with the interpreter lock held only.
std::vector<const void*>& stores_in_run() noexcept;
// Raises RuntimeError when the store is in a run.
void check_store_free(const void* store);

// A method attribute: the call is refused while its object, seen as a T, is
// in a run.
template <typename T>
struct store_guard {};

// A class whose named methods all carry store_guard<Key>.
template <typename Key, typename T, typename... Options>
class guarded_class : public pybind11::class_<T, Options...> {
    using base = pybind11::class_<T, Options...>;

public:
    using base::base;

    template <typename Func, typename... Extra>
    guarded_class& def(const char* name, Func&& f, const Extra&... extra) {
        base::def(name, std::forward<Func>(f), extra..., store_guard<Key>{});
        return *this;
    }
    // Constructors: no object yet.
    template <typename Init, typename... Extra,
              std::enable_if_t<!std::is_convertible_v<const Init&, const char*>, int> = 0>
    guarded_class& def(Init&& init, const Extra&... extra) {
        base::def(std::forward<Init>(init), extra...);
        return *this;
    }
};

}  // namespace bh::py

namespace pybind11::detail {

template <typename T>
struct process_attribute<bh::py::store_guard<T>> : process_attribute_default<bh::py::store_guard<T>> {
    static void precall(function_call& call) {
        if (bh::py::stores_in_run().empty() || call.args.empty()) return;
        bh::py::check_store_free(static_cast<const T*>(call.args[0].cast<T*>()));
    }
};

}  // namespace pybind11::detail
