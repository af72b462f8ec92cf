/*
 * Accumulates elapsed seconds per solver module and logs them as a table. A start call stamps the
 * time into the module's record, and the matching stop adds the span since then to its total. Both
 * do nothing unless profiling is enabled and the module's level is within the profile level.
 * Printing first folds in the stopwatches still running, so it works in mid-run without stopping
 * them.
 */
#include "sat/ksat/engine/profile.h"

#include <algorithm>

#include "framework/log.h"
#include "framework/timer.h"

namespace kis {

namespace {

struct module_entry {
    const char* name;
    int32_t level;
};

// Rows are matched to kis_profile_module by position alone, so a new module needs its row at the
// index of its enum value: total is 30 in the enum and row 30 here.
constexpr module_entry module_table[profile_module_count] = {
    {"none", 7},      {"analyze", 3},  {"backbone", 2},   {"bump", 3},      {"collect", 3},   {"decide", 4},
    {"deduce", 3},    {"definition", 3}, {"defrag", 3},   {"dominate", 4},  {"eliminate", 2}, {"extend", 2},
    {"focused", 2},   {"forward", 4},  {"minimize", 3},   {"parse", 1},     {"probe", 2},     {"propagate", 4},
    {"radix", 4},     {"reduce", 2},   {"rephase", 3},    {"restart", 3},   {"search", 1},    {"shrink", 3},
    {"simplify", 1},  {"sort", 4},     {"stable", 2},     {"sweep", 2},     {"substitute", 2}, {"subsume", 2},
    {"total", 0},     {"vivify", 2},   {"walking", 2},    {"warmup", 2},
};

}  // namespace

profile_system::profile_system() noexcept {
    for (uint32_t i = 0; i < profile_module_count; ++i) {
        modules[i].name = module_table[i].name;
        modules[i].level = module_table[i].level;
    }
}

double profile_system::now() noexcept { return static_cast<double>(bh::events::timer::now()) / 1e6; }

bool profile_system::start_profiling_data(kis_profile_module module) noexcept {
    if (!enabled) return false;
    profile_data& d = data(module);
    if (!timed(d)) return false;
    if (d.active) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Such profiling <%s>(%d) is already started (active).", d.name,
               static_cast<int>(module));
        return false;
    }
    d.start = now();
    d.active = true;
    return true;
}

bool profile_system::stop_profiling_data(kis_profile_module module) noexcept {
    if (!enabled) return false;
    profile_data& d = data(module);
    if (!timed(d)) return false;
    if (!d.active) {
        BH_LOG(bh::logs::warning, bh::logs::unit_ksat, "Such profiling <%s>(%d) has not been started (not active).",
               d.name, static_cast<int>(module));
        return false;
    }
    d.total += now() - d.start;
    d.active = false;
    return true;
}

void profile_system::update_running() noexcept {
    const double t = now();
    for (profile_data& d : modules) {
        if (!d.active || !timed(d)) continue;
        // Moving start to t after adding the span keeps a later stop from counting it twice:
        // started at 10 and updated at 14 adds 4, then a stop at 15 adds 1 more.
        d.total += t - d.start;
        d.start = t;
    }
}

void profile_system::print_profiling_data() noexcept {
    if (!enabled) return;
    update_running();
    std::array<const profile_data*, profile_module_count> listed{};
    size_t n = 0;
    for (uint32_t i = 0; i < profile_module_count; ++i) {
        const profile_data& d = modules[i];
        const auto m = static_cast<kis_profile_module>(i);
        if (!timed(d) || m == kis_profile_module::total) continue;
        if (d.total == 0.0 && m != kis_profile_module::search && m != kis_profile_module::simplify) continue;
        listed[n++] = &d;
    }
    // Ascending, so the costliest module stands just above the closing total line, and ties keep
    // enum order. Only the first n slots are filled; the rest are null and must stay outside the
    // sort.
    std::stable_sort(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(n),
                     [](const profile_data* a, const profile_data* b) { return a->total < b->total; });
    const profile_data& all = data(kis_profile_module::total);
    for (size_t k = 0; k < n; ++k) {
        const double share = all.total > 0.0 ? 100.0 * listed[k]->total / all.total : 0.0;
        BH_LOG(bh::logs::info, bh::logs::unit_ksat, "%-24s: %12.2f seconds %10.2f %%", listed[k]->name,
               listed[k]->total, share);
    }
    BH_LOG(bh::logs::info, bh::logs::unit_ksat, "%-24s: %12.2f seconds %10.2f %%", all.name, all.total,
           all.total > 0.0 ? 100.0 : 0.0);
}

}  // namespace kis
