// The list's orders over the keys a reading gives: ties go by name order whatever order the rows
// stand in, files that could not be read go last, a burst within one second goes by its
// sub-second, and a file with no date taken is placed by its modification time among the others.

#include "engine/tags/ListOrder.h"

#include "engine/tags/TagReader.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quavine {
namespace {

constexpr std::int64_t Day = 86400;
// 2024-06-02 at noon UTC: within that day in any zone, so the wall times below stay ordered.
constexpr std::int64_t June2 = 1717329600;

TTagRead Read(std::uint64_t size, std::int64_t modified,
              std::optional<TWallTime> taken = std::nullopt, std::string subSec = {})
{
    TTagRead read;
    read.Done = true;
    read.Size = size;
    read.ModifiedSeconds = modified;
    read.Tags.Modified = LocalWallTime(modified);
    read.Tags.Taken = taken;
    read.Tags.SubSec = std::move(subSec);
    return read;
}

TTagRead Unreadable()
{
    TTagRead read;
    read.Done = true;
    read.Error = ENOENT;
    return read;
}

struct TCase
{
    const char* What;
    TSortBy By;
    std::vector<std::uint32_t> Rank;
    std::vector<TTagRead> Reads;
    std::vector<std::uint32_t> Expected;
};

std::ostream& operator<<(std::ostream& out, const TCase& c)
{
    return out << c.What;
}

class ListOrderTest : public testing::TestWithParam<TCase>
{};

TEST_P(ListOrderTest, PutsTheRowsInOrder)
{
    const TCase& c = GetParam();
    EXPECT_EQ(ListOrder(c.By, c.Rank, c.Reads), c.Expected);
}

const TWallTime Noon{2024, 6, 2, 12, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Orders, ListOrderTest,
    testing::Values(
        // Rows shown by size (rank 2 0 1) go back to name order without reading anything.
        TCase{"name from another order", sbName, {2, 0, 1}, {}, {1, 2, 0}},
        TCase{"size, ties by name not by row",
              sbSize,
              {1, 0, 2},
              {Read(10, June2), Read(10, June2), Read(5, June2)},
              {2, 1, 0}},
        TCase{"modified, unreadable last in name order",
              sbModified,
              {0, 1, 2, 3},
              {Unreadable(), Read(1, June2 + Day), Unreadable(), Read(1, June2 - Day)},
              {3, 1, 0, 2}},
        TCase{"a burst by its sub-second",
              sbTaken,
              {0, 1, 2, 3},
              {Read(1, June2, Noon, "5"), Read(1, June2, Noon, "042"), Read(1, June2, Noon),
               Read(1, June2, Noon, "51")},
              {2, 1, 0, 3}},
        TCase{"no date taken: its modification time among the dates",
              sbTaken,
              {0, 1, 2},
              {Read(1, June2, TWallTime{2024, 6, 3, 0, 0, 0}), Read(1, June2),
               Read(1, June2 + Day, TWallTime{2024, 6, 1, 0, 0, 0})},
              {2, 1, 0}},
        // A reading that is not the list's (another folder's, of another length) orders nothing.
        TCase{"readings of another length", sbSize, {1, 0}, {Read(1, June2)}, {1, 0}}));

} // namespace
} // namespace quavine
