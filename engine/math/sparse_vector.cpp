/*
 * Implements the arithmetic of a vector kept as index-sorted cells plus a full size, built here
 * for float and double. Single lookups bisect the cells and pairwise operations walk two sorted
 * cell lists side by side, so code that writes cells_ has to leave the indices strictly ascending
 * and below full_size_. Zero is a tolerance, not an exact value: insertion and merging drop
 * near-zero results, while scaling works in place and can leave tiny cells behind until
 * delete_zero_cells runs. Operands of different full sizes are not an error that throws; depending
 * on the operation the answer is false, zero, an empty vector or the unchanged one.
 */
#include "math/sparse_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/message_ring.h"

namespace bh::math {

namespace {
// Marks a cell dropped during an in-place merge; no real index reaches it
// since every index is below the full size.
constexpr size_t dropped_index = SIZE_MAX;
}  // namespace

// --- size and single cells --------------------------------------------------

template <typename T>
void sparse_vector_t<T>::set_full_size(size_t n) {
    // Cells beyond the new end must go, because the dense conversions write to d[c.idx] without a
    // range check. With cells at 2, 5 and 9 and n = 5, lower(5) points at cell 5, so 5 and 9 are
    // erased and 2 stays. Growing touches no cell.
    if (n < full_size_) cells_.erase(lower(n), cells_.end());
    full_size_ = n;
}

template <typename T>
bool sparse_vector_t<T>::set_cell(size_t index, const T& value, bool grow) {
    // Growth happens before the value is looked at, so a near-zero value can still lengthen the
    // vector: set_cell(9, 0, true) on an empty vector of size 4 returns false but leaves the full
    // size at 10.
    if (grow && full_size_ < index + 1) full_size_ = index + 1;
    // Writing a near-zero value means deleting the cell, which keeps zeros out of the list. The
    // result then tells whether there was a cell to delete.
    if (is_near_zero(value)) {
        auto it = lower(index);
        if (it == cells_.end() || it->idx != index) return false;
        cells_.erase(it);
        return true;
    }
    if (index >= full_size_) return false;
    // Filling in ascending order ends here without a search. The test also guarantees that the
    // last index is at least the wanted one further down, which is why the bisection result there
    // is read without comparing it to end().
    if (cells_.empty() || cells_.back().idx < index) {
        cells_.emplace_back(index, value);
        return true;
    }
    auto it = lower(index);
    if (it->idx == index) it->value = value;
    else cells_.insert(it, cell_type(index, value));
    return true;
}

template <typename T>
bool sparse_vector_t<T>::delete_cell(size_t index) {
    auto it = lower(index);
    if (it == cells_.end() || it->idx != index) return false;
    cells_.erase(it);
    return true;
}

template <typename T>
bool sparse_vector_t<T>::delete_zero_cells() {
    // remove_if keeps the survivors in their order, so the indices stay sorted and no new sort is
    // needed.
    auto end = std::remove_if(cells_.begin(), cells_.end(), [](const cell_type& c) { return is_near_zero(c.value); });
    if (end == cells_.end()) return false;
    cells_.erase(end, cells_.end());
    return true;
}

template <typename T>
bool sparse_vector_t<T>::mul_cell_value(size_t index, const T& factor) {
    if (index >= full_size_) return false;
    auto it = lower(index);
    if (it == cells_.end() || it->idx != index) return false;
    // The product goes through set_cell instead of being written in place, so that a product
    // inside the zero tolerance removes the cell. The grow argument has no effect, as the index
    // was already found to be below the full size.
    const T product = it->value * factor;
    return set_cell(index, product, true);
}

template <typename T>
void sparse_vector_t<T>::assign_from(const sparse_vector_t& other) {
    if (&other == this) return;
    cells_ = other.cells_;
    full_size_ = other.full_size_;
}

template <typename T>
void sparse_vector_t<T>::set_data(const dense_type& dense) {
    cells_.clear();
    full_size_ = 0;
    set_full_size(dense.size());
    const T* d = dense.get_data();
    const size_t n = dense.size();
    // Ascending i allows plain appending. The dense values 0, 3, 0, 2 become the cells (1, 3) and
    // (3, 2) with a full size of 4.
    for (size_t i = 0; i < n; ++i)
        if (!is_near_zero(d[i])) cells_.emplace_back(i, d[i]);
}

template <typename T>
bool sparse_vector_t<T>::get_full_sp_vector(dense_type& dense) const {
    // Without cells the caller does not get full_size_ zeros: dense is only cleared and the result
    // is false, so an all-zero vector has to be handled by the caller.
    if (cells_.empty() || full_size_ == 0) {
        dense.clear(false);
        return false;
    }
    dense.assign(full_size_, T(0));
    T* d = dense.get_data();
    for (const cell_type& c : cells_) d[c.idx] = c.value;
    return true;
}

// --- counts and tests -------------------------------------------------------

template <typename T>
size_t sparse_vector_t<T>::get_nonzero_cell_count() const noexcept {
    // Can be lower than get_cell_count(), since scaling may have shrunk stored values into the
    // zero tolerance.
    size_t n = 0;
    for (const cell_type& c : cells_) n += !is_near_zero(c.value);
    return n;
}

template <typename T>
size_t sparse_vector_t<T>::get_1_cell_count() const noexcept {
    size_t n = 0;
    for (const cell_type& c : cells_) n += is_near_one(c.value);
    return n;
}

template <typename T>
size_t sparse_vector_t<T>::get_integer_cell_count() const noexcept {
    size_t n = 0;
    for (const cell_type& c : cells_) n += is_near_integer(c.value);
    return n;
}

template <typename T>
bool sparse_vector_t<T>::are_all_cells_integers() const noexcept {
    // Indices without a cell stand for zero, which is an integer, so checking the stored cells is
    // enough. A vector without cells answers true.
    for (const cell_type& c : cells_)
        if (!is_near_integer(c.value)) return false;
    return true;
}

template <typename T>
bool sparse_vector_t<T>::is_equal(const sparse_vector_t& other) const noexcept {
    if (full_size_ != other.full_size_) return false;
    if (is_empty() && other.is_empty()) return true;
    // Stored cells are compared, not the dense values. A cell that scaling shrank into the
    // tolerance still counts, so such a vector differs from one lacking that cell until
    // delete_zero_cells has been run.
    if (cells_.size() != other.cells_.size()) return false;
    for (size_t i = 0; i < cells_.size(); ++i) {
        const cell_type& a = cells_[i];
        const cell_type& b = other.cells_[i];
        if (a.idx != b.idx || !is_within(b.value, a.value, tolerance<T>::zero)) return false;
    }
    return true;
}

// --- reductions ---------------------------------------------------------------

template <typename T>
T sparse_vector_t<T>::sum_items() const noexcept {
    T s = T(0);
    for (const cell_type& c : cells_) s += c.value;
    return s;
}

template <typename T>
T sparse_vector_t<T>::sum_abs_items() const noexcept {
    T s = T(0);
    for (const cell_type& c : cells_) s += std::fabs(c.value);
    return s;
}

template <typename T>
T sparse_vector_t<T>::sum_positive_items() const noexcept {
    T s = T(0);
    for (const cell_type& c : cells_)
        if (c.value > T(0)) s += c.value;
    return s;
}

template <typename T>
T sparse_vector_t<T>::sum_negative_items() const noexcept {
    T s = T(0);
    for (const cell_type& c : cells_)
        if (c.value < T(0)) s += c.value;
    return s;
}

template <typename T>
T sparse_vector_t<T>::length_sq() const noexcept {
    T s = T(0);
    for (const cell_type& c : cells_) s += c.value * c.value;
    return s;
}

template <typename T>
T sparse_vector_t<T>::length() const noexcept {
    if (cells_.empty()) return T(0);
    const T s = length_sq();
    // Written as a negation so that a NaN sum gives zero too: every ordered comparison with NaN is
    // false. Squares so small that they underflow to zero also end here.
    if (!(s > T(0))) return T(0);
    return static_cast<T>(std::sqrt(static_cast<double>(s)));
}

template <typename T>
T sparse_vector_t<T>::dot(const sparse_vector_t& other) const noexcept {
    // A size mismatch gives the same zero as two vectors without a common index, so callers that
    // care must compare the sizes themselves.
    if (full_size_ != other.full_size_ || cells_.empty()) return T(0);
    const cell_type* a = cells_.data();
    const cell_type* b = other.cells_.data();
    const size_t n = cells_.size();
    const size_t m = other.cells_.size();
    size_t i = 0, j = 0;
    T s = T(0);
    // The side with the lower index steps forward until both meet, at most n + m steps. For (1,
    // 2), (4, 3) and (4, 5), (6, 1) index 1 is skipped, index 4 adds 15, and the loop ends with
    // the first list.
    while (i < n && j < m) {
        if (a[i].idx < b[j].idx) ++i;
        else if (b[j].idx < a[i].idx) ++j;
        else {
            s += b[j].value * a[i].value;
            ++i;
            ++j;
        }
    }
    return s;
}

template <typename T>
T sparse_vector_t<T>::dot_dense(const dense_type& dense) const noexcept {
    // The size test is what makes d[c.idx] a valid read, as cell indices are below full_size_.
    if (dense.size() != full_size_ || cells_.empty() || full_size_ == 0) return T(0);
    const T* d = dense.get_data();
    T s = T(0);
    for (const cell_type& c : cells_) s += d[c.idx] * c.value;
    return s;
}

// --- with a number ------------------------------------------------------------

template <typename T>
sparse_vector_t<T>& sparse_vector_t<T>::mul_num(const T& x) noexcept {
    // A near-zero factor empties the cell list but keeps the full size, so the vector can still be
    // combined with others of its length.
    if (is_near_zero(x)) {
        cells_.clear();
        return *this;
    }
    // The factor is copied because x may refer to a value inside this very vector. With cells 2
    // and 3 and x bound to the first, multiplying by x directly would give 4 and then 12 instead
    // of 6.
    const T f = x;
    for (cell_type& c : cells_) c.value *= f;
    return *this;
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::mul_num_new(const T& x) const {
    sparse_vector_t r(*this);
    r.mul_num(x);
    return r;
}

template <typename T>
sparse_vector_t<T>& sparse_vector_t<T>::div_num(const T& x) noexcept {
    // Division by a near-zero number leaves the vector as it was, and the returned reference gives
    // no sign of it.
    if (is_near_zero(x)) return *this;
    const T r = T(1) / x;
    // A divisor so large that its reciprocal falls inside the tolerance clears all cells whatever
    // their values, the same rule mul_num applies to its factor.
    if (is_near_zero(r)) {
        cells_.clear();
        return *this;
    }
    for (cell_type& c : cells_) c.value *= r;
    return *this;
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::div_num_new(const T& x) const {
    sparse_vector_t r(*this);
    r.div_num(x);
    return r;
}

template <typename T>
sparse_vector_t<T>& sparse_vector_t<T>::minus() noexcept {
    for (cell_type& c : cells_) c.value = -c.value;
    return *this;
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::minus_new() const {
    sparse_vector_t r(*this);
    r.minus();
    return r;
}

// --- with another vector --------------------------------------------------------
// Negate: other's values enter multiplied by -1 (the subtraction).

template <typename T>
template <bool Negate>
sparse_vector_t<T> sparse_vector_t<T>::merge_new(const sparse_vector_t& other) const {
    // Only vectors of one full size combine: otherwise, or with nothing in
    // other, the result is this vector; without anything here, other.
    if (full_size_ != other.full_size_ || other.is_empty()) return sparse_vector_t(*this);
    // Nothing minus other is the negated other, so a plain copy serves only the addition: for a
    // subtraction the cell (3, 2) has to come out as (3, -2).
    if (is_empty()) return Negate ? other.mul_num_new(T(-1)) : sparse_vector_t(other);
    sparse_vector_t r;
    r.full_size_ = full_size_;
    const size_t n = cells_.size();
    const size_t m = other.cells_.size();
    // n + m is reached when no index is shared, so the appends below never reallocate.
    r.cells_.reserve(n + m);
    const cell_type* a = cells_.data();
    const cell_type* b = other.cells_.data();
    size_t i = 0, j = 0;
    // Takes the lower index of the two sides, or adds the values where they agree. Adding (4, -3),
    // (5, 1) to (1, 2), (4, 3) keeps index 1, drops index 4 because its sum is 0, and takes index
    // 5 from other.
    while (i < n || j < m) {
        // j == m is tested first so that b[j] is not read past the end; the loop condition then
        // ensures that a[i] exists.
        if (j == m || (i < n && a[i].idx < b[j].idx)) {
            r.cells_.push_back(a[i++]);
            continue;
        }
        const T bv = Negate ? b[j].value * T(-1) : b[j].value;
        if (i == n || b[j].idx < a[i].idx) {
            r.cells_.emplace_back(b[j].idx, bv);
        } else {
            const T s = bv + a[i].value;
            if (!is_near_zero(s)) r.cells_.emplace_back(b[j].idx, s);
            ++i;
        }
        ++j;
    }
    return r;
}

template <typename T>
template <bool Negate>
void sparse_vector_t<T>::merge_in_place(const sparse_vector_t& other) {
    // The resize below may move the storage that b points into, and the merge would overwrite
    // cells still to be read, so merging a vector with itself works on a copy.
    if (&other == this) {
        const sparse_vector_t copy(other);
        merge_in_place<Negate>(copy);
        return;
    }
    if (full_size_ != other.full_size_ || other.is_empty()) return;
    if (is_empty()) {
        cells_ = other.cells_;
        full_size_ = other.full_size_;
        if (Negate) mul_num(T(-1));
        return;
    }
    const size_t m = other.cells_.size();
    const size_t n = cells_.size();
    const cell_type* b = other.cells_.data();

    // Cells of other that have no partner here. A few cells merged into a long vector
    // are found by bisection, so adding one term costs no walk over the whole vector.
    size_t extra = 0;
    {
        const cell_type* a = cells_.data();
        // With m = 3 and n = 100, 48 is below 100 and each cell is searched; with m = 10, 160 is
        // not, and one linear walk serves all of them.
        const bool bisect = m * 16 < n;
        size_t i = 0;
        for (size_t j = 0; j < m; ++j) {
            if (bisect) {
                // The search starts at i, not at the front: other is sorted too, so everything
                // before i is already below the wanted index.
                i = static_cast<size_t>(std::lower_bound(a + i, a + n, b[j].idx,
                                                         [](const cell_type& c, size_t idx) { return c.idx < idx; }) - a);
            } else {
                while (i < n && a[i].idx < b[j].idx) ++i;
            }
            if (i < n && a[i].idx == b[j].idx) ++i;
            else ++extra;
        }
    }

    // Merge from the back so that every cell moves once.
    cells_.resize(n + extra);
    // Fetched only after the resize, which may have moved the cells.
    cell_type* a = cells_.data();
    // r counts the old cells not yet moved, w is the write position, and w - r is the number of
    // new indices still to be placed, so a write never hits an unread cell. Merging 4, 5 into 1,
    // 4, 7 puts 7 in slot 3, 5 in slot 2 and the sum for 4 in slot 1.
    size_t r = n, w = n + extra, j = m;
    bool dropped = false;
    // Once other is used up, w equals r and the remaining front cells already stand where they
    // belong.
    while (j > 0) {
        const cell_type& o = b[j - 1];
        if (r > 0 && a[r - 1].idx > o.idx) {
            a[--w] = a[--r];
            continue;
        }
        const T ov = Negate ? o.value * T(-1) : o.value;
        if (r > 0 && a[r - 1].idx == o.idx) {
            const T s = ov + a[--r].value;
            a[--w] = cell_type(o.idx, s);
            if (is_near_zero(s)) {
                // A cancelled cell cannot be taken out here, since r and w rely on the length
                // counted before. It is marked and swept once at the end; later comparisons read
                // only below w and never see the mark.
                a[w].idx = dropped_index;
                dropped = true;
            }
        } else {
            a[--w] = cell_type(o.idx, ov);
        }
        --j;
    }
    if (dropped)
        cells_.erase(std::remove_if(cells_.begin(), cells_.end(),
                                    [](const cell_type& c) { return c.idx == dropped_index; }),
                     cells_.end());
}

template <typename T>
sparse_vector_t<T>& sparse_vector_t<T>::add(const sparse_vector_t& other) {
    merge_in_place<false>(other);
    return *this;
}

template <typename T>
sparse_vector_t<T>& sparse_vector_t<T>::sub(const sparse_vector_t& other) {
    merge_in_place<true>(other);
    return *this;
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::add_new(const sparse_vector_t& other) const {
    return merge_new<false>(other);
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::sub_new(const sparse_vector_t& other) const {
    return merge_new<true>(other);
}

template <typename T>
bool sparse_vector_t<T>::add_new_dense(dense_type& result, const dense_type& dense) const {
    // On a size mismatch result is left untouched.
    if (dense.size() != full_size_) return false;
    result.assign_from(dense);
    T* d = result.get_data();
    for (const cell_type& c : cells_) d[c.idx] = c.value + d[c.idx];
    return true;
}

template <typename T>
bool sparse_vector_t<T>::sub_new_dense(dense_type& result, const dense_type& dense) const {
    if (dense.size() != full_size_) return false;
    result.assign_from(dense);
    // Computes this vector minus dense: the copy is negated first and the cells are added after.
    // Dense 1, 2 with the cell (1, 5) gives -1, 3.
    result.mul_num(T(-1));
    T* d = result.get_data();
    for (const cell_type& c : cells_) d[c.idx] = c.value + d[c.idx];
    return true;
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::mul_by_item_new(const sparse_vector_t& other) const {
    sparse_vector_t r;
    // The early return carries a full size of 0, even when both sizes agree and only the cells are
    // missing. merge_new differs here, as it returns one of its operands.
    if (full_size_ != other.full_size_ || full_size_ == 0 || cells_.empty() || other.cells_.empty()) return r;
    r.full_size_ = full_size_;
    r.cells_.reserve(cells_.size());
    const cell_type* a = cells_.data();
    const cell_type* b = other.cells_.data();
    const size_t n = cells_.size();
    const size_t m = other.cells_.size();
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i].idx < b[j].idx) ++i;
        else if (b[j].idx < a[i].idx) ++j;
        else {
            // The factors are tested, not the product, so two small factors may still store a
            // product inside the tolerance.
            if (!is_near_zero(a[i].value) && !is_near_zero(b[j].value))
                r.cells_.emplace_back(a[i].idx, a[i].value * b[j].value);
            ++i;
            ++j;
        }
    }
    return r;
}

template <typename T>
sparse_vector_t<T> sparse_vector_t<T>::mul_by_item_new_dense(const dense_type& dense) const {
    sparse_vector_t r;
    if (dense.size() != full_size_ || full_size_ == 0 || cells_.empty()) return r;
    r.full_size_ = full_size_;
    const T* d = dense.get_data();
    for (const cell_type& c : cells_) {
        const T x = d[c.idx];
        if (!is_near_zero(c.value) && !is_near_zero(x)) r.cells_.emplace_back(c.idx, c.value * x);
    }
    return r;
}

// --- text -------------------------------------------------------------------------

template <typename T>
const message_string& sparse_vector_t<T>::to_string() const noexcept {
    const double occupancy =
        full_size_ ? static_cast<double>(cells_.size()) / static_cast<double>(full_size_) : 0.0;
    return format_message("cells=%zd; {common=%zd; occupancy=%g}", cells_.size(), full_size_, occupancy);
}

template <typename T>
std::string sparse_vector_t<T>::data_with_index_to_str() const {
    std::string out;
    char buffer[us_string::max_size() + 1];
    for (const cell_type& c : cells_) {
        // Only exact zeros are skipped, so a tiny leftover value does appear, printed as 0.000000.
        if (c.value == T(0)) continue;
        int n = std::snprintf(buffer, sizeof buffer, "[%zd] %f; ", static_cast<ssize_t>(c.idx),
                              static_cast<double>(c.value));
        // snprintf returns the length it wanted to write, which for a huge value in %f exceeds the
        // buffer; the cap keeps append within the characters that are there. A negative result is
        // an error and the cell is left out.
        if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), us_string::max_size()));
    }
    return out;
}

template <typename T>
void sparse_vector_t<T>::full_data_to_string(std::string& out) const {
    // Expands into a temporary dense vector, so the memory needed follows the full size and not
    // the number of cells.
    dense_type dense;
    get_full_sp_vector(dense);
    dense.to_string(out, " ", 5);
}

// The method bodies exist only in this unit, so these two lines provide them for the rest of the
// program.
template class sparse_vector_t<float>;
template class sparse_vector_t<double>;

}  // namespace bh::math
