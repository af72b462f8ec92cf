#pragma once
// Model files packed with gzip or bzip2 on the library reader road: the file
// is unpacked into a private temporary file that the engine's reader reads.

#include <string>

namespace bh::linhg {

// True when the name ends in ".gz" or ".bz2" (any case).
bool is_packed_model_file(const std::string& file);

// An unpacked copy of a packed model file, removed with the object.
class unpacked_model_file {
public:
    unpacked_model_file() = default;
    ~unpacked_model_file();
    unpacked_model_file(const unpacked_model_file&) = delete;
    unpacked_model_file& operator=(const unpacked_model_file&) = delete;

    // Unpacks the file; false with the reason in `why` when the file cannot
    // be opened, is damaged or the copy cannot be written. The copy's
    // extension is the one before the packing's (".mps" for "x.mps.gz").
    bool unpack(const std::string& file, std::string& why);
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}  // namespace bh::linhg
