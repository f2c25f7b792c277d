// A growable square bit matrix over client slots: one bit per ordered pair.
// 12,000 clients take 18 MB.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

class PairBits {
public:
    bool test(std::uint32_t a, std::uint32_t b) const {
        return a < rows_.size() && b / 64 < rows_[a].size() && (rows_[a][b / 64] >> (b % 64)) & 1U;
    }

    void set(std::uint32_t a, std::uint32_t b) {
        if (rows_.size() <= a) rows_.resize(a + 1);
        auto& row = rows_[a];
        if (row.size() <= b / 64) row.resize(b / 64 + 1, 0);
        row[b / 64] |= std::uint64_t{1} << (b % 64);
    }

private:
    std::vector<std::vector<std::uint64_t>> rows_;
};

}  // namespace bench
