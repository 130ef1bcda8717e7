// A ceiling on memory that requests hold, and the shares taken of it.
#include "core/memory_ceiling.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(MemoryCeiling, ARefusalTakesNothingOfEitherCeiling) {
    core::MemoryCeiling all(100);
    core::MemoryCeiling part(60);
    core::MemoryShare other(all);
    ASSERT_TRUE(other.Take(50));
    {
        core::MemoryShare share(all, &part);
        EXPECT_FALSE(share.Take(70));  // past the part
        EXPECT_FALSE(share.Take(51));  // within the part, past the whole
        EXPECT_EQ(part.Taken(), 0u);
        EXPECT_EQ(all.Taken(), 50u);
        EXPECT_TRUE(share.Take(50));
        core::MemoryShare moved = std::move(share);
        EXPECT_EQ(share.Bytes(), 0u);
        moved.Release(500);  // no more than it holds
        EXPECT_EQ(part.Taken(), 0u);
        EXPECT_TRUE(moved.Take(10));
    }
    EXPECT_EQ(part.Taken(), 0u);
    EXPECT_EQ(all.Taken(), 50u);
}

TEST(MemoryCeiling, TheLimitIsOnlyLowered) {
    core::MemoryCeiling ceiling(100);
    ceiling.Lower(200);
    EXPECT_EQ(ceiling.Limit(), 100u);
    ceiling.Lower(10);
    EXPECT_EQ(ceiling.Limit(), 10u);
    EXPECT_FALSE(ceiling.Take(11));
    core::MemoryShare empty;
    EXPECT_FALSE(empty.Take(1));
}

}  // namespace
