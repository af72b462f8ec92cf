// One presolve cycle over CLP's presolve: the problem's numerical figures,
// the presolve itself with the plps. settings, and the outcome lines.

#include <ClpPresolve.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "lp/plps/presolve/plps_wrapper.h"

namespace ppl {

namespace {

constexpr auto unit = bh::logs::unit_plps;
// Magnitudes from here up count as infinite, both in the ranges and in the bound check.
constexpr double clp_inf = 1e30;

// Smallest and largest magnitude seen; both 0 while nothing was seen.
struct range {
    double low = 0.0;
    double high = 0.0;
    bool seen = false;
    void add(double v) noexcept {
        const double a = std::fabs(v);
        // Zeros stay out because a zero low would make dynamism() divide by zero. Infinite bounds
        // stay out because they would hide the largest finite one.
        if (a == 0.0 || a >= clp_inf) return;
        if (!seen) {
            low = high = a;
            seen = true;
        } else {
            low = std::min(low, a);
            high = std::max(high, a);
        }
    }
    // low is above zero once something was seen. Entries 0.5, -4 and 0 give low 0.5, high 4 and a
    // ratio of 8.
    double dynamism() const noexcept { return seen ? high / low : 0.0; }
};

// Ranges of the matrix, objective, bounds and sides, and the largest ratio
// of magnitudes within a column and within a row.
void log_numerical_statistics(const ClpSimplex& problem) {
    range matrix, objective, bounds, sides;
    double col_dynamism = 0.0, row_dynamism = 0.0;
    const int cols = problem.numberColumns(), rows = problem.numberRows();
    const CoinPackedMatrix* a = problem.matrix();
    const double* element = a->getElements();
    const int* index = a->getIndices();
    const CoinBigIndex* start = a->getVectorStarts();
    const int* length = a->getVectorLengths();
    // The matrix is walked by column, so the row ranges grow side by side and are complete only
    // after the whole walk.
    std::vector<range> by_row(static_cast<size_t>(rows));
    for (int j = 0; j < cols; ++j) {
        range column;
        // The end comes from length, not from the next start, since a CoinPackedMatrix may keep
        // gaps between its columns.
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
            matrix.add(element[k]);
            column.add(element[k]);
            by_row[static_cast<size_t>(index[k])].add(element[k]);
        }
        col_dynamism = std::max(col_dynamism, column.dynamism());
        objective.add(problem.objective()[j]);
        bounds.add(problem.columnLower()[j]);
        bounds.add(problem.columnUpper()[j]);
    }
    for (int i = 0; i < rows; ++i) {
        row_dynamism = std::max(row_dynamism, by_row[static_cast<size_t>(i)].dynamism());
        sides.add(problem.rowLower()[i]);
        sides.add(problem.rowUpper()[i]);
    }
    bh::logs::log_at(bh::logs::info, unit, "ppl::NumericalStatistics<double>::printStatistics", __LINE__,
                     " Num statistics : Matrix range = {%g, %g}; Objective range = {%g, %g}; Bounds range = {%g, "
                     "%g}; RHS range = {%g, %g}; Dynamism variables = %g; Dynamism rows = %g",
                     matrix.low, matrix.high, objective.low, objective.high, bounds.low, bounds.high, sides.low,
                     sides.high, col_dynamism, row_dynamism);
}

// A presolve that changed nothing may hand back a problem without names;
// they are taken from the input through the kept row and column maps.
void restore_names(const ClpSimplex& input, const ClpPresolve& presolve, ClpSimplex& reduced) {
    // Only a nameless result of a named input is touched, so names that the presolve kept are not
    // overwritten.
    if (reduced.lengthNames() != 0 || input.lengthNames() == 0) return;
    const int* col_map = presolve.originalColumns();
    const int* row_map = presolve.originalRows();
    if (!col_map || !row_map) return;
    std::vector<std::string> cols(static_cast<size_t>(reduced.numberColumns()));
    std::vector<std::string> rows(static_cast<size_t>(reduced.numberRows()));
    // The maps lead from reduced to input positions: with col_map = {0, 2, 5}, reduced column 1
    // takes the name of input column 2.
    for (size_t j = 0; j < cols.size(); ++j) cols[j] = input.getColumnName(col_map[j]);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = input.getRowName(row_map[i]);
    reduced.copyNames(rows, cols);
}

}  // namespace

bool has_integer_column(const ClpSimplex& problem) noexcept {
    for (int j = 0; j < problem.numberColumns(); ++j)
        if (problem.isInteger(j)) return true;
    return false;
}

// The cause sticks: once it is set, neither the clock nor the stop flag is asked again. The clock
// comes first, so 1 wins over 2 when both limits have struck. Without application services only
// the deadline counts.
bool work_limits::reached() noexcept {
    if (cause != 0) return true;
    if (clock_type::now() >= deadline) cause = 1;
    else if (bh::app_services* s = bh::services(); s && s->run_stop.poll()) cause = 2;
    return cause != 0;
}

work_limits::clock_type::time_point deadline_after(double seconds) noexcept {
    using clock_type = work_limits::clock_type;
    // A year and more counts as no limit; it also keeps the sum in range.
    if (!(seconds < 3.2e7)) return clock_type::time_point::max();
    // A negative time is raised to 0, so it counts as already used up. NaN does not get here,
    // because the negated comparison above sends it to max().
    const auto span = std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    return clock_type::now() + span;
}

bool contradictory_bounds(const ClpSimplex& problem, double tolerance, bool absolute) noexcept {
    auto empty = [tolerance, absolute](double low, double high) {
        // A lower side at plus infinity or an upper side at minus infinity admits no finite value,
        // whatever the tolerance.
        if (low >= clp_inf || high <= -clp_inf) return true;
        // In relative mode the room grows with the smaller magnitude but does not fall below the
        // tolerance. Low 1000.0005 and high 1000 at 1e-6 give room 0.001, so a crossing of 0.0005
        // passes; in absolute mode the room stays 1e-6 and the pair is contradictory.
        const double room = absolute ? tolerance : tolerance * std::max(1.0, std::min(std::fabs(low), std::fabs(high)));
        return low - high > room;
    };
    const double* lo = problem.columnLower();
    const double* up = problem.columnUpper();
    for (int j = 0; j < problem.numberColumns(); ++j)
        if (empty(lo[j], up[j])) return true;
    const double* left = problem.rowLower();
    const double* right = problem.rowUpper();
    for (int i = 0; i < problem.numberRows(); ++i)
        if (empty(left[i], right[i])) return true;
    return false;
}

const char* presolve_status_name(presolve_status status) noexcept {
    switch (status) {
        case presolve_status::unchanged: return "unchanged";
        case presolve_status::reduced: return "reduced";
        case presolve_status::infeasible_or_unbounded: return "detected unbounded or infeasible problem";
        case presolve_status::unbounded: return "detected unbounded problem";
        case presolve_status::infeasible: return "detected infeasible problem";
    }
    return "finished";
}

problem_counts counts_of(const ClpSimplex* problem) noexcept {
    if (!problem) return {};
    return {static_cast<size_t>(problem->numberRows()), static_cast<size_t>(problem->numberColumns()),
            static_cast<size_t>(problem->getNumElements())};
}

// Takes the smallest of the three relative reductions and drops its sign. From 100 rows, 200
// columns and 1000 nonzeros to 90, 150 and 700 the reductions are 0.1, 0.25 and 0.3, so the result
// is 0.1. A zero count on either side gives 0.
double cycle_change(const problem_counts& before, const problem_counts& after) noexcept {
    if (!before.rows || !before.cols || !before.nonzeros || !after.rows || !after.cols || !after.nonzeros) return 0.0;
    // The counts are unsigned, so they become double before the subtraction; a count that grew
    // would otherwise wrap around.
    auto d = [](size_t old_count, size_t new_count) {
        return (static_cast<double>(old_count) - static_cast<double>(new_count)) / static_cast<double>(old_count);
    };
    return std::fabs(std::min({d(before.rows, after.rows), d(before.cols, after.cols),
                               d(before.nonzeros, after.nonzeros)}));
}

// Prepares the reduced model and its status; no solver runs here. True means record.reduced holds
// a model to go on with, false that there was no problem, that it was found infeasible or
// unbounded, or that memory ran out.
bool presolve_and_solve(result_info& record, const presolve_settings& settings, int step) {
    BH_LOG(bh::logs::notice, unit, "%s PLPS started - step %d %s", "<< ------------------------------[", step,
           "]------------------------------ >>");
    if (!record.problem) return false;
    try {
        ClpSimplex& problem = *record.problem;
        log_numerical_statistics(problem);
        // The presolve object stays in the record and is reused by later calls, so the switches
        // below are set anew each time.
        if (!record.presolve) record.presolve = std::make_unique<ClpPresolve>();
        ClpPresolve& presolve = *record.presolve;
        presolve.setDoDual(settings.dual_step);
        // Mode 2 turns the dependency step on for every problem, mode 1 only for problems without
        // integer columns, other values turn it off.
        presolve.setDoDependency(settings.dependency_mode == 2 ||
                                 (settings.dependency_mode == 1 && !has_integer_column(problem)));
        presolve.setSubstitution(settings.substitution);
        presolve.setDoSingletonColumn(settings.singleton_columns);
        if (settings.show_stat) presolve.statistics();
        const problem_counts before = counts_of(&problem);
        bh::events::timer watch;
        watch.start();
        // The library may move crossed bounds together rather than report them.
        record.by_bounds = contradictory_bounds(problem, settings.feasibility_tolerance, settings.absolute_feasibility);
        // Cleared first, so that a model from an earlier cycle cannot remain when the bound check
        // skips the presolve.
        record.reduced.reset();
        if (!record.by_bounds)
            record.reduced.reset(presolve.presolvedModel(problem, settings.feasibility_tolerance, true, settings.passes,
                                                         false, false));
        watch.stop();
        if (record.by_bounds) {
            record.status = presolve_status::infeasible;
        } else if (record.reduced) {
            record.reduced->setLogLevel(0);
            restore_names(problem, presolve, *record.reduced);
            const problem_counts after = counts_of(record.reduced.get());
            // Only the sizes are compared: a presolve that merely tightened bounds still counts as
            // unchanged.
            const bool same = after.rows == before.rows && after.cols == before.cols && after.nonzeros == before.nonzeros;
            record.status = same ? presolve_status::unchanged : presolve_status::reduced;
        } else {
            // No model came back, so the library's own status decides; whatever is not 2 is taken
            // as infeasible.
            record.status = presolve.presolveStatus() == 2 ? presolve_status::unbounded : presolve_status::infeasible;
        }
        BH_LOG(bh::logs::info, unit, "%s presolving %s after %.3f seconds (step %d)", "PLPS",
               presolve_status_name(record.status), watch.get_seconds(), step);
        return record.status == presolve_status::unchanged || record.status == presolve_status::reduced;
    } catch (const std::bad_alloc&) {
        BH_LOG(bh::logs::error, unit, "Memory out exception occurred! Please assign more memory");
        return false;
    }
}

}  // namespace ppl
