// Size of every pseudo-Boolean encoder next to its cost estimate, per
// constraint family (at-most-one up to 128 literals, at-most-k up to 64,
// weighted up to 40 literals with random weights), with the encode time and
// the encoder BEST picks.
//
//   bench_pbl_encoders

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pbl/pbl.h"
#include "bench_usage.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Borrows the encoder from the PB2CNF object in main, which has to outlive the lists built from
// it.
struct Named {
    const char* name;
    PBL::Encoder* encoder;
};

// Prints one line per encoder, then the one with the lowest estimate. The choice rests on
// estimates, not on the clause counts measured beside them, so the table shows where the two
// disagree.
void report(const char* family, const std::string& shape, const PBL::SimplePBConstraint& s,
            const std::vector<Named>& encoders, PBL::PB2CNF& pb2cnf, int32_t first_aux) {
    int64_t best = -1;
    const char* best_name = "-";
    for (const Named& e : encoders) {
        const auto t0 = clock_type::now();
        const int64_t estimate = e.encoder->cost_estimate(s);
        const double est_us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
        // Every encoder gets a new counter and a new variable manager, so its clauses and
        // auxiliary variables are counted from zero.
        PBL::CountingClauseDatabase db(pb2cnf.get_config());
        // Numbering starts just above the literals 1 to n, and the difference gives the number
        // used: with n = 8 it starts at 9, and a next_var of 12 means 3 variables.
        PBL::AuxVarManager aux(first_aux);
        const auto t1 = clock_type::now();
        e.encoder->encode(s, db, aux);
        const double us = std::chrono::duration<double, std::micro>(clock_type::now() - t1).count();
        std::printf("%-4s %-16s %-22s %12" PRId64 " %10" PRId64 " %8d %11.1f %11.1f\n", family, shape.c_str(), e.name,
                    estimate, db.clause_count, aux.next_var - first_aux, us, est_us);
        // A negative estimate keeps an encoder out of the choice, though its line is still
        // printed. On a tie the encoder listed first wins.
        if (estimate >= 0 && (best < 0 || estimate < best)) {
            best = estimate;
            best_name = e.name;
        }
    }
    std::printf("%-4s %-16s BEST -> %s\n", family, shape.c_str(), best_name);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_pbl_encoders\n"
                             "Size of every pseudo-Boolean encoder next to its cost estimate, per constraint family, with the encode\n"
                             "time and the encoder BEST picks.\n"))
        return 0;
    auto config = std::make_shared<PBL::PBConfigClass>();
    PBL::PB2CNF p(config);
    PBL::PreEncoder pre(config, nullptr);
    // The fixed seed repeats the same random weights in each run with the same standard library.
    std::mt19937 rng(2026);
    std::printf("%-4s %-16s %-22s %12s %10s %8s %11s %11s\n", "fam", "shape", "encoder", "estimate", "clauses", "aux",
                "encode us", "estim. us");
    const std::vector<Named> amo = {{"BDD_Seq_Amo (ladder)", &p.bdd_seq_amo_encoder},
                                    {"AMO_Encoder (nested)", &p.amo_encoder},
                                    {"Bimander", &p.bimander_amo_encoder},
                                    {"commander", &p.commander_encoder},
                                    {"k_Product", &p.k_product_encoder},
                                    {"Binary_AMO", &p.binary_amo_encoder},
                                    {"Naive (pairwise)", &p.naive_amo_encoder},
                                    {"AdderEncoding", &p.adder_encoder}};
    // The literals are 1 to n with weight 1 and the bound is 1; n doubles so that the growth of
    // each encoding shows.
    for (int n : {2, 4, 8, 16, 32, 64, 128}) {
        std::vector<PBL::WeightedLit> lits;
        for (int i = 1; i <= n; ++i) lits.emplace_back(i, 1);
        // Takes whatever clauses pre_encode itself emits. They are not part of the reported
        // counts, which cover the encoders alone.
        PBL::VectorClauseDatabase scratch(config);
        const auto s = pre.pre_encode(PBL::PBConstraint(lits, PBL::Comparator::LEQ, 1), scratch);
        report("AMO", "n=" + std::to_string(n), s, amo, p, n + 1);
    }
    const std::vector<Named> amk = {
        {"CardEncoding", &p.card_encoder}, {"BDD_Encoder", &p.bdd_encoder}, {"AdderEncoding", &p.adder_encoder}};
    // The set removes repeated bounds: for n = 8, both 2 and n / 4 are 2, which leaves 2 and 4.
    for (int n : {8, 16, 32, 64})
        for (int k : std::set<int>{2, n / 4, n / 2}) {
            std::vector<PBL::WeightedLit> lits;
            for (int i = 1; i <= n; ++i) lits.emplace_back(i, 1);
            PBL::VectorClauseDatabase scratch(config);
            const auto s = pre.pre_encode(PBL::PBConstraint(lits, PBL::Comparator::LEQ, k), scratch);
            // Pre-encoding decides the type of the simplified constraint; one that is no longer
            // at-most-k does not belong in this family and is left out.
            if (s.get_type() != PBL::PBTYPE::AMK) continue;
            report("AMK", "n=" + std::to_string(n) + " k=" + std::to_string(k), s, amk, p, n + 1);
        }
    const std::vector<Named> pb = {{"SortingNetworks", &p.sorting_networks},
                                   {"AdderEncoding", &p.adder_encoder},
                                   {"BDD_Encoder", &p.bdd_encoder},
                                   {"BinaryMerge", &p.binary_merge},
                                   {"SWC_Encoder", &p.swc_encoder}};
    for (int wmax : {10, 100, 1000})
        for (int n : {5, 10, 20, 40}) {
            std::uniform_int_distribution<int> w(1, wmax);
            std::vector<PBL::WeightedLit> lits;
            int64_t sum = 0;
            for (int i = 1; i <= n; ++i) {
                lits.emplace_back(i, w(rng));
                sum += lits.back().weight;
            }
            PBL::VectorClauseDatabase scratch(config);
            // Half the weight sum keeps the constraint from being trivially true: weights 3, 4, 8,
            // 2 and 6 add up to 23, so the bound is 11 and not all literals can hold.
            const auto s = pre.pre_encode(PBL::PBConstraint(lits, PBL::Comparator::LEQ, sum / 2), scratch);
            // Random weights can simplify to another type, so the table may hold fewer than the
            // twelve shapes tried.
            if (s.get_type() != PBL::PBTYPE::PB) continue;
            report("PB", "n=" + std::to_string(n) + " w<=" + std::to_string(wmax), s, pb, p, n + 1);
        }
    return 0;
}
