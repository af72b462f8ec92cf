#pragma once
// The DRAT proof writer of a KSAT instance, text or binary.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_system.h"

namespace kis {

class ksat_solver;

class proof_t {
public:
    explicit proof_t(ksat_solver* owner_) noexcept : owner(owner_) {}

    // Opens the file for writing; false after an error entry.
    bool init(const std::string& file_name, bool binary_);
    bool is_open() const noexcept { return file != nullptr; }

    // Writes the line (prefix "a" in binary, "d" for a deleted line) and empties it.
    void write_line(bool deleted, bool flush) noexcept;

    ksat_solver* owner;
    std::shared_ptr<bh::fs::i_file> file;
    bool binary = false;
    uint64_t added = 0;
    uint64_t deleted = 0;
    uint64_t lines = 0;
    uint64_t literals = 0;
    std::vector<int32_t> line;

private:
    // Encoded bytes of the line, reused from line to line.
    std::string buffer_;
};

}  // namespace kis
