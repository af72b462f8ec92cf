// One-shot limits, termination checks, the resource report, the progress
// line and the clause traversal of the engine state.

#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/sysinfo.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/external/iterators.h"

namespace cdst {

namespace P = cdst::params;

// Decides when a search must stop and reports how it is doing. limit stores requested bounds by
// name, search_limits_hit compares the running counters with the active ones, and
// terminated_asynchronously folds stop requests, a countdown and two clocks into the flag
// terminate_requested. That flag is not cleared here, so once it is set each later check answers
// true at once. The progress line is built from columns whose text is formatted first, because the
// header is centred over their real widths.
uint64_t process_peak_memory() { return bh::user_and_system_info::get_app_ram_size(true); }

uint64_t process_current_memory() { return bh::user_and_system_info::get_app_ram_size(false); }

// Returns true when the name is known, even if the value is then ignored, and false for a null or
// unknown name. The conflict and decision values go to limit_conflicts and limit_decisions, not to
// the conflict_limit and decision_limit that search_limits_hit reads.
bool InternalState::limit(const char* name, int32_t value) {
    if (!name) return false;
    if (std::strcmp(name, "terminate") == 0) {
        // A positive value arms the countdown in terminated_asynchronously; zero or a negative
        // value disarms it.
        if (value > 0) terminate_countdown = value;
        else if (terminate_countdown != 0) terminate_countdown = 0;
        return true;
    }
    if (std::strcmp(name, "conflicts") == 0) {
        // Any negative value means no limit and is stored as -1, while 0 is a real limit.
        if (value < 0) {
            if (limit_conflicts >= 0) limit_conflicts = -1;
        } else {
            limit_conflicts = value;
        }
        return true;
    }
    if (std::strcmp(name, "decisions") == 0) {
        if (value < 0) {
            if (limit_decisions >= 0) limit_decisions = -1;
        } else {
            limit_decisions = value;
        }
        return true;
    }
    if (std::strcmp(name, "preprocessing") == 0) {
        // A negative value leaves the earlier setting in place but still counts as accepted.
        if (value >= 0) limit_preprocessing = value;
        return true;
    }
    if (std::strcmp(name, "localsearch") == 0) {
        if (value >= 0) limit_localsearch = value;
        return true;
    }
    return false;
}

// A negative limit is switched off. The sign is tested before the cast, since -1 as an unsigned
// number would be a huge limit. A limit of 0 is hit at the first call.
bool InternalState::search_limits_hit() {
    if (conflict_limit >= 0 && conflicts >= static_cast<uint64_t>(conflict_limit)) {
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "conflict limit <%zd> reached", static_cast<ssize_t>(conflict_limit));
        return true;
    }
    if (decision_limit >= 0 && decisions >= static_cast<uint64_t>(decision_limit)) {
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "decision limit <%zd> reached", static_cast<ssize_t>(decision_limit));
        return true;
    }
    // Logs memory use once more than 100000 conflicts have passed since the last report; starting
    // from 0, that is at 100001 at the earliest.
    if (conflicts - last_memory_report > 100000) {
        last_memory_report = conflicts;
        const double mb = static_cast<double>(process_peak_memory()) / static_cast<double>(1u << 20);
        BH_LOG(bh::logs::info, bh::logs::unit_cdst, "     %s search: current number of conflicts = %zd   [mem %.0f MB]",
               "CDST", static_cast<ssize_t>(conflicts), mb);
    }
    return false;
}

// Checks run from cheapest to most costly, and whichever fires first sets the shared flag. factor
// stretches the search time limit only; the global limit is compared without it.
bool InternalState::terminated_asynchronously(uint32_t factor) {
    if (terminate_requested.load()) return true;
    if (run_stop && run_stop->poll()) {
        terminate_requested.exchange(true);
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "%s search aborted on a stop request", "CDST");
        return true;
    }
    if (terminate_countdown != 0) {
        // The countdown counts calls that get this far, not time. Armed with 3, two calls lower it
        // to 2 and 1 and go on to the clocks, and the third ends the search.
        const int32_t was = terminate_countdown--;
        if (was == 1) {
            BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "internally forcing termination (%d)", terminate_countdown);
            terminate_requested.exchange(true);
            return true;
        }
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "decremented internal forced termination limit to <%d>",
               terminate_countdown);
    }
    // The search time limit counts the running solve call only: between
    // calls the solve timer is stopped and nothing is compared. Compared
    // there, the last call's duration would stop every add of the next
    // clauses and the next call at its first check once a call had run
    // past the limit.
    if (solve_timer.running) {
        const int64_t elapsed = bh::events::timer::now() - solve_timer.start_time;
        // Elapsed time is scaled down by 1e6 to compare with a limit in seconds. With factor 10
        // and a limit of 2 seconds, the stop comes after 20 seconds.
        if (static_cast<double>(factor) * search_time_limit < static_cast<double>(elapsed) / 1e6) {
            // The timer is stopped before the message is built, because the duration shown is
            // taken from stop_time.
            solve_timer.stop();
            terminate_requested.exchange(true);
            BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "%s search aborted after <local search> timeout: %s (limit = %.1f sec)",
                   "CDST", bh::format_duration(static_cast<uint64_t>(solve_timer.stop_time - solve_timer.start_time)),
                   search_time_limit);
            return true;
        }
    }
    // A global limit of 0 means there is none, and a timer that is not running is not compared.
    if (!global_timer || global_timer->limit == 0 || !global_timer->running) return false;
    const int64_t now = bh::events::timer::now();
    // Earlier runs are held in total, so the limit covers their sum with the current run. The
    // message below gives the current run alone, which can be shorter than the limit.
    const int64_t elapsed = global_timer->total + (now - global_timer->start_time);
    // A negative elapsed time has to be caught before the cast, which would turn it into a huge
    // number and end the search.
    if (elapsed < 0 || static_cast<uint64_t>(elapsed) < global_timer->limit) return false;
    terminate_requested.exchange(true);
    const int64_t run = now - global_timer->start_time;
    const char* run_text = bh::format_duration(static_cast<uint64_t>(run < 0 ? 0 : run));
    const char* limit_text = bh::format_duration(global_timer->limit);
    BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "%s search aborted after <global search> timeout: %s (limit = %s)",
           "CDST", run_text, limit_text);
    return true;
}

void InternalState::print_resource_usage() {
    // Uses the recorded stop time, so the figure describes the last stopped solve. If the stop
    // lies before the start, 0 is printed.
    const int64_t solving = solve_timer.stop_time - solve_timer.start_time;
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "solving time           : %s",
           bh::format_duration(static_cast<uint64_t>(solving < 0 ? 0 : solving)));
    const double now = static_cast<double>(bh::events::timer::now()) / 1e6;
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "total process time     : %.3f  seconds", now - start_seconds);
    const double mb = static_cast<double>(process_peak_memory()) / static_cast<double>(1u << 20);
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "maximum process memory : %.3f  MB", mb);
}

// ---------------------------------------------------------------- progress line

progress_column InternalState::make_column(const char* name, int precision, int width, double value) {
    progress_column col;
    col.name = name;
    // A negative precision asks for a percentage and also encodes the digits: -1 gives 0 decimals,
    // -2 gives 1. So 37.4 with precision -1 becomes 37%.
    const int q = precision >= 0 ? precision : -precision - 1;
    char text[128];
    std::snprintf(text, sizeof text, "%.*f", q, value);
    col.text = text;
    if (precision < 0) col.text += "%";
    // Short values are formatted again with padding on the left to keep columns steady: 3 with
    // width 4 becomes three spaces and a 3. For percentages the width covers the number without
    // its sign.
    if (static_cast<int>(col.text.size()) < width) {
        if (precision < 0) std::snprintf(text, sizeof text, "%*.*f%%", width, q, value);
        else std::snprintf(text, sizeof text, "%*.*f", width, q, value);
        col.text = text;
    }
    return col;
}

std::vector<progress_column> InternalState::collect_columns(int32_t external_max_var) {
    std::vector<progress_column> cols;
    cols.reserve(15);
    // The time comes from the solve profile when report_solve is set, otherwise from the wall
    // clock since start_seconds.
    const double seconds = read_bool(P::report_solve)
                               ? profiles.solve_seconds()
                               : static_cast<double>(bh::events::timer::now()) / 1e6 - start_seconds;
    const double mb = static_cast<double>(process_current_memory()) / static_cast<double>(1u << 20);
    const double vars = static_cast<double>(max_var);
    const double ext = static_cast<double>(external_max_var);
    cols.push_back(make_column("seconds", 2, 5, seconds));
    cols.push_back(make_column("MB", 0, 2, mb));
    cols.push_back(make_column("level", 0, 2, average(avg_level).value));
    cols.push_back(make_column("reductions", 0, 1, static_cast<double>(stats.reductions)));
    cols.push_back(make_column("restarts", 0, 3, static_cast<double>(stats.restarts)));
    cols.push_back(make_column("conflicts", 0, 4, static_cast<double>(conflicts)));
    cols.push_back(make_column("redundant", 0, 4, static_cast<double>(redundant_current)));
    // Ratios fall back to 0 when there are no variables, which avoids a division by zero.
    cols.push_back(make_column("trail", -1, 2, vars != 0 ? 100.0 * average(avg_trail_slow).value / vars : 0.0));
    cols.push_back(make_column("glue", 0, 1, average(avg_glue_slow).value));
    cols.push_back(make_column("irredundant", 0, 4, static_cast<double>(irredundant_current)));
    cols.push_back(make_column("variables", 0, 3, static_cast<double>(vars_active)));
    cols.push_back(make_column("remaining", -1, 2, ext != 0 ? 100.0 * static_cast<double>(vars_active) / ext : 0.0));
    cols.push_back(make_column("best", -1, 2, vars != 0 ? 100.0 * static_cast<double>(best_assigned) / vars : 0.0));
    cols.push_back(make_column("target", -1, 2, vars != 0 ? 100.0 * static_cast<double>(target_assigned) / vars : 0.0));
    cols.push_back(make_column("maxvar", 0, 2, ext));
    return cols;
}

void InternalState::print_progress_line(char tag) {
    // Needs report to be on, and then either logging or a verbose run that is not quiet.
    if (!report || !(logging || (!quiet && verbose_level != 0))) return;
    std::vector<progress_column> cols = collect_columns(external ? external->max_var : 0);
    // The header comes back each time the countdown reaches 0. Setting it to 19 gives 20 data
    // lines per header, the one printed right after it included.
    if (report_countdown == 0) {
        // Positions start at 4 although the first value is printed at offset 2, after the tag and
        // a space; the 2 subtracted below makes up for it. A first value of 5 characters gets
        // centre 7, and a 7-letter name then starts at 7 - 4 - 2 = 1.
        int32_t pos = 4;
        for (progress_column& c : cols) {
            const auto len = static_cast<int32_t>(c.text.size());
            c.center = pos + (len + 1) / 2;
            pos += len + 1;
        }
        // Names are wider than their values, so they are spread over three rows. The first row
        // takes columns 0, 3, 6 and so on, the second 1, 4, 7.
        for (int r = 0; r < 3; ++r) {
            // The 20 spare characters leave room for names that reach past the last value; what
            // still falls outside is cut off by the bounds test.
            std::string line(static_cast<size_t>(pos) + 20, ' ');
            for (size_t k = static_cast<size_t>(r); k < cols.size(); k += 3) {
                const progress_column& c = cols[k];
                const auto name_len = static_cast<int32_t>(c.name.size());
                const int32_t at = c.center - (name_len + 1) / 2 - 2;
                for (int32_t j = 0; j < name_len; ++j) {
                    const int32_t p = at + j;
                    if (p >= 0 && static_cast<size_t>(p) < line.size()) line[static_cast<size_t>(p)] = c.name[static_cast<size_t>(j)];
                }
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            last_progress_header[r] = line;
            BH_LOG(bh::logs::info, bh::logs::unit_cdst, "%s%s", comment_prefix.c_str(), line.c_str());
        }
        report_countdown = 19;
    } else {
        --report_countdown;
    }
    std::string line(1, tag);
    for (const progress_column& c : cols) {
        line += ' ';
        line += c.text;
    }
    last_progress_line = line;
    BH_LOG(bh::logs::info, bh::logs::unit_cdst, "%s%s", comment_prefix.c_str(), line.c_str());
    // Flushing after each line keeps the log file current during a long search.
    if (bh::app_services* s = bh::services()) s->log_manager.flush_log_file();
}

// ---------------------------------------------------------------- traversal

bool InternalState::traverse_clauses(ClauseIterator& it) {
    // Hands the irredundant clauses to the iterator in external numbering, simplified by
    // root-level values only. One vector is reused, so its contents change with the next clause.
    std::vector<int> lits;
    // An inconsistent state is passed on as a single empty clause.
    if (inconsistent) return it.clause(lits);
    for (const Clause* c : clauses) {
        if (!c || c->garbage() || c->redundant()) continue;
        lits.clear();
        bool satisfied = false;
        for (const int32_t lit : *c) {
            const int8_t v = values[lit];
            // Values above the root may still be undone, so they do not count here. If 2 is true
            // at the root, the clause 1 -2 3 is passed as 1 3, and a clause containing 2 is left
            // out.
            if (v != 0 && vinfo(lit).level == 0) {
                if (v > 0) {
                    satisfied = true;
                    break;
                }
                continue;
            }
            lits.push_back(externalize(lit));
        }
        if (satisfied) continue;
        // The iterator ends the traversal by returning false, which is passed on to the caller.
        if (!it.clause(lits)) return false;
    }
    return true;
}

}  // namespace cdst
