/*
 * Runs a script of one-letter techniques over the instance. A preprocess call checks the script,
 * cleans and labels the clauses when asked to, then hands each phase to doPreprocess, which walks
 * the letters and bracketed groups and calls run_letter for single ones. Counts of changes flow
 * back up: a group repeats until a pass changes nothing, and -1 ends the call. The two flags
 * stopped and time_up are shared by the steps and stay set until the next preprocess call clears
 * them.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "framework/app_services.h"
#include "framework/log.h"
#include "maxsat/preprocessor/core/preprocessor.h"

namespace mxpr {

namespace {

constexpr std::string_view phase2_letters = "buvsrilceagphtmGSQTVdDMLHURP";
constexpr std::string_view phase1_letters = "busU";

// Accepts a phase whose brackets balance and whose other characters are all in letters; an empty
// phase passes. doPreprocess relies on this check, since it matches brackets by depth alone.
bool valid_phase(std::string_view phase, std::string_view letters) {
    int32_t depth = 0;
    for (size_t i = 0; i < phase.size(); ++i) {
        const char ch = phase[i];
        if (ch == '[') {
            ++depth;
        } else if (ch == ']') {
            --depth;
            // Refuses a "]" without its "[", and an empty group such as "[]" or the inner one of
            // "[b[]]".
            if (depth < 0 || (i > 0 && phase[i - 1] == '[')) return false;
        } else if (letters.find(ch) == std::string_view::npos) {
            return false;
        }
    }
    return depth == 0;
}

}  // namespace

// Meant for tight loops: the clock and stop request are looked at only when ticks is a multiple of
// 1024, starting with the first call at 0. Once set, stopped answers at once and also sets
// time_up, so both kinds of check agree.
bool Preprocessor::run_ended(uint32_t& ticks) {
    if (stopped) return true;
    if ((ticks++ & 1023u) != 0) return false;
    stopped = bh::run_should_end(run_deadline);
    time_up = time_up || stopped;
    return stopped;
}

// Running past this call's own deadline sets time_up but not stopped, so techniques can wind down
// while preprocess still finishes normally. The deadline is tested before run_ended because that
// call advances ticks; both tests must see the same value.
bool Preprocessor::out_of_time(uint32_t& ticks) {
    if (time_up) return true;
    if ((ticks & 1023u) == 0 && deadline != 0 && bh::events::timer::now() >= deadline) time_up = true;
    return run_ended(ticks) || time_up;
}

// Returns false for refused input, an invalid script, a failed phase or a stop before the labels
// are complete. A stop during the second phase still gives true, as the labelled instance is whole
// by then.
bool Preprocessor::preprocess(const std::string& script, double time_limit, bool definitions, bool prepare,
                              bool share) {
    settings.eliminate_with_definitions = definitions;
    const int64_t t0 = bh::events::timer::now();
    // The fixed steps hold the limit too: a limit that rounds to 0 s is none left, not none set.
    stopped = time_up = false;
    // Limits above 5e8 seconds mean no deadline, stored as 0. Otherwise seconds become
    // microseconds: 2.5 gives t0 + 2500000, and a negative limit gives t0 itself, already expired
    // at the first check.
    deadline = time_limit > 5e8 ? 0 : t0 + static_cast<int64_t>(std::max(time_limit, 0.0) * 1e6);
    uint32_t ticks = 0;
    const auto since_t0 = [t0] { return static_cast<double>(bh::events::timer::now() - t0) / 1e6; };
    BH_LOG(bh::logs::info, bh::logs::unit_mxpr, "Preprocessor: variables   = %d, clauses = %d", original_variables,
           static_cast<int>(original_clauses));
    BH_LOG(bh::logs::info, bh::logs::unit_mxpr, "Preprocessor: techniques  = %s", script.c_str());
    BH_LOG(bh::logs::info, bh::logs::unit_mxpr, "Preprocessor: time limit  = %d (sec)", static_cast<int>(time_limit));
    if (input_refused) {
        BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Preprocessor input was refused; nothing to preprocess.");
        return false;
    }
    // "bu#[uv]" splits into the first phase "bu" and the second "[uv]"; without a "#" the whole
    // script is the second phase. The first is checked even when prepare is false, though it then
    // does not run.
    const size_t hash = script.find('#');
    const std::string phase1 = hash == std::string::npos ? std::string() : script.substr(0, hash);
    const std::string phase2 = hash == std::string::npos ? script : script.substr(hash + 1);
    if (!valid_phase(phase2, phase2_letters)) {
        BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Invalid techniques: %s", phase2.c_str());
        return false;
    }
    if (!valid_phase(phase1, phase1_letters)) {
        BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Invalid techniques: %s", phase1.c_str());
        return false;
    }
    if (prepare) {
        for (int32_t c = 0; c < instance.clause_count(); ++c) {
            if (run_ended(ticks)) break;
            if (instance.is_removed(c)) continue;
            const Clause& cl = instance.clause(c);
            bool drop = false;
            // The two signs of a variable differ in the lowest bit, as 6 and 7 do. Comparing
            // neighbours finds such a tautology only if the literals are ordered so that both
            // signs stand side by side.
            for (size_t i = 1; i < cl.lits.size() && !drop; ++i) drop = cl.lits[i] == (cl.lits[i - 1] ^ 1);
            // A soft clause of weight 0 costs nothing; kept, its label would look hard.
            if (!drop && cl.is_soft()) {
                drop = true;
                // One nonzero weight is enough to keep the clause: weights 0 and 3 stay, 0 and 0
                // go.
                for (uint64_t w : cl.weights) drop = drop && w == 0;
            }
            if (drop) instance.remove_clause(c);
        }
        instance.tracker.reset(instance.variables);
        remove_empty_soft_clauses();
    }
    if (stopped) return stopped_early();
    const int32_t duplicates = remove_duplicate_clauses();
    BH_LOG(bh::logs::info, bh::logs::unit_mxpr, "Removed duplicate clauses = %d", duplicates);
    // The budgets are set and the overall timer started once per call. When a first phase runs,
    // its time therefore counts in the same total as the second.
    bool budgets_set = false;
    if (prepare) {
        if (!phase1.empty()) {
            technique_log.init_budgets(time_limit - 2 * since_t0(), phase2);
            technique_log.overall_timer.start();
            budgets_set = true;
            // Nothing is released here, because the second phase may use the same letters again.
            if (doPreprocess(phase1, 0, static_cast<int32_t>(phase1.size()) - 1, false) == -1) return false;
        }
        remove_empty_soft_clauses();
        // Unit soft clauses become labels and the others get theirs: the
        // instance handed back is only complete once both ran to the end.
        merge_unit_soft_clauses();
        if (!stopped) label_soft_clauses();
        if (stopped) return stopped_early();
        if (share) share_labels();
        remove_duplicate_clauses();
        instance.tracker.reset(instance.variables);
    }
    if (!budgets_set) {
        technique_log.init_budgets(time_limit - since_t0(), phase2);
        technique_log.overall_timer.start();
    }
    if (doPreprocess(phase2, 0, static_cast<int32_t>(phase2.size()) - 1, true) == -1) return false;
    if (technique_log.overall_timer.running) technique_log.overall_timer.stop();
    remove_empty_soft_clauses();
    remove_duplicate_clauses();
    // A soft label unit dropped beside its hard copy fixes its variable,
    // which can empty a soft unit of the other sign: its weight is paid.
    remove_empty_soft_clauses();
    // Taken after the last clean-up, so that the sums describe the instance as it is handed back.
    weight_sums = instance.soft_weight_sum();
    for (size_t k = 0; k < weight_sums.size(); ++k)
        stats["final_weight_sum" + std::to_string(k)] = static_cast<double>(weight_sums[k]);
    int32_t live = 0;
    for (int32_t c = 0; c < instance.clause_count(); ++c) live += instance.is_removed(c) ? 0 : 1;
    int32_t used = 0;
    for (int32_t v = 0; v < instance.variables; ++v) used += instance.is_unused(v) ? 0 : 1;
    stats["final_clauses"] = live;
    stats["final_variables"] = used;
    return true;
}

// Gives false in every case, so callers can return its result directly; the timer is stopped only
// if it had been started.
bool Preprocessor::stopped_early() {
    if (technique_log.overall_timer.running) technique_log.overall_timer.stop();
    BH_LOG(bh::logs::info, bh::logs::unit_mxpr, "Preprocessor: stopped by the time limit or a stop request.");
    return false;
}

int32_t Preprocessor::run_letter(char letter, bool& known) {
    known = true;
    // Repeats a technique until a pass reports 0 and adds up the passes: 4, 2, 0 gives 6. The loop
    // has no clock check of its own, so a runner must come to return 0 once time is up.
    const auto repeat = [](auto&& runner) {
        int32_t sum = 0;
        for (;;) {
            const int32_t r = runner();
            if (r == 0) return sum;
            sum += r;
        }
    };
    switch (letter) {
        case 'b': return repeat([this] { return eliminate_blocked_clauses(); });
        case 'u': return repeat([this] { return propagate_units(); });
        case 'v': return repeat([this] { return eliminate_variables(); });
        case 's': return repeat([this] { return eliminate_subsumed_clauses(); });
        case 'r': return repeat([this] { return self_subsuming_resolution(); });
        case 'i': return repeat([this] { return fix_literal_pairs(); });
        case 'e': return repeat([this] { return simplify_implication_graph(false); });
        case 'a': return repeat([this] { return bounded_variable_addition(); });
        case 'h': return repeat([this] { return simplify_implication_graph(true); });
        case 'l': return repeat([this] { return eliminate_subsumed_labels(); });
        case 'c': return repeat([this] { return remove_binary_cores(); });
        case 'g': return repeat([this] { return eliminate_subsumed_labels_generalized(); });
        case 'm': return doAM1(false, false);
        case 'G': return doAM1(false, true);
        case 'S': return doAM1(true, true);
        // The same pass as "S", but repeated until it finds nothing more.
        case 'Q': return repeat([this] { return doAM1(true, true); });
        case 'T': return doTMS();
        case 'p': return repeat([this] { return strengthen_with_label_propagation(); });
        case 't': return extend_labels();
        case 'H': return doHARD();
        case 'D': return doClauseRED();
        case 'd': return doLabelRED();
        case 'L': return doLiteralRED();
        case 'M': {
            TechniqueLog& log = technique_log;
            log.start_technique(TechniqueLog::technique_index('M'));
            int32_t r = 0;
            // The solver is reset only when this technique has time left; otherwise the result is
            // 0 changes. The timer is stopped on both paths.
            if (log.has_time(TechniqueLog::technique_index('M'))) {
                reset_sat_solver();
                r = doModelCuttingRED();
            }
            log.stop_timer();
            return r;
        }
        case 'V': return repeat([this] { return doBBTMS(settings.bbtms_max_per_polarity); });
        case 'U': return doFLE(false, false, false, 0);
        case 'R': return doFLE(true, true, true, static_cast<uint32_t>(settings.fle_target_bits));
        default: known = false; return -1;
    }
}

// Ends the techniques of a finished step that do not occur later in the script. In "[bu]vb", the
// group is followed by "vb", so "u" is ended after it while "b" waits for the last letter.
void Preprocessor::release_step(const std::string& script, int32_t from, int32_t to, int32_t end) {
    const std::string_view rest =
        to + 1 <= end ? std::string_view(script).substr(static_cast<size_t>(to) + 1, static_cast<size_t>(end - to))
                      : std::string_view();
    for (int32_t p = from; p <= to; ++p) {
        const char ch = script[static_cast<size_t>(p)];
        if (ch == '[' || ch == ']') continue;
        if (rest.find(ch) == std::string_view::npos) technique_log.end_technique(ch);
    }
}

// Runs script[start..end], both ends included, and returns the sum of changes or -1 for an unknown
// letter. An empty range gives 0.
int32_t Preprocessor::doPreprocess(const std::string& script, int32_t start, int32_t end, bool release) {
    if (start == end) {
        const char letter = script[static_cast<size_t>(start)];
        bool known = false;
        const int32_t r = run_letter(letter, known);
        if (!known) {
            BH_LOG(bh::logs::error, bh::logs::unit_mxpr, "Wrong technique type = <%c>", letter);
            return -1;
        }
        instance.tracker.prune();
        return r;
    }
    int32_t depth = 0;
    int32_t sum = 0;
    // Where the next unit begins. Each finished letter or group moves it one past itself, so when
    // a group opens at depth 0 it is the index of that "[".
    int32_t unit_start = start;
    for (int32_t i = start; i <= end; ++i) {
        const char ch = script[static_cast<size_t>(i)];
        if (ch == '[') {
            ++depth;
        } else if (ch == ']') {
            // Only the outermost "]" runs a group; inner ones are left to the recursion. For
            // "[b[us]]" the call covers positions 1 to 5, "b[us]", and handles "[us]" as a group
            // of its own.
            if (--depth == 0) {
                for (;;) {
                    const int32_t r = doPreprocess(script, unit_start + 1, i - 1, false);
                    if (r == -1) return -1;
                    if (r == 0) break;
                    sum += r;
                }
                // Letters inside a group are released only now, since until the pass that returned
                // 0 each of them could have run again.
                if (release) release_step(script, unit_start + 1, i - 1, end);
                unit_start = i + 1;
            }
        } else if (depth == 0) {
            const int32_t r = doPreprocess(script, i, i, false);
            if (r == -1) return -1;
            sum += r;
            if (release) release_step(script, i, i, end);
            unit_start = i + 1;
        }
    }
    return sum;
}

}  // namespace mxpr
