/*
 * Keeps one ordered JSON value behind a pointer, where a null pointer means that the box is
 * invalid. Parsing replaces the value and its source text together. The getters pass through
 * check() and the setters through can_set_key() before they index the value, so a wrong shape ends
 * in a log entry and a false result. Values taken from another box are deep copies, so the two
 * boxes stay independent.
 */
#include "framework/json_box.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "framework/convert.h"
#include "framework/log.h"

namespace bh {

using json = nlohmann::ordered_json;

// The library's default value is null, which lets the first setter turn the box into an object or
// the first push_back() turn it into an array.
json_box::json_box() : value_(std::make_unique<json>()) {}

// A failed parse shows only in the log and in is_valid(), so the caller has to ask.
json_box::json_box(const std::string& text) { parse(text); }

// Defined here because deleting the value needs the complete JSON type, and the header sees just
// its forward declaration.
json_box::~json_box() { clear(); }

// The source is left with a null pointer and is therefore invalid until it is parsed or assigned
// again.
json_box::json_box(json_box&& other) noexcept : value_(std::move(other.value_)), text_(std::move(other.text_)) {}

json_box& json_box::operator=(json_box&& other) noexcept {
    // Moving a string onto itself leaves its content unspecified, so self-assignment is skipped.
    if (this != &other) {
        value_ = std::move(other.value_);
        text_ = std::move(other.text_);
    }
    return *this;
}

bool json_box::parse(const std::string& text) {
    // Clearing first means that a failed parse leaves an invalid box, not the old value.
    clear();
    // The last argument turns exceptions off: a syntax error comes back as a discarded value. The
    // null pointer means that no parser callback is used.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        BH_LOG_CORE(logs::error, "JSON format error! Message: %s", text);
        return false;
    }
    value_ = std::make_unique<json>(std::move(parsed));
    text_ = text;
    return true;
}

void json_box::clear() {
    value_.reset();
    // Swapping with a temporary gives the buffer back, while string::clear() may keep its
    // capacity.
    std::string().swap(text_);
}

// For example {"b":1,"a":2} gives b then a, [7,8] gives "0" and "1", and 5 gives one empty key. A
// null value, {} and [] give no keys and so false, just as an invalid box does.
bool json_box::get_key_list(std::vector<std::string>& keys) const {
    keys.clear();
    if (!value_) {
        BH_LOG_CORE(logs::error, "Json system is invalid!");
        return false;
    }
    if (value_->is_object()) {
        for (auto it = value_->begin(); it != value_->end(); ++it) keys.push_back(it.key());
    } else if (value_->is_array()) {
        for (size_t i = 0; i < value_->size(); ++i) keys.push_back(std::to_string(i));
    } else if (!value_->is_null()) {
        keys.emplace_back();
    }
    return !keys.empty();
}

// Gate for the getters. Their [key] works on a non-const value even though they are const methods,
// so it would insert a missing key; a true result here rules that out.
bool json_box::check(const std::string& key, bool) const {
    if (!value_) {
        BH_LOG_CORE(logs::error, "Json system is invalid!");
        return false;
    }
    if (!value_->is_object()) {
        BH_LOG_CORE(logs::warning, "Json: key <%s> not found!", key);
        return false;
    }
    auto it = value_->find(key);
    if (it == value_->end()) {
        BH_LOG_CORE(logs::warning, "Json: key <%s> not found!", key);
        return false;
    }
    // A member that is present but null is refused like a missing one.
    if (it->is_null()) {
        BH_LOG_CORE(logs::warning, "Json: key <%s> is null!", key);
        return false;
    }
    return true;
}

// Only JSON strings are accepted; a number is not turned into text. On failure the output keeps
// its old value.
bool json_box::get_string(const std::string& key, std::string& out, bool flag) const {
    if (!check(key, flag)) return false;
    const json& member = (*value_)[key];
    if (!member.is_string()) {
        BH_LOG_CORE(logs::warning, "Json: type of key <%s> is not string!", key);
        return false;
    }
    out = member.get_ref<const std::string&>();
    return true;
}

// Accepts integers and strings that convert to one. A string that does not convert has already
// overwritten the output when false is returned, so use the output only after true.
bool json_box::get_int64(const std::string& key, int64_t& out, bool flag) const {
    if (!check(key, flag)) return false;
    const json& member = (*value_)[key];
    if (member.is_string()) {
        const std::string& text = member.get_ref<const std::string&>();
        bool error = false;
        out = string_to_int64(text, error);
        if (error) {
            BH_LOG_CORE(logs::warning, "Json: in key <%s> value <%s> is not (un-signed) 64-bit-integer !", key, text);
            return false;
        }
        return true;
    }
    // Tested first because is_number_integer() is true for unsigned values as well. The cast keeps
    // the 64 bits: 18446744073709551615 comes out as -1.
    if (member.is_number_unsigned()) {
        out = static_cast<int64_t>(member.get<uint64_t>());
        return true;
    }
    if (member.is_number_integer()) {
        out = member.get<int64_t>();
        return true;
    }
    // Floating-point members end here, even whole ones such as 3.0 or 1e3.
    BH_LOG_CORE(logs::warning, "Json: type of key <%s> is not big integer!", key);
    return false;
}

// Takes floating-point members and convertible strings. The library reads 5 as an integer, so it
// is refused, while 5.0 passes.
bool json_box::get_double(const std::string& key, double& out, bool flag) const {
    if (!check(key, flag)) return false;
    const json& member = (*value_)[key];
    if (member.is_string()) {
        const std::string& text = member.get_ref<const std::string&>();
        bool error = false;
        out = string_to_double(text, error);
        if (error) {
            BH_LOG_CORE(logs::warning, "Json: in key <%s> value <%s> is not double!", key, text);
            return false;
        }
        return true;
    }
    if (member.is_number_float()) {
        out = member.get<double>();
        return true;
    }
    BH_LOG_CORE(logs::warning, "Json: type of key <%s> is not double!", key);
    return false;
}

bool json_box::get_bool(const std::string& key, bool& out, bool flag) const {
    if (!check(key, flag)) return false;
    const json& member = (*value_)[key];
    if (member.is_string()) {
        const std::string& text = member.get_ref<const std::string&>();
        bool error = false;
        // Converted into a local first, so the output changes only on success.
        const bool value = string_to_bool(text, error);
        if (error) {
            BH_LOG_CORE(logs::warning, "Json: in key <%s> value <%s> is not boolean!", key, text);
            return false;
        }
        out = value;
        return true;
    }
    if (member.is_boolean()) {
        out = member.get<bool>();
        return true;
    }
    BH_LOG_CORE(logs::warning, "Json: type of key <%s> is not boolean!", key);
    return false;
}

// Keys can be set on a null or object value only; anything else would make
// the library throw.
bool json_box::can_set_key(const std::string& key) const {
    if (!value_) {
        BH_LOG_CORE(logs::error, "Json system is invalid!");
        return false;
    }
    if (!value_->is_null() && !value_->is_object()) {
        BH_LOG_CORE(logs::error, "Json: key <%s> cannot be set on a value that is not an object!", key);
        return false;
    }
    return true;
}

// An existing key keeps its place and gets the new value; a new key goes to the end.
bool json_box::set_string(const std::string& key, const std::string& value) {
    if (!can_set_key(key)) return false;
    (*value_)[key] = value;
    return true;
}

bool json_box::set_int64(const std::string& key, int64_t value) {
    if (!can_set_key(key)) return false;
    (*value_)[key] = value;
    return true;
}

bool json_box::set_double(const std::string& key, double value) {
    if (!can_set_key(key)) return false;
    // JSON has no notation for these values and the library would write them as null, so they are
    // stored as text.
    if (std::isnan(value)) (*value_)[key] = "nan";
    else if (std::isinf(value)) (*value_)[key] = value > 0 ? "inf" : "-inf";
    else (*value_)[key] = value;
    return true;
}

bool json_box::set_bool(const std::string& key, bool value) {
    if (!can_set_key(key)) return false;
    (*value_)[key] = value;
    return true;
}

bool json_box::set_int_array(const std::string& key, const std::vector<int>& values) {
    if (!can_set_key(key)) return false;
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    json array = json::array();
    for (int v : values) array.push_back(v);
    (*value_)[key] = std::move(array);
    return true;
}

bool json_box::add_child(const std::string& key, const json_box& child) {
    if (!child.value_) {
        BH_LOG_CORE(logs::error, "Json system is invalid!");
        return false;
    }
    if (!can_set_key(key)) return false;
    // The copy is complete before the key is created, so a box can be added to itself: {"a":1}
    // under "b" becomes {"a":1,"b":{"a":1}}.
    json copy = *child.value_;
    (*value_)[key] = std::move(copy);
    return true;
}

bool json_box::push_back(const json_box& element) {
    if (!value_ || !element.value_) {
        BH_LOG_CORE(logs::error, "Json system is invalid!");
        return false;
    }
    if (!value_->is_null() && !value_->is_array()) {
        BH_LOG_CORE(logs::error, "Json: cannot append an element to a value that is not an array!");
        return false;
    }
    json copy = *element.value_;
    value_->push_back(std::move(copy));
    return true;
}

bool json_box::get_dump(std::string& out) const {
    if (!value_) {
        BH_LOG_CORE(logs::error, "Json system is invalid!");
        return false;
    }
    try {
        // Strict handling throws on invalid UTF-8, which the catch below turns into false with the
        // output untouched. Valid non-ASCII characters are written as they are, not escaped.
        out = value_->dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        BH_LOG_CORE(logs::error, "Json dump error: %s", e.what());
        return false;
    }
    return !out.empty();
}

}  // namespace bh
