// CPLEX-style LP reader: what the grammar reads goes into the store here.
// Rows and their cells (sorted by column, repeats summed), objective and
// quadratic terms, columns made on first sight, and column bounds.

#include <algorithm>
#include <cstdint>

#include "framework/log.h"
#include "lp/formats/ibm_lp_parser.h"
#include "lp/formats/ibm_lp_preread.h"
#include "lp/formats/ibm_lp_scan.h"

namespace bh::vorn {

using namespace ibm_lp;

namespace {

// Sorts up to 48 keys: blocks of eight by a sorting network, then merges of
// the blocks whose steps choose by a flag, not by a branch.
void sort_keys(uint64_t* keys, size_t n) noexcept {
    // Up to eight keys are sorted by insertion in place. Zero or one key never enters the loop, so
    // an empty row passes through unchanged.
    if (n <= 8) {
        for (size_t k = 1; k < n; ++k) {
            const uint64_t key = keys[k];
            size_t j = k;
            for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
            keys[j] = key;
        }
        return;
    }
    // Each pair holds the places of two keys within a block of eight, and after its step the
    // smaller key is at the first place. The order of the pairs matters: swapping or dropping one
    // can leave some inputs unsorted.
    static constexpr uint8_t network[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6},
                                               {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 4}, {3, 5},
                                               {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
    // The buffers set the limit of 48 keys, and n is not checked here, so the caller must keep to
    // it, as flush_row does with its own test.
    uint64_t a[48], b[48];
    // The count is rounded up to whole blocks: 13 keys become 16. The filling keys have all bits
    // set, so they sort behind the real ones, and the first n places hold the result.
    const size_t padded = (n + 7) & ~size_t(7);
    for (size_t k = 0; k < padded; ++k) a[k] = k < n ? keys[k] : ~uint64_t(0);
    for (size_t s = 0; s < padded; s += 8) {
        for (const auto& c : network) {
            uint64_t& x = a[s + c[0]];
            uint64_t& y = a[s + c[1]];
            const uint64_t lo = x < y ? x : y, hi = x < y ? y : x;
            x = lo;
            y = hi;
        }
    }
    // The two buffers swap roles after each round of merging, so the sorted keys end up in
    // whichever one from points to, and the final copy must read from there.
    uint64_t* from = a;
    uint64_t* to = b;
    for (size_t w = 8; w < padded; w *= 2) {
        for (size_t lo = 0; lo < padded; lo += 2 * w) {
            // The ends are cut to the padded size, so an odd block out is merged with an empty
            // run. With 24 places and w = 8, the block at 16 has j = j_end = 24 and is simply
            // copied.
            size_t i = lo, j = std::min(lo + w, padded), k = lo;
            const size_t i_end = j, j_end = std::min(lo + 2 * w, padded);
            while (i < i_end && j < j_end) {
                // Exactly one of the two indices moves on, by adding the flag or its negation. On
                // equal keys the left run goes first.
                const bool second = from[j] < from[i];
                to[k++] = second ? from[j] : from[i];
                j += second;
                i += !second;
            }
            while (i < i_end) to[k++] = from[i++];
            while (j < j_end) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    for (size_t k = 0; k < n; ++k) keys[k] = from[k];
}

}  // namespace

size_t ibm_lp_parser::find_row_index(const name_string& name) const noexcept {
    // The map's own mark for a missing name is turned into the value -1 that the callers here
    // compare with.
    const size_t i = row_map_.find(name.view());
    return i == lp::no_index ? static_cast<size_t>(-1) : i;
}

size_t ibm_lp_parser::find_column_index(const name_string& name) const noexcept {
    const size_t i = storage->get_var_map().find(name.view());
    return i == lp::no_index ? static_cast<size_t>(-1) : i;
}

// Gives the index of the column called name and makes the column if it is new. The hash h must
// belong to the same name; the callers here take it from key_hash.
size_t ibm_lp_parser::column_of(std::string_view name, uint64_t h) {
    if (pre_ && pre_->resolving) pre_->finish_resolve();
    size_t col = 0;
    // The map is given the present column count as the index of a new name, so add_var must follow
    // at once: another column added in between would leave the map pointing to the wrong record.
    if (storage->var_map().try_insert(name, h, storage->get_col_count(), col)) {
        // The record some columns on is loaded for writing meanwhile, when
        // its room is reserved.
        const std::vector<lp::column_info>& cols = storage->get_col_infos();
        // The strict comparison keeps the record 16 places on within the reserved room, so no
        // address past the allocation is formed.
        if (cols.size() + 16 < cols.capacity()) {
            const char* ahead = reinterpret_cast<const char*>(cols.data() + cols.size() + 16);
            __builtin_prefetch(ahead, 1);
            // The last byte is fetched as well because a record may reach into a further cache
            // line.
            __builtin_prefetch(ahead + sizeof(lp::column_info) - 1, 1);
        }
        storage->add_var(name_string(name));
    }
    return col;
}

bool ibm_lp_parser::create_row(lp::ineq_type type, double left, double right, size_t& row) {
    // The look-up of the name and its entry into the map are one call: an
    // entry that fails after a look-up found no such name cannot happen, so
    // there is no "Duplicate row name" case beside the duplicated-row one.
    size_t existing = 0;
    // The row count before the insertion serves as the new row's index, so the name must enter the
    // map before add_row_info is called. On a duplicate, nothing has been added to the store yet.
    if (!row_map_.try_insert(pending_name_.view(), storage->get_row_count(), existing)) {
        BH_LOG(logs::warning, unit, "Equation (row) name <%s> (index = %zd) is duplicated in %s file! \t__ Info: %s",
               pending_name_, static_cast<ptrdiff_t>(existing), format_name, info());
        return false;
    }
    row = storage->add_row_info(type, pending_name_);
    storage->set_row_borders(row, left, right);
    return true;
}

// Turns the terms gathered in current_row_ into cells of the row. It sorts them by column, folds
// repeats into one term, drops sums that cancel out, and then resets the gathering state for the
// next row.
void ibm_lp_parser::flush_row(size_t row) {
    // Stable by column: a short row by insertion in place, a long one by
    // merging (which takes a buffer).
    const size_t terms = current_row_.size();
    if (terms <= 48) {
        // Keys of column and place, sorted as plain integers.
        uint64_t keys[48];
        // The coefficients are copied out first, because current_row_ is overwritten in sorted
        // order while they are still being looked up by their old places.
        double values[48];
        for (size_t k = 0; k < terms; ++k) {
            // The place fits in the low six bits because it is below 48. Column 5 at place 3 gives
            // 5 * 64 + 3 = 323, and later 323 >> 6 = 5 and 323 & 63 = 3 bring both back.
            keys[k] = (static_cast<uint64_t>(current_row_[k].first) << 6) | k;
            values[k] = current_row_[k].second;
        }
        sort_keys(keys, terms);  // the keys are distinct: a stable order
        for (size_t k = 0; k < terms; ++k) current_row_[k] = {static_cast<size_t>(keys[k] >> 6), values[keys[k] & 63]};
    } else {
        std::stable_sort(
            current_row_.begin(), current_row_.end(),
            [](const std::pair<size_t, double>& a, const std::pair<size_t, double>& b) { return a.first < b.first; });
    }
    // The row is compacted in place: kept is the number of finished terms and never runs ahead of
    // k. For column 2 with 1, -1 and 4, the first two sum to 0, then the 4 replaces that sum and
    // is kept.
    size_t kept = 0;
    for (size_t k = 0; k < current_row_.size(); ++k) {
        if (kept != 0 && current_row_[kept - 1].first == current_row_[k].first) {
            std::pair<size_t, double>& held = current_row_[kept - 1];
            // Terms that summed to zero are gone: the next one starts the column again.
            if (near_zero(held.second)) {
                held.second = current_row_[k].second;
                continue;
            }
            BH_LOG(logs::warning, unit,
                   "Variable <%s> is duplicated in row <%s> of %s file: coefficients are summed (%s + %s). \t__ Info: "
                   "%s",
                   storage->get_var_name(held.first), storage->get_row_name(row), format_name, number_text(held.second),
                   number_text(current_row_[k].second), info());
            held.second += current_row_[k].second;
            continue;
        }
        // A held sum can be judged only when the next column begins, as a later repeat might still
        // change it. The same test after the loop does this for the last column.
        if (kept != 0 && near_zero(current_row_[kept - 1].second)) --kept;  // a sum that cancels out
        current_row_[kept++] = current_row_[k];
    }
    if (kept != 0 && near_zero(current_row_[kept - 1].second)) --kept;
    current_row_.resize(kept);
    for (const auto& [col, value] : current_row_) storage->add_cell(row, col, value);
    // All gathering state is reset together. With the row index back at -1, a term added before
    // the next row is set would have to find its row by name.
    current_row_.clear();
    current_row_index_ = static_cast<size_t>(-1);
    clear_gathered();
    pending_name_.clear();
}

bool ibm_lp_parser::add_new_objective_item(const expr_unit& u) {
    // A term without a variable is a constant and goes to the objective's offset. A second
    // variable only causes a warning, and the term is then added under the first.
    if (u.name1.size() == 0) {
        storage->add_objective_offset(u.coef);
        return true;
    }
    if (u.name2.size() != 0) {
        if (u.name1 == u.name2)
            BH_LOG(logs::warning, unit,
                   "Objective item has squared variable <%s> outside [ ] brackets in %s file. Power is ignored. \t__ "
                   "Info: %s",
                   u.name1, format_name, info());
        else
            BH_LOG(
                logs::warning, unit,
                "Objective item has more than one variable: <%s> and <%s> outside [ ] brackets in %s file. Only <%s> "
                "is used. \t__ Info: %s",
                u.name1, u.name2, format_name, u.name1, info());
    }
    return add_objective_term(u.name1.view(), lp::var_name_map::key_hash(u.name1.view()), u.coef);
}

bool ibm_lp_parser::add_objective_term(std::string_view name, uint64_t h, double coef) {
    return add_objective_at(column_of(name, h), name, coef);
}

bool ibm_lp_parser::add_objective_at(size_t col, std::string_view name, double coef) {
    // A stored coefficient other than 0 is what marks a repeat, so a column whose terms cancelled
    // earlier counts as new again and gives no warning.
    const double before = storage->get_objective_coef(col);
    if (before != 0.0) {
        if (lazy_line_) {
            // The message shows the objective's text as its line.
            lazy_line_ = false;
            std::string text;
            pending_text(text);
            line_buffer_.insert(0, text);
        }
        BH_LOG(logs::warning, unit, "Variable <%s> is duplicated in objective function! Prev coef = %f __ Info: %s",
               name_string(name), before, info());
        // From here on coef is the whole sum, not the increment: 3 stored and 2 read make 5, and
        // that 5 is passed on below.
        coef += before;
        if (near_zero(coef)) {
            // add_objective_item refuses a zero: the entry is cleared in place.
            storage->update_objective_size(col + 1);
            const_cast<lp::lp_storage::objective_type&>(storage->get_objective())[col] = 0.0;
            return true;
        }
    } else if (near_zero(coef)) {
        // A zero term stores no coefficient, but through add_objective_term its column has been
        // made by then, so the variable is still known to the model.
        return true;
    }
    return storage->add_objective_item(col, coef);
}

bool ibm_lp_parser::add_new_quad_objective_item(const expr_unit& u) {
    // Tested before any name is looked up, so unlike a linear term, a quadratic term with a zero
    // coefficient makes no columns.
    if (near_zero(u.coef)) return true;
    if (u.name1.size() == 0) {
        storage->add_objective_offset(u.coef);
        return true;
    }
    if (u.name2.size() == 0) {
        BH_LOG(
            logs::warning, unit,
            "Quad item with variable <%s> inside [ ] brackets has no second variable in %s file. Item is skipped. \t__ "
            "Info: %s",
            u.name1, format_name, info());
        return false;
    }
    // The two look-ups are separate statements so that new columns are numbered in the order in
    // which the names stand in the term.
    const size_t a = column_of(u.name1.view(), lp::var_name_map::key_hash(u.name1.view()));
    const size_t b = column_of(u.name2.view(), lp::var_name_map::key_hash(u.name2.view()));
    // A term repeated (x ^ 2 + x ^ 2, x * y + y * x) adds up.
    return storage->add_objective_quad_item(a, b, u.coef);
}

bool ibm_lp_parser::add_new_cell(const name_string& row_name, const expr_unit& u) {
    // While a row is being gathered its index is at hand, and the look-up by name is needed only
    // when there is none.
    const size_t row = current_row_index_ != static_cast<size_t>(-1) ? current_row_index_ : find_row_index(row_name);
    if (row == static_cast<size_t>(-1)) {
        BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s", row_name,
               format_name, info());
        return false;
    }
    if (u.name1.size() == 0) {
        const lp::row_info& r = storage->get_row_info(row);
        // A constant on the row's side moves to both borders with its sign turned: 2 <= x + 3 <=
        // 10 becomes -1 <= x <= 7.
        storage->set_row_borders(row, r.get_left_border() - u.coef, r.get_right_border() - u.coef);
        return true;
    }
    if (u.name2.size() != 0) {
        if (u.name1 == u.name2)
            BH_LOG(logs::warning, unit,
                   "Item of row <%s> has squared variable <%s> in %s file. Quadratic constraints are not supported, "
                   "power is ignored. \t__ Info: %s",
                   row_name, u.name1, format_name, info());
        else
            BH_LOG(
                logs::warning, unit,
                "Item of row <%s> has more than one variable: <%s> and <%s> in %s file. Only <%s> is used. \t__ Info: "
                "%s",
                row_name, u.name1, u.name2, format_name, u.name1, info());
    }
    return add_cell_term(row_name, u.name1.view(), lp::var_name_map::key_hash(u.name1.view()), u.coef);
}

bool ibm_lp_parser::add_cell_term(const name_string& row_name, std::string_view name, uint64_t h, double coef) {
    // The row is checked before column_of runs, so a term that belongs to no row leaves no new
    // column behind.
    if (current_row_index_ == static_cast<size_t>(-1) && find_row_index(row_name) == static_cast<size_t>(-1)) {
        BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s", row_name,
               format_name, info());
        return false;
    }
    const size_t col = column_of(name, h);
    // The column is made even when the coefficient is zero; only the cell is left out.
    if (!near_zero(coef)) current_row_.emplace_back(col, coef);
    return true;
}

// The counterpart of add_cell_term for a caller that already has the column index. The index is
// taken as it is, without a range check.
bool ibm_lp_parser::add_cell_at(const name_string& row_name, size_t col, double coef) {
    if (current_row_index_ == static_cast<size_t>(-1) && find_row_index(row_name) == static_cast<size_t>(-1)) {
        BH_LOG(logs::error, unit, "There is no row (equation) with this name <%s> in %s file! \t__ Info: %s", row_name,
               format_name, info());
        return false;
    }
    if (near_zero(coef)) return true;
    // Terms gather unsorted; repeated columns are summed when the row is
    // flushed, so that a long row costs a sort and not a quadratic insert.
    current_row_.emplace_back(col, coef);
    return true;
}

bool ibm_lp_parser::add_bound_info(lp::ineq_type type, const name_string& name, double value) {
    const size_t col = find_column_index(name);
    // A bound never makes a column. The return value is true, so an unused name costs a warning
    // and does not count as a failure.
    if (col == static_cast<size_t>(-1)) {
        BH_LOG(
            logs::warning, unit,
            "Variable <%s> of section <%s> is not used in the objective function or in constraints of %s file: bound "
            "is skipped. \t__ Info: %s",
            name, "bounds", format_name, info());
        return true;
    }
    // Values from 1e20 upwards stand for infinity, so 1e30 becomes lp_inf and -1e20 becomes
    // -lp_inf. This must come before the switch so that each kind of bound gets the replaced
    // value.
    if (value >= 1e20)
        value = lp::lp_inf;
    else if (value <= -1e20)
        value = -lp::lp_inf;
    lp::column_info& c = storage->col_info(col);
    // An equality fixes both ends, an inequality sets one of them, and the unknown kind frees the
    // variable in both directions. A later bound on the same variable is applied over the earlier
    // one.
    switch (type) {
        case lp::ineq_type::equality:
            c.set_var_bound(value, value);
            return true;
        case lp::ineq_type::less_equal:
            c.set_upper_var_bound(value);
            return true;
        case lp::ineq_type::greater_equal:
            c.set_lower_var_bound(value);
            return true;
        case lp::ineq_type::unknown:
            c.set_var_bound(-lp::lp_inf, lp::lp_inf);
            return true;
        default:
            return false;
    }
}

}  // namespace bh::vorn
