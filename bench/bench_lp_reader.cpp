// Model file reading: a generated MPS file of about 200 MB and an LP file of
// about 100 MB (made in the temporary folder at start and removed at the
// end), read through the dispatcher, next to a baseline that reads the same
// file and splits it into tokens. The time of `glpsol --check` on the MPS
// file is printed beside them when glpsol is installed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "quiet_services.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/vorn/vorn_params.h"

namespace {

// The row count follows from this as a quarter of the columns: 287,500 rows, each name written
// with its number, so changing it scales every section of the file.
constexpr uint64_t mps_columns = 1'150'000;
constexpr uint64_t lp_columns = 880'000;
// Exact in the MPS file, where each column gets six row cells besides its COST entry. In the LP
// file it is an average that sets the row length: 880,000 * 6 / 220,000 rows = 24 terms per row.
constexpr uint64_t cells_per_column = 6;

// Adds the vorn parameters to the quiet services' parameter manager. It has to exist before a
// parser is set up, which the static instance in read_model sees to.
struct bundle : bench::quiet_bundle {
    bundle() { bh::vorn::register_params(scope->param_manager); }
};

// The process id in the name keeps two runs at the same time from writing or removing each other's
// files.
std::string temp_path(const char* ext) {
    return (std::filesystem::temp_directory_path() / ("bench_lp_reader_" + std::to_string(::getpid()) + "." + ext))
        .string();
}

// The static is built at the first call, so the writer, the benchmarks, the glpsol command and the
// final removal all get the same name.
const std::string& mps_path() {
    static const std::string p = temp_path("mps");
    return p;
}
const std::string& lp_path() {
    static const std::string p = temp_path("lp");
    return p;
}

// Ready-made texts, so no number formatting slows the generation. None is zero, and a negative one
// starts with '-', which write_lp relies on to split off the sign.
const char* const values[] = {"1",     "-1",  "2.5",   "-0.75", "12",       "0.125",       "-3",
                              "1e-05", "4.2", "-17.5", "100",   "0.333333", "2.718281828", "-0.5"};

// Collects text in one buffer that callers append to through text(), calling spill() after each
// record. A failed write sticks in ok_, so the loops can ignore the result of spill() and test
// close() once at the end.
class chunk_writer {
public:
    // Room for twice the spill size of 1 MiB, so the record that crosses the limit does not make
    // the buffer grow.
    explicit chunk_writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) { buffer_.reserve(1 << 21); }
    ~chunk_writer() {
        if (f_) std::fclose(f_);
    }
    std::string& text() { return buffer_; }
    // Below 1 MiB nothing is written and the result is true, which says nothing about earlier
    // writes. After a failed write the && skips further fwrite calls, while the buffer is still
    // cleared.
    bool spill(bool last = false) {
        if (!f_) return false;
        if (buffer_.size() < (1u << 20) && !last) return true;
        ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), f_) == buffer_.size();
        buffer_.clear();
        return ok_;
    }
    // The result of fclose counts too, because stdio may write its last bytes there. Setting f_ to
    // null keeps the destructor from closing the file twice.
    bool close() {
        spill(true);
        const bool closed = f_ && std::fclose(f_) == 0;
        f_ = nullptr;
        return ok_ && closed;
    }

private:
    std::FILE* f_;
    std::string buffer_;
    bool ok_ = true;
};

// Writes the sections in the order MPS needs: rows are declared before the columns that name them,
// and columns before their bounds. The fixed seed gives the same file again with the same standard
// library.
bool write_mps(const std::string& path) {
    chunk_writer w(path);
    std::mt19937_64 rng(7);
    const uint64_t rows = mps_columns / 4;
    std::uniform_int_distribution<uint64_t> row(0, rows - 1);
    std::uniform_int_distribution<size_t> value(0, sizeof values / sizeof values[0] - 1);
    // A reference to the writer's own buffer, so each spill() empties t as well; a copy here would
    // never reach the file.
    std::string& t = w.text();
    t += "NAME          GENERATED\nROWS\n N  COST\n";
    for (uint64_t i = 0; i < rows; ++i) {
        t += i % 3 == 0 ? " E  R" : (i % 3 == 1 ? " L  R" : " G  R");
        t += std::to_string(i);
        t += '\n';
        w.spill();
    }
    t += "COLUMNS\n";
    for (uint64_t j = 0; j < mps_columns; ++j) {
        const std::string name = "X" + std::to_string(j);
        t += "    " + name + "  COST  " + values[value(rng)];
        const uint64_t first = row(rng);  // distinct rows in each column
        for (uint64_t k = 0; k < cells_per_column; ++k) {
            // A line holds at most two entries. COST and the first cell share the first line, then
            // odd k starts a new line: the seven entries of a column take four lines, the last
            // with one entry.
            t += (k % 2 == 0) ? "  R" : "\n    " + name + "  R";
            // The stride is 287,500 / 7 = 41,071, so the largest offset is 5 * 41,071 = 205,355,
            // less than the row count. The six rows therefore stay distinct even after the modulo
            // wraps them.
            t += std::to_string((first + k * (rows / (cells_per_column + 1))) % rows);
            t += "  ";
            t += values[value(rng)];
        }
        t += '\n';
        w.spill();
    }
    t += "RHS\n";
    for (uint64_t i = 0; i < rows; i += 2) {
        t += "    RHS  R" + std::to_string(i) + "  " + values[value(rng)] + "\n";
        w.spill();
    }
    t += "BOUNDS\n";
    for (uint64_t j = 0; j < mps_columns; j += 5) {
        t += " UP BND  X" + std::to_string(j) + "  " + std::to_string(1 + j % 100) + "\n";
        w.spill();
    }
    t += "ENDATA\n";
    return w.close();
}

// Unlike write_mps, this draws each column of a row independently, so a row can name the same
// variable more than once.
bool write_lp(const std::string& path) {
    chunk_writer w(path);
    std::mt19937_64 rng(11);
    const uint64_t rows = lp_columns / 4;
    std::uniform_int_distribution<uint64_t> column(0, lp_columns - 1);
    std::uniform_int_distribution<size_t> value(0, sizeof values / sizeof values[0] - 1);
    std::string& t = w.text();
    t += "\\ generated\nminimize\n obj: ";
    for (uint64_t j = 0; j < lp_columns; ++j) {
        const char* v = values[value(rng)];
        const bool negative = v[0] == '-';
        t += j == 0 ? "" : (j % 8 == 0 ? "\n " : " ");
        // The sign is written apart from the number: "-0.75" becomes "- 0.75". The first objective
        // term gets no sign when it is positive.
        if (j != 0 || negative) t += negative ? "- " : "+ ";
        t += negative ? v + 1 : v;
        t += " x" + std::to_string(j);
        w.spill();
    }
    t += "\nsubject to\n";
    const uint64_t terms = lp_columns * cells_per_column / rows;
    for (uint64_t i = 0; i < rows; ++i) {
        t += " c" + std::to_string(i) + ":";
        for (uint64_t k = 0; k < terms; ++k) {
            const char* v = values[value(rng)];
            const bool negative = v[0] == '-';
            // The break comes before the eighth term, since the row name takes up the first line:
            // 24 terms fall into lines of 7, 8, 8 and 1.
            t += k % 8 == 7 ? "\n   " : " ";
            t += negative ? "- " : "+ ";
            t += negative ? v + 1 : v;
            t += " x" + std::to_string(column(rng));
        }
        t += i % 2 == 0 ? " <= " : " >= ";
        t += values[value(rng)];
        t += '\n';
        w.spill();
    }
    t += "bounds\n";
    for (uint64_t j = 0; j < lp_columns; j += 5) {
        t += " 0 <= x" + std::to_string(j) + " <= " + std::to_string(1 + j % 100) + "\n";
        w.spill();
    }
    t += "end\n";
    return w.close();
}

// The services are built once, at the first call, and shared by the MPS and LP runs. The timed
// part covers making the parser, loading the file, and freeing both the store and the parser at
// the end of the loop body.
void read_model(benchmark::State& state, const std::string& path) {
    static bundle b;
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        bh::vorn::lp_parser_system d;
        d.init();
        std::shared_ptr<bh::lp::lp_storage> s = d.load_file_data(path);
        if (!s) {
            // SkipWithError marks the run as failed but does not leave the loop, so the break is
            // needed before s is used.
            state.SkipWithError("load_file_data failed");
            break;
        }
        benchmark::DoNotOptimize(s->get_cell_count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
}

// Reads the whole file and splits it into blank-separated tokens: the least
// any reader has to do.
void read_and_split(benchmark::State& state, const std::string& path) {
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        // Allocating and zero-filling the text is part of the baseline's time, as is reading the
        // file.
        std::string text(size, '\0');
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(text.data(), 1, size, f) != size) {
            if (f) std::fclose(f);
            state.SkipWithError("read failed");
            break;
        }
        std::fclose(f);
        uint64_t tokens = 0, hash = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
            if (p >= end) break;
            const char* b = p;
            while (p < end && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
            // Mixes length and first character so that the compiler must keep the scan: "X12" adds
            // 3 ^ 88 = 91.
            hash += static_cast<uint64_t>(p - b) ^ static_cast<unsigned char>(*b);
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
}

void BM_mps_reader(benchmark::State& state) {
    read_model(state, mps_path());
}
void BM_mps_baseline_split(benchmark::State& state) {
    read_and_split(state, mps_path());
}
void BM_lp_reader(benchmark::State& state) {
    read_model(state, lp_path());
}
void BM_lp_baseline_split(benchmark::State& state) {
    read_and_split(state, lp_path());
}

// One pass over a file this large is a full measurement, so each repetition runs once and the
// three are reported as aggregates. Wall time is used because waiting for the disk does not show
// as CPU time.
#define LP_BENCH(f)                     \
    BENCHMARK(f)                        \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(1)                 \
        ->Repetitions(3)                \
        ->ReportAggregatesOnly(true)    \
        ->UseRealTime()
LP_BENCH(BM_mps_reader);
LP_BENCH(BM_mps_baseline_split);
LP_BENCH(BM_lp_reader);
LP_BENCH(BM_lp_baseline_split);

}  // namespace

int main(int argc, char** argv) {
    // --no_peer leaves out the peer run (about a minute on the MPS file).
    bool peer = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no_peer") {
            peer = false;
            // The flag has to go before the library sees the arguments, as
            // ReportUnrecognizedArguments would otherwise stop the run. This happens before the
            // large files are written.
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!write_mps(mps_path()) || !write_lp(lp_path())) {
        std::fprintf(stderr, "cannot write the input files\n");
        // The second file may not exist when the first one failed; remove() then just returns
        // false.
        std::filesystem::remove(mps_path());
        std::filesystem::remove(lp_path());
        return 1;
    }
    const double mps_mb = static_cast<double>(std::filesystem::file_size(mps_path())) / 1e6;
    std::printf("input: %s, %.1f MB; %s, %.1f MB\n", mps_path().c_str(), mps_mb, lp_path().c_str(),
                static_cast<double>(std::filesystem::file_size(lp_path())) / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    if (!peer) {
        std::printf("peer: left out (--no_peer)\n");
    } else if (std::system("glpsol --version > /dev/null 2>&1") == 0) {
        const auto started = std::chrono::steady_clock::now();
        const int rc = std::system(("glpsol --check --freemps '" + mps_path() + "' > /dev/null 2>&1").c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("peer: glpsol --check --freemps on the MPS file: %.3f s (%.1f MB/s), exit %d\n", seconds,
                    mps_mb / seconds, rc);
    } else {
        std::printf("peer: glpsol not installed\n");
    }
    benchmark::Shutdown();
    std::filesystem::remove(mps_path());
    std::filesystem::remove(lp_path());
    return 0;
}
