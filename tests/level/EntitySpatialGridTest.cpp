/*
 * Tests EntitySpatialGrid, which files each item under the grid cells its rectangle covers, using
 * a bare rectangle Item and real level entities. The tests pin down how column and row counts
 * round up, how cellRange clips half-open ranges for odd, huge and non-finite input, how loose
 * queries (any shared cell) differ from exact ones (a real overlap), that an item in several cells
 * is reported once, how often filters are asked, which item itemAt picks on a shared edge, and how
 * update and remove keep each item's cell fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "level/EntitySpatialGrid.h"
#include "tests/level/TestEntity.h"

using namespace Brivell;

namespace {

// A movable rectangle; the inGrid, gridCol and gridRow fields the tests read come from
// ISpatialMapItem.
struct Item : ISpatialMapItem {
    Item(double x, double y, int32_t w, int32_t h)
        : x(x)
        , y(y)
        , w(w)
        , h(h)
    {
    }
    double getX() const override { return x; }
    double getY() const override { return y; }
    int32_t getWidth() const override { return w; }
    int32_t getHeight() const override { return h; }
    void setRect(double nx, double ny, int32_t nw, int32_t nh) override
    {
        x = nx;
        y = ny;
        w = nw;
        h = nh;
    }
    double x, y;
    int32_t w, h;
};

using Grid = EntitySpatialGrid<Item>;

// Collects a query's items with no filter.
std::vector<Item*> list(Grid& grid, const Rectangle& area, bool exact)
{
    std::vector<Item*> out;
    grid.queryIntoList(area, exact, out, nullptr, nullptr);
    return out;
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(EntitySpatialGrid, ColumnsAndRowsRoundUp)
{
    struct Case {
        int32_t width, height, cellSize, columns, rows;
    };
    // Each count is the size divided by the cell size, rounded up: 300 / 256 gives 2 columns and
    // 10 / 256 gives 1 row, while a width of 0 or below gives no columns.
    const Case cases[] = {
        {300, 256, 256, 2, 1},
        {256, 512, 256, 1, 2},
        {0, 10, 256, 0, 1},
        {-5, 1, 256, 0, 1},
        {4096, 4096, 1024, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.cellSize);
        Grid grid(0, 0, c.width, c.height, c.cellSize);
        EXPECT_EQ(grid.getColumns(), c.columns);
        EXPECT_EQ(grid.getRows(), c.rows);
    }
}

TEST(EntitySpatialGrid, CellRangeIsHalfOpenAndCutToTheGrid)
{
    // The 4 x 2 cells imply a default cell size of 256, so the first column border sits at 356;
    // ranges end exclusively, and 355 + 2 reaches 357, so the second case spans two columns of one
    // row.
    Grid grid(100, 100, 1024, 512); // 4 x 2 cells
    struct Case {
        double x, y, w, h;
        GridCellRange range;
    };
    const Case cases[] = {
        {100, 100, 256, 256, {0, 0, 1, 1}},
        {355, 100, 2, 1, {0, 0, 2, 1}}, // crosses the border at 356
        {356, 356, 0, 0, {}}, // no size on a border: no cell
        {0, 0, 120, 120, {0, 0, 1, 1}}, // starts left of the grid
        {1124, 100, 10, 10, {}}, // right of the grid
        {-1e300, -1e300, 10, 10, {}}, // far outside, still no overflow
        {-1e300, 100, 2147483647, 10, {}},
        {50, 50, 1e9, 1e9, {0, 0, 4, 2}}, // covers everything
        {NaN, 100, 10, 10, {}},
        {100, NaN, 10, 10, {}},
        {-Inf, 100, 10, 10, {}},
        {100, Inf, 10, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // Non-finite coordinates give an empty range, and so do positions far outside, including
        // -1e300 plus 2147483647, which still lies left of the grid.
        EXPECT_EQ(grid.cellRange(c.x, c.y, c.w, c.h), c.range);
    }
}

TEST(EntitySpatialGrid, ExactQueriesNeedAnIntersection)
{
    Grid grid(0, 0, 1024, 1024);
    Item item(250, 0, 10, 10); // columns 0 and 1
    grid.insert(&item);
    EXPECT_EQ(item.inGrid, 1);
    EXPECT_EQ(item.gridCol0, 0);
    EXPECT_EQ(item.gridCol1, 2);
    // The loose query returns anything that shares a cell, so the box at the origin finds the item
    // in cell 0 though the two do not overlap, while the exact query needs an overlap.
    EXPECT_EQ(list(grid, {0, 0, 16, 16}, false), std::vector<Item*> {&item});
    EXPECT_TRUE(list(grid, {0, 0, 16, 16}, true).empty());
    EXPECT_EQ(list(grid, {255, 5, 1, 1}, true), std::vector<Item*> {&item});
    EXPECT_TRUE(list(grid, {260, 0, 16, 16}, true).empty()); // touching is not intersecting
    EXPECT_EQ(grid.findFirst(Rectangle {0, 0, 16, 16}, false, nullptr, nullptr), &item);
    EXPECT_EQ(grid.findFirst(Rectangle {0, 0, 16, 16}, true, nullptr, nullptr), nullptr);
}

TEST(EntitySpatialGrid, ItemWithoutSizeOnABorderIsNeverFound)
{
    Grid grid(0, 0, 1024, 1024);
    // A zero-width item on the 256 border gets an empty cell range, so no cell lists it and not
    // even its own point finds it.
    Item item(256, 0, 0, 10);
    grid.insert(&item);
    EXPECT_TRUE(list(grid, {0, 0, 1024, 1024}, false).empty());
    EXPECT_EQ(grid.itemAt(256, 5), nullptr);
    grid.remove(&item);
}

TEST(EntitySpatialGrid, ItemSpanningFourCellsIsReportedOnce)
{
    Grid grid(0, 0, 1024, 1024);
    // The big item spans 200 to 300 on both axes and so lies in four cells, yet every query form
    // must report it once.
    Item big(200, 200, 100, 100);
    Item other(600, 600, 10, 10);
    grid.insert(&big);
    grid.insert(&other);
    const Rectangle area(0, 0, 1024, 1024);
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact);
        std::vector<Item*> found = list(grid, area, exact);
        std::sort(found.begin(), found.end());
        std::vector<Item*> expected {&big, &other};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);

        std::unordered_set<Item*> set;
        EXPECT_EQ(grid.queryIntoSet(area, exact, set, nullptr, nullptr), 2);
        EXPECT_EQ(set.size(), 2u);

        int calls = 0;
        // forEach calls the callback once per distinct item and returns how many calls returned
        // true: two calls, and only the 100-wide item counts.
        const int counted = grid.forEach(
            area, exact,
            [](Item* item, void* context) {
                ++*static_cast<int*>(context);
                return item->w == 100;
            },
            &calls);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(counted, 1);
    }
}

TEST(EntitySpatialGrid, FiltersInBothModes)
{
    Grid grid(0, 0, 1024, 1024);
    Item big(200, 200, 100, 100);
    Item small(210, 210, 4, 4);
    grid.insert(&big);
    grid.insert(&small);
    // Counts how often the filter is asked about the big item: unstamped rejections in the loose
    // mode let every cell ask again; the exact mode stamps the rejection.
    struct Context {
        Item* big;
        int bigAsked = 0;
    } context {&big};
    const auto rejectBig = [](Item* item, void* c) {
        auto* ctx = static_cast<Context*>(c);
        if (item == ctx->big) {
            ++ctx->bigAsked;
            return false;
        }
        return true;
    };
    std::vector<Item*> out;
    EXPECT_EQ(grid.queryIntoList(Rectangle {0, 0, 1024, 1024}, false, out, rejectBig, &context), 1);
    EXPECT_EQ(out, std::vector<Item*> {&small});
    // Four asks, one per cell the big item fills; the exact mode asks once.
    EXPECT_EQ(context.bigAsked, 4);
    context.bigAsked = 0;
    out.clear();
    EXPECT_EQ(grid.queryIntoList(Rectangle {0, 0, 1024, 1024}, true, out, rejectBig, &context), 1);
    EXPECT_EQ(context.bigAsked, 1);
    // findFirst passes over the rejected item and returns the next match.
    EXPECT_EQ(grid.findFirst(Rectangle {0, 0, 1024, 1024}, true, rejectBig, &context), &small);
}

TEST(EntitySpatialGrid, QueriesOutsideOrNonFiniteFindNothing)
{
    Grid grid(0, 0, 512, 512);
    Item item(0, 0, 16, 16);
    grid.insert(&item);
    // The query starts left of and above the grid, is cut to column and row 0, and still overlaps
    // the item.
    EXPECT_EQ(list(grid, {-100, -100, 110, 110}, true), std::vector<Item*> {&item}); // from column 0
    EXPECT_TRUE(list(grid, {600, 0, 10, 10}, false).empty());
    EXPECT_TRUE(list(grid, {NaN, 0, 10, 10}, false).empty());
    EXPECT_TRUE(list(grid, {0, -Inf, 10, 10}, false).empty());
    EXPECT_EQ(grid.findFirst(Rectangle {NaN, NaN, 10, 10}, false, nullptr, nullptr), nullptr);
    EXPECT_EQ(grid.itemAt(NaN, 0), nullptr);
    EXPECT_EQ(grid.itemAt(0, Inf), nullptr);
    EXPECT_EQ(grid.itemAt(-Inf, 0), nullptr); // column 0, but the point is not in the item
    Item lost(NaN, 0, 10, 10);
    grid.insert(&lost); // stored nowhere
    // Though no cell holds it, the item counts as inserted, so it is removed like any other.
    EXPECT_EQ(lost.inGrid, 1);
    EXPECT_EQ(list(grid, {0, 0, 512, 512}, false), std::vector<Item*> {&item});
    grid.remove(&lost);
}

TEST(EntitySpatialGrid, ItemAtSharedEdgeGoesRightAndDown)
{
    // With LevelGridCellSize each 1024 square stands for a level; a point on a shared edge goes to
    // the item right of it or below it, while 1023.5 still falls in the top-left one.
    EntitySpatialGrid<Item> levels(0, 0, 2048, 2048, Grid::LevelGridCellSize);
    Item topLeft(0, 0, 1024, 1024);
    Item right(1024, 0, 1024, 1024);
    Item below(0, 1024, 1024, 1024);
    for (Item* level : {&topLeft, &right, &below})
        levels.insert(level);
    EXPECT_EQ(levels.itemAt(1024, 10), &right);
    EXPECT_EQ(levels.itemAt(10, 1024), &below);
    EXPECT_EQ(levels.itemAt(1023.5, 1023.5), &topLeft);
    // The point lies in the fourth square, where no item was placed.
    EXPECT_EQ(levels.itemAt(1500, 1500), nullptr); // an empty cell
    EXPECT_EQ(levels.itemAt(3000, 10), nullptr);
    EXPECT_EQ(levels.itemAt(-1, 10), nullptr);
}

TEST(EntitySpatialGrid, UpdateMovesBetweenCellsOnlyWhenTheRangeChanges)
{
    Grid grid(0, 0, 1024, 1024);
    Item item(10, 10, 16, 16);
    Item stranger(10, 10, 16, 16);
    // The stranger was never inserted, so update leaves inGrid at 0 and files it nowhere.
    stranger.x = 600; // never inserted: update leaves it alone
    grid.update(&stranger);
    EXPECT_EQ(stranger.inGrid, 0);

    grid.insert(&item);
    // 100 to 116 stays in column 0, so the stored range does not change.
    item.x = 100; // same cell
    grid.update(&item);
    EXPECT_EQ(item.gridCol0, 0);
    EXPECT_EQ(item.gridCol1, 1);
    // 700 falls in column 2 (512 to 768) and 300 in row 1, so the item leaves cell 0 for that
    // cell.
    item.x = 700;
    item.y = 300;
    grid.update(&item);
    EXPECT_EQ(item.gridCol0, 2);
    EXPECT_EQ(item.gridRow0, 1);
    EXPECT_TRUE(list(grid, {0, 0, 256, 256}, false).empty());
    EXPECT_EQ(list(grid, {512, 256, 256, 256}, false), std::vector<Item*> {&item});

    grid.remove(&item);
    // remove clears inGrid and resets the stored range, seen as gridCol1 back at 0.
    EXPECT_EQ(item.inGrid, 0);
    EXPECT_EQ(item.gridCol1, 0);
    EXPECT_TRUE(list(grid, {0, 0, 1024, 1024}, false).empty());
}

TEST(EntitySpatialGrid, RemoveOfAnItemHeldByABiggerGridStaysInBounds)
{
    Grid world(0, 0, 8192, 8192);
    Grid level(0, 0, 256, 256);
    // The big grid stores column 15 for the item (4000 / 256), beyond the single cell of the small
    // grid, and removing through the small grid still clears inGrid.
    Item item(4000, 4000, 16, 16);
    world.insert(&item);
    level.remove(&item); // not held here: no cell of this grid is touched out of range
    EXPECT_EQ(item.inGrid, 0);
}

TEST(EntitySpatialGrid, HoldsLevelEntities)
{
    // AbstractLevelEntity serves as the item type directly; after setX, update refiles it so that
    // itemAt finds it at its new spot.
    EntitySpatialGrid<AbstractLevelEntity> grid(0, 0, 1024, 1024);
    TestEntity a(300, 300, 32, 32);
    grid.insert(&a);
    std::vector<AbstractLevelEntity*> out;
    EXPECT_EQ(grid.queryIntoList(Rectangle(310, 310, 1, 1), true, out, nullptr, nullptr), 1);
    EXPECT_EQ(out[0], &a);
    a.setX(900);
    grid.update(&a);
    EXPECT_EQ(grid.itemAt(901, 301), &a);
    grid.remove(&a);
}
