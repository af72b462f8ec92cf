/*
 * Reads and writes files through C streams and manages folders through the C++ file-system
 * library. One class wraps a single stream and remembers its path, mode and size; the other opens
 * such streams, hands them out already open, and builds the whole-file loads, saves and copies
 * from them. Opens for writing first make the target's folder, then create or truncate the file.
 * Backslashes are turned into slashes just before a path reaches the platform, so stored paths and
 * log texts keep the caller's spelling.
 */
#include "framework/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/log.h"
#include "framework/path_utils.h"

namespace bh::fs {

namespace stdfs = std::filesystem;

namespace {

// '\' separates folders like '/'; the platform only knows '/'.
std::string native_text(const std::string& path) {
    // Works on a copy, one character for one: "a\b.txt" gives "a/b.txt".
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

stdfs::path native_path(const std::string& path) { return stdfs::path(native_text(path)); }

const char* mode_text(file_mode mode) noexcept {
    switch (mode) {
        case file_mode::read: return "rb";
        case file_mode::write: return "wb";
        case file_mode::append: return "ab";
    }
    return "";
}

// A file set to console-only has the chosen level replaced, whatever its severity; other files
// report at the level given.
inline logs::level_type file_level(bool console_only, logs::level_type level) noexcept {
    return console_only ? logs::console_only : level;
}

}  // namespace

// ---------------------------------------------------------------- stdio_file

stdio_file::~stdio_file() {
    // A failed close can only be logged here. A writer that must know whether its last bytes got
    // out has to call close itself.
    if (stream_) close();
}

// Sets stream_ only on success and does not close a stream already held, so open must close first
// or the old one would leak.
bool stdio_file::inner_fopen(const std::string& path, const char* mode) {
    // A C string ends at its first NUL, so without this test a name such as "a", NUL, "b" would
    // open the file "a".
    if (holds_nul(path)) {
        BH_LOG_CORE(file_level(console_only_, logs::error), "Cannot open file: <%s>. The name holds a NUL character.",
                    path.c_str());
        return false;
    }
    // Cleared so that an open failing without setting errno is not logged with a stale code.
    errno = 0;
    std::FILE* f = nullptr;
    if (path.find('\\') == std::string::npos) {
        f = std::fopen(path.c_str(), mode);
    } else {
        f = std::fopen(native_text(path).c_str(), mode);
    }
    // The platform opens a folder for reading; its reads fail and its size is
    // no byte count. It is refused like any file that does not open.
    struct stat info {};
    // Tests the opened stream rather than the path, so the answer is about the very object that
    // was opened. If fstat itself fails, the stream is kept.
    if (f && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        f = nullptr;
        // Set after fclose, which may change errno.
        errno = EISDIR;
    }
    if (!f) {
        // Saved before the log call, which may change errno.
        int code = errno;
        BH_LOG_CORE(file_level(console_only_, logs::error), "Cannot open file: <%s>. Error code: <%d>", path, code);
        return false;
    }
    stream_ = f;
    return true;
}

// Seeks to the end, reads the offset there and seeks back. With 10 bytes and the position at 4:
// here = 4, end = 10, position 4 again. The seek also writes out buffered bytes, so they count. A
// stream that cannot seek gives 0, the same as an empty file.
uint64_t stdio_file::measure_size() noexcept {
    off_t here = ftello(stream_);
    if (here < 0 || fseeko(stream_, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(stream_);
    // The seek back stands first in the condition so that the position is restored even when the
    // end could not be read.
    if (fseeko(stream_, here, SEEK_SET) != 0 || end < 0) return 0;
    return static_cast<uint64_t>(end);
}

// The former stream is closed even if the new open fails. In that case path_ and mode_ keep their
// former values.
bool stdio_file::open(const std::string& path, file_mode mode) {
    close();
    if (!inner_fopen(path, mode_text(mode))) return false;
    mode_ = mode;
    // clear passes path_ itself as the argument, which needs no assignment.
    if (&path != &path_) path_ = path;
    // Write and append modes measure when asked (the size changes as they write).
    size_ = mode == file_mode::read ? measure_size() : 0;
    return true;
}

bool stdio_file::flush() {
    if (!stream_) {
        BH_LOG_CORE(file_level(console_only_, logs::error), "File was not be opened for flushing! File: <%s>", path_);
        return false;
    }
    // A non-zero result is EOF, so the logged number is that constant and not an errno code.
    // Success means the bytes were handed to the platform, not that they are on the disk.
    int rc = std::fflush(stream_);
    if (rc != 0) {
        BH_LOG_CORE(file_level(console_only_, logs::error), "Cannot flush file <%s>. Error: <%d>", path_, rc);
        return false;
    }
    return true;
}

bool stdio_file::close() {
    if (!stream_) return false;
    std::FILE* f = stream_;
    // Dropped before fclose, because the stream may not be used again even when fclose fails; a
    // second close then returns false at the top.
    stream_ = nullptr;
    int rc = std::fclose(f);
    if (rc != 0) {
        BH_LOG_CORE(file_level(console_only_, logs::warning), "Cannot close file <%s>. Error: <%d>", path_, rc);
        return false;
    }
    return true;
}

// Leaves the file open in write mode, whatever mode it had before. If the reopen fails, the file
// stays closed.
void stdio_file::clear() {
    if (!open(path_, file_mode::write))
        BH_LOG_CORE(file_level(console_only_, logs::warning), "Cannot clear the file: <%s>", path_);
}

bool stdio_file::set_position(uint64_t pos) {
    if (!stream_) {
        BH_LOG_CORE(logs::error, "File was not be opened for set_pos! File: <%s>", path_);
        return false;
    }
    // off_t is signed, so a larger value would turn negative in the cast.
    if (pos > static_cast<uint64_t>(INT64_MAX)) return false;
    // A position past the end is accepted. In append mode writes still go to the end.
    return fseeko(stream_, static_cast<off_t>(pos), SEEK_SET) == 0;
}

bool stdio_file::set_position_to_end() {
    if (!stream_) {
        BH_LOG_CORE(logs::error, "File was not be opened for set_position_to_end()! File: <%s>", path_);
        return false;
    }
    return fseeko(stream_, 0, SEEK_END) == 0;
}

uint64_t stdio_file::get_position() {
    if (!stream_) {
        BH_LOG_CORE(logs::error, "File was not be opened for get_pos! File: <%s>", path_);
        return 0;
    }
    return static_cast<uint64_t>(ftello(stream_));
}

uint64_t stdio_file::get_file_size() {
    if (!stream_) {
        BH_LOG_CORE(logs::error, "File was not be opened for get_file_size()! File: <%s>", path_);
        return 0;
    }
    // measure_size puts the position back, so asking between two writes does not disturb them.
    if (mode_ == file_mode::write || mode_ == file_mode::append) size_ = measure_size();
    return size_;
}

// A result below n means failure. A full count can still sit in the stream's buffer, so only flush
// or close shows whether the platform took it.
uint64_t stdio_file::write_buf(const void* data, uint64_t n) {
    if (!stream_) {
        BH_LOG_CORE(logs::error, "File was not be opened !");
        return 0;
    }
    if (mode_ == file_mode::read) {
        BH_LOG_CORE(file_level(console_only_, logs::error), "File <%s> was opened in read-only mode !", path_);
        return 0;
    }
    if (n == 0) return 0;
    // An element size of 1 makes fwrite's result a byte count.
    return std::fwrite(data, 1, static_cast<size_t>(n), stream_);
}

// Reads on from the current position. A short count does not tell the end of the file from a read
// error.
uint64_t stdio_file::read_buf(void* data, uint64_t n) {
    if (!stream_) {
        BH_LOG_CORE(logs::error, "File was not be opened !");
        return 0;
    }
    if (mode_ != file_mode::read) {
        BH_LOG_CORE(file_level(console_only_, logs::error), "File has write-only mode !");
        return 0;
    }
    // Returns before data is touched, so a null pointer is fine here; copy_file passes one for an
    // empty source.
    if (n == 0) return 0;
    return std::fread(data, 1, static_cast<size_t>(n), stream_);
}

// The file must be open for reading and stand at its start: with 10 bytes and the position at 4,
// only 6 are read and the result is false. An empty file gives an empty text and true, unlike
// load_str_from_file.
bool read_whole_file(i_file& file, std::string& text) {
    uint64_t size = file.get_file_size();
    text.assign(static_cast<size_t>(size), '\0');
    return file.read_buf(text.data(), size) == size;
}

// --------------------------------------------------------------- file_system

bool file_system::init() { return true; }

bool file_system::set_base_folder(const std::string& folder) {
    // A local target, because folder may be the reference from get_base_folder and
    // normalize_folder_name clears its output first. An empty folder empties the base and returns
    // false.
    std::string normal;
    bool ok = normalize_folder_name(normal, folder);
    base_folder_ = std::move(normal);
    return ok;
}

std::shared_ptr<i_file> file_system::open_file(const std::string& path, file_mode mode) {
    auto file = std::make_shared<stdio_file>();
    if (!file->open(path, mode)) return nullptr;
    return file;
}

std::shared_ptr<i_file> file_system::open_read_file(const std::string& path) {
    if (path.empty()) {
        BH_LOG_CORE(logs::error, "File name is empty !");
        return nullptr;
    }
    return open_file(path, file_mode::read);
}

// The folder of a file about to be written. A folder level that cannot be
// made is logged and gives false with errno set to the platform's code; the
// file-system error is not passed on: the writers of witnesses, solutions,
// proofs, statistics, metrics and configurations call the opens inside runs
// and answer a null file as a failed write, and a raised error would end the
// run's thread and lose its answer. A caller that reports the reason (the
// clause-store dump) reads errno after the null file.
bool file_system::make_file_folder(const std::string& path) {
    std::string folder;
    // With no folder part there is nothing to make.
    if (!get_folder_name(path, folder)) return true;
    try {
        if (ensure_folder(folder)) return true;
        // ensure_folder returned false without raising, so there is no platform code to pass on:
        // the folder is not writable or its name was refused.
        errno = EACCES;
    } catch (const stdfs::filesystem_error& e) {
        // A level that is a file gives EEXIST; the reason is that it is no folder.
        std::error_code code = e.code(), ignored;
        // Uses the overload with an error code, since a raise inside this handler would leave the
        // method.
        if (code.value() == EEXIST && !stdfs::is_directory(native_path(folder), ignored))
            code = std::make_error_code(std::errc::not_a_directory);
        BH_LOG_CORE(logs::error, "Cannot create folder <%s>. Error: <%d> %s", folder, code.value(), code.message());
        // Set last, because the log call may change errno.
        errno = code.value();
    }
    return false;
}

std::shared_ptr<i_file> file_system::open_write_file(const std::string& path) {
    if (path.empty()) {
        BH_LOG_CORE(logs::error, "File name is empty !");
        return nullptr;
    }
    if (!make_file_folder(path)) return nullptr;
    // An existing file is emptied at this point, before the caller has written anything.
    return open_file(path, file_mode::write);
}

std::shared_ptr<i_file> file_system::open_append_file(const std::string& path) {
    if (path.empty()) {
        BH_LOG_CORE(logs::error, "File name is empty !");
        return nullptr;
    }
    if (!make_file_folder(path)) return nullptr;
    return open_file(path, file_mode::append);
}

std::shared_ptr<i_file> file_system::open_quiet_append_file(const std::string& name) {
    auto file = std::make_shared<stdio_file>();
    // Set before the open, so that a failing open is itself reported at console level.
    file->set_console_only(true);
    // Plain concatenation: the base folder is either empty or ends in '/', so no separator is
    // added.
    if (!file->open(base_folder_ + name, file_mode::append)) return nullptr;
    return file;
}

// Holds the whole source in memory. The source is opened before the target, so a missing source
// leaves an existing target untouched.
bool file_system::copy_file(const std::string& from, const std::string& to) {
    std::string folder;
    // create_folder makes one level only, so a target two missing levels deep fails here, before
    // open_write_file could make them all.
    if (get_folder_name(to, folder) && !create_folder(folder)) return false;
    std::shared_ptr<i_file> src = open_read_file(from);
    if (!src) {
        BH_LOG_CORE(logs::error, "File <%s> does not exist !", from);
        return false;
    }
    std::shared_ptr<i_file> dst = open_write_file(to);
    if (!dst) {
        BH_LOG_CORE(logs::error, "Cannot create file <%s> !", to);
        return false;
    }
    data_block_t<unsigned char> buffer;
    uint64_t size = src->get_file_size();
    // resize(0) returns false by its own rule, so an empty source skips it.
    if (size != 0 && !buffer.resize(size)) return false;
    uint64_t got = src->read_buf(buffer.data(), size);
    // An empty source ends here too: size = 0 gives got = 0 and false, with the target already
    // created empty.
    if (got == 0 || got < size) {
        BH_LOG_CORE(logs::error, "Cannot read file <%s> !", from);
        return false;
    }
    return dst->write_buf(buffer.data(), size) == size;
}

bool file_system::load_from_file(const std::string& path, data_block_t<unsigned char>& block) {
    std::shared_ptr<i_file> file = open_read_file(path);
    if (!file) return false;
    if (!file->is_open()) {
        BH_LOG_CORE(logs::error, "Cannot open file: <%s> (load from file).", path);
        return false;
    }
    uint64_t size = file->get_file_size();
    if (size == 0) {
        BH_LOG_CORE(logs::error, "Input data size = 0!   File: <%s>", path);
        return false;
    }
    // On success the block's size is exactly the file's size, whatever it held before.
    if (!block.resize(size)) {
        BH_LOG_CORE(logs::error, "Creation of byte block error. (block size = %zd).  For file: <%s>",
                    static_cast<int64_t>(size), path);
        return false;
    }
    return file->read_buf(block.data(), block.size()) == block.size();
}

bool file_system::load_str_from_file(const std::string& path, std::string& text) {
    std::shared_ptr<i_file> file = open_read_file(path);
    if (!file || !file->is_open()) {
        BH_LOG_CORE(logs::error, "Cannot open file: <%s> (load_str_from_file).", path);
        return false;
    }
    uint64_t size = file->get_file_size();
    if (size == 0) {
        BH_LOG_CORE(logs::error, "Input data size = 0!   File: <%s>", path);
        return false;
    }
    try {
        // Raised into the handler below, so an impossible length and a failed allocation share one
        // report. The test also comes before the cast to size_t.
        if (size > text.max_size()) throw std::length_error("size");
        text.assign(static_cast<size_t>(size), '\0');
    } catch (const std::exception&) {
        BH_LOG_CORE(logs::error, "Creation of string error. (size = %zd).  For file: <%s>", static_cast<int64_t>(size),
                    path);
        return false;
    }
    // After a short read the text keeps its full length, with NULs in the unread tail.
    return file->read_buf(text.data(), size) == size;
}

bool file_system::write_to_file(const std::string& path, const data_block_t<unsigned char>& block) {
    // Refused before the open, so empty data never truncates an existing file.
    if (block.size() == 0 || !block.data()) {
        BH_LOG_CORE(logs::error, "Data is empty. File: <%s>", path);
        return false;
    }
    std::shared_ptr<i_file> file = open_write_file(path);
    if (!file || !file->is_open()) {
        BH_LOG_CORE(logs::error, "Cannot open for writing to file  <%s>", path);
        return false;
    }
    // A full disk often shows only when the buffered bytes reach it at close.
    if (file->write_buf(block.data(), block.size()) != block.size() || !file->close()) {
        // After a short write the close in the condition is skipped and the file's destructor does
        // it. What was written stays on the disk.
        BH_LOG_CORE(logs::error, "Cannot write data to file <%s> (size = %zd)", path,
                    static_cast<int64_t>(block.size()));
        return false;
    }
    return true;
}

bool file_system::write_str_to_file(const std::string& path, const std::string& text) {
    if (text.empty()) {
        BH_LOG_CORE(logs::error, "Data (string) is empty. File: <%s>", path);
        return false;
    }
    std::shared_ptr<i_file> file = open_write_file(path);
    if (!file || !file->is_open()) {
        BH_LOG_CORE(logs::error, "Cannot open for writing to file  <%s>", path);
        return false;
    }
    if (file->write_buf(text.data(), text.size()) != text.size() || !file->close()) {
        BH_LOG_CORE(logs::error, "Cannot write data (string) to file <%s> (size = %zd)", path,
                    static_cast<int64_t>(text.size()));
        return false;
    }
    return true;
}

bool file_system::create_folder(const std::string& folder) {
    if (holds_nul(folder)) return false;
    std::error_code ec;
    stdfs::path p = native_path(folder);
    stdfs::create_directory(p, ec);
    if (ec) return false;
    // Decides for a path that existed already: a folder there counts as success, anything else
    // does not.
    return stdfs::is_directory(p, ec) && !ec;
}

bool file_system::ensure_folder(const std::string& folder) {
    if (holds_nul(folder)) {
        BH_LOG_CORE(logs::error, "Cannot create folder <%s>. The name holds a NUL character.",
                    folder.c_str());
        return false;
    }
    if (exists(folder, 2)) return true;
    // A level that cannot be made raises the file-system error.
    stdfs::create_directories(native_path(folder));
    // Nothing is made for a folder that already exists, so one without write permission gives
    // false here.
    return exists(folder, 2);
}

bool file_system::can_make_folder(const std::string& folder) {
    if (folder.empty() || holds_nul(folder)) return false;
    std::error_code ec;
    stdfs::path p = native_path(folder);
    // Climbs to the nearest existing level: for "a/b/c" where only "a" exists it tries "a/b/c",
    // "a/b", then "a", and that one decides.
    for (;;) {
        // Making an entry needs both write and search permission on the folder. A plain file at
        // this level gives false.
        if (stdfs::exists(p, ec)) return stdfs::is_directory(p, ec) && ::access(p.c_str(), W_OK | X_OK) == 0;
        // A missing level sets no error; an error means the level could not be examined, so the
        // climb stops.
        if (ec) return false;
        stdfs::path parent = p.parent_path();
        // A relative name such as "x" has an empty parent, which stands for the current folder.
        if (parent.empty()) parent = ".";
        // The root is its own parent, and "." leads back to "."; without this test the loop would
        // not end.
        if (parent == p) return false;
        p = std::move(parent);
    }
}

bool file_system::rename_file(const std::string& from, const std::string& to) {
    if (holds_nul(from) || holds_nul(to)) return false;
    std::error_code ec;
    // An existing target file is replaced. A move to another file system fails, as rename does not
    // copy.
    stdfs::rename(native_path(from), native_path(to), ec);
    return !ec;
}

bool file_system::remove_file(const std::string& path) {
    if (holds_nul(path)) return false;
    // A platform error (a folder that is not empty, no permission) raises the
    // file-system error; a missing path is none.
    stdfs::remove(native_path(path));
    return true;
}

bool file_system::remove_folder(const std::string& path) {
    if (holds_nul(path)) return false;
    std::error_code ec;
    // A link is removed itself, not what it points to. A failure part way can leave the tree
    // partly deleted.
    stdfs::remove_all(native_path(path), ec);
    return !ec;
}

bool file_system::exists(const std::string& path, int mode) {
    if (holds_nul(path)) return false;
    // The common path without a backslash is tested without making a copy.
    if (path.find('\\') == std::string::npos) return ::access(path.c_str(), mode) == 0;
    return ::access(native_text(path).c_str(), mode) == 0;
}

bool file_system::get_folder_entries(std::vector<std::string>& names, const std::string& folder, bool with_files,
                                     bool with_folders) {
    names.clear();
    if (!exists(folder, 0)) return false;
    // Platform errors (status, listing) raise the file-system error.
    std::error_code ec;
    std::string listed = folder;
    stdfs::file_status st = stdfs::status(native_path(listed), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw stdfs::filesystem_error("get_folder_entries: status", native_path(listed), ec);
    if (stdfs::is_regular_file(st)) {
        listed.resize(find_last_path_separator(listed));
        // A bare file name lies in the current folder.
        if (listed.empty()) listed = "./";
    }
    // Filled separately and moved out at the end, so names stays empty if the listing raises.
    std::vector<std::string> found;
    for (stdfs::directory_iterator it(native_path(listed)), end; it != end; ++it) {
        const stdfs::directory_entry& entry = *it;
        std::error_code sec;
        stdfs::file_status es = entry.status(sec);
        // A link to a missing target is tolerated, and so is an entry that exists but whose type
        // cannot be read; both are then listed as files.
        if (sec && sec != std::errc::no_such_file_or_directory && es.type() != stdfs::file_type::unknown)
            throw stdfs::filesystem_error("get_folder_entries: status", entry.path(), sec);
        bool is_folder = stdfs::is_directory(es);
        // Whatever is not a folder counts as a file here, including devices and sockets. A link
        // counts as what it points to.
        if ((is_folder && with_folders) || (!is_folder && with_files))
            found.push_back(entry.path().filename().string());
    }
    names = std::move(found);
    return true;
}

uint64_t file_system::get_folder_size(const std::string& folder) {
    if (!exists(folder, 0)) return 0;
    // A walk that fails (a folder that cannot be read) raises the file-system
    // error; an entry that goes away during the walk is not counted.
    uint64_t total = 0;
    for (stdfs::recursive_directory_iterator it(native_path(folder)), end; it != end; ++it) {
        std::error_code sec;
        // Looks at the link itself, so a link to a file is not regular and is skipped.
        stdfs::file_status st = it->symlink_status(sec);
        if (sec || !stdfs::is_regular_file(st)) continue;
        uint64_t n = it->file_size(sec);
        if (!sec) total += n;
    }
    return total;
}

// out and in must be different strings, since out is cleared first. "a\b//c" gives "a/b/c/", and
// "//" gives "/".
bool file_system::normalize_folder_name(std::string& out, const std::string& in) {
    out.clear();
    if (in.empty()) return false;
    out.reserve(in.size() + 1);
    for (char c : in) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    // in was not empty and its first character is always kept, so back() is valid.
    if (out.back() != '/') out += '/';
    return true;
}

// The reference is to a member that the next call overwrites; copy the text to keep it.
const std::string& file_system::get_current_folder() {
    // A platform failure raises the file-system error.
    current_folder_ = stdfs::current_path().string();
    if (!current_folder_.empty() && current_folder_.back() != '/' && current_folder_.back() != '\\')
        current_folder_ += '/';
    return current_folder_;
}

uint64_t file_system::get_disk_space(const std::string& path, uint64_t& total) {
    size_t sep = path.find_first_of("/\\");
    if (sep == std::string::npos) return 0;
    // Keeps the separator: "/home/x" gives "/", and "data/x" gives "data/". A path without a
    // separator has already returned 0 with total unchanged.
    std::string root = path.substr(0, sep + 1);
    if (!exists(root, 0)) return 0;
    // A platform failure raises the file-system error.
    stdfs::space_info info = stdfs::space(native_path(root));
    total = info.capacity;
    return info.free;
}

}  // namespace bh::fs
