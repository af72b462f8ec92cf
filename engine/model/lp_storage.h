#pragma once
// The LP problem store.

#include <string>

namespace bh::lp {

class lp_storage {
public:
    lp_storage() = default;
    lp_storage(const lp_storage&) = default;
    lp_storage& operator=(const lp_storage&) = default;
    virtual ~lp_storage() = default;

    // Path of the model file the store was read from.
    void set_file_path(const std::string& path) { file_path_ = path; }
    const std::string& get_file_path() const noexcept { return file_path_; }
    void set_model_name(const std::string& name) { model_name_ = name; }
    const std::string& get_model_name() const noexcept { return model_name_; }

    // Stores the input model's statistics in the profiler unit "input_model".
    void save_input_statistics() const;

private:
    std::string file_path_;
    std::string model_name_;
};

}  // namespace bh::lp
