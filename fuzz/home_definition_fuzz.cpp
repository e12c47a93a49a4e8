// Feeds arbitrary bytes to the home definition reader as a server reply would reach it: parsed, normalised, read,
// laid out and measured. Nothing may crash, hang or take unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/Classes/Common/JSONWriter.h"
#include "app/shell/HomePageDefinition.h"
#include "fuzz/fuzz_environment.h"

using namespace Townpass::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    auto json = Townpass::jsonFromData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    const JSON reply = Townpass::checkedResponseObject(*json);
    auto definition = parseHomeDefinition(reply);
    if (!definition) {
        // The lenient reader of the tab bar must cope with the same input.
        if (reply.is_object() && reply.contains("msg") && reply["msg"].is_object()) {
            const JSON& menu = reply["msg"].value("bottomMenuLst", JSON::array());
            if (menu.is_array())
                for (const auto& item : menu) (void)homeMenuItemFromJSON(item).iconForScale(2);
        }
        return 0;
    }
    const HomeGrid grid = layoutHomeGrid(*definition);
    if (grid.columns > 0 && grid.cells.size() != static_cast<std::size_t>(grid.rows * grid.columns)) __builtin_trap();
    if (grid.bannerBeforeRow > grid.rows) __builtin_trap();
    (void)homeHeaderHeight(375, grid.columns, grid.rows, grid.bannerBeforeRow >= 0);
    for (const auto& item : definition->bannerLst) (void)item.iconForScale(3);
    return 0;
}
