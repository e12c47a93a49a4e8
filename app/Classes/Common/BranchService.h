// What the branches feature offers the others: its branch list and its map, opened by their routes with these
// inputs (the order list's branch link and the personal centre's favourites open the list; a branch or a merchant
// shows its points on the map).
#pragma once

#include <string>
#include <vector>

namespace Townpass {

// The branch list's input: the service it is filtered by ("" all) and whether it lists the user's favourites.
struct BranchListInput {
    std::string serviceType;
    bool isFav = false;
};

// The branch map's input: the points (texts as the server sent them; "id" a branch's, or "" for none), the title
// ("网点地图", "商家地图": the given points; another: the branches around the map's centre) and whether a bubble
// opens the branch.
struct MapPointRecord {
    std::string latitude, longitude, name, address, picUrl, id;
    bool operator==(const MapPointRecord&) const = default;
};
struct MapPointsInput {
    std::vector<MapPointRecord> points;
    std::string title;
    bool isNearby = false;
};

}  // namespace Townpass
