/*
 * Keeps the declared blocks of Boolean variables and gives every element a serial number and a
 * name in the shared mapping. Blocks are numbered one after another: a new block starts at the
 * element count of those before it, so blocks must not be removed or reordered. add_new_variable
 * checks a declaration before storing it and records why it was refused, which undeclared_reason
 * later quotes. Lookup goes from find to get_inner_serial_index, whose result is relative to the
 * base_serial of the block.
 */
#include "encoder/front/var_dictionary.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "framework/log.h"
#include "framework/memory_check.h"

namespace bh::enc {

// The mapping is shared, so a holder of get_var_mapping also sees names added later.
var_dictionary::var_dictionary() : mapping(std::make_shared<bh::var_mapping>()) {}

uint64_t var_dictionary::get_element_count() const {
    uint64_t n = 0;
    for (const auto& b : blocks) n += b.shape.get_item_count();
    return n;
}

// The pointer leads into the blocks vector, so the next successful declaration may invalidate it.
const var_specification* var_dictionary::find(const char* name) const {
    for (const auto& b : blocks)
        if (std::strcmp(b.name.c_str(), name) == 0) return &b;
    return nullptr;
}

std::string var_dictionary::undeclared_reason(const std::string& name) const {
    std::string text = "array <" + name + "> is not declared";
    // The keys come from names of the 194 type, so a longer name is cut to that length before the
    // lookup.
    auto it = refused.find(name.substr(0, 194));
    if (it != refused.end()) text += " (its declaration was refused: " + it->second + ")";
    return text;
}

namespace {

// Bytes one element of a block takes: its name in the mapping (a hash node
// with the text and the serial number) and in the inverse map built by
// generate_cnf.
constexpr uint64_t element_bytes(size_t name_length, size_t dimensions) {
    // Eleven characters per dimension cover a ten-digit index and its comma, and 2 the brackets.
    // With a 32-byte std::string and 8-byte pointers, a one-letter name with two sizes takes 2 *
    // 48 + 24 + 2 * 25 = 170 bytes.
    return 2 * (sizeof(std::string) + 16) + 3 * sizeof(void*) + 2 * (name_length + 11 * dimensions + 2);
}

}  // namespace

bool var_dictionary::add_new_variable(const bh::static_string_t<194>& name, const bh::bh_vector<int>& dims) {
    if (name.empty()) return false;
    auto refuse = [&](const std::string& reason, bool logged) {
        if (logged)
            BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Variable <%s> is not declared: %s", name.c_str(), reason);
        // A name that already has a block gets no reason, so a failed second declaration does not
        // mark a usable array as refused.
        if (!find(name.c_str())) refused[name.c_str()] = reason;
        return false;
    };
    if (dims.empty()) return refuse("no sizes", false);
    for (int d : dims)
        if (d == 0) return refuse("a size of 0", false);
    // A size of 1 before the last size would break the shape's strides.
    for (size_t k = 0; k + 1 < dims.size() && dims.size() <= 9; ++k) {
        if (dims[k] > 1) continue;  // a negative size counts as 1
        std::string sizes;
        for (int d : dims) sizes += (sizes.empty() ? "" : ", ") + std::to_string(d);
        return refuse("a size of 1 before the last size ([" + sizes + "]): leave such sizes out", true);
    }
    if (find(name.c_str())) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Variable name <%s> already exists! No new variable will be added.",
               name.c_str());
        return false;
    }
    // Serial numbers are variable numbers of clauses: they stay below 2^31,
    // and the names of all elements must fit in the memory left.
    uint64_t elements = 1;
    // With more than nine sizes none is read, here or below; the count stays 1 and the shape keeps
    // its ones.
    if (dims.size() <= 9)
        for (int d : dims) {
            elements *= d > 0 ? uint64_t(d) : 1;
            if (elements > uint64_t(INT32_MAX)) break;  // two factors below 2^31 stay below 2^64
        }
    const uint64_t before = get_element_count();
    // Subtracting is free of wraparound because earlier declarations passed this same test. With
    // 2147483000 elements declared, 647 more fit and 648 are refused.
    if (elements > uint64_t(INT32_MAX) - before)
        return refuse(elements > uint64_t(INT32_MAX)
                          ? std::string("more elements than the 2^31 - 1 variable numbers of a clause store")
                          : std::to_string(elements) + " elements: with the " + std::to_string(before) +
                                " declared before they pass the 2^31 - 1 variable numbers of a clause store",
                      true);
    // The count was bounded above, so this product stays far below 2^64. The test comes before the
    // naming loop because that loop allocates a text for every element.
    const uint64_t bytes = elements * element_bytes(name.size(), dims.size() <= 9 ? dims.size() : 1);
    if (!bh::sys::can_reserve(static_cast<size_t>(bytes)))
        return refuse(std::to_string(elements) + " elements do not fit in the memory left (their names take about " +
                          std::to_string(bytes >> 20) + " MB)",
                      true);
    refused.erase(name.c_str());
    bh::math::mdn_dims_t sizes;
    // Sizes that were not given, or are negative, stay 1 and leave the element count unchanged.
    sizes.fill(1);
    if (dims.size() <= 9)
        for (size_t k = 0; k < dims.size(); ++k)
            if (dims[k] > 0) sizes[k] = static_cast<uint32_t>(dims[k]);
    var_specification block;
    block.name = name;
    block.shape = bh::math::mdn_shape(sizes);
    // Must be read before the block is pushed, or its own elements would count too. After a block
    // of 6 elements the next one starts at 6.
    block.base_serial = get_element_count();
    // Sizes 4 and 4, 1 fill the same array of sizes, so the shape cannot tell them apart; the
    // declared number is kept for the index check.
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
        // Turns the serial number back into indexes, which needs strides that fall from first to
        // last. With strides 3 and 1, i = 5 gives 1, then 2 from the remainder: x[1,2].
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

// The result counts within the block; the caller adds base_serial to get the variable's serial
// number.
uint64_t var_specification::get_inner_serial_index(const index_pack& indices) const {
    if (indices.empty()) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Indexes dims is empty.");
        return no_index;
    }
    // A negative index or another number of indexes than the block has sizes
    // names no element: read as 0 or padded with 0, x(i - 1) at i = 0 or x(1)
    // of a two-size block would name another element without a word.
    if (indices.size() > 9 || indices.size() != declared_dims) return no_index;
    uint64_t inner = 0;
    const auto& strides = shape.get_strides();
    for (size_t k = 0; k < indices.size(); ++k) {
        // Each index is checked against its own size because the sum alone can hide an overrun:
        // with sizes 2, 3 and strides 3, 1 the indexes 0, 4 give 4, the place of 1, 1.
        if (indices[k] < 0 || static_cast<uint64_t>(indices[k]) >= shape.get_dim(k)) return no_index;
        inner += static_cast<uint64_t>(indices[k]) * static_cast<uint64_t>(strides[k] > 0 ? strides[k] : 0);
    }
    return inner < shape.get_item_count() ? inner : no_index;
}

// Appends to out without clearing it. The search starts one past each part's start, so ",a,,b"
// split at commas gives ",a" and "b"; a trailing separator adds no empty part.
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

