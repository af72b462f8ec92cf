#pragma once
// The parameter registry: typed values (text, bool, 64-bit integer, double)
// registered under numeric ids and unique names, with defaults, bounds and
// descriptions; read by id through typed getters.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace bh::store {

// Parameter id. 0 is the placeholder; the framework uses 1 to 28, each
// algorithm family a block of its own.
using param = uint32_t;

enum value_type : uint8_t {
    type_string = 0,
    type_bool = 1,
    type_int64 = 2,
    type_double = 3,
};

// "string", "boolean", "integer", "double" or "unknown_type".
const char* value_type_name(uint8_t type) noexcept;

struct param_desc {
    param_desc() = default;
    param_desc(std::string name_, std::string default_value_, std::string min_value_, std::string max_value_,
               value_type type_, std::string description_, bool read_only_ = false)
        : name(std::move(name_)),
          default_value(std::move(default_value_)),
          min_value(std::move(min_value_)),
          max_value(std::move(max_value_)),
          type(type_),
          read_only(read_only_),
          description(std::move(description_)) {}

    std::string name;
    std::string default_value;
    // Lower bound; for text parameters a lexicographic one.
    std::string min_value;
    // Upper bound; not used for text and bool parameters.
    std::string max_value;
    value_type type = type_string;
    bool read_only = false;
    std::string description;
};

// Name of the placeholder descriptor at id 0; a descriptor with this name
// counts as not registered.
inline constexpr const char* unknown_param_name = "un-known";

using param_map = std::map<param, param_desc>;
using text_map = std::map<std::string, std::string>;
using param_set = std::set<param>;
using param_filter = std::function<bool(param)>;

// Values by id, one hash map per type.
class param_store {
public:
    // Getters: a missing value is reported and gives an empty text, false, 0
    // or 0.0.
    const std::string& get_string(param id) const;
    bool get_bool(param id) const;
    int64_t get_int64(param id) const;
    double get_double(param id) const;
    bool has_value(param id, uint8_t type) const noexcept;

    // Copies the values of ids 0 to 28 and those of other ids the filter
    // accepts (none when the filter is empty).
    void copy_values(const param_store& source, const param_filter& filter);

    void set_string(param id, const std::string& value) { strings_[id] = value; }
    void set_bool(param id, bool value) { bools_[id] = value; }
    void set_int64(param id, int64_t value) { ints_[id] = value; }
    void set_double(param id, double value) { doubles_[id] = value; }

    // Lookups without reports; null when no value is stored.
    const std::string* find_string(param id) const noexcept;
    const bool* find_bool(param id) const noexcept;
    const int64_t* find_int64(param id) const noexcept;
    const double* find_double(param id) const noexcept;

    size_t string_count() const noexcept { return strings_.size(); }
    size_t bool_count() const noexcept { return bools_.size(); }
    size_t int64_count() const noexcept { return ints_.size(); }
    size_t double_count() const noexcept { return doubles_.size(); }

private:
    std::unordered_map<param, std::string> strings_;
    std::unordered_map<param, bool> bools_;
    std::unordered_map<param, int64_t> ints_;
    std::unordered_map<param, double> doubles_;
};

class i_param_manager {
public:
    virtual bool init() = 0;
    virtual bool merge_map(const param_map& map) = 0;
    virtual bool load_config_file(const std::string& name) = 0;
    virtual const std::string& get_config_file_name() const = 0;
    virtual const text_map& get_raw_params() const = 0;
    virtual bool has_value(param id, uint8_t type) const = 0;
    virtual param get_inverse_param(const std::string& name) const = 0;
    virtual const std::string& get_param_name(param id) const = 0;
    virtual const param_desc& get_param_desc(param id) const = 0;
    virtual const std::string& get_string(param id) const = 0;
    virtual bool get_bool(param id) const = 0;
    virtual int32_t get_int(param id) const = 0;
    virtual uint32_t get_uint(param id) const = 0;
    virtual int64_t get_int64(param id) const = 0;
    virtual double get_double(param id) const = 0;
    virtual bool set_string(param id, const std::string& value) = 0;
    virtual bool set_bool(param id, bool value) = 0;
    virtual bool set_int64(param id, int64_t value) = 0;
    virtual bool set_double(param id, double value) = 0;
    virtual bool reset_value(param id) = 0;
    virtual void reset_all_values() = 0;
    virtual bool get_value_as_string(param id, std::string& out) const = 0;
    virtual bool config_file_exists() const = 0;
    virtual bool get_status_flag() const = 0;
    virtual bool is_config_file_loaded() const = 0;
    virtual void print_statistics() const = 0;
    virtual void print_values(bool with_descriptions) const = 0;
    virtual void print_value(param id) const = 0;
    virtual unsigned set_values_from_json(const std::string& text) = 0;
    virtual bool values_to_json(std::string& out, bool with_descriptions, const param_set& ids, bool all) = 0;
    virtual bool all_values_to_json(std::string& out, bool with_descriptions) = 0;
    virtual bool save_values_in_config_str(std::string& out, const param_set& ids, bool all,
                                           bool with_descriptions) = 0;
    virtual bool save_config_file(const std::string& name, bool with_descriptions, const param_set& ids,
                                  bool all) = 0;
    virtual unsigned set_values_from_map(const text_map& values) = 0;
    virtual std::shared_ptr<param_store> make_param_store_copy(const param_filter& filter) const = 0;
    virtual ~i_param_manager() = default;
};

class param_manager final : public i_param_manager {
public:
    param_manager() = default;
    ~param_manager() override = default;
    param_manager(const param_manager&) = delete;
    param_manager& operator=(const param_manager&) = delete;

    bool init() override;
    bool merge_map(const param_map& map) override;
    bool load_config_file(const std::string& name) override;
    const std::string& get_config_file_name() const override { return config_file_name_; }
    const text_map& get_raw_params() const override { return raw_params; }
    bool has_value(param id, uint8_t type) const override;
    param get_inverse_param(const std::string& name) const override;
    const std::string& get_param_name(param id) const override;
    const param_desc& get_param_desc(param id) const override;
    const std::string& get_string(param id) const override;
    bool get_bool(param id) const override;
    int32_t get_int(param id) const override { return static_cast<int32_t>(static_cast<uint64_t>(get_int64(id))); }
    uint32_t get_uint(param id) const override { return static_cast<uint32_t>(get_int(id)); }
    int64_t get_int64(param id) const override;
    double get_double(param id) const override;
    bool set_string(param id, const std::string& value) override { return set_string_internal(id, value, true); }
    bool set_bool(param id, bool value) override { return set_bool_internal(id, value, true); }
    bool set_int64(param id, int64_t value) override { return set_int64_internal(id, value, true); }
    bool set_double(param id, double value) override { return set_double_internal(id, value, true); }
    bool reset_value(param id) override;
    void reset_all_values() override;
    bool get_value_as_string(param id, std::string& out) const override;
    bool config_file_exists() const override;
    bool get_status_flag() const override { return status_flag; }
    bool is_config_file_loaded() const override { return config_file_loaded; }
    void print_statistics() const override;
    void print_values(bool with_descriptions) const override;
    void print_value(param id) const override;
    unsigned set_values_from_json(const std::string& text) override;
    bool values_to_json(std::string& out, bool with_descriptions, const param_set& ids, bool all) override;
    bool all_values_to_json(std::string& out, bool with_descriptions) override;
    bool save_values_in_config_str(std::string& out, const param_set& ids, bool all,
                                   bool with_descriptions) override;
    bool save_config_file(const std::string& name, bool with_descriptions, const param_set& ids,
                          bool all) override;
    unsigned set_values_from_map(const text_map& values) override;
    std::shared_ptr<param_store> make_param_store_copy(const param_filter& filter) const override;

private:
    // The descriptor when it is registered with the type; null (reported
    // unless quiet) otherwise.
    const param_desc* checked_desc(param id, uint8_t type, bool quiet) const;
    bool check_param(param id, uint8_t type, bool quiet) const { return checked_desc(id, type, quiet) != nullptr; }
    // The descriptor when it can take a value of the type (and, when asked,
    // is not read-only); null after a report otherwise.
    const param_desc* check_setting_param(param id, uint8_t type, bool check_read_only) const;
    bool set_default_value_for(param id, const param_desc& desc);
    bool set_inverse_value_for(param id, const param_desc& desc);
    bool set_string_internal(param id, const std::string& value, bool check_read_only);
    bool set_bool_internal(param id, bool value, bool check_read_only);
    bool set_int64_internal(param id, int64_t value, bool check_read_only);
    bool set_double_internal(param id, double value, bool check_read_only);
    bool set_value_from_string(param id, const std::string& text);
    bool parse_config_file();
    bool selected(param id, const param_set& ids, bool all) const;
    std::string listing_line(param id, const param_desc& desc, bool with_descriptions) const;

    mutable std::mutex mutex_;
    std::string config_file_name_;
    bool config_file_loaded = false;
    bool status_flag = false;
    param_map descriptors_;
    std::map<std::string, param> inverse_params;
    text_map raw_params;
    param_store values_;
};

// Typed reads through the published services bundle: the registry's value,
// or an empty text, false, 0 or 0.0 when no bundle exists.
const std::string& read_string(param id);
bool read_bool(param id);
int32_t read_int(param id);
uint32_t read_uint(param id);
int64_t read_int64(param id);
double read_double(param id);

}  // namespace bh::store
