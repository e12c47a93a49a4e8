// Lookups in the visible-cell maps of tables and collections.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/ui/table_view.h"

namespace pf::ui::detail {

// Finds a visible cell by its index path, or the path by the cell, with null or nullopt for a
// miss.
template <class Cell>
std::shared_ptr<Cell> cellAt(const std::map<IndexPath, std::shared_ptr<Cell>>& visible, const IndexPath& ip) {
    auto it = visible.find(ip);
    return it == visible.end() ? nullptr : it->second;
}

template <class Cell>
std::optional<IndexPath> indexOfCell(const std::map<IndexPath, std::shared_ptr<Cell>>& visible, const Cell& cell) {
    // The map is ordered by path, so this direction scans it, comparing addresses rather than
    // contents.
    for (const auto& [ip, c] : visible)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

}  // namespace pf::ui::detail
