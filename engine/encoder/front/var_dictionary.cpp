#include "encoder/front/var_dictionary.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "framework/log.h"

namespace bh::enc {

var_dictionary::var_dictionary() : mapping(std::make_shared<bh::var_mapping>()) {}

uint64_t var_dictionary::get_element_count() const {
    uint64_t n = 0;
    for (const auto& b : blocks) n += b.shape.get_item_count();
    return n;
}

const var_specification* var_dictionary::find(const char* name) const {
    for (const auto& b : blocks)
        if (std::strcmp(b.name.c_str(), name) == 0) return &b;
    return nullptr;
}

bool var_dictionary::add_new_variable(const bh::static_string_t<194>& name, const bh::bh_vector<int>& dims) {
    if (name.empty() || dims.empty()) return false;
    for (int d : dims)
        if (d == 0) return false;
    // A size of 1 before the last size would break the shape's strides.
    for (size_t k = 0; k + 1 < dims.size() && dims.size() <= 9; ++k)
        if (dims[k] <= 1) return false;  // a negative size counts as 1
    if (find(name.c_str())) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Variable name <%s> already exists! No new variable will be added.",
               name.c_str());
        return false;
    }
    bh::math::mdn_dims_t sizes;
    sizes.fill(1);
    if (dims.size() <= 9)
        for (size_t k = 0; k < dims.size(); ++k)
            if (dims[k] > 0) sizes[k] = static_cast<uint32_t>(dims[k]);
    var_specification block;
    block.name = name;
    block.shape = bh::math::mdn_shape(sizes);
    block.base_serial = get_element_count();
    block.declared_dims = static_cast<uint32_t>(dims.size());
    blocks.push_back(block);

    const uint64_t count = block.shape.get_item_count();
    const uint64_t dimension = block.shape.get_dimension();
    const auto& strides = block.shape.get_strides();
    std::string element;
    for (uint64_t i = 0; i < count; ++i) {
        element.assign(name.c_str());
        element += '[';
        uint64_t remaining = i;
        for (uint64_t k = 0; k < dimension; ++k) {
            const uint64_t stride = strides[k] > 0 ? static_cast<uint64_t>(strides[k]) : 1;
            const uint64_t index = remaining / stride;
            remaining -= index * stride;
            if (index >= block.shape.get_dim(k)) return false;
            if (k) element += ',';
            element += std::to_string(index);
        }
        element += ']';
        if (element.size() > 194) element.resize(194);
        mapping->add_var(element, block.base_serial + i);
    }
    return true;
}

uint64_t var_specification::get_inner_serial_index(const index_pack& indices) const {
    if (indices.empty()) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Indexes dims is empty.");
        return no_index;
    }
    if (indices.size() > 9 || indices.size() != declared_dims) return no_index;
    uint64_t inner = 0;
    const auto& strides = shape.get_strides();
    for (size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] < 0 || static_cast<uint64_t>(indices[k]) >= shape.get_dim(k)) return no_index;
        inner += static_cast<uint64_t>(indices[k]) * static_cast<uint64_t>(strides[k] > 0 ? strides[k] : 0);
    }
    return inner < shape.get_item_count() ? inner : no_index;
}

bool split_text(std::vector<std::string>& out, const std::string& text, char separator) {
    if (text.empty()) return false;
    size_t start = 0;
    size_t search = 1;
    while (start < text.size()) {
        size_t end = text.find(separator, search);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        size_t next = end;
        while (next < text.size() && text[next] == separator) ++next;
        start = next;
        search = start + 1;
    }
    return true;
}

}  // namespace bh::enc

