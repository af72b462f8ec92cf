#pragma once
// Files and folders a test writes into the temporary folder, removed when
// the owner goes: a fixture member for one test, a function's static for the
// whole process.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bh::testing {

class scratch_files {
public:
    scratch_files() = default;
    scratch_files(const scratch_files&) = delete;
    scratch_files& operator=(const scratch_files&) = delete;
    ~scratch_files() {
        for (const std::string& p : paths_) {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    }
    // The path, kept for removal.
    std::string add(const std::string& path) {
        paths_.push_back(path);
        return path;
    }

private:
    std::vector<std::string> paths_;
};

}  // namespace bh::testing
