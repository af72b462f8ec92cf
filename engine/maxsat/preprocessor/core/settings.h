/*
 * Gathers the switches, counts, work limits and time limits in one plain struct, each with its
 * default beside it, so a default-constructed object is complete without a set-up call.
 */
#pragma once
// Settings the techniques read; only sample_rounds and
// eliminate_with_definitions are changed from outside.

#include <cstdint>

namespace mxpr {

// The default initialisers leave this an aggregate from C++14 on. A positional brace list would
// bind by declaration order, so inserting or moving a member silently changes what such a list
// sets; add new members at the end or assign by name.
struct PreprocessorSettings {
    bool eliminate_with_definitions = true;
    bool eliminate_most_occurring_first = false;
    bool harden_stages = false;
    bool cut_option = false;
    int32_t sample_rounds = 0;
    int32_t sample_factor = 4;
    int32_t asearch_mode = 1;
    int32_t hidden_rounds = 9;
    int32_t eliminate_filter_bound = 6;
    int32_t gsle_tries = 10;
    int32_t fle_target_bits = 0;
    double fle_bit_limit = 1.0;
    int32_t cut_first_size = 3;
    int32_t cut_size_limit = 100;
    int32_t cut_shuffle_rounds = 0;
    int32_t subsumption_pair_limit = 64;
    int32_t subsumption_avg_length = 10;
    int32_t subsumption_avg_length_limit = 30;
    int32_t subsumption_work_limit = 10000;
    int32_t selfsub_avg_length = 4;
    int32_t selfsub_avg_length_limit = 8;
    int32_t selfsub_work_limit = 10000;
    int32_t bbtms_max_per_polarity = 200;
    int32_t harden_asearch_depth = -1;
    int32_t harden_lsearch_runs = 0;
    int32_t cut_asearch_depth = 1;
    int32_t cut_lsearch_runs = 0;
    int32_t red_initial_groups = 1;
    int32_t red_failure_allowance = 20;
    int64_t selfsub_max_pairs = 50000;
    double harden_time_limit = 1.0;
    double harden_lsearch_time_limit = 0.0;
    double cut_time_limit = 0.0;
    double cut_lsearch_time_limit = 0.0;
    double sat_time_limit = 600.0;
};

}  // namespace mxpr
