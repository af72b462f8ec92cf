// KSAT's own DIMACS reader against the universal reader on one random 3-SAT
// file of 10^7 clauses (ratio 4.26, about 250 MB, made in the temporary
// folder at start and removed at the end), both in the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "model/cnf_parser.h"
#include "random_cnf_file.h"
#include "sat/ksat/front/ksat_algorithm.h"
#include "sat/ksat/front/ksat_params.h"

namespace {

constexpr uint64_t clause_count = 10'000'000;
// The cast truncates: 10,000,000 / 4.26 = 2,347,417.8 gives 2,347,417 variables.
constexpr uint64_t variable_count = static_cast<uint64_t>(clause_count / 4.26);

// Adds KSAT's parameters to the services that the base sets up, so both readers run under the same
// configuration.
struct bundle : bench::quiet_bundle {
    bundle() { kis::register_params(scope->param_manager); }
};

// The process id in the name keeps two runs at the same time from overwriting each other's file.
// The string is built once, so main and both benchmarks use the same path.
std::string& input_path() {
    static std::string path =
        (std::filesystem::temp_directory_path() / ("bench_ksat_reader_" + std::to_string(::getpid()) + ".cnf")).string();
    return path;
}

bool write_random_file(const std::string& path) {
    return bench_cnf::write_random_file(path, clause_count, variable_count);
}

// Built on the first call and kept until the program exits, so its setup is not repeated for each
// repetition.
bundle& services() {
    static bundle b;
    return b;
}

// Each pass builds a new parser, so no storage is carried over from an earlier parse. The services
// and the file size are fetched before the loop and stay out of the time.
void BM_universal_reader(benchmark::State& state) {
    services();
    const std::string& path = input_path();
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        bh::sat::cnf_parser parser;
        parser.set_cnf_file_name(path);
        if (!parser.parse_cnf_data()) {
            state.SkipWithError("parse_cnf_data failed");
            break;
        }
        benchmark::DoNotOptimize(parser.get_cnf_storage()->get_input_lit_count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
}

// Construction of the algorithm object and init_memory lie inside the loop, so their cost is part
// of the measured time.
void BM_ksat_reader(benchmark::State& state) {
    services();
    const std::string& path = input_path();
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        kis::ksat_algorithm_impl algo;
        algo.init_memory();
        algo.get_cnf_parser()->set_cnf_file_name(path);
        if (!algo.parse_dimacs()) {
            state.SkipWithError("parse_dimacs failed");
            break;
        }
        benchmark::DoNotOptimize(algo.get_cnf_parser()->get_cnf_storage()->get_input_lit_count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
}

// One parse per repetition and five repetitions; only the aggregates are reported. Wall-clock time
// is used, so time spent waiting for the file counts too.
BENCHMARK(BM_universal_reader)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ksat_reader)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Checked before the input is made, so a mistyped flag doesn't cost the writing of a huge
    // file.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string& path = input_path();
    if (!write_random_file(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // A failed write may leave part of the file behind.
        std::filesystem::remove(path);
        return 1;
    }
    std::printf("input: %s, %.1f MB\n", path.c_str(), static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(path);
    return 0;
}
