#pragma once
// A folder of a benchmark run's own under the temporary folder (TMPDIR, else
// /tmp), removed with the object; path is empty when none could be made.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class temp_folder {
public:
    explicit temp_folder(const char* prefix) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / (std::string(prefix) + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }

    std::string path;
};

}  // namespace bench
