/*
 * Logs the encoding counters, once as raw counts and once as percentages of the sum of the five
 * constraint classes.
 */
#include "pbl/pb_config.h"

#include <cstdio>
#include <string>

#include "pbl/pb_log.h"

namespace PBL {

void statistic::print_statistic() const {
    log_i("c PBL statistic: ");
    log_i("c amo: " + std::to_string(amo) + " amk: " + std::to_string(amk) + " pb: " + std::to_string(pb) +
          " clause: " + std::to_string(clause) + " trivial: " + std::to_string(trivial));
}

void statistic::print_statistic_relative() const {
    const int32_t sum = amo + trivial + clause + amk + pb;
    // One percent of the total, so dividing by it gives a percentage: with a sum of 50, q is 0.5
    // and a count of 10 prints as 20.000000.
    const double q = static_cast<double>(sum) / 100.0;
    auto share = [q](int32_t v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v) / q);
        return std::string(buf);
    };
    log_i("c PBL statistic");
    log_i("c amo: " + share(amo) + " amk: " + share(amk) + " pb: " + share(pb) + " clause: " + share(clause) +
          " trivial: " + share(trivial));
}

}  // namespace PBL
