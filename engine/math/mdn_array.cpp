/*
 * Turns nine sizes into a checked row-major layout, and flat positions back into indexes or text.
 * The constructor tests the form, then works out item count and strides in 64 bits; a refusal is
 * logged and leaves the empty shape. Decoding divides by the stored strides and so relies on that
 * construction. Shape, stride and index texts all end in dims_to_string, which the array's own
 * description uses too.
 */
#include "math/mdn_array.h"

#include <limits>
#include <sys/types.h>

#include "base/log_sink.h"
#include "base/message_ring.h"
#include "base/static_string.h"

namespace bh::math {

namespace {

// "a, b, c" of all nine sizes, for messages about refused shapes.
us_string all_sizes_text(const mdn_dims_t& sizes) {
    us_string out;
    num_string n;
    for (size_t i = 0; i < sizes.size(); ++i) {
        out.append(n.set_uint(sizes[i]));
        if (i + 1 < sizes.size()) out.append(", ");
    }
    return out;
}

}  // namespace

// A first size of 0 or 1 gives an empty list, although such a shape still has dimension 1.
bh_vector<int> create_uinfo(const mdn_dims_t& sizes) {
    bh_vector<int> out;
    for (uint32_t s : sizes) {
        if (s <= 1) break;
        out.push_back(static_cast<int>(s));
    }
    return out;
}

mdn_shape::mdn_shape() noexcept { set_empty(); }

mdn_shape::mdn_shape(const uint32_t (&sizes)[9])
    : mdn_shape(mdn_dims_t{sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5], sizes[6], sizes[7], sizes[8]}) {}

mdn_shape::mdn_shape(const mdn_dims_t& sizes) {
    // The used places: the first, then every place up to the first size
    // that is not greater than 1; all places behind must hold 1.
    size_t dim = 1;
    while (dim < max_dimension && sizes[dim] > 1) ++dim;
    // A 0 is accepted in the first place alone: {2, 0, 1, ...} and {2, 1, 3, ...} both stop at dim
    // 1 and are refused here.
    for (size_t i = dim; i < max_dimension; ++i) {
        if (sizes[i] != 1) {
            BH_SINK_LOG(bh::logs::error, bh::logs::unit_core, "Shape [%s] is not in unified form: refused.", all_sizes_text(sizes));
            set_empty();
            return;
        }
    }

    // Item count in 64 bits and strides of the used places; every position
    // must stay within the 32-bit index arithmetic.
    bool fits = true;
    uint64_t count = sizes[0];
    for (size_t i = 1; i < dim && fits; ++i) fits = !__builtin_mul_overflow(count, uint64_t(sizes[i]), &count);
    mdn_strides_t strides{};
    uint64_t stride = 1;
    // Runs from the last used place to the first: sizes 2, 3, 4 give strides 12, 4, 1. A zero size
    // can stand only in place 0, reached last, so no used stride becomes 0.
    for (size_t i = dim; fits && i-- > 0;) {
        if (stride > uint64_t(std::numeric_limits<int32_t>::max())) fits = false;
        else if (sizes[i] && uint64_t(sizes[i] - 1) * stride > std::numeric_limits<uint32_t>::max()) fits = false;
        else {
            strides[i] = static_cast<int32_t>(stride);
            stride *= sizes[i];
        }
    }
    if (!fits) {
        BH_SINK_LOG(bh::logs::error, bh::logs::unit_core, "Item count of shape [%s] overflows the index type: refused.",
                    all_sizes_text(sizes));
        set_empty();
        return;
    }
    dimension_ = dim;
    item_count_ = count;
    dims_ = sizes;
    strides_ = strides;
}

// Same state as the constructor reaches for {0, 1, ...}, so is_equal holds between a refused shape
// and an empty one.
void mdn_shape::set_empty() noexcept {
    dimension_ = 1;
    item_count_ = 0;
    dims_ = {0, 1, 1, 1, 1, 1, 1, 1, 1};
    strides_ = {1, 0, 0, 0, 0, 0, 0, 0, 0};
}

// With strides 12, 4, 1, position 17 gives 1 (rest 5), 1 (rest 1), 1. The range test keeps each
// quotient below its size.
bh_vector<int> mdn_shape::get_indexes_info(uint64_t position) const {
    bh_vector<int> out;
    if (position >= item_count_) return out;
    out.reserve(dimension_);
    uint64_t rest = position;
    for (size_t i = 0; i < dimension_; ++i) {
        const uint64_t s = static_cast<uint32_t>(strides_[i]);
        const uint64_t v = rest / s;
        out.push_back(static_cast<int>(v));
        rest -= v * s;
    }
    return out;
}

const char* mdn_shape::get_indexes_str(uint64_t position, const char* separator) const {
    if (position >= item_count_) return "";
    mdn_dims_t idx{};
    uint64_t rest = position;
    for (size_t i = 0; i < dimension_; ++i) {
        const uint64_t s = static_cast<uint32_t>(strides_[i]);
        idx[i] = static_cast<uint32_t>(rest / s);
        rest -= idx[i] * s;
    }
    return dims_to_string(idx, separator);
}

bh_vector<int> mdn_shape::get_strides_info() const {
    bh_vector<int> out;
    out.reserve(dimension_);
    for (size_t i = 0; i < dimension_; ++i) out.push_back(strides_[i]);
    return out;
}

const char* mdn_shape::get_strides_info_str(const char* separator) const {
    mdn_dims_t s;
    for (size_t i = 0; i < max_dimension; ++i) s[i] = static_cast<uint32_t>(strides_[i]);
    return dims_to_string(s, separator);
}

const char* mdn_shape::dims_to_string(const mdn_dims_t& values, const char* separator) const {
    us_string text;
    num_string n;
    for (size_t i = 0; i < dimension_; ++i) {
        text.append(n.set_int(static_cast<int32_t>(values[i])));
        if (i + 1 < dimension_ && separator) text.append(separator);
    }
    return format_message("[%s]", text).c_str();
}

// Both texts are message-ring entries and must still be intact when format_message reads them.
// full_size counts bytes, data_size items.
template <typename T>
const char* mdn_array_t<T>::to_string() const {
    const char* strides = shape_.get_strides_info_str(", ");
    const char* shape = shape_.get_shape_info_str(", ");
    return format_message(
               "{dimension = %d, item_size = %d, item_count = %d, full_size = %zd, data_size = %zd}; shape = %s; "
               "strides = %s",
               static_cast<int>(shape_.get_dimension()), static_cast<int>(sizeof(T)),
               static_cast<int>(shape_.get_item_count()), static_cast<ssize_t>(full_size_),
               static_cast<ssize_t>(data_.size()), shape, strides)
        .c_str();
}

template class mdn_array_t<int8_t>;
template class mdn_array_t<int32_t>;
template class mdn_array_t<float>;
template class mdn_array_t<double>;

}  // namespace bh::math
