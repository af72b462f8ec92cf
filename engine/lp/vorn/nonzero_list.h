#pragma once
// The positions of the nonzeros of a dense vector in increasing order,
// listed by a scan without branches.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bh::vorn {

class nonzero_list {
public:
    void scan(const double* v, size_t m) {
        if (index_.size() < m + 1) index_.resize(m + 1);
        uint32_t* out = index_.data();
        size_t c = 0, i = 0;
        // Runs of four zeros (of either sign) are passed over on their bits.
        for (; i + 4 <= m; i += 4) {
            uint64_t b[4];
            std::memcpy(b, v + i, sizeof b);
            if (((b[0] | b[1] | b[2] | b[3]) << 1) == 0) continue;
            for (size_t k = i; k < i + 4; ++k) {
                out[c] = static_cast<uint32_t>(k);
                c += v[k] != 0.0;
            }
        }
        for (; i < m; ++i) {
            out[c] = static_cast<uint32_t>(i);
            c += v[i] != 0.0;
        }
        count_ = c;
    }
    const uint32_t* begin() const noexcept { return index_.data(); }
    const uint32_t* end() const noexcept { return index_.data() + count_; }
    size_t size() const noexcept { return count_; }

private:
    std::vector<uint32_t> index_;  // m + 1 slots, the first count_ in use
    size_t count_ = 0;
};

}  // namespace bh::vorn
