#pragma once
// One JSON document behind a small interface: the library stays out of the
// rest of the engine and no exception reaches the caller. Every operation
// answers with a bool and reports its problem in the log. Objects keep their
// keys in insertion order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace bh {

class json_box {
public:
    // A valid box holding a null value.
    json_box();
    // Parses the text; a text that does not parse leaves the box invalid.
    explicit json_box(const std::string& text);
    ~json_box();
    json_box(const json_box&) = delete;
    json_box& operator=(const json_box&) = delete;
    json_box(json_box&& other) noexcept;
    json_box& operator=(json_box&& other) noexcept;

    // Clears the box, then parses the text.
    bool parse(const std::string& text);
    // Drops the value: the box stays invalid until constructed anew.
    void clear();

    bool is_valid() const noexcept { return value_ != nullptr; }
    // The text the value was parsed from; empty for boxes built by setters.
    const std::string& get_text() const noexcept { return text_; }

    // Object keys in stored order, array indexes in decimal, one empty key
    // for a scalar. True when the list is not empty.
    bool get_key_list(std::vector<std::string>& keys) const;

    // Member getters; strings are converted where the type allows it. The
    // trailing flag is kept for callers and has no effect.
    bool get_string(const std::string& key, std::string& out, bool flag = false) const;
    bool get_int64(const std::string& key, int64_t& out, bool flag = false) const;
    bool get_double(const std::string& key, double& out, bool flag = false) const;
    bool get_bool(const std::string& key, bool& out, bool flag = false) const;

    // Member setters on a null or object value (a null value becomes an
    // object). Non-finite doubles are stored as the strings "inf", "-inf" and
    // "nan", which get_double reads back.
    bool set_string(const std::string& key, const std::string& value);
    bool set_int64(const std::string& key, int64_t value);
    bool set_double(const std::string& key, double value);
    bool set_bool(const std::string& key, bool value);
    bool set_int_array(const std::string& key, const std::vector<int>& values);
    // Stores a copy of the other box's value under the key.
    bool add_child(const std::string& key, const json_box& child);
    // Appends a copy of the other box's value (a null value becomes an array).
    bool push_back(const json_box& element);

    // The value as JSON text indented by four blanks. True when not empty.
    bool get_dump(std::string& out) const;

private:
    bool check(const std::string& key, bool flag) const;
    bool can_set_key(const std::string& key) const;

    std::unique_ptr<nlohmann::ordered_json> value_;
    std::string text_;
};

}  // namespace bh
