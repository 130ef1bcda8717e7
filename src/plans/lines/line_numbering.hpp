#pragma once

#include <cstdint>
#include <vector>

// What the line editors write back: a line's new unloading number.
namespace plans {

struct SortWrite {
    int64_t Id = 0;
    int64_t Pastureid = 0;
    int64_t Sort = 0;

    bool operator==(const SortWrite&) const = default;
};

using SortWrites = std::vector<SortWrite>;

}  // namespace plans
