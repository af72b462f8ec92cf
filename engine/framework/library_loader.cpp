/*
 * Opens a shared library through dlopen and finds its entry points through dlsym. A load has to
 * succeed first; after that an address can be asked for directly or entered in a table and fetched
 * by name without asking the library again. The addresses are good only while the library is
 * loaded, so callers must drop their own copies before a release or a new load.
 */
#include "framework/library_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "framework/log.h"
#include "framework/path_utils.h"

namespace bh {

namespace {

// The absolute path of an existing regular file, or empty.
std::string resolve_regular_file(const std::string& path) {
    char resolved[PATH_MAX];
    // Links are followed and a missing path fails here, so the stat below sees the final target
    // and refuses a folder.
    if (!::realpath(path.c_str(), resolved)) return std::string();
    struct stat info;
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    return std::string(resolved);
}

}  // namespace

library_loader::~library_loader() { release(); }

void library_loader::release() {
    // The entries point into the library, so they go before it is unloaded.
    functions_.clear();
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    absolute_path_.clear();
}

void library_loader::free_library() {
    release();
    path_.clear();
    name_.clear();
}

bool library_loader::load_dynamic_library(const std::string& path) {
    if (path.empty()) {
        BH_LOG_CORE(bh::logs::warning, "Dynamic library path for loading is empty.");
        return false;
    }
    if (handle_) {
        release();
        path_.clear();
        name_.clear();
    }
    // Path and name stay set even when the load fails; is_loaded() tells whether they belong to an
    // open library.
    path_ = path;
    get_file_name(path, name_);

    const std::string absolute = resolve_regular_file(path);
    if (absolute.empty()) {
        BH_LOG_CORE(bh::logs::error, "DLL file not found: <%s>", path);
        return false;
    }
    // Both error sources are emptied so that what is logged below comes from this dlopen.
    errno = 0;
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
    // the symbols from serving libraries loaded later.
    void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const int code = errno;
        const char* text = ::dlerror();
        BH_LOG_CORE(bh::logs::error, "Failed to load DLL <%s>. Error: %d (%s)", path, code,
                    text ? text : "unknown error");
        return false;
    }
    handle_ = handle;
    absolute_path_ = absolute;
    return true;
}

void* library_loader::get_function_link(const std::string& name) {
    if (name.empty()) {
        BH_LOG_CORE(bh::logs::error, "Function name is empty.");
        return nullptr;
    }
    if (!handle_) {
        BH_LOG_CORE(bh::logs::error, "Unable to get function <%s> because Dynamic library <%s> is not loaded.", name,
                    name_);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(handle_, name.c_str());
    if (!address) {
        BH_LOG_CORE(bh::logs::error, "Unable to get function <%s> from Dynamic library <%s>", name, name_);
        return nullptr;
    }
    return address;
}

bool library_loader::add_function_to_map(const std::string& name) {
    // A duplicate name keeps the address entered first.
    if (functions_.count(name)) {
        BH_LOG_CORE(bh::logs::warning, "Function <%s> already exists in dynamic library <%s>.", name, name_);
        return false;
    }
    void* address = get_function_link(name);
    if (!address) {
        BH_LOG_CORE(bh::logs::warning, "Function <%s> in dynamic library <%s> not found.", name, name_);
        return false;
    }
    functions_.emplace(name, address);
    return true;
}

void* library_loader::get_function_from_map(const std::string& name) {
    auto it = functions_.find(name);
    if (it == functions_.end()) {
        BH_LOG_CORE(bh::logs::warning, "Function <%s> in map not found.", name);
        return nullptr;
    }
    return it->second;
}

}  // namespace bh
