/*
 * Builds clauses of three independently drawn literals in one string buffer and writes it out
 * whenever it is nearly full, so memory use does not grow with the clause count. A variable may
 * occur twice in a clause.
 */
#pragma once
// A random 3-SAT DIMACS file for the reader benchmarks, written in 1 MB chunks
// from a fixed seed.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace bench_cnf {

inline bool write_random_file(const std::string& path, uint64_t clause_count, uint64_t variable_count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::mt19937_64 rng(17);
    std::uniform_int_distribution<int32_t> var(1, static_cast<int32_t>(variable_count));
    std::string chunk;
    chunk.reserve(1 << 20);
    chunk += "c random 3-SAT\np cnf " + std::to_string(variable_count) + " " + std::to_string(clause_count) + "\n";
    bool ok = true;
    for (uint64_t c = 0; c < clause_count && ok; ++c) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = var(rng);
            if (rng() & 1) chunk += '-';
            chunk += std::to_string(v);
            chunk += ' ';
        }
        chunk += "0\n";
        // A clause takes at most 3 * 12 + 2 = 38 bytes, so this margin keeps the buffer within its
        // reserve.
        if (chunk.size() > (1 << 20) - 64) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
            chunk.clear();
        }
    }
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    // fclose comes first so that the file is closed after a failed write too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace bench_cnf
