/*
 * Implements arithmetic on LP rows: a constant, sparse linear terms and two borders, and for the
 * quadratic class also a matrix of pair products. Additions go through calc_borders, which
 * combines the borders or frees them, and differences are sums with a negated operand. Results are
 * computed into temporaries or from copies where an operand may be the target itself. The
 * quadratic class runs the linear operation for the shared part and treats its matrix separately.
 * That matrix uses only the lower triangle, so a pair of variables has one cell in either order.
 */
#include "model/linear_expression.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/log.h"

namespace bh::lp {

namespace {

// The matrix removes cancelled cells lazily (past a threshold); an expression
// keeps none.
void drop_zero_items(math::sparse_matrix_t<double>& m) {
    for (size_t c = 0; c < m.get_cols(); ++c)
        for (const auto& cell : m.get_column_cells(c))
            if (is_near_zero(cell.value)) {
                // One call removes the cancelled cells of the whole matrix, so the scan ends at
                // the first hit; it also must not go on over cells that were just removed.
                m.delete_zero_cells();
                return;
            }
}

// Terms of expressions over different variable counts are summed over the
// larger count: the sparse vectors combine only at one full size.
math::sparse_vector_t<double> sum_of_terms(const math::sparse_vector_t<double>& a,
                                           const math::sparse_vector_t<double>& b) {
    const size_t n = std::max(a.get_full_size(), b.get_full_size());
    if (a.get_full_size() == n && b.get_full_size() == n) return a.add_new(b);
    // The operands are const, so copies are widened. With counts 3 and 5 both become 5 and the sum
    // has 5 variables.
    math::sparse_vector_t<double> x(a), y(b);
    x.set_full_size(n);
    y.set_full_size(n);
    return x.add_new(y);
}

// In-place counterpart of sum_of_terms: the target is widened directly, and o is copied only when
// it is the narrower one. The two must be different vectors.
void add_terms(math::sparse_vector_t<double>& into, const math::sparse_vector_t<double>& o) {
    if (o.get_full_size() > into.get_full_size()) into.set_full_size(o.get_full_size());
    if (o.get_full_size() == into.get_full_size()) {
        into.add(o);
        return;
    }
    math::sparse_vector_t<double> grown(o);
    grown.set_full_size(into.get_full_size());
    into.add(grown);
}

// Multiplying an inequality by a negative number turns its direction; the other types have none to
// turn and come back unchanged.
ineq_type mirrored(ineq_type t) noexcept {
    if (t == ineq_type::less_equal) return ineq_type::greater_equal;
    if (t == ineq_type::greater_equal) return ineq_type::less_equal;
    return t;
}

}  // namespace

// --- linear_expression -----------------------------------------------------------

linear_expression::linear_expression() { terms_.reserve_cells(4); }

linear_expression::linear_expression(const name_string& name, ineq_type type, double left, double right)
    : row_info(name, type, left, right) {
    terms_.reserve_cells(4);
}

void linear_expression::init(const name_string& name, ineq_type type, double left, double right) {
    name_ = name;
    ineq_type_ = type;
    left_border_ = left;
    right_border_ = right;
    constant_ = 0.0;
    // Unlike clear_data, which passes true, this keeps the variable count.
    terms_.clear(false);
}

void linear_expression::clear_data() {
    constant_ = 0.0;
    terms_.clear(true);
    reset_borders();
}

// Indexes are relative to shift: {0, 2} with shift 3 sets variables 3 and 5, and the variable
// count grows to 6 if it was smaller.
void linear_expression::set_ones(const std::vector<size_t>& indexes, size_t shift) {
    for (size_t i : indexes) terms_.set_cell(shift + i, 1.0, true);
}

// Scales the whole row, so the borders must follow the terms. For c = -2 the borders [1, 3] become
// [-6, -2].
void linear_expression::mul_num(double c) {
    constant_ *= c;
    if (is_near_zero(c)) terms_.clear(false);
    else terms_.mul_num(c);
    // Exact zero is handled apart from scaling: a finite border becomes 0 while a free side keeps
    // its infinity marker. Thus x <= 3 times 0 keeps its free left side and gets the right border
    // 0.
    if (c == 0.0) {
        if (left_border_ != -lp_inf) left_border_ = 0.0;
        if (right_border_ != lp_inf) right_border_ = 0.0;
    } else if (c > 0.0) {
        left_border_ *= c;
        right_border_ *= c;
    } else {
        // The new left border is held in a local because the old left one is still needed for the
        // right side.
        const double left = right_border_ * c;
        right_border_ = left_border_ * c;
        left_border_ = left;
        ineq_type_ = mirrored(ineq_type_);
    }
}

linear_expression linear_expression::add_num_new(double c) const {
    linear_expression r(*this);
    r.add_num(c);
    return r;
}

linear_expression linear_expression::sub_num_new(double c) const {
    linear_expression r(*this);
    r.sub_num(c);
    return r;
}

linear_expression linear_expression::mul_num_new(double c) const {
    linear_expression r(*this);
    r.mul_num(c);
    return r;
}

// The borders are read from this object, not from r, whose left border is already overwritten when
// the right one is set. Borders [1, 3] become [-3, -1].
linear_expression linear_expression::negation() const {
    linear_expression r(*this);
    r.constant_ = constant_ * -1.0;
    r.terms_.minus();
    r.left_border_ = -right_border_;
    r.right_border_ = -left_border_;
    r.ineq_type_ = mirrored(ineq_type_);
    return r;
}

// Borders combine only when both rows have the same type and are bounded on the same single side.
// Mixed types, or a row bounded on both sides, end in the reset at the bottom. All four borders
// are copied first, so a or b may be this object.
bool linear_expression::calc_borders(const row_info& a, const row_info& b) {
    const double al = a.get_left_border(), ar = a.get_right_border();
    const double bl = b.get_left_border(), br = b.get_right_border();
    // Two free rows have nothing to combine; this returns before any border or type of this object
    // is written.
    if (al == -lp_inf && ar == lp_inf && bl == -lp_inf && br == lp_inf) return true;
    const ineq_type t = a.get_ineq_type();
    if (t == b.get_ineq_type()) {
        // Only the border the operands give is written; the other one stays as it was.
        if (al == -lp_inf && bl == -lp_inf && ar != lp_inf && br != lp_inf) {
            right_border_ = ar + br;
            ineq_type_ = t;
            return true;
        }
        if (al != -lp_inf && bl != -lp_inf && ar == lp_inf && br == lp_inf) {
            left_border_ = al + bl;
            ineq_type_ = t;
            return true;
        }
    }
    BH_LOG_CORE(logs::error, "calc_borders: both borders of linear expression will be reset");
    reset_borders();
    return false;
}

// Constant and terms are computed before anything is stored, since a or b may be this object. When
// the borders cannot be combined the sum itself is still stored, and only the result and the freed
// borders show it. The name is not touched.
bool linear_expression::sum_expr(const linear_expression& a, const linear_expression& b) {
    const double constant = a.constant_ + b.constant_;
    sparse_type terms = sum_of_terms(a.terms_, b.terms_);
    const bool ok = calc_borders(a, b);
    constant_ = constant;
    terms_ = std::move(terms);
    return ok;
}

bool linear_expression::diff_expr(const linear_expression& a, const linear_expression& b) {
    // Negation turns the direction, so the borders combine when the operands point opposite ways:
    // x <= 3 minus y >= 1 becomes x <= 3 plus -y <= -1, giving x - y <= 2. For x <= 3 minus y <= 4
    // the types differ and the borders are freed.
    return sum_expr(a, b.negation());
}

linear_expression& linear_expression::add_expr(const linear_expression& o) {
    if (&o == this) {
        // Adding an expression to itself would read the terms while they are being changed, so a
        // copy serves as the operand.
        const linear_expression copy(o);
        return add_expr(copy);
    }
    constant_ += o.constant_;
    add_terms(terms_, o.terms_);
    // The outcome is not returned here; after a failure the borders are free and the type is
    // unknown.
    calc_borders(*this, o);
    return *this;
}

linear_expression& linear_expression::sub_expr(const linear_expression& o) {
    // negation() returns a separate object, so subtracting an expression from itself needs no
    // extra copy.
    sum_expr(*this, o.negation());
    return *this;
}

linear_expression linear_expression::add_expr_new(const linear_expression& o) const {
    // The result starts from a default expression, so this object's name is not carried over.
    linear_expression r;
    r.sum_expr(*this, o);
    return r;
}

linear_expression linear_expression::sub_expr_new(const linear_expression& o) const {
    linear_expression r;
    r.diff_expr(*this, o);
    return r;
}

bool linear_expression::set_by_coefs(const std::vector<size_t>& indexes, const std::vector<double>& coefficients) {
    if (indexes.size() != coefficients.size()) {
        BH_LOG_CORE(logs::error, "Set by coefs: index count (%zd) != coefficient count (%zd)", indexes.size(),
                    coefficients.size());
        return false;
    }
    // The count is fixed for the loop, because these writes do not grow the expression; an index
    // at or beyond it stops the call.
    const size_t count = get_var_count();
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (indexes[k] >= count) {
            BH_LOG_CORE(logs::error, "Set by coefs: index (%zd) >= variable count (%zd)", indexes[k], count);
            return false;
        }
        terms_.set_cell(indexes[k], coefficients[k], false);
    }
    return true;
}

bool linear_expression::mul_by_coefs(const std::vector<size_t>& indexes, const std::vector<double>& coefficients) {
    if (indexes.size() != coefficients.size()) {
        BH_LOG_CORE(logs::error, "Multiply by coefs: index count (%zd) != coefficient count (%zd)", indexes.size(),
                    coefficients.size());
        return false;
    }
    const size_t count = get_var_count();
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (indexes[k] >= count) {
            BH_LOG_CORE(logs::error, "Multiply by coefs: index (%zd) >= variable count (%zd)", indexes[k], count);
            return false;
        }
        // Factors of a repeated index accumulate: index 1 listed with 2 and then 3 scales its term
        // by 6.
        terms_.mul_cell_value(indexes[k], coefficients[k]);
    }
    return true;
}

bool linear_expression::set_by_sp_coefs(size_t shift, const sparse_type& v) {
    const size_t count = get_var_count();
    const size_t last = shift + v.get_full_size();
    // The first test catches a wrapped size_t sum, which would otherwise look like a small
    // position. Shift 2 with 3 coefficients ends at 5 and fits a count of 5 exactly.
    if (last < shift || last > count) {
        BH_LOG_CORE(logs::error, "Set by sp_coefs: coefficient last pos (%zd) > var count (%zd)", last, count);
        return false;
    }
    // Only cells stored in v are written; other variables in its range keep their coefficients.
    for (const auto& c : v.get_cells()) terms_.set_cell(shift + c.idx, c.value, false);
    return true;
}

bool linear_expression::mul_by_sp_coefs(size_t shift, const sparse_type& v) {
    const size_t count = get_var_count();
    // The range is checked as in set_by_sp_coefs, before any term changes.
    const size_t last = shift + v.get_full_size();
    if (last < shift || last > count) {
        BH_LOG_CORE(logs::error, "Multiply by sp_coefs: coefficient last pos (%zd) > var count (%zd)", last, count);
        return false;
    }
    for (const auto& c : v.get_cells()) {
        if (shift + c.idx >= count) continue;
        terms_.mul_cell_value(shift + c.idx, c.value);
    }
    return true;
}

bool linear_expression::init_terms(const std::vector<size_t>& indexes, const std::vector<double>& coefficients,
                                   size_t var_count) {
    // All refusals come before the first change, so the old terms survive a false result.
    if (indexes.size() != coefficients.size()) return false;
    for (double c : coefficients)
        if (std::isnan(c)) return false;
    if (var_count == no_index) {
        var_count = 0;
        for (size_t i : indexes) {
            if (i == no_index) return false;  // no count holds it
            // Indexes {4, 1} give a count of 5; empty lists give 0.
            var_count = std::max(var_count, i + 1);
        }
    }
    // Old terms go first, so none of them remains beside the new coefficients.
    terms_.clear(false);
    set_var_count(var_count);
    terms_.reserve_cells(indexes.size());
    set_by_coefs(indexes, coefficients);
    return true;
}

bool linear_expression::has_nan() const noexcept {
    if (std::isnan(constant_) || std::isnan(left_border_) || std::isnan(right_border_)) return true;
    for (const auto& t : terms_.get_cells())
        if (std::isnan(t.value)) return true;
    return false;
}

// --- quad_expression --------------------------------------------------------------

quad_expression::quad_expression(size_t n, const name_string& name, ineq_type type, double left, double right)
    : linear_expression(name, type, left, right) {
    // The linear version is named explicitly because this class's own set_var_count would also
    // initialise the matrix, which the next line does.
    linear_expression::set_var_count(n);
    init_quad(n);
}

void quad_expression::init(size_t n, const name_string& name, ineq_type type, double left, double right) {
    linear_expression::init(name, type, left, right);
    linear_expression::set_var_count(n);
    init_quad(n);
}

void quad_expression::clear_data() {
    linear_expression::clear_data();
    // Only the linear variable count falls to 0; the matrix keeps its dimensions until init_quad
    // sets new ones.
    quad_.clear();
}

// Linear terms below n survive, but the quadratic part is rebuilt empty, even when n equals the
// current count. Set the count before adding quadratic items.
void quad_expression::set_var_count(size_t n) {
    linear_expression::set_var_count(n);
    init_quad(n);
}

// A size of 0 is refused by the matrix (logged); the quadratic part then stays as it was.
void quad_expression::init_quad(size_t n) { quad_.init(0, n, n); }

double quad_expression::get_quad_item(size_t i, size_t j) const noexcept {
    // The larger index is the row, so (1, 3) and (3, 1) both read cell (3, 1). As the column never
    // exceeds the row, checking the row against both dimensions is enough.
    const size_t r = std::max(i, j), c = std::min(i, j);
    if (r >= quad_.get_rows() || r >= quad_.get_cols()) return 0.0;
    return quad_.get(r, c);
}

bool quad_expression::set_quad_item(size_t i, size_t j, double c) {
    const size_t r = std::max(i, j), col = std::min(i, j);
    // A near-zero c is refused, not taken as a removal, so an existing item stays as it is.
    if (r >= quad_.get_rows() || r >= quad_.get_cols() || is_near_zero(c)) return false;
    return quad_.set_cell_value(r, col, c, false);
}

void quad_expression::mul_num(double c) {
    linear_expression::mul_num(c);
    quad_.mul_num(c);
    // Products within the zero tolerance are not kept.
    drop_zero_items(quad_);
}

// These copies are defined again for this class because the linear versions return a
// linear_expression and would lose the quadratic part.
quad_expression quad_expression::add_num_new(double c) const {
    quad_expression r(*this);
    r.add_num(c);
    return r;
}

quad_expression quad_expression::sub_num_new(double c) const {
    quad_expression r(*this);
    r.sub_num(c);
    return r;
}

quad_expression quad_expression::mul_num_new(double c) const {
    quad_expression r(*this);
    r.mul_num(c);
    return r;
}

void quad_expression::sum_expr(const quad_expression& a, const quad_expression& b) {
    // The matrix is built in a local first, so a and b can be this object; it is moved in only
    // after the linear part has been read and stored.
    matrix_type quad(a.quad_);
    quad.add_with(b.quad_, false);
    drop_zero_items(quad);
    // The result about the borders is dropped here; a failed combination shows only in the freed
    // borders and the unknown type.
    linear_expression::sum_expr(a, b);
    quad_ = std::move(quad);
}

void quad_expression::diff_expr(const quad_expression& a, const quad_expression& b) {
    matrix_type quad(a.quad_);
    // The flag true subtracts b's matrix, where sum_expr passes false to add it.
    quad.add_with(b.quad_, true);
    drop_zero_items(quad);
    linear_expression::diff_expr(a, b);
    quad_ = std::move(quad);
}

bool quad_expression::has_nan() const noexcept {
    if (linear_expression::has_nan()) return true;
    for (size_t c = 0; c < quad_.get_cols(); ++c)
        for (const auto& cell : quad_.get_column_cells(c))
            if (std::isnan(cell.value)) return true;
    return false;
}

// Hides the linear add_expr, which would leave the quadratic part out of the sum.
quad_expression& quad_expression::add_expr(const quad_expression& o) {
    sum_expr(*this, o);
    return *this;
}

quad_expression& quad_expression::sub_expr(const quad_expression& o) {
    diff_expr(*this, o);
    return *this;
}

quad_expression quad_expression::add_expr_new(const quad_expression& o) const {
    quad_expression r;
    r.sum_expr(*this, o);
    return r;
}

quad_expression quad_expression::sub_expr_new(const quad_expression& o) const {
    quad_expression r;
    r.diff_expr(*this, o);
    return r;
}

// Multiplies two linear expressions out into quadratic, linear and constant parts. The operands
// are taken as linear, so the quadratic items of a quad_expression passed here do not take part.
// The borders are left free and the type unknown.
bool quad_expression::set_as_product(const linear_expression& a, const linear_expression& b) {
    // An operand that is this object must be refused, because clear_data below would wipe it
    // before it is read.
    const bool this_a = &a == this, this_b = &b == this;
    if (this_a || this_b) {
        BH_LOG_CORE(logs::error,
                    "Unable to create quad_expression from linear_expression <a> and linear_expression <b> (%s %s)",
                    this_a ? "a == this" : "", this_b ? "b == this" : "");
        return false;
    }
    const size_t n = std::max(a.get_var_count(), b.get_var_count());
    clear_data();
    linear_expression::set_var_count(n);
    init_quad(n);

    // Products of all term pairs, summed per lower-triangle cell in pair order.
    struct product {
        // Row is the larger index of the pair and column the smaller, which is how get_quad_item
        // looks a cell up.
        size_t row;
        size_t col;
        double value;
    };
    // The products' matrix is a's by b's count: a zero count is refused there, as for the result.
    if (a.get_var_count() == 0 || b.get_var_count() == 0) matrix_type().init(0, a.get_var_count(), b.get_var_count());
    const auto& ta = a.get_linear_coefficients().get_cells();
    const auto& tb = b.get_linear_coefficients().get_cells();
    std::vector<product> products;
    products.reserve(ta.size() * tb.size());
    for (const auto& x : ta)
        for (const auto& y : tb)
            products.push_back({std::max(x.idx, y.idx), std::min(x.idx, y.idx), x.value * y.value});
    // Sorting by column and then row makes equal cells neighbours. Stability keeps their order, so
    // rounding in the sums does not depend on the sort.
    std::stable_sort(products.begin(), products.end(), [](const product& p, const product& q) {
        return p.col != q.col ? p.col < q.col : p.row < q.row;
    });
    // Each run of equal cells becomes one item. For (2x0 + 3x1)(4x0 + 5x1) the cell (1, 0)
    // collects 10 and 12 and is loaded as 22, beside 8 at (0, 0) and 15 at (1, 1).
    for (size_t k = 0; k < products.size();) {
        double sum = products[k].value;
        size_t e = k + 1;
        while (e < products.size() && products[e].row == products[k].row && products[e].col == products[k].col)
            sum += products[e++].value;
        quad_.load_cell(products[k].row, products[k].col, sum);
        k = e;
    }
    // Done once after the last cell instead of per cell, and not at all without products.
    if (!products.empty()) quad_.rebuild_mesh_from_column_data();

    // Linear part: a's terms times b's constant plus b's terms times a's constant.
    sparse_type from_a = a.get_linear_coefficients().mul_num_new(b.get_constant());
    sparse_type from_b = b.get_linear_coefficients().mul_num_new(a.get_constant());
    // A zero constant in one operand turns all scaled terms of the other into zeros, which must
    // not stay as terms.
    from_a.delete_zero_cells();
    from_b.delete_zero_cells();
    // The operands may have different counts, hence the widening sum. For (x + 2)(y + 3) this
    // gives 3x + 2y, and the constant below becomes 6.
    terms_ = sum_of_terms(from_a, from_b);
    terms_.set_full_size(n);

    constant_ = a.get_constant() * b.get_constant();
    name_ = a.get_name();
    name_.append(" x ");
    name_.append(b.get_name());
    return true;
}

}  // namespace bh::lp
