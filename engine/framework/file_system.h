#pragma once
// The file service: binary C-stream files handed out as shared pointers,
// whole-file loads and writes, and folder operations. No operation takes a
// lock; failures are logged and returned as false, null or 0, except the
// platform errors of ensure_folder, remove_file, get_folder_entries,
// get_folder_size, get_current_folder and get_disk_space, which raise
// std::filesystem::filesystem_error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace bh {

// Owned block of bytes from the C heap (null when empty); size in bytes.
template <typename T>
class data_block_t {
    static_assert(std::is_trivially_copyable_v<T>, "data_block_t holds raw bytes");

public:
    data_block_t() noexcept = default;
    ~data_block_t() { clear(); }
    data_block_t(const data_block_t&) = delete;
    data_block_t& operator=(const data_block_t&) = delete;
    data_block_t(data_block_t&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    data_block_t& operator=(data_block_t&& o) noexcept {
        if (this != &o) {
            clear();
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    void clear() noexcept {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    // Sets the block to n bytes, keeping the leading ones; new bytes are not
    // initialised. n = 0 frees the block and returns false; a failed
    // allocation leaves the block empty and returns false.
    bool resize(uint64_t n) noexcept {
        if (n == 0) {
            clear();
            return false;
        }
        if (n == size_) return true;
        if (n > SIZE_MAX) {
            clear();
            return false;
        }
        void* p = data_ ? std::realloc(data_, static_cast<size_t>(n)) : std::malloc(static_cast<size_t>(n));
        if (!p) {
            clear();
            return false;
        }
        data_ = static_cast<T*>(p);
        size_ = n;
        return true;
    }

private:
    T* data_ = nullptr;
    uint64_t size_ = 0;
};

namespace fs {

enum class file_mode : int32_t {
    read = 0,    // "rb"
    write = 1,   // "wb": create or truncate
    append = 2,  // "ab": create or keep; writes go to the end
};

class i_file {
public:
    virtual bool open(const std::string& path, file_mode mode) = 0;
    virtual bool flush() = 0;
    virtual bool close() = 0;
    virtual void clear() = 0;
    virtual bool set_position(uint64_t pos) = 0;
    virtual bool set_position_to_end() = 0;
    virtual uint64_t get_position() = 0;
    virtual bool is_open() const = 0;
    virtual const std::string& get_path() const = 0;
    virtual uint64_t get_file_size() = 0;
    virtual file_mode get_mode() const = 0;
    virtual uint64_t write_buf(const void* data, uint64_t n) = 0;
    virtual uint64_t read_buf(void* data, uint64_t n) = 0;
    virtual void set_console_only(bool on) = 0;
    virtual ~i_file() = default;
};

// A binary C standard-I/O stream with its path, open mode and size.
class stdio_file : public i_file {
public:
    stdio_file() noexcept = default;
    stdio_file(const stdio_file&) = delete;
    stdio_file& operator=(const stdio_file&) = delete;

    // Closes any open stream first.
    bool open(const std::string& path, file_mode mode) override;
    bool flush() override;
    // False without a report when not open; the file is closed afterwards either way.
    bool close() override;
    // Reopens the stored path in write mode, emptying the file.
    void clear() override;
    bool set_position(uint64_t pos) override;
    bool set_position_to_end() override;
    uint64_t get_position() override;
    bool is_open() const override { return stream_ != nullptr; }
    const std::string& get_path() const override { return path_; }
    // Measured again in write and append modes; the size at the open in read mode.
    uint64_t get_file_size() override;
    file_mode get_mode() const override { return mode_; }
    uint64_t write_buf(const void* data, uint64_t n) override;
    uint64_t read_buf(void* data, uint64_t n) override;
    void set_console_only(bool on) override { console_only_ = on; }
    ~stdio_file() override;

protected:
    // The C-library open behind open; reports its failure.
    bool inner_fopen(const std::string& path, const char* mode_text);

private:
    uint64_t measure_size() noexcept;

    std::FILE* stream_ = nullptr;
    file_mode mode_ = file_mode::read;
    bool console_only_ = false;
    uint64_t size_ = 0;
    std::string path_;
};

class i_file_system {
public:
    virtual bool init() = 0;
    virtual bool set_base_folder(const std::string& folder) = 0;
    virtual const std::string& get_base_folder() const = 0;
    virtual std::shared_ptr<i_file> open_read_file(const std::string& path) = 0;
    virtual std::shared_ptr<i_file> open_write_file(const std::string& path) = 0;
    virtual std::shared_ptr<i_file> open_append_file(const std::string& path) = 0;
    virtual std::shared_ptr<i_file> open_quiet_append_file(const std::string& name) = 0;
    virtual bool copy_file(const std::string& from, const std::string& to) = 0;
    virtual bool load_from_file(const std::string& path, data_block_t<unsigned char>& block) = 0;
    virtual bool load_str_from_file(const std::string& path, std::string& text) = 0;
    virtual bool write_to_file(const std::string& path, const data_block_t<unsigned char>& block) = 0;
    virtual bool write_str_to_file(const std::string& path, const std::string& text) = 0;
    virtual bool create_folder(const std::string& folder) = 0;
    virtual bool ensure_folder(const std::string& folder) = 0;
    virtual bool can_make_folder(const std::string& folder) = 0;
    virtual bool rename_file(const std::string& from, const std::string& to) = 0;
    virtual bool remove_file(const std::string& path) = 0;
    virtual bool remove_folder(const std::string& path) = 0;
    virtual bool exists(const std::string& path, int mode) = 0;
    virtual bool get_folder_entries(std::vector<std::string>& names, const std::string& folder, bool with_files,
                                    bool with_folders) = 0;
    virtual uint64_t get_folder_size(const std::string& folder) = 0;
    virtual bool normalize_folder_name(std::string& out, const std::string& in) = 0;
    virtual const std::string& get_current_folder() = 0;
    virtual uint64_t get_disk_space(const std::string& path, uint64_t& total) = 0;
    virtual ~i_file_system() = default;
};

class file_system : public i_file_system {
public:
    file_system() = default;
    file_system(const file_system&) = delete;
    file_system& operator=(const file_system&) = delete;

    // Always true.
    bool init() override;
    // base folder := normalize_folder_name (folder).
    bool set_base_folder(const std::string& folder) override;
    const std::string& get_base_folder() const override { return base_folder_; }

    // Null on failure (reported). Write and append make the path's folder
    // first; a folder that cannot be made gives null with errno set.
    std::shared_ptr<i_file> open_read_file(const std::string& path) override;
    std::shared_ptr<i_file> open_write_file(const std::string& path) override;
    std::shared_ptr<i_file> open_append_file(const std::string& path) override;
    // Opens base folder + name for appending with console-only reports; no
    // other checks and no folder creation.
    std::shared_ptr<i_file> open_quiet_append_file(const std::string& name) override;

    bool copy_file(const std::string& from, const std::string& to) override;
    bool load_from_file(const std::string& path, data_block_t<unsigned char>& block) override;
    bool load_str_from_file(const std::string& path, std::string& text) override;
    bool write_to_file(const std::string& path, const data_block_t<unsigned char>& block) override;
    bool write_str_to_file(const std::string& path, const std::string& text) override;

    // One level; true when the folder exists afterwards.
    bool create_folder(const std::string& folder) override;
    // Every missing level; true when the folder is writable afterwards. A
    // level that cannot be made raises the file-system error.
    bool ensure_folder(const std::string& folder) override;
    // True when ensure_folder would succeed: the folder is writable, or its
    // nearest existing ancestor is a writable folder. Makes nothing.
    bool can_make_folder(const std::string& folder) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    // One file or empty folder; a missing path is no error.
    bool remove_file(const std::string& path) override;
    // A file or a whole folder tree; a missing path is no error.
    bool remove_folder(const std::string& path) override;
    // The C access test: mode 0 existence, 2 write, 4 read, 6 both.
    bool exists(const std::string& path, int mode) override;
    // Names (no folder part) of the entries of a folder, or of the folder
    // holding a file, in enumeration order.
    bool get_folder_entries(std::vector<std::string>& names, const std::string& folder, bool with_files,
                            bool with_folders) override;
    // Total size of the regular files under a folder; links are not followed.
    uint64_t get_folder_size(const std::string& folder) override;
    // '\' to '/', runs of '/' to one, a trailing '/' added; false for an empty text.
    bool normalize_folder_name(std::string& out, const std::string& in) override;
    // The process's current folder with a trailing '/'.
    const std::string& get_current_folder() override;
    // Free bytes of the disk holding the path's first folder level; total := capacity.
    uint64_t get_disk_space(const std::string& path, uint64_t& total) override;
    ~file_system() override = default;

private:
    std::shared_ptr<i_file> open_file(const std::string& path, file_mode mode);
    // ensure_folder for the folder part of a file path; see open_write_file.
    bool make_file_folder(const std::string& path);

    std::string base_folder_;
    std::string current_folder_;
};

// Reads a whole open file into text; true when all its bytes were read.
bool read_whole_file(i_file& file, std::string& text);

}  // namespace fs
}  // namespace bh
