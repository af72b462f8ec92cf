/*
 * Turns the registered parameters and a configuration mode into the settings one solver runs with.
 * apply_params first takes a store holding just this family, then lets
 * set_params_from_configuration overwrite part of it with a preset or the user's pairs, and last
 * copies selected values into solver members. That order matters, because a member filled before
 * the preset would miss its changes. User values are clamped to the descriptor's range, while
 * preset values are written directly.
 */
#include <cstdint>
#include <string>

#include "framework/app_services.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"
#include "sat/ksat/front/ksat_params.h"

namespace kis {

namespace {

// Text for the warnings only. The parser matches against its own table, which also accepts none
// and user.
constexpr const char* valid_modes = "<default>, <basic>, <plain>, <sat>, <unsat>";

// Common base of the basic and plain modes. Parameters not named here keep the value they had in
// the solver's store.
void write_plain_preset(bh::store::param_store& p) {
    p.set_bool(params::bump_reasons_use, false);
    p.set_bool(params::chrono_use, false);
    p.set_bool(params::compact_gc_use, false);
    p.set_bool(params::on_fly_strengthen_use, false);
    p.set_bool(params::rephase_use, false);
    p.set_bool(params::simplify_use, false);
    p.set_bool(params::tumble_use, false);
    p.set_int64(params::stable_mode, 0);
}

// The three numbers share one type, so a swapped argument compiles silently. The order is target,
// restart, stable: sat passes 2, 50, 1.
void write_search_preset(bh::store::param_store& p, int64_t target, int64_t restart, int64_t stable) {
    p.set_int64(params::target_mode, target);
    p.set_int64(params::restart_interval, restart);
    p.set_int64(params::stable_mode, stable);
}

// One user override: ksat.tumble_use as the bool, every other id as a 64-bit
// integer. A value outside an integer parameter's range is clamped to it:
// the pairs come from the region file, and the engine indexes and divides by
// some of these values (ksat.reduce_fraction above 100 reads past the
// reduction's candidates).
void write_user_value(bh::store::param_store& p, uint32_t id, int64_t value) {
    if (id == params::tumble_use) {
        p.set_bool(id, value != 0);
        return;
    }
    // The lookup gives null for an id outside the family, and such a value is stored without
    // clamping.
    const param_entry* e = find_param_entry(id);
    if (e && e->type == bh::store::type_int64) {
        // The descriptor holds its bounds as text, so they are converted here. With bounds of 0
        // and 100, a value of 250 would be stored as 100 and -3 as 0, each with a warning.
        bool error = false;
        const int64_t lo = bh::string_to_int64(e->min_value, error);
        const int64_t hi = bh::string_to_int64(e->max_value, error);
        if (value < lo) {
            BH_LOG_CORE(bh::logs::warning,
                        "Setting <int> parameter <%s>: value <%zd> is less than minimum <%zd>. Value will be "
                        "equal to minimum.",
                        e->name, value, lo);
            value = lo;
        }
        if (value > hi) {
            BH_LOG_CORE(bh::logs::warning,
                        "Setting <int> parameter <%s>: value <%zd> is greater than maximum <%zd>. Value will be "
                        "equal to maximum.",
                        e->name, value, hi);
            value = hi;
        }
    }
    p.set_int64(id, value);
}

}  // namespace

// Maps a mode name to its enum value. Only A to Z are lowered, independent of locale, so "UnSat"
// becomes "unsat" and matches index 5. Empty and unknown text give a warning and none, which
// leaves the parameters as they are.
configuration_mode parse_configuration_mode(const std::string& text) {
    if (text.empty()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Empty configuration mode! Valid values: { %s }", valid_modes);
        return configuration_mode::none;
    }
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The position in this table is cast straight to the enum, so the order must follow the enum's
    // numeric values and the table in configuration_mode_name.
    static constexpr const char* names[] = {"none", "default", "basic", "plain", "sat", "unsat", "user"};
    for (uint8_t m = 0; m < 7; ++m)
        if (lower == names[m]) return static_cast<configuration_mode>(m);
    BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Unknown configuration mode <%s>. Valid values: { %s }", text,
           valid_modes);
    return configuration_mode::none;
}

// Accepts a raw number so that an out-of-range mode can still be logged: 7 and above give
// "wrong_mode" instead of an index past the table.
const char* configuration_mode_name(uint8_t mode) noexcept {
    static constexpr const char* names[] = {"none", "default", "basic", "plain", "sat", "unsat", "user"};
    return mode < 7 ? names[mode] : "wrong_mode";
}

// Returns false only for a mode number above 6. The kis:: qualifier is needed in this body because
// the member configuration_mode hides the type of the same name.
bool ksat_solver::set_params_from_configuration() {
    if (configuration_mode == kis::configuration_mode::none)
        configuration_mode = parse_configuration_mode(param_string(params::configuration));
    const auto mode = static_cast<uint8_t>(configuration_mode);
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "Setting parameters from configuration mode(%d) = <%s>\t [id = %d]",
           static_cast<int>(mode), configuration_mode_name(mode), static_cast<int>(id));
    if (mode > 6) return false;
    // Without a store there is nothing to overwrite, and that counts as success.
    if (!params) return true;
    bh::store::param_store& p = *params;
    switch (configuration_mode) {
        case kis::configuration_mode::none: break;
        case kis::configuration_mode::default_mode: write_search_preset(p, 1, 1, 1); break;
        case kis::configuration_mode::basic:
            // Basic is the plain preset with restarts, reduction and minimization switched off as
            // well.
            write_plain_preset(p);
            p.set_bool(params::restart_use, false);
            p.set_bool(params::reduce_use, false);
            p.set_bool(params::minimize_use, false);
            break;
        case kis::configuration_mode::plain: write_plain_preset(p); break;
        case kis::configuration_mode::sat: write_search_preset(p, 2, 50, 1); break;
        case kis::configuration_mode::unsat: write_search_preset(p, 1, 1, 0); break;
        case kis::configuration_mode::user:
            // Pairs are applied in list order, so for a repeated id the later pair is written
            // last.
            for (const bh::result_unit& u : parameter_set) write_user_value(p, u.param_id, u.value);
            break;
    }
    return true;
}

// Returns false, with the members below untouched, when the configuration mode is out of range.
bool ksat_solver::apply_params() {
    bh::app_services* s = bh::services();
    // The filter limits the store to this family. Without services, params keeps whatever it held
    // before.
    if (s) params = s->param_manager.make_param_store_copy(params::in_family);
    // Has to precede the reads below: the basic mode, for instance, clears minimize_use, which is
    // copied further down.
    if (!set_params_from_configuration()) return false;
    const std::string show = param_string(params::statistics_show_type);
    // Each flag is set or cleared from a substring search, so "counter,metric" enables two kinds
    // and disables statistic.
    statistics.set_show_type_flag(stat_type::counter, show.find("counter") != std::string::npos);
    statistics.set_show_type_flag(stat_type::statistic, show.find("statistic") != std::string::npos);
    statistics.set_show_type_flag(stat_type::metric, show.find("metric") != std::string::npos);
    debug_mode = param_bool(params::debug_mode_use) || (s && s->param_manager.get_status_flag());
    quiet = param_bool(params::quiet_mode_use);
    metrics = param_bool(params::metrics_use);
    proof_use = param_bool(params::proof_use);
    check_enabled = param_int(params::check_level) > 0;
    minimize_use = param_bool(params::minimize_use);
    shrink = static_cast<int32_t>(param_int(params::shrink));
    // Conflicts with quiet mode are only reported; neither setting is changed here.
    if (quiet) {
        if (param_bool(params::statistics_use))
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                   "Cannot use <quiet_mode_use = true> and <statistics_use = true> at the same time!");
        log_level = static_cast<int32_t>(param_int(params::log_level));
        if (log_level > 0)
            BH_LOG(bh::logs::warning, bh::logs::unit_ksat,
                   "Cannot use `quiet_mode_use = true` and `verbose_level > 0` at the same time!");
    }
    set_search_time_limit(param_double(params::search_time_limit));
    input_lits_counter = static_cast<int32_t>(param_int(params::input_lits_counter));
    tick_report_interval = static_cast<int32_t>(param_int(params::glob_search_tick_counter));
    return true;
}

}  // namespace kis
