/*
 * Builds the LP text of a whole model in file_data and writes it out in one go at the end.
 * save_data_to_file first runs the checks on names and row kinds, then appends the objective, the
 * rows, the bounds and the lists of column kinds, in that order. Linear terms pass through
 * coef_to_text and format_term into a line buffer, which is moved to file_data when it grows past
 * wrap_at. Much of the layout serves the reader, which must get back the same column order,
 * objective constant and row borders.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/lp_number_text.h"
#include "framework/clock.h"
#include "framework/log.h"
#include "lp/formats/ibm_lp_parser.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;
// Compared with the buffer after a whole term or name has been added, so breaks fall between terms
// and a line can run past 590 characters by its last term and its label. The quadratic part and
// range rows are not wrapped.
constexpr size_t wrap_at = 590;

// Coefficient text: no number for 1 and -1 (unless plain), "+ " before later
// positive terms, the number's own minus sign for negative ones.
num_string coef_to_text(double value, bool first, bool plain) {
    // With first false, 1 gives "+", 2.5 gives "+ 2.5" and -2.5 gives "-2.5"; with first true, 1
    // gives an empty text.
    num_string out;
    if (value == lp::lp_inf) return num_string("+inf");
    if (value == -lp::lp_inf) return num_string("-inf");
    if (!plain && lp::is_integral(value) && static_cast<int64_t>(value) == 1) return num_string(first ? "" : "+");
    if (!plain && lp::is_integral(value) && static_cast<int64_t>(value) == -1) return num_string("-");
    const num_string number = number_text(value);
    if (value < 0.0 || first) return number;
    out = "+ ";
    out.append(number);
    return out;
}

// An empty coefficient, as a leading 1 gives, still leaves its blank in front of the name. The
// closing blank keeps the name apart from the sign of the next term.
void format_term(std::string& out, const num_string& coef, const name_string& name) {
    out.append(coef.c_str(), coef.size());
    out.push_back(' ');
    out.append(name.c_str(), name.size());
    out.push_back(' ');
}

const name_rules lp_names{" \t:\\", " \t+-*^:<>=[]/\\", "", "", false, false, true, false, true};

}  // namespace

bool ibm_lp_parser::save_data_to_file(const std::string& file_name_in) {
    const int64_t started = now_us();
    std::string file_name = file_name_in;
    if (!basic_saving_to_file(file_name, "lp")) return false;
    const lp::lp_storage& s = *storage;
    if (!check_store_names(s, lp_names, format_name.c_str())) return false;
    const size_t rows = s.get_row_count(), cols = s.get_col_count();
    if (!check_row_kinds(s, format_name.c_str())) return false;
    // The store takes the new file name, and the old text is dropped, only after the name and row
    // checks have passed.
    storage->set_file_name(file_name);
    file_data.clear();
    std::string buffer;
    buffer.reserve(1600);

    append_format(file_data, "%c name %s \n", comment_char, s.get_model_name().c_str());
    append_format(file_data, "%s \n", s.get_maximization() ? "maximize" : "minimize");
    append_format(file_data, "   %s: ", s.get_objective_name().empty() ? "obj" : s.get_objective_name().c_str());
    // Every column in index order, zeros included, so that the columns are
    // created in their order when read back.
    for (size_t j = 0; j < cols; ++j) {
        // No column is skipped here, so index 0 is surely the first term. A zero coefficient is
        // written as a number, "0 x" or "+ 0 x".
        format_term(buffer, coef_to_text(s.get_objective_coef(j), j == 0, false), s.get_col_info(j).get_name());
        if (buffer.size() > wrap_at) {
            file_data += buffer;
            file_data += "\n   ";
            buffer.clear();
        }
    }
    // The objective's constant is written as a constant term, which the
    // reader adds to the offset: left out, the model read back would lose it.
    if (s.get_objective_offset() != 0.0) {
        // The plain form is needed because no name follows a constant: an offset of 1 must give "+
        // 1", where the short form would leave a lone "+".
        const num_string c = coef_to_text(s.get_objective_offset(), false, true);
        buffer.append(c.c_str(), c.size());
        buffer.push_back(' ');
    }
    file_data += buffer;
    buffer.clear();
    // The quadratic part as [ ... ] / 2 with twice the stored values.
    const lp::lp_storage::quad_type& quad = s.get_objective_quad();
    // Doubling makes up for the closing "/ 2": a stored diagonal value of 3 is written as "6 x ^
    // 2" and halves back to 3, while 0.5 doubles to 1 and its number is left out.
    if (s.get_objective_quad_count() != 0) {
        file_data += "+ [ ";
        bool first = true;
        // Both indexes of a cell are used to look up column names, so k is limited to the model's
        // columns here and cell.row is tested against the same count below.
        const size_t qcols = std::min(quad.get_cols(), cols);
        for (size_t k = 0; k < qcols; ++k) {
            for (const auto& cell : quad.get_column_cells(k)) {
                if (cell.row >= cols || near_zero(cell.value)) continue;
                const num_string c = coef_to_text(2.0 * cell.value, first, false);
                file_data.append(c.c_str(), c.size());
                file_data.push_back(' ');
                const name_string& a = s.get_col_info(k).get_name();
                file_data.append(a.c_str(), a.size());
                if (cell.row == k) {
                    file_data += " ^ 2 ";
                } else {
                    file_data += " * ";
                    const name_string& b = s.get_col_info(cell.row).get_name();
                    file_data.append(b.c_str(), b.size());
                    file_data.push_back(' ');
                }
                first = false;
            }
        }
        file_data += "] / 2 ";
    }
    append_format(file_data, "\n%s \n", "subject to");

    // Cells grouped by row, in stored order.
    const auto& cells = s.get_cells();
    // A counting sort by row. For cells in rows 1, 0, 1 the counts make start {0, 1, 2}, the
    // running sum turns it into {0, 1, 3}, and order becomes {1, 0, 2}: row i owns order[start[i]]
    // up to, but not including, order[start[i + 1]]. The extra element keeps start[rows] valid for
    // a model without rows.
    std::vector<size_t> start(rows + 1, 0);
    for (const auto& c : cells)
        if (c.row < rows) ++start[c.row + 1];
    for (size_t i = 0; i < rows; ++i) start[i + 1] += start[i];
    std::vector<size_t> order(start[rows]);
    {
        // The fill positions advance in a copy, because start must keep the row limits for the
        // loop that writes the rows.
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t k = 0; k < cells.size(); ++k)
            if (cells[k].row < rows) order[next[cells[k].row]++] = k;
    }
    num_string text, text2;
    for (size_t i = 0; i < rows; ++i) {
        const lp::row_info& r = s.get_row_info(i);
        const double left = r.get_left_border(), right = r.get_right_border();
        const lp::ineq_type t = r.get_ineq_type();
        // A row fits the one-sided form when its other border carries no information. A less_equal
        // row with borders -inf and 10 ends in "<= 10"; with borders 2 and 10 it is a range, "2 <=
        // terms <= 10", and as greater_equal "10 >= terms >= 2".
        const bool plain_form = (t == lp::ineq_type::equality && left == right) ||
                                (t == lp::ineq_type::less_equal && left == -lp::lp_inf) ||
                                (t == lp::ineq_type::greater_equal && right == lp::lp_inf);
        buffer.clear();
        append_format(file_data, "   %s: ", r.get_name().c_str());
        const char* cmp = t == lp::ineq_type::equality ? "=" : (t == lp::ineq_type::less_equal ? "<=" : ">=");
        if (!plain_form) {
            // Range: lo <= terms <= hi, hi >= terms >= lo or lo = terms = hi, on
            // one line (the reader takes a range on one line only). With one
            // border written, the model read back would lose the other.
            number_text(text, t == lp::ineq_type::greater_equal ? right : left);
            append_format(file_data, "%s %s ", text.c_str(), cmp);
        }
        // Follows the terms written, not the cells visited, so that skipped zero cells at the
        // start of a row do not give its first term a plus sign.
        bool first = true;
        for (size_t k = start[i]; k < start[i + 1]; ++k) {
            const auto& c = cells[order[k]];
            if (near_zero(c.value) || c.col >= cols) continue;
            format_term(buffer, coef_to_text(c.value, first, false), s.get_col_info(c.col).get_name());
            first = false;
            if (plain_form && buffer.size() > wrap_at) {
                file_data += buffer;
                file_data += "\n     ";
                buffer.clear();
            }
        }
        file_data += buffer;
        if (plain_form) {
            number_text(text, t == lp::ineq_type::greater_equal ? left : right);
            append_format(file_data, " %s %s \n", cmp, text.c_str());
        } else {
            number_text(text2, t == lp::ineq_type::greater_equal ? left : right);
            append_format(file_data, " %s %s \n", cmp, text2.c_str());
        }
    }
    // Swapping with an empty vector gives the memory back now; clear() would keep it until the
    // function returns.
    std::vector<size_t>().swap(order);

    // Once the section is opened, a column gets a line even when its bounds are ordinary, apart
    // from the [0, 1] binaries skipped below.
    if (s.calc_var_bound_count() != 0) {
        append_format(file_data, "%s \n", "bounds");
        for (size_t j = 0; j < cols; ++j) {
            const lp::column_info& c = s.get_col_info(j);
            const double lo = c.get_lower_var_bound(), up = c.get_upper_var_bound();
            // A binary column with bounds other than [0, 1] (one fixed at 0 or
            // 1) gets its line: without it the column would read back as [0, 1].
            if (c.is_binary() && lo == 0.0 && up == 1.0) continue;
            if (lo == -lp::lp_inf && up == lp::lp_inf) {
                append_format(file_data, "   %s free\n", c.get_name().c_str());
                continue;
            }
            number_text(text, lo);
            number_text(text2, up);
            append_format(file_data, "   %s <= %s <= %s \n", text.c_str(), c.get_name().c_str(), text2.c_str());
        }
    }

    struct kind_list {
        lp::var_type type;
        const char* keyword;
    };
    const kind_list kinds[] = {{lp::var_type::binary, "binaries"},
                               {lp::var_type::integer, "generals"},
                               {lp::var_type::semi, "semi-continuous"},
                               {lp::var_type::semi_int, "semi-integer"}};
    // One pass over the columns per kind. A column of a type that is not in the table, such as a
    // continuous one, is listed nowhere.
    for (const kind_list& k : kinds) {
        bool any = false;
        buffer.clear();
        for (size_t j = 0; j < cols; ++j) {
            const lp::column_info& c = s.get_col_info(j);
            if (c.get_var_type() != k.type) continue;
            // The heading goes straight to file_data while the names wait in the buffer, so it
            // comes out ahead of them, and a kind without columns leaves no empty section.
            if (!any) append_format(file_data, "%s \n   ", k.keyword);
            any = true;
            buffer.append(c.get_name().c_str(), c.get_name().size());
            buffer.push_back(' ');
            if (buffer.size() > wrap_at) {
                file_data += buffer;
                file_data += "\n   ";
                buffer.clear();
            }
        }
        if (any) {
            file_data += buffer;
            file_data += "\n";
        }
    }
    append_format(file_data, "%s \n", "end");

    if (!write_text(file_name)) return false;
    BH_LOG(logs::info, unit, "%s data [size = %zd] successfully saved to file <%s>. Saving duration = %s", format_name,
           static_cast<ptrdiff_t>(file_data.size()), file_name,
           format_duration(static_cast<uint64_t>(now_us() - started)));
    return true;
}

}  // namespace bh::vorn
