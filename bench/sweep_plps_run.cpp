// One model through PLPS for bench/sweep_plps: the presolve, a CLP or CBC
// solve of the presolved model, the postsolve onto the input model and its
// check. Prints one line of key=value fields.
//
// Usage: sweep_plps_run FILE [MIP_SECONDS] [plps.NAME=VALUE ...]
// The verification tolerance is 1e-6 unless PLPS_VERIFY_TOLERANCE says otherwise.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/vorn/vorn_params.h"
#include "plps/plps_roundtrip.h"
#include "bench_usage.h"

// Exit codes tell set-up problems apart: 2 for a missing file argument, 3 for a parser that does
// not start. Anything later exits with 0 and is reported in the printed fields.
int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: sweep_plps_run FILE [MIP_SECONDS] [plps.NAME=VALUE ...]\n"
                             "One model through PLPS: presolve, a CLP or CBC solve, postsolve and its check, as one line of key=value\n"
                             "fields.\n"))
        return 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MIP_SECONDS] [plps.NAME=VALUE ...]\n", argv[0]);
        return 2;
    }
    bh::services_scope scope;
    // The postsolve's warnings are counted below: they are kept, no file is written.
    bench::quiet_logs_keeping_warnings(scope);
    bh::register_framework_params(scope->param_manager);
    ppl::register_params(scope->param_manager);
    bh::vorn::register_params(scope->param_manager);
    double mip_seconds = 60.0;
    bh::store::text_map values;
    // An argument with '=' is split at the first one, so "a=b=c" sets a to "b=c". An argument
    // without '=' is the time limit: "30" gives 30 seconds, text that is no number gives 0, and
    // the last one wins.
    for (int i = 2; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq) values[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
        else mip_seconds = std::atof(argv[i]);
    }
    if (!values.empty()) scope->param_manager.set_values_from_map(values);

    bh::vorn::lp_parser_system parsers;
    if (!parsers.init()) return 3;
    const auto t = std::chrono::steady_clock::now();
    auto store = parsers.load_file_data(argv[1]);
    const double read_seconds = plps_test::seconds_since(t);
    if (!store) {
        // An unreadable model is a result of the sweep like the others, so it prints its own
        // status field and exits with 0.
        std::printf("status=read_error\n");
        return 0;
    }
    // Taken before the round trip, so these are the sizes of the model as it was read.
    const size_t rows = store->get_row_count(), cols = store->get_col_count(), cells = store->get_cell_count();
    ppl::plps_algorithm_impl algorithm;
    const char* tol_text = std::getenv("PLPS_VERIFY_TOLERANCE");
    const double tolerance = tol_text ? std::atof(tol_text) : 1e-6;
    const plps_test::roundtrip r = plps_test::run_roundtrip(algorithm, store, mip_seconds, tolerance);
    bool objective_warning = false, violation = false;
    // The two flags depend on the wording of the log messages: if either text changes where it is
    // logged, its flag stays 0. Records at warning level or more severe also go to stderr, which
    // keeps stdout to the one line of fields.
    for (const auto& record : scope->log_manager.pending_file_records_copy()) {
        const std::string text = record.text.to_string();
        if (text.find("Objective value in PLPS problem") != std::string::npos) objective_warning = true;
        if (text.find("Postsolve feasibility check reported a violation") != std::string::npos) violation = true;
        if (record.level <= bh::logs::warning) std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::string cycles;
    // Adds one entry for each presolve result: the first three letters of its status name, then
    // rows, columns and nonzeros. A status starting with "abc" and counts 10, 20 and 45 gives
    // "abc:10/20/45"; a comma separates entries.
    for (const auto& rec : algorithm.get_wrapper().get_results()) {
        const ppl::problem_counts c = ppl::counts_of(rec->reduced.get());
        cycles += (cycles.empty() ? "" : ",") + std::string(ppl::presolve_status_name(rec->status)).substr(0, 3) +
                  ":" + std::to_string(c.rows) + "/" + std::to_string(c.cols) + "/" + std::to_string(c.nonzeros);
    }
    std::printf("status=%d rows=%zu cols=%zu cells=%zu", r.status, rows, cols, cells);
    // Without a presolved model these fields are left out, so a reader of the line must go by key
    // and not by position.
    if (r.presolved) {
        const auto& s = r.presolved->get_storage();
        std::printf(" p_rows=%zu p_cols=%zu p_cells=%zu file=%s name=%s", r.presolved->get_rows(),
                    r.presolved->get_cols(), r.presolved->get_cells(), s ? s->get_file_name().c_str() : "",
                    s ? s->get_model_name().c_str() : "");
    }
    std::printf(" cycles=%s read_s=%.3f presolve_s=%.3f solve_s=%.3f postsolve_s=%.3f solved=%d postsolved=%d "
                "verified=%d objective=%.12g objective_warning=%d violation=%d\n",
                cycles.c_str(), read_seconds, r.presolve_seconds, r.solve_seconds, r.postsolve_seconds, r.solved,
                r.postsolved, r.verified, r.objective, objective_warning, violation);
    return 0;
}
