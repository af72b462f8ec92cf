#pragma once
// Loads one shared library by path and keeps the entry points resolved from
// it in a table by name.

#include <string>
#include <unordered_map>

namespace bh {

class library_loader {
public:
    library_loader() = default;
    library_loader(const library_loader&) = delete;
    library_loader& operator=(const library_loader&) = delete;
    ~library_loader();

    // Releases any library loaded before (unless the path is empty), then
    // loads the regular file the path names.
    bool load_dynamic_library(const std::string& path);
    // Resolves an entry point of the loaded library; the table is not touched.
    void* get_function_link(const std::string& name);
    // Resolves an entry point and enters it in the table; false when it is
    // there already or cannot be resolved.
    bool add_function_to_map(const std::string& name);
    // Whether the table holds the name.
    bool has_function(const std::string& name) const { return functions_.count(name) != 0; }
    // The address entered under the name, or null.
    void* get_function_from_map(const std::string& name);

    // Clears the table, unloads the library and forgets path and name.
    void free_library();

    bool is_loaded() const noexcept { return handle_ != nullptr; }
    const std::string& get_path() const noexcept { return path_; }
    // The resolved path of the loaded file; empty without one.
    const std::string& get_absolute_path() const noexcept { return absolute_path_; }
    const std::string& get_name() const noexcept { return name_; }

private:
    void release();

    std::string path_;
    std::string name_;
    std::string absolute_path_;
    void* handle_ = nullptr;
    std::unordered_map<std::string, void*> functions_;
};

}  // namespace bh
