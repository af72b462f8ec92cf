// DIMACS writing of a random 3-SAT clause store of 10^7 clauses (ratio 4.26),
// next to a baseline that writes the same number of bytes in one block.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/cnf_storage.h"

namespace {

// Times saving a clause store as text against writing an equally large block of bytes. Both
// benchmarks share the store that random_store fills once and build their file names from
// out_base; the second first saves the store to learn how many bytes to write. Files are removed
// after the timed loops.
constexpr uint64_t clause_count = 10'000'000;
constexpr uint64_t variable_count = static_cast<uint64_t>(clause_count / 4.26);

bh::sat::cnf_storage& random_store() {
    static bh::sat::cnf_storage store;
    // An empty store marks the first call, which fills it; later calls return the same clauses.
    // The seed is fixed, so a given build makes the same formula on each run.
    if (store.get_input_lit_count() == 0) {
        std::mt19937_64 rng(11);
        std::uniform_int_distribution<int32_t> var(1, static_cast<int32_t>(variable_count));
        store.set_variable_count(variable_count);
        store.set_clause_count(clause_count);
        for (uint64_t c = 0; c < clause_count; ++c) {
            // Integers go in as they stand in a DIMACS file: three signed literals, then a 0 to
            // close the clause. The variables are drawn independently, so one may occur twice in a
            // clause.
            for (int k = 0; k < 3; ++k) {
                const int32_t v = var(rng);
                store.add_int((rng() & 1) ? v : -v);
            }
            store.add_int(0);
        }
    }
    return store;
}

std::string out_base() {
    return (std::filesystem::temp_directory_path() / ("bench_cnf_writer_" + std::to_string(::getpid()))).string();
}

void BM_save_to_file(benchmark::State& state) {
    // Fetched before the loop, so generating the clauses is not timed.
    const bh::sat::cnf_storage& store = random_store();
    const std::string base = out_base();
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (!store.save_to_file(base, bh::sat::input_sat_format::cnf, nullptr)) {
            state.SkipWithError("save_to_file failed");
            break;
        }
        // The base name has no extension; save_to_file writes to it with .cnf added.
        bytes += std::filesystem::file_size(base + ".cnf");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // kIsRate divides by the elapsed time, so three iterations give 3*10^7 clauses over the total
    // seconds.
    state.counters["clauses/s"] =
        benchmark::Counter(static_cast<double>(clause_count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    std::filesystem::remove(base + ".cnf");
}
BENCHMARK(BM_save_to_file)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same byte count written with one fwrite: the file system's own speed.
void BM_raw_block_write(benchmark::State& state) {
    const bh::sat::cnf_storage& store = random_store();
    const std::string base = out_base();
    // This save is outside the timed loop and only supplies the size.
    if (!store.save_to_file(base, bh::sat::input_sat_format::cnf, nullptr)) {
        state.SkipWithError("save_to_file failed");
        return;
    }
    const uint64_t size = std::filesystem::file_size(base + ".cnf");
    std::vector<char> block(size, 'x');
    uint64_t bytes = 0;
    for (auto _ : state) {
        // "wb" empties the file on each pass, so it does not grow.
        std::FILE* f = std::fopen((base + ".raw").c_str(), "wb");
        if (!f) {
            state.SkipWithError("fopen failed");
            break;
        }
        // With an element size of 1 fwrite returns bytes, so a short write adds only what was
        // written.
        bytes += std::fwrite(block.data(), 1, block.size(), f);
        // Closing flushes the stdio buffer and belongs to the timed work.
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    std::filesystem::remove(base + ".cnf");
    std::filesystem::remove(base + ".raw");
}
BENCHMARK(BM_raw_block_write)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
