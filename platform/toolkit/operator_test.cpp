/*
 * Checks the sort on part of an array and on a large list with many repeats, and the search for
 * hits, misses and repeated values. Null pointers and empty ranges must be harmless.
 */
#include "platform/toolkit/operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST(CVrOperatorTest, QuickSortSortsTheInclusiveRangeOnly) {
    std::vector<int32_t> v = {9, 5, 3, 7, 1, 0};
    // Positions 1 to 4 hold 5, 3, 7, 1 and become 1, 3, 5, 7; the 9 and the 0 outside the range
    // stay put.
    CVrOperator::QuickSort(v.data(), 1, 4);
    EXPECT_EQ(v, (std::vector<int32_t>{9, 1, 3, 5, 7, 0}));
    CVrOperator::QuickSort(v.data(), 3, 3);  // one element
    CVrOperator::QuickSort(v.data(), 4, 2);  // empty range
    CVrOperator::QuickSort(nullptr, 0, 5);
    EXPECT_EQ(v, (std::vector<int32_t>{9, 1, 3, 5, 7, 0}));

    std::mt19937 rng(3);
    std::vector<int32_t> big(20000);
    for (auto& x : big) x = static_cast<int32_t>(rng() % 100) - 50;  // many repeats, negatives
    std::vector<int32_t> want = big;
    std::sort(want.begin(), want.end());
    CVrOperator::QuickSort(big.data(), 0, static_cast<int32_t>(big.size()) - 1);
    EXPECT_EQ(big, want);
}

TEST(CVrOperatorTest, FindIndexInASortedList) {
    const int32_t v[] = {-4, 1, 3, 3, 8, 1000};
    struct {
        int32_t value, want;
    } cases[] = {{-4, 0}, {1, 1}, {8, 4}, {1000, 5}, {2, -1}, {-5, -1}, {1001, -1}};
    for (const auto& c : cases) EXPECT_EQ(CVrOperator::FindIndex(c.value, v, 6), c.want) << c.value;
    int32_t at = CVrOperator::FindIndex(3, v, 6);
    // The value sits at 2 and 3, and the contract does not say which one is answered.
    EXPECT_TRUE(at == 2 || at == 3);
    EXPECT_EQ(CVrOperator::FindIndex(1, v, 0), -1);
    EXPECT_EQ(CVrOperator::FindIndex(1, nullptr, 6), -1);
}
