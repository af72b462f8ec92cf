/*
 * Unpacks a gzip or bzip2 model file into a temporary file that keeps the inner extension, and
 * deletes that file when the owning object is destroyed. unpack derives the extension, creates the
 * temporary file and passes its stream to the gzip or the bzip2 copier, picked by the outer
 * suffix. Both copiers leave that stream open for unpack to close, and on failure return false
 * with the reason in `why`. The path is recorded before any byte is copied, so the destructor also
 * removes a partial copy.
 */
#include "lp/linh/packed_file.h"

#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/path_utils.h"

namespace bh::linhg {

namespace {

std::string lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    // The size test must come first: for a name shorter than the tail the subtraction would wrap
    // around.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The extension the file has below its packing (".mps" for "x.mps.gz"), or "".
std::string inner_extension(const std::string& file) {
    const std::string name = std::filesystem::path(file).filename().string();
    const std::string low = lower(name);
    const size_t outer = low.rfind('.');
    // Ruling out position 0 also keeps `outer - 1` below from wrapping around.
    if (outer == std::string::npos || outer == 0) return std::string();
    const size_t inner = low.rfind('.', outer - 1);
    if (inner == std::string::npos) return std::string();
    // For "x.mps.gz" inner is 1 and outer is 5, which gives ".mps".
    const std::string ext = low.substr(inner, outer - inner);
    // Only characters a file name extension takes; the copy's name is ours.
    for (char c : ext.substr(1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::string();
    return ext;
}

// Reads the packed stream in blocks into `out`; false with the reason.
bool copy_gzip(const std::string& file, std::FILE* out, std::string& why) {
    // gzread hands over a file without a gzip header unchanged, so a plain file named ".gz" is
    // simply copied.
    gzFile in = gzopen(file.c_str(), "rb");
    if (!in) {
        why = "the file cannot be opened";
        return false;
    }
    std::vector<char> block(1 << 16);
    bool ok = true;
    for (;;) {
        const int n = gzread(in, block.data(), static_cast<unsigned>(block.size()));
        if (n < 0) {
            int code = 0;
            const char* text = gzerror(in, &code);
            why = std::string("the gzip stream is damaged (") + (text ? text : "") + ")";
            ok = false;
            break;
        }
        if (n == 0) break;
        if (std::fwrite(block.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            why = "the unpacked copy cannot be written";
            ok = false;
            break;
        }
    }
    // The end of a cut stream shows only when the file is closed.
    const int closed = gzclose(in);
    // A reason found while reading is kept; the close result counts only after a clean read.
    if (ok && closed != Z_OK) {
        why = closed == Z_BUF_ERROR ? "the gzip stream ends before its end" : "the gzip stream is damaged";
        ok = false;
    }
    return ok;
}

bool copy_bzip2(const std::string& file, std::FILE* out, std::string& why) {
    // c_str() ends at the first NUL, so a name with one inside would open a different, shorter
    // path.
    std::FILE* raw = holds_nul(file) ? nullptr : std::fopen(file.c_str(), "rb");
    if (!raw) {
        why = "the file cannot be opened";
        return false;
    }
    int error = BZ_OK;
    BZFILE* in = BZ2_bzReadOpen(&error, raw, 0, 0, nullptr, 0);
    bool ok = error == BZ_OK;
    if (!ok) why = "the bzip2 stream cannot be read";
    std::vector<char> block(1 << 16);
    while (ok) {
        const int n = BZ2_bzRead(&error, in, block.data(), static_cast<int>(block.size()));
        if (error != BZ_OK && error != BZ_STREAM_END) {
            why = "the bzip2 stream is damaged";
            ok = false;
            break;
        }
        // The last bytes arrive together with BZ_STREAM_END, so they are written before the end
        // test below.
        if (n > 0 && std::fwrite(block.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            why = "the unpacked copy cannot be written";
            ok = false;
            break;
        }
        if (error == BZ_STREAM_END) break;
    }
    // BZ2_bzReadClose leaves the FILE open, hence the separate fclose.
    if (in) BZ2_bzReadClose(&error, in);
    std::fclose(raw);
    return ok;
}

}  // namespace

bool is_packed_model_file(const std::string& file) {
    const std::string low = lower(file);
    return ends_with(low, ".gz") || ends_with(low, ".bz2");
}

unpacked_model_file::~unpacked_model_file() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool unpacked_model_file::unpack(const std::string& file, std::string& why) {
    const std::string ext = inner_extension(file);
    if (ext.empty()) {
        why = "the name gives no model file kind below its packing";
        return false;
    }
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "linh_unpacked_XXXXXX").string();
    // On error temp_directory_path returns an empty path, which would have put the copy in the
    // working directory.
    if (ec) pattern = "/tmp/linh_unpacked_XXXXXX";
    pattern += ext;
    // mkstemps replaces the six X in place, so it needs a writable buffer with its own terminator.
    // The suffix length, 4 for ".mps", tells it where the X end.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        why = "no temporary file can be made";
        return false;
    }
    path_ = name.data();
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        why = "no temporary file can be made";
        return false;
    }
    const bool ok = ends_with(lower(file), ".gz") ? copy_gzip(file, out, why) : copy_bzip2(file, out, why);
    // fclose flushes the last buffered bytes, so a full disk may show only here.
    const bool closed = std::fclose(out) == 0;
    if (ok && !closed) why = "the unpacked copy cannot be written";
    return ok && closed;
}

}  // namespace bh::linhg
