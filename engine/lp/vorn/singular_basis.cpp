/*
 * Reports in the log what makes a basis singular and writes the basis matrix out as text. The
 * nonzero counts, the dump and the row coverage read columns through one visitor, so structural
 * cells and the implied unit columns of slacks are treated alike and stored zeros do not count.
 * The duplicate check needs only the variable indexes in head. The dump text is built in memory
 * first, and the file system is used only at the end, when a path is given.
 */
#include "lp/vorn/singular_basis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "framework/app_services.h"
#include "framework/log.h"

namespace bh::vorn {

namespace {

constexpr auto unit = logs::unit_vorn;
std::atomic<bool> singular_basis_diagnosed{false};

std::string value_text(double v) {
    if (v == std::numeric_limits<double>::infinity()) return "+inf";
    if (v == -std::numeric_limits<double>::infinity()) return "-inf";
    char buf[40];
    // The range test comes before the cast because converting a double outside the long long range
    // is undefined. NaN fails the comparisons and takes the %.17g branch, whose 17 digits let a
    // double be read back exactly: 3.0 gives "3", 0.1 gives "0.10000000000000001".
    if (v >= -0x1p63 && v < 0x1p63 && std::fabs(v - std::trunc(v)) <= 0x1p-51)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
        std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

template <typename F>
void for_column(const basis_columns& a, size_t var, F&& f) {
    // An index of n + m or more matches neither branch, so f is not called for it.
    if (var < a.n) {
        for (size_t e = a.start[var]; e < a.start[var + 1]; ++e)
            if (a.values[e] != 0.0) f(static_cast<size_t>(a.rows[e]), a.values[e]);
    } else if (var - a.n < a.m) {
        f(var - a.n, 1.0);
    }
}

}  // namespace

std::string singular_basis_dump_text(const basis_columns& a, const std::vector<size_t>& head, size_t& lines) {
    char line[96];
    std::snprintf(line, sizeof line, "# singular basis dump: n = %zu (square); format: row col value (0-based)\n", a.m);
    std::string text = line;
    lines = 0;
    // The column written is the basis position j, not the variable index. With n = 3, m = 2 and
    // head = {4, 0}, variable 4 is the slack of row 1 and gives the line "1 0 1". The header is
    // not counted in lines.
    for (size_t j = 0; j < head.size(); ++j)
        for_column(a, head[j], [&](size_t r, double v) {
            std::snprintf(line, sizeof line, "%zu %zu ", r, j);
            text += line;
            text += value_text(v);
            text += '\n';
            ++lines;
        });
    return text;
}

void diagnose_singular_basis(const basis_columns& a, const std::vector<size_t>& head,
                             const std::vector<size_t>& dependent, const std::string& path, bool always) {
    // A forced call short-circuits before the exchange, so it does not use up the one automatic
    // report.
    if (!always && singular_basis_diagnosed.exchange(true)) return;
    std::vector<size_t> sorted(head);
    std::sort(sorted.begin(), sorted.end());
    // Equal neighbours are counted in sorted order, so a variable held three times adds two: {7,
    // 3, 7, 7} gives pairs = 2 and first = 7. With several duplicated variables, first is the
    // smallest.
    size_t pairs = 0, first = 0;
    for (size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k] == sorted[k - 1] && pairs++ == 0) first = sorted[k];
    if (pairs)
        BH_LOG(logs::error, unit,
               "Singular-basis diag: DUPLICATE basis variables: count = %zd, first = %zd  => P3 (basis bookkeeping bug).",
               pairs, first);
    else
        BH_LOG(logs::warning, unit, "Singular-basis diag: all %zd basis variables are distinct (no duplicates).",
               head.size());
    for (size_t pos : dependent) {
        if (pos >= head.size()) continue;
        const size_t var = head[pos];
        size_t nnz = 0;
        for_column(a, var, [&](size_t, double) { ++nnz; });
        BH_LOG(logs::warning, unit, "Singular-basis diag: dependent pos = %zd; basis var = %zd (%s); A-column nnz = %zd.",
               pos, var, var < a.n ? "structural" : "slack", nnz);
    }
    size_t lines = 0;
    const std::string text = singular_basis_dump_text(a, head, lines);
    // A row that no basis column reaches with a nonzero is a zero row of B, which alone makes B
    // singular.
    std::vector<uint8_t> covered(a.m, 0);
    for (size_t var : head) for_column(a, var, [&](size_t r, double) { covered[r] = 1; });
    bool any_empty = false;
    for (size_t r = 0; r < a.m; ++r) {
        if (covered[r]) continue;
        any_empty = true;
        const size_t s = a.n + r;
        const auto at = std::find(head.begin(), head.end(), s);
        const bool in = at != head.end();
        // The value is signed so that -1 can mark a row with no matching position in head.
        const long long b = r < head.size() ? static_cast<long long>(head[r]) : -1;
        BH_LOG(logs::error, unit,
               "Singular-basis diag: EMPTY basis row %zd (uncovered); its slack var = %zd is %s%zd; var bookkept at "
               "position %zd = %lld (%s).",
               r, s, in ? "in basis at pos " : "NOT in basis", in ? static_cast<size_t>(at - head.begin()) : size_t{0},
               r, b, b < 0 ? "none" : (static_cast<size_t>(b) < a.n ? "structural" : "slack"));
    }
    if (!any_empty)
        BH_LOG(logs::warning, unit,
               "Singular-basis diag: no empty basis rows (singularity is from a dependent column block, not an "
               "uncovered row).");
    app_services* sv = services();
    if (path.empty())
        BH_LOG(logs::info, unit, "Singular-basis diag: no dump file (the log writes no file).");
    else if (sv && sv->file_system.write_str_to_file(path, text))
        BH_LOG(logs::warning, unit,
               "Singular-basis diag: basis dumped to <%s> (n = %zd, nnz = %zd). Check rank externally (numpy/scipy).",
               path.c_str(), a.m, lines);
    else
        BH_LOG(logs::error, unit, "Singular-basis diag: failed to write dump file <%s>.", path.c_str());
}

}  // namespace bh::vorn
