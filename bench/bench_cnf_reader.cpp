// DIMACS reading of a random 3-SAT file of 10^7 clauses (ratio 4.26, about
// 250 MB, made in the temporary folder at start and removed at the end),
// next to a baseline that reads the same file and sums its integers with a
// hand loop.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "model/cnf_parser.h"
#include "random_cnf_file.h"

namespace {

// Times two readers on one generated file, so that their byte rates can be set side by side. main
// writes the file, runs the registered benchmarks and deletes it; input_path gives all of them the
// same name. Neither benchmark can run before the file exists, and both take its size for the rate
// they report.
constexpr uint64_t clause_count = 10'000'000;
// The division is done in double and cut down: 10,000,000 / 4.26 gives 2,347,417 variables.
constexpr uint64_t variable_count = static_cast<uint64_t>(clause_count / 4.26);

using bundle = bench::quiet_bundle;

std::string& input_path() {
    // Built once on the first call; the process id keeps two simultaneous runs from sharing a
    // file.
    static std::string path =
        (std::filesystem::temp_directory_path() / ("bench_cnf_reader_" + std::to_string(::getpid()) + ".cnf")).string();
    return path;
}

bool write_random_file(const std::string& path) {
    return bench_cnf::write_random_file(path, clause_count, variable_count);
}

void BM_cnf_parser(benchmark::State& state) {
    // Static, so the setup is done once and kept through the repetitions, outside the timed loop.
    static bundle b;
    const std::string& path = input_path();
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        // A new parser for each pass, so no pass starts with clauses from the one before.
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
// One pass per repetition, since a single read is long enough to time; the seven repetitions
// supply the mean, median and deviation. Wall time is used so that waiting for the disk counts.
BENCHMARK(BM_cnf_parser)->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// Reads the whole file into memory and sums its integers: the least any
// reader has to do.
void BM_read_and_sum_integers(benchmark::State& state) {
    const std::string& path = input_path();
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        // Allocating and filling the buffer is inside the timed loop and so part of the baseline's
        // cost.
        std::string text(size, '\0');
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(text.data(), 1, size, f) != size) {
            if (f) std::fclose(f);
            state.SkipWithError("read failed");
            break;
        }
        std::fclose(f);
        int64_t sum = 0;
        uint64_t count = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char c = *p;
            // Stops at the newline, which the next pass steps over like any other separator.
            if (c == 'c' || c == 'p') {  // comment and header lines
                while (p < end && *p != '\n') ++p;
                continue;
            }
            // "-12 7 0" gives the sum -5 and the count 3. Each branch of the loop moves p forward
            // by at least one character, so the scan ends for any content.
            if (c == '-' || (c >= '0' && c <= '9')) {
                const bool negative = c == '-';
                if (negative) ++p;
                int64_t v = 0;
                while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
                sum += negative ? -v : v;
                ++count;
                continue;
            }
            ++p;
        }
        // Keeps the compiler from dropping the scan, whose results are not used otherwise.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
}
BENCHMARK(BM_read_and_sum_integers)->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Bad options end the program here, before the large file is made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string& path = input_path();
    if (!write_random_file(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // A failed write may leave a partial file behind, so it is removed here as well.
        std::filesystem::remove(path);
        return 1;
    }
    std::printf("input: %s, %.1f MB\n", path.c_str(), static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(path);
    return 0;
}
