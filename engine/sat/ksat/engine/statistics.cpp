/*
 * Keeps the solver's counts and turns them into report lines. A constant table gives the name,
 * type, unit, description and formula of a statistic; at compile time it is spread into an array
 * indexed by id, and the build stops if the two disagree. The changing numbers live apart in
 * values_, at the same index, so a report copies a row, fills in its value, lets compute derive a
 * figure and hands both to print_line. An id without a row is logged and ignored by the updating
 * methods, and overflow tests depend on check_overflow.
 */
#include "sat/ksat/engine/statistics.h"

#include "framework/log.h"
#include "framework/sysinfo.h"
#include "framework/timer.h"
#include "sat/ksat/engine/ksat_solver.h"

namespace kis {

namespace {

using rule = stat_rule;

// Indexed by id; the entry at 66 is a placeholder without a name.
constexpr stat_desc rows_by_table[] = {
    {0, "common", stat_id::common, stat_type::counter, 0, "", "common", stat_id::common, rule::percent},
    {0, "allocated_collected", stat_id::allocated_collected, stat_type::metric, 2, "%", "resident set", stat_id::common, rule::percent_peak},
    {0, "ands_eliminated", stat_id::ands_eliminated, stat_type::statistic, 1, "%", "eliminated", stat_id::eliminated, rule::percent},
    {0, "ands_extracted", stat_id::ands_extracted, stat_type::metric, 1, "%", "extracted", stat_id::gates_extracted, rule::percent},
    {0, "arena_enlarged", stat_id::arena_enlarged, stat_type::metric, 1, "%", "resize", stat_id::arena_resized, rule::percent},
    {0, "arena_garbage", stat_id::arena_garbage, stat_type::metric, 1, "%", "resident set", stat_id::common, rule::percent_peak},
    {0, "arena_resized", stat_id::arena_resized, stat_type::metric, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "arena_shrunken", stat_id::arena_shrunken, stat_type::metric, 1, "%", "resize", stat_id::arena_resized, rule::percent},
    {0, "backbone_computations", stat_id::backbone_computations, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "backbone_implied", stat_id::backbone_implied, stat_type::metric, 1, "", "per unit", stat_id::backbone_units, rule::per},
    {0, "backbone_probes", stat_id::backbone_probes, stat_type::metric, 2, "", "per variable", stat_id::common, rule::percent_vars},
    {0, "backbone_propagations", stat_id::backbone_propagations, stat_type::metric, 2, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "backbone_rounds", stat_id::backbone_rounds, stat_type::metric, 2, "", "per backbone", stat_id::backbone_computations, rule::per},
    {0, "backbone_ticks", stat_id::backbone_ticks, stat_type::counter, 2, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "backbone_units", stat_id::backbone_units, stat_type::statistic, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "best_saved", stat_id::best_saved, stat_type::metric, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "chronological", stat_id::chronological, stat_type::statistic, 1, "%", "conflicts", stat_id::conflicts, rule::percent},
    {0, "clauses_added", stat_id::clauses_added, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_deleted", stat_id::clauses_deleted, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_improved", stat_id::clauses_improved, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_irredundant", stat_id::clauses_irredundant, stat_type::counter, 2, "", "", stat_id::common, rule::none},
    {0, "clauses_kept2", stat_id::clauses_kept2, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_kept3", stat_id::clauses_kept3, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_learned", stat_id::clauses_learned, stat_type::metric, 1, "%", "conflicts", stat_id::conflicts, rule::percent},
    {0, "clauses_original", stat_id::clauses_original, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_promoted1", stat_id::clauses_promoted1, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_promoted2", stat_id::clauses_promoted2, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_reduced", stat_id::clauses_reduced, stat_type::metric, 2, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "clauses_redundant", stat_id::clauses_redundant, stat_type::counter, 2, "", "", stat_id::common, rule::none},
    {0, "compacted", stat_id::compacted, stat_type::metric, 1, "%", "reductions", stat_id::reductions, rule::percent},
    {0, "conflicts", stat_id::conflicts, stat_type::counter, 0, "", "per second", stat_id::common, rule::per_second},
    {0, "decisions", stat_id::decisions, stat_type::counter, 0, "", "per conflict", stat_id::conflicts, rule::per},
    {0, "definitions_checked", stat_id::definitions_checked, stat_type::metric, 1, "%", "attempts", stat_id::eliminate_attempted, rule::percent},
    {0, "definits_eliminated", stat_id::definits_eliminated, stat_type::statistic, 1, "%", "eliminated", stat_id::eliminated, rule::percent},
    {0, "definits_extracted", stat_id::definits_extracted, stat_type::metric, 1, "%", "extracted", stat_id::gates_extracted, rule::percent},
    {0, "definition_units", stat_id::definition_units, stat_type::statistic, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "defragmentations", stat_id::defragmentations, stat_type::metric, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "dense_garbage_colls", stat_id::dense_garbage_colls, stat_type::metric, 2, "%", "collections", stat_id::garbage_collections, rule::percent},
    {0, "dense_propagations", stat_id::dense_propagations, stat_type::metric, 1, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "dense_ticks", stat_id::dense_ticks, stat_type::metric, 1, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "duplicated", stat_id::duplicated, stat_type::metric, 1, "%", "added", stat_id::clauses_added, rule::percent},
    {0, "eliminated", stat_id::eliminated, stat_type::counter, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "eliminations", stat_id::eliminations, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "eliminate_attempted", stat_id::eliminate_attempted, stat_type::statistic, 1, "", "per variable", stat_id::common, rule::per_var},
    {0, "eliminate_resolutions", stat_id::eliminate_resolutions, stat_type::counter, 2, "", "per second", stat_id::common, rule::per_second},
    {0, "eliminate_units", stat_id::eliminate_units, stat_type::statistic, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "equivals_eliminated", stat_id::equivals_eliminated, stat_type::statistic, 1, "%", "eliminated", stat_id::eliminated, rule::percent},
    {0, "equivals_extracted", stat_id::equivals_extracted, stat_type::metric, 1, "%", "extracted", stat_id::gates_extracted, rule::percent},
    {0, "extensions", stat_id::extensions, stat_type::metric, 1, "%", "searches", stat_id::searches, rule::percent},
    {0, "flipped", stat_id::flipped, stat_type::statistic, 1, "", "per walk", stat_id::walks, rule::per},
    {0, "flushed", stat_id::flushed, stat_type::metric, 2, "", "per fixed", stat_id::units, rule::per},
    {0, "focused_decisions", stat_id::focused_decisions, stat_type::metric, 1, "%", "decisions", stat_id::decisions, rule::percent},
    {0, "focused_modes", stat_id::focused_modes, stat_type::metric, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "focused_propagations", stat_id::focused_propagations, stat_type::metric, 1, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "focused_restarts", stat_id::focused_restarts, stat_type::metric, 1, "%", "restarts", stat_id::restarts, rule::percent},
    {0, "focused_ticks", stat_id::focused_ticks, stat_type::metric, 1, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "forward_checks", stat_id::forward_checks, stat_type::counter, 2, "", "", stat_id::common, rule::none},
    {0, "forward_steps", stat_id::forward_steps, stat_type::counter, 2, "", "per check", stat_id::forward_checks, rule::per},
    {0, "forward_strengthened", stat_id::forward_strengthened, stat_type::metric, 1, "%", "strengthened", stat_id::strengthened, rule::percent},
    {0, "forward_subsumed", stat_id::forward_subsumed, stat_type::metric, 1, "%", "subsumed", stat_id::subsumed, rule::percent},
    {0, "forward_subsumptions", stat_id::forward_subsumptions, stat_type::metric, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "garbage_collections", stat_id::garbage_collections, stat_type::metric, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "gates_checked", stat_id::gates_checked, stat_type::metric, 1, "%", "attempts", stat_id::eliminate_attempted, rule::percent},
    {0, "gates_eliminated", stat_id::gates_eliminated, stat_type::statistic, 1, "%", "eliminated", stat_id::eliminated, rule::percent},
    {0, "gates_extracted", stat_id::gates_extracted, stat_type::metric, 1, "%", "attempts", stat_id::eliminate_attempted, rule::percent},
    {0, "if_else_eliminated", stat_id::if_else_eliminated, stat_type::statistic, 1, "%", "eliminated", stat_id::eliminated, rule::percent},
    {0, "initial_decisions", stat_id::initial_decisions, stat_type::metric, 1, "%", "decisions", stat_id::decisions, rule::percent},
    {0, "ksub_conflicts", stat_id::ksub_conflicts, stat_type::statistic, 1, "", "per solved", stat_id::ksub_solved, rule::per},
    {0, "ksub_decisions", stat_id::ksub_decisions, stat_type::statistic, 1, "", "per solved", stat_id::ksub_solved, rule::per},
    {0, "ksub_flip", stat_id::ksub_flip, stat_type::statistic, 1, "", "", stat_id::common, rule::none},
    {0, "ksub_flipped", stat_id::ksub_flipped, stat_type::statistic, 1, "%", "per flip", stat_id::ksub_flip, rule::percent},
    {0, "ksub_propagations", stat_id::ksub_propagations, stat_type::counter, 2, "", "per solved", stat_id::ksub_solved, rule::per},
    {0, "ksub_sat", stat_id::ksub_sat, stat_type::statistic, 1, "%", "solved", stat_id::ksub_solved, rule::percent},
    {0, "ksub_solved", stat_id::ksub_solved, stat_type::counter, 2, "", "", stat_id::common, rule::none},
    {0, "ksub_ticks", stat_id::ksub_ticks, stat_type::counter, 2, "", "per prop", stat_id::ksub_propagations, rule::per},
    {0, "ksub_unknown", stat_id::ksub_unknown, stat_type::statistic, 1, "%", "solved", stat_id::ksub_solved, rule::percent},
    {0, "ksub_unsat", stat_id::ksub_unsat, stat_type::statistic, 1, "%", "solved", stat_id::ksub_solved, rule::percent},
    {0, "learned_units", stat_id::learned_units, stat_type::statistic, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "literals_bumped", stat_id::literals_bumped, stat_type::metric, 1, "", "per clause", stat_id::clauses_learned, rule::per},
    {0, "literals_deduced", stat_id::literals_deduced, stat_type::metric, 1, "", "per clause", stat_id::clauses_learned, rule::per},
    {0, "literals_learned", stat_id::literals_learned, stat_type::metric, 1, "", "per clause", stat_id::clauses_learned, rule::per},
    {0, "literals_minimized", stat_id::literals_minimized, stat_type::metric, 1, "%", "deduced", stat_id::literals_deduced, rule::percent},
    {0, "literals_min_shrunken", stat_id::literals_min_shrunken, stat_type::metric, 1, "%", "shrunken", stat_id::literals_shrunken, rule::percent},
    {0, "literals_shrunken", stat_id::literals_shrunken, stat_type::metric, 1, "%", "deduced", stat_id::literals_deduced, rule::percent},
    {0, "moved", stat_id::moved, stat_type::metric, 1, "%", "reductions", stat_id::reductions, rule::percent},
    {0, "on_fly_strengthened", stat_id::on_fly_strengthened, stat_type::metric, 1, "%", "of conflicts", stat_id::conflicts, rule::percent},
    {0, "on_fly_subsumed", stat_id::on_fly_subsumed, stat_type::metric, 1, "%", "of conflicts", stat_id::conflicts, rule::percent},
    {0, "probing_propagations", stat_id::probing_propagations, stat_type::metric, 1, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "probings", stat_id::probings, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "probing_ticks", stat_id::probing_ticks, stat_type::counter, 2, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "propagations", stat_id::propagations, stat_type::counter, 0, "", "per second", stat_id::common, rule::per_second},
    {0, "reductions", stat_id::reductions, stat_type::counter, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "rephased", stat_id::rephased, stat_type::counter, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "rephased_best", stat_id::rephased_best, stat_type::metric, 1, "%", "rephased", stat_id::rephased, rule::percent},
    {0, "rephased_inverted", stat_id::rephased_inverted, stat_type::metric, 1, "%", "rephased", stat_id::rephased, rule::percent},
    {0, "rephased_original", stat_id::rephased_original, stat_type::metric, 1, "%", "rephased", stat_id::rephased, rule::percent},
    {0, "rephased_walking", stat_id::rephased_walking, stat_type::metric, 1, "%", "rephased", stat_id::rephased, rule::percent},
    {0, "rescaled", stat_id::rescaled, stat_type::metric, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "restarts", stat_id::restarts, stat_type::counter, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "saved_decisions", stat_id::saved_decisions, stat_type::metric, 1, "%", "decisions", stat_id::decisions, rule::percent},
    {0, "searches", stat_id::searches, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "search_propagations", stat_id::search_propagations, stat_type::metric, 2, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "search_ticks", stat_id::search_ticks, stat_type::counter, 2, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "sparse_garbage_colls", stat_id::sparse_garbage_colls, stat_type::metric, 2, "%", "collections", stat_id::garbage_collections, rule::percent},
    {0, "stable_decisions", stat_id::stable_decisions, stat_type::metric, 1, "%", "decisions", stat_id::decisions, rule::percent},
    {0, "stable_modes", stat_id::stable_modes, stat_type::metric, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "stable_propagations", stat_id::stable_propagations, stat_type::metric, 1, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "stable_restarts", stat_id::stable_restarts, stat_type::metric, 1, "%", "restarts", stat_id::restarts, rule::percent},
    {0, "stable_ticks", stat_id::stable_ticks, stat_type::metric, 2, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "strengthened", stat_id::strengthened, stat_type::counter, 1, "%", "checks", stat_id::subsumption_checks, rule::percent},
    {0, "substituted", stat_id::substituted, stat_type::counter, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "substitute_ticks", stat_id::substitute_ticks, stat_type::counter, 2, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "subsumption_checks", stat_id::subsumption_checks, stat_type::counter, 2, "", "", stat_id::common, rule::none},
    {0, "substitute_units", stat_id::substitute_units, stat_type::statistic, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "substitutions", stat_id::substitutions, stat_type::statistic, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "subsumed", stat_id::subsumed, stat_type::counter, 1, "%", "checks", stat_id::subsumption_checks, rule::percent},
    {0, "sweep", stat_id::sweep, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "sweep_completed", stat_id::sweep_completed, stat_type::counter, 2, "", "sweeps", stat_id::common, rule::sweeps_per},
    {0, "sweep_equivalences", stat_id::sweep_equivalences, stat_type::counter, 2, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "sweep_sat", stat_id::sweep_sat, stat_type::statistic, 0, "%", "sweep_solved", stat_id::sweep_solved, rule::percent},
    {0, "sweep_solved", stat_id::sweep_solved, stat_type::counter, 2, "%", "ksub_solved", stat_id::ksub_solved, rule::percent},
    {0, "sweep_units", stat_id::sweep_units, stat_type::counter, 2, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "sweep_unsat", stat_id::sweep_unsat, stat_type::statistic, 0, "%", "sweep_solved", stat_id::sweep_solved, rule::percent},
    {0, "sweep_variables", stat_id::sweep_variables, stat_type::counter, 2, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "switched_modes", stat_id::switched_modes, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "target_decisions", stat_id::target_decisions, stat_type::metric, 1, "%", "decisions", stat_id::decisions, rule::percent},
    {0, "target_saved", stat_id::target_saved, stat_type::metric, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "ticks", stat_id::ticks, stat_type::statistic, 2, "", "per prop", stat_id::propagations, rule::per},
    {0, "units", stat_id::units, stat_type::counter, 2, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "variables_activated", stat_id::variables_activated, stat_type::counter, 2, "", "per variable", stat_id::common, rule::per_var},
    {0, "variables_added", stat_id::variables_added, stat_type::counter, 2, "", "per variable", stat_id::common, rule::per_var},
    {0, "variables_removed", stat_id::variables_removed, stat_type::counter, 2, "", "variables", stat_id::common, rule::per_var},
    {0, "vectors_defrags_needed", stat_id::vectors_defrags_needed, stat_type::metric, 1, "%", "defrags", stat_id::defragmentations, rule::percent},
    {0, "vectors_enlarged", stat_id::vectors_enlarged, stat_type::metric, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "vivifications", stat_id::vivifications, stat_type::counter, 2, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "vivified", stat_id::vivified, stat_type::counter, 1, "%", "checks", stat_id::vivify_checks, rule::percent},
    {0, "vivify_checks", stat_id::vivify_checks, stat_type::counter, 2, "", "per vivify", stat_id::vivifications, rule::per},
    {0, "vivify_implied", stat_id::vivify_implied, stat_type::statistic, 2, "%", "vivified", stat_id::vivified, rule::percent},
    {0, "vivify_probes", stat_id::vivify_probes, stat_type::statistic, 1, "", "checks", stat_id::vivify_checks, rule::per},
    {0, "vivify_propagations", stat_id::vivify_propagations, stat_type::statistic, 2, "%", "propagations", stat_id::propagations, rule::percent},
    {0, "vivify_reused", stat_id::vivify_reused, stat_type::statistic, 1, "%", "probes", stat_id::vivify_probes, rule::percent},
    {0, "vivify_strengthened", stat_id::vivify_strengthened, stat_type::statistic, 1, "%", "strengthened", stat_id::strengthened, rule::percent},
    {0, "vivify_subsumed", stat_id::vivify_subsumed, stat_type::statistic, 1, "%", "subsumed", stat_id::subsumed, rule::percent},
    {0, "vivify_ticks", stat_id::vivify_ticks, stat_type::statistic, 2, "%", "ticks", stat_id::ticks, rule::percent},
    {0, "vivify_units", stat_id::vivify_units, stat_type::statistic, 1, "%", "variables", stat_id::common, rule::percent_vars},
    {0, "walk_decisions", stat_id::walk_decisions, stat_type::metric, 1, "%", "walks", stat_id::walks, rule::percent},
    {0, "walk_improved", stat_id::walk_improved, stat_type::counter, 1, "%", "walks", stat_id::walks, rule::percent},
    {0, "walk_previous", stat_id::walk_previous, stat_type::metric, 1, "%", "walks", stat_id::walks, rule::percent},
    {0, "walks", stat_id::walks, stat_type::counter, 1, "", "interval", stat_id::common, rule::conflicts_per},
    {0, "walk_steps", stat_id::walk_steps, stat_type::counter, 2, "", "per flipped", stat_id::flipped, rule::per},
    {0, "warmups", stat_id::warmups, stat_type::counter, 2, "%", "walks", stat_id::walks, rule::percent},
    {0, "weakened", stat_id::weakened, stat_type::metric, 1, "%", "added", stat_id::clauses_added, rule::percent},};
// Catches a row added or dropped without a matching change of stat_row_count. Counting alone would
// miss a row listed twice in place of another, which is why rows_complete looks at the ids as
// well.
static_assert(sizeof(rows_by_table) / sizeof(rows_by_table[0]) == stat_row_count);

// Spreads the list into an array so that a lookup by id is one subscript, wherever the row stands
// in the list. An id that no row names keeps a default stat_desc, and rows_complete recognises
// such a gap by its null name.
struct row_index {
    std::array<stat_desc, stat_id_count> rows{};
    constexpr row_index() {
        // A second row with the same id would overwrite the first without notice. An id past
        // stat_id_count cannot slip through, because an out-of-range write makes the constant
        // evaluation fail and the build with it.
        for (const stat_desc& r : rows_by_table) rows[static_cast<uint32_t>(r.id)] = r;
    }
};
// Built during compilation and read-only from then on, so the value field of a listed row stays at
// 0; live counts come from values_ and are filled into copies.
constexpr row_index row_table{};

// Proves at compile time that has_row and the table agree on each id. Without that, dec or sub
// could accept an id whose name is null and pass that null to a log line, or refuse an id that has
// a row.
constexpr bool rows_complete() {
    for (uint32_t i = 0; i < stat_id_count; ++i) {
        const bool named = row_table.rows[i].name != nullptr;
        if (named != statistic_store::has_row(i)) return false;
        if (named && static_cast<uint32_t>(row_table.rows[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_complete());

// Sums have to stay below this bound, so the largest count that checked_add stores is 2^64 - 10.
constexpr uint64_t overflow_bound = 18446744073709551607ull;  // 2^64 - 9

// A zero denominator gives 0.0, so a report printed before the first conflict or without variables
// shows zeros instead of inf or nan.
double ratio(double num, double den) noexcept { return den == 0.0 ? 0.0 : num / den; }

}  // namespace

const char* stat_type_name(stat_type type) noexcept {
    switch (type) {
        case stat_type::counter: return "counter";
        case stat_type::statistic: return "statistic";
        case stat_type::metric: return "metric";
    }
    return "";
}

// Clears the counts and also the display flags, so after a call print_rows prints nothing until
// set_show_type_flag turns a type on again.
void statistic_store::init_statistics() noexcept {
    values_.fill(0);
    show_types.fill(false);
}

// Shared end for an id without a row: logs it and changes nothing. Being void, it can be returned
// directly by void callers, which keeps their guard on one line; row calls it too and then returns
// a default record.
void statistic_store::missing_row(uint32_t i) noexcept {
    BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Statistic id <%u> has no row. (ignored)", i);
}

// Adds amount if the sum stays under overflow_bound; otherwise the old count is kept, not clamped
// to the bound, and a warning is logged. with_amount selects the wording of the warning and has no
// effect on the sum. Neither enabled nor has_row is tested here, so the caller has to pass an
// index that has a row.
void statistic_store::checked_add(uint32_t i, uint64_t amount, bool with_amount) noexcept {
    const uint64_t v = values_[i];
    // The first test keeps overflow_bound - amount from wrapping below zero, so it must come
    // first. With amount 1 a count of 2^64 - 11 still passes and becomes 2^64 - 10, while 2^64 -
    // 10 is refused.
    if (amount < overflow_bound && v < overflow_bound - amount) {
        values_[i] = v + amount;
        return;
    }
    const char* name = row_table.rows[i].name;
    if (with_amount)
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Overflow max statistic value = <%zd>: name = <%s>(%d); added value = <%zd>", static_cast<int64_t>(v),
               name, static_cast<int>(i), static_cast<int64_t>(amount));
    else
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Overflow max statistic value = <%zd>: name = <%s>(%d)",
               static_cast<int64_t>(v), name, static_cast<int>(i));
}

void statistic_store::dec(stat_id id) noexcept {
    const uint32_t i = static_cast<uint32_t>(id);
    // A disabled store returns before the id is looked at, so even an id without a row goes
    // unreported then.
    if (!enabled) return;
    if (!has_row(i)) return missing_row(i);
    // Under check_overflow a count of 0 stays 0 with a warning. Without it the test is skipped and
    // an unsigned 0 would wrap to 2^64 - 1, so callers have to match a decrease with an earlier
    // increase.
    if (check_overflow && values_[i] == 0) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Overflow min statistic value = <%zd>: name = <%s>(%d)",
               static_cast<int64_t>(0), row_table.rows[i].name, static_cast<int>(i));
        return;
    }
    --values_[i];
}

void statistic_store::sub(stat_id id, uint64_t amount) noexcept {
    const uint32_t i = static_cast<uint32_t>(id);
    if (!enabled) return;
    if (!has_row(i)) return missing_row(i);
    // A subtraction larger than the count is dropped as a whole rather than cut to zero: with a
    // count of 3 and an amount of 5 the count stays 3. An amount equal to the count passes and
    // leaves 0. Without check_overflow the difference wraps, as in dec.
    if (check_overflow && amount > values_[i]) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
               "Overflow min statistic value = <%zd>: name = <%s>(%d); decreasing value = <%zd>",
               static_cast<int64_t>(values_[i]), row_table.rows[i].name, static_cast<int>(i),
               static_cast<int64_t>(amount));
        return;
    }
    values_[i] -= amount;
}

// Overwrites the count without looking at enabled or check_overflow, so a value can be set while
// counting is switched off. The has_row test still applies and comes before the subscript into
// values_.
void statistic_store::set(stat_id id, uint64_t value) noexcept {
    const uint32_t i = static_cast<uint32_t>(id);
    if (!has_row(i)) return missing_row(i);
    values_[i] = value;
}

// Joins the fixed description with the count of the moment. The result is a snapshot: later
// changes to the store do not reach it, and changing it does not touch the store.
stat_desc statistic_store::row(stat_id id) const noexcept {
    const uint32_t i = static_cast<uint32_t>(id);
    if (!has_row(i)) {
        missing_row(i);
        return {};
    }
    stat_desc copy = row_table.rows[i];
    copy.value = values_[i];
    return copy;
}

bool statistic_store::set_show_type_flag(stat_type type, bool show) noexcept {
    const auto t = static_cast<uint8_t>(type);
    // The type is used as a subscript, so a value cast from a bad number has to be stopped here. A
    // false result means that no flag was changed.
    if (t >= show_types.size()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Such type <%s>(%d) does not exist for displaying statistics.",
               stat_type_name(type), static_cast<int>(t));
        return false;
    }
    show_types[t] = show;
    return true;
}

bool statistic_store::show_type(stat_type type) const noexcept {
    const auto t = static_cast<uint8_t>(type);
    return t < show_types.size() && show_types[t];
}

// Turns a count into the figure beside it in the report, following the row's rule. The count is
// taken from r.value, so the row must already carry it, whereas the base is read live from
// values_; if the store changes between the copy and this call, the two belong to different
// moments. Divisions go through ratio, so a base that is still 0 yields 0.0.
double statistic_store::compute(const stat_desc& r) const noexcept {
    const double v = static_cast<double>(r.value);
    // No has_row test is made, so a row's base has to be an id with a valid slot. Rules that do
    // not use the base have stat_id::common there as a filler.
    auto value_of = [this](stat_id id) { return static_cast<double>(values_[static_cast<uint32_t>(id)]); };
    const double variables = solver_ ? static_cast<double>(solver_->vars) : 0.0;
    switch (r.rule) {
        case rule::none: return 0.0;
        // With 25 forward_subsumed out of 200 subsumed this gives 12.5. A row may be its own base,
        // as clauses_added is, and then shows 100 once it is above zero.
        case rule::percent: return ratio(100.0 * v, value_of(r.base));
        case rule::per: return ratio(v, value_of(r.base));
        // Here the row's count is the divisor, which turns it into an average interval: 10000
        // conflicts and 50 restarts give 200 conflicts per restart. A technique that has not run
        // yet shows 0, not an endless interval.
        case rule::conflicts_per: return ratio(value_of(stat_id::conflicts), v);
        // Inverted in the same way: with sweep at 12 and sweep_completed at 3 the figure is 4.
        case rule::sweeps_per: return ratio(value_of(stat_id::sweep), v);
        // The divisor is the solver's vars field at the time of the call, so the same count can
        // give another percentage once that field changes.
        case rule::percent_vars: return ratio(100.0 * v, variables);
        // Not scaled by 100, so 30 attempts over 20 variables print as 1.50.
        case rule::per_var: return ratio(v, variables);
        case rule::per_second:
            // A timer reading of 2000000 counts as 2, so 500 conflicts would show as 250. A
            // reading of 0 is caught by ratio.
            return ratio(v, static_cast<double>(bh::events::timer::now()) / 1e6);
        case rule::percent_peak:
            return ratio(100.0 * v, static_cast<double>(bh::user_and_system_info::get_app_ram_size(true)));
    }
    return 0.0;
}

// Builds the name, count and figure in a fixed buffer, then logs them with description and type. A
// negative figure leaves the figure column out; a row with rule::none gets 0.0 from compute and so
// still shows 0.00. The name, unit and description must not be null, as the unit is dereferenced
// and the others go to %s.
void statistic_store::print_line(const stat_desc& r, uint64_t value, double figure) const noexcept {
    char line[195];
    int n = std::snprintf(line, sizeof line, "%-24s: %10zd", r.name, static_cast<int64_t>(value));
    // snprintf returns a negative number on an error; taking that as 0 keeps the offset below from
    // turning into a huge size_t.
    if (n < 0) n = 0;
    // snprintf returns the length it wanted, not what it wrote. A name that needs 300 characters
    // would put the offset past the buffer, so it is held at 194, where the remaining size of 1
    // leaves room for just the terminator.
    size_t used = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (figure >= 0.0) {
        // Both forms fill 15 columns, 12 + 1 + 2 with a unit and 15 without, so the descriptions
        // stay in line. With a unit the figure is rounded to a whole number: 37.6 shows as 38 %,
        // while 3.25 without a unit keeps two decimals.
        if (r.unit[0] != '\0')
            std::snprintf(line + used, sizeof line - used, "%12.0f %-2s", figure, r.unit);
        else
            std::snprintf(line + used, sizeof line - used, "%15.2f", figure);
    }
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "%s %15s [%s]", static_cast<const char*>(line), r.description,
           stat_type_name(r.type));
}

// Expects r.value to hold the count already, as row and print_rows arrange; a row taken straight
// from row_table would print as 0.
void statistic_store::print_stat_param(const stat_desc& r) const noexcept { print_line(r, r.value, compute(r)); }

// Prints a number that need not have a row in the table, with its share of total as the figure: 30
// of 120 shows 25, and a total of 0 shows 0.
void statistic_store::print_stat_param(const char* name, uint64_t value, uint64_t total, const char* unit,
                                       const char* description) const noexcept {
    stat_desc r;
    r.value = value;
    // Null strings become empty ones, since print_line reads unit[0] and formats the others with
    // %s. A null unit thus also selects the two-decimal form.
    r.name = name ? name : "";
    r.unit = unit ? unit : "";
    r.description = description ? description : "";
    print_line(r, value, ratio(100.0 * static_cast<double>(value), static_cast<double>(total)));
}

void statistic_store::print_rows(bool metrics) const noexcept {
    for (uint32_t i = 0; i < stat_id_count; ++i) {
        // Gaps among the ids are expected here, so they are skipped without the error that
        // missing_row would log.
        if (!has_row(i)) continue;
        stat_desc r = row_table.rows[i];
        if (!show_type(r.type)) continue;
        // Metrics need two consents, their display flag and the argument; with metrics false they
        // stay hidden even if show_type says yes. Counters and statistics depend on their flag
        // alone.
        if (r.type == stat_type::metric && !metrics) continue;
        // The count goes into the local copy because the table itself is constant; without this
        // step compute and print_line would work with the value from the list.
        r.value = values_[i];
        print_stat_param(r);
    }
}

bool statistic_store::check_statistics() const noexcept {
    // A false result means that the walk did not take place: there is no solver, debug mode is
    // off, or the solver is already inconsistent.
    if (!solver_ || !solver_->debug_mode || solver_->inconsistent) return false;
    const ksat_solver& s = *solver_;
    const uint64_t literals = 2ull * s.vars;
    uint64_t entries = 0;
    for (uint64_t l = 0; l < literals && l < s.watches.size(); ++l) {
        const watch_block& b = s.watches[l];
        for (uint64_t k = 0; k < b.size;) {
            const watch_unit& u = s.watch_store.get(b.first + k);
            // While watching, a non-binary entry fills two units and a binary one fills one.
            // Stepping by the wrong amount would take the second unit for a new entry: a block of
            // 5 units holding one binary and two longer entries is walked as 1 + 2 + 2. When
            // watching is off, an entry is one unit.
            const uint64_t step = s.watching && !u.binary() ? 2 : 1;
            k += step;
            ++entries;
        }
    }
    (void)entries;
    (void)get(stat_id::clauses_redundant);
    (void)get(stat_id::clauses_irredundant);
    if (s.metrics) (void)get(stat_id::arena_garbage);
    return true;
}

}  // namespace kis
