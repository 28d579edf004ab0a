// A uniform grid of square cells over a rectangle of the world, answering area queries by looking
// only at the cells an area covers. It holds pointers; the items' owners keep them alive and take
// them out before deleting them. Each item records its own cell range and query stamp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/Rectangle.h"
#include "level/IEntitySpatialMap.h"

namespace Brivell {

// Half-open range of cells: columns col0 .. col1 - 1, rows row0 .. row1 - 1.
struct GridCellRange {
    int32_t col0 = 0;
    int32_t row0 = 0;
    int32_t col1 = 0;
    int32_t row1 = 0;

    // Empty when either axis spans no cell, so the default all-zero range is empty.
    bool empty() const { return col0 >= col1 || row0 >= row1; }
    friend bool operator==(const GridCellRange&, const GridCellRange&) = default;
};

template <typename T> class EntitySpatialGrid final : public IEntitySpatialMap<T> {
public:
    using typename IEntitySpatialMap<T>::Filter;
    using typename IEntitySpatialMap<T>::Callback;

    static constexpr int32_t DefaultCellSize = 256; // about a screen of entities per cell
    static constexpr int32_t LevelGridCellSize = 1024; // one world-map level per cell

    EntitySpatialGrid(
        double originX, double originY, int32_t width, int32_t height, int32_t cellSize = DefaultCellSize);

    int32_t queryIntoSet(const IRectangle& area, bool exact, std::unordered_set<T*>& out, Filter filter,
        void* filterContext) override;
    int32_t queryIntoList(const IRectangle& area, bool exact, std::vector<T*>& out, Filter filter,
        void* filterContext) override;
    int32_t forEach(const IRectangle& area, bool exact, Callback callback, void* context) override;
    T* findFirst(const IRectangle& area, bool exact, Filter filter, void* filterContext) override;
    T* itemAt(double x, double y) override;
    void insert(T* item) override;
    void remove(T* item) override;
    void update(T* item) override;

    int32_t getColumns() const { return columns; }
    int32_t getRows() const { return rows; }
    // Cut to the grid. Positions that are not finite cover no cell: they are never converted.
    GridCellRange cellRange(double x, double y, double width, double height) const;

private:
    template <typename Add>
    int32_t query(const IRectangle& area, bool exact, Filter filter, void* filterContext, Add add);
    // Cells are stored row by row: with 4 columns, column 1 of row 2 is index 2 * 4 + 1 = 9.
    std::unordered_set<T*>& cell(int32_t col, int32_t row)
    {
        return cells[size_t(row) * size_t(columns) + size_t(col)];
    }
    void addToCells(T* item, const GridCellRange& range);
    // The range the item recorded when it was last added, read back from the item's own fields
    // instead of being recomputed from its current position.
    static GridCellRange storedRange(const T* item)
    {
        return {item->gridCol0, item->gridRow0, item->gridCol1, item->gridRow1};
    }

    double originX;
    double originY;
    int32_t width;
    int32_t height;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t columns;
    int32_t rows;
    std::vector<std::unordered_set<T*>> cells;
    // Each query raises the stamp before it walks; insert gives new items the current value, so
    // they can never match the stamp of a later query.
    uint64_t stamp = 1;
};

namespace GridDetail {
inline int32_t cellCount(int32_t size, int32_t cellSize)
{
    // Ceiling division done in 64 bits so that a size near the int32 limit plus the cell size
    // cannot overflow. Width 1000 with 256-pixel cells gives 4 columns. A size of zero or less
    // gives 0 cells, and every range then clamps to empty.
    return size > 0 ? int32_t((int64_t(size) + cellSize - 1) / cellSize) : 0;
}
} // namespace GridDetail

template <typename T>
EntitySpatialGrid<T>::EntitySpatialGrid(
    double originX, double originY, int32_t width, int32_t height, int32_t cellSize)
    : originX(originX)
    , originY(originY)
    , width(width)
    , height(height)
    , cellWidth(cellSize)
    , cellHeight(cellSize)
    , columns(GridDetail::cellCount(width, cellSize))
    , rows(GridDetail::cellCount(height, cellSize))
    , cells(size_t(columns) * size_t(rows))
{
}

template <typename T>
GridCellRange EntitySpatialGrid<T>::cellRange(double x, double y, double w, double h) const
{
    // Edges are measured in cells. With origin 0 and 256-pixel cells, x 256 and width 256 give
    // left 1 and right 2, which covers column 1 only. An area that ends exactly on a boundary does
    // not reach the next cell.
    const double left = (x - originX) / cellWidth;
    const double top = (y - originY) / cellHeight;
    const double right = (x - originX + w) / cellWidth;
    const double bottom = (y - originY + h) / cellHeight;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return {};
    // Clamped while still doubles, so the conversions below are always in range.
    const auto clampTo = [](double v, int32_t limit) { return int32_t(std::clamp(v, 0.0, double(limit))); };
    GridCellRange range {clampTo(std::floor(left), columns), clampTo(std::floor(top), rows),
        clampTo(std::ceil(right), columns), clampTo(std::ceil(bottom), rows)};
    // A negative size, or an area wholly outside the grid, clamps to a range with no cells; such a
    // range is returned in the all-zero form.
    return range.empty() ? GridCellRange {} : range;
}

template <typename T>
template <typename Add>
int32_t EntitySpatialGrid<T>::query(
    const IRectangle& area, bool exact, Filter filter, void* filterContext, Add add)
{
    const GridCellRange range = cellRange(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // A fresh stamp per query lets an item held in several cells be added only once.
    ++stamp;
    int32_t added = 0;
    for (int32_t row = range.row0; row < range.row1; ++row) {
        for (int32_t col = range.col0; col < range.col1; ++col) {
            for (T* item : cell(col, row)) {
                if (item->queryStamp == stamp)
                    continue;
                if (!exact) {
                    // A rejected item stays unstamped: the filter may see it again from another cell.
                    if (filter && !filter(item, filterContext))
                        continue;
                    item->queryStamp = stamp;
                    add(item);
                    ++added;
                    continue;
                }
                // In exact mode the item is stamped before the filter runs, so the filter and the
                // overlap test each see it at most once per query, even when it is rejected.
                item->queryStamp = stamp;
                if (filter && !filter(item, filterContext))
                    continue;
                if (intersects(*item, area)) {
                    add(item);
                    ++added;
                }
            }
        }
    }
    // Counts the items added, not the items examined.
    return added;
}

template <typename T>
int32_t EntitySpatialGrid<T>::queryIntoSet(
    const IRectangle& area, bool exact, std::unordered_set<T*>& out, Filter filter, void* filterContext)
{
    return query(area, exact, filter, filterContext, [&out](T* item) { out.insert(item); });
}

template <typename T>
int32_t EntitySpatialGrid<T>::queryIntoList(
    const IRectangle& area, bool exact, std::vector<T*>& out, Filter filter, void* filterContext)
{
    return query(area, exact, filter, filterContext, [&out](T* item) { out.push_back(item); });
}

template <typename T>
int32_t EntitySpatialGrid<T>::forEach(const IRectangle& area, bool exact, Callback callback, void* context)
{
    const GridCellRange range = cellRange(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    ++stamp;
    int32_t counted = 0;
    for (int32_t row = range.row0; row < range.row1; ++row) {
        for (int32_t col = range.col0; col < range.col1; ++col) {
            for (T* item : cell(col, row)) {
                if (item->queryStamp == stamp)
                    continue;
                // The item is stamped before the exact test, so one that fails the test is not
                // tested again from another cell.
                item->queryStamp = stamp;
                if (exact && !intersects(*item, area))
                    continue;
                // The callback's result only decides the count; the walk always goes on to the
                // end.
                if (callback(item, context))
                    ++counted;
            }
        }
    }
    return counted;
}

// No stamp: an item spanning several cells may be looked at more than once.
template <typename T>
T* EntitySpatialGrid<T>::findFirst(const IRectangle& area, bool exact, Filter filter, void* filterContext)
{
    const GridCellRange range = cellRange(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    for (int32_t row = range.row0; row < range.row1; ++row) {
        for (int32_t col = range.col0; col < range.col1; ++col) {
            for (T* item : cell(col, row)) {
                if (filter && !filter(item, filterContext))
                    continue;
                // The result is the first match in row-major cell order; within a cell the order
                // is that of the unordered set.
                if (!exact || intersects(*item, area))
                    return item;
            }
        }
    }
    return nullptr;
}

template <typename T> T* EntitySpatialGrid<T>::itemAt(double x, double y)
{
    // Only the single cell under the point is searched.
    const double col = std::floor((x - originX) / cellWidth);
    const double row = std::floor((y - originY) / cellHeight);
    // Written so that NaN also fails.
    if (!(col < columns) || !(row < rows))
        return nullptr;
    const Rectangle point(x, y, 1, 1);
    // A point above or left of the grid is looked up in row or column 0. The overlap test against
    // the 1×1 point then decides whether an item there covers it.
    for (T* item : cell(int32_t(std::max(col, 0.0)), int32_t(std::max(row, 0.0)))) {
        if (intersects(*item, point))
            return item;
    }
    return nullptr;
}

template <typename T> void EntitySpatialGrid<T>::addToCells(T* item, const GridCellRange& range)
{
    // The range is stored on the item so that remove and update can find its cells after it has
    // moved.
    item->gridCol0 = range.col0;
    item->gridRow0 = range.row0;
    item->gridCol1 = range.col1;
    item->gridRow1 = range.row1;
    // An item whose rectangle lies outside the grid still counts as held, with an empty range.
    // update places it in cells once it moves inside.
    item->inGrid = 1;
    for (int32_t row = range.row0; row < range.row1; ++row) {
        for (int32_t col = range.col0; col < range.col1; ++col)
            cell(col, row).insert(item);
    }
}

template <typename T> void EntitySpatialGrid<T>::insert(T* item)
{
    item->queryStamp = stamp;
    addToCells(item, cellRange(item->getX(), item->getY(), item->getWidth(), item->getHeight()));
}

template <typename T> void EntitySpatialGrid<T>::remove(T* item)
{
    // Cut to this grid, so that an item this grid does not hold never indexes past its cells.
    const GridCellRange range = storedRange(item);
    for (int32_t row = range.row0; row < std::min(range.row1, rows); ++row) {
        for (int32_t col = range.col0; col < std::min(range.col1, columns); ++col)
            cell(col, row).erase(item);
    }
    // The zeroed range is empty, so a second remove touches no cell.
    item->gridCol0 = item->gridRow0 = item->gridCol1 = item->gridRow1 = 0;
    item->inGrid = 0;
}

template <typename T> void EntitySpatialGrid<T>::update(T* item)
{
    // Items that were never inserted, or were removed, are not put into cells by a move.
    if (!item->inGrid)
        return;
    const GridCellRange range = cellRange(item->getX(), item->getY(), item->getWidth(), item->getHeight());
    // A move that stays within the same cells costs only the range computation.
    if (range == storedRange(item))
        return;
    // remove clears inGrid, and addToCells sets it again together with the new range.
    remove(item);
    addToCells(item, range);
}

} // namespace Brivell
