// The sandbox's city holds together: every place of it lies in the city, its numbers carry the city's area code, the
// application package's settings and areas database say the same as the city's data, and every page gives the one
// hotline. (The fixtures and replies named a real city's districts and streets, the package's default position was
// another city's, and the pages and the package gave two hotlines.)
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/db/database.h"
#include "platform/foundation/paths.h"
#include "platform/location/location.h"
#include "sandbox/city.h"
#include "sandbox/web_pages.h"

namespace sandbox {
namespace {

const std::string kResources = std::string(TOWNPASS_SOURCE_DIR) + "/app/resources";

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// The district of an address of the city ("" when it names none of them).
std::string districtOf(const std::string& address) {
    for (const auto& district : city::districts())
        if (startsWith(address, city::kName + district.name)) return district.name;
    return {};
}

pf::location::Coordinate at(const city::Position& p) {
    const double metresPerDegree = 6378137.0 * 3.141592653589793 / 180;
    return {city::kLatitude + p.north / metresPerDegree,
            city::kLongitude + p.east / (metresPerDegree * std::cos(city::kLatitude * 3.141592653589793 / 180))};
}

TEST(City, EveryPlaceLiesInTheCityWithItsAreaCode) {
    const pf::location::Coordinate centre{city::kLatitude, city::kLongitude};
    const pf::location::Coordinate handset{city::kHandsetLatitude, city::kHandsetLongitude};
    EXPECT_LT(pf::location::distanceBetween(centre, handset), 1000) << "the handset stands in the old town";
    const auto phone = [](const std::string& number) { return number.empty() || startsWith(number, city::phone("")); };
    for (const auto& b : city::branches()) {
        EXPECT_NE(districtOf(b.address), "") << b.name << " " << b.address;
        EXPECT_TRUE(phone(b.phone)) << b.name;
        EXPECT_LT(pf::location::distanceBetween(handset, at(b.at)), 10000) << b.name;
    }
    for (const auto& m : city::merchants()) {
        EXPECT_NE(districtOf(m.address), "") << m.name << " " << m.address;
        EXPECT_TRUE(phone(m.phone)) << m.name;
        EXPECT_LT(pf::location::distanceBetween(handset, at(m.at)), 5000) << m.name;
    }
    for (const auto& h : city::hospitals()) {
        EXPECT_NE(districtOf(h.address), "") << h.name;
        EXPECT_TRUE(phone(h.phone)) << h.name;
    }
    EXPECT_TRUE(phone(city::kHotline));
    EXPECT_TRUE(startsWith(city::serviceCentrePickUp(), city::branches().front().address));
}

TEST(City, ThePackagesSettingsAndAreasAreTheCitys) {
    auto text = pf::fs::readText(kResources + "/settings.json");
    ASSERT_TRUE(text.ok());
    const auto settings = nlohmann::json::parse(*text, nullptr, false);
    EXPECT_EQ(settings.value("defaultLatitude", 0.0), city::kLatitude);
    EXPECT_EQ(settings.value("defaultLongitude", 0.0), city::kLongitude);
    EXPECT_EQ(settings.value("serviceHotline", ""), city::kHotline);
    EXPECT_EQ(settings.value("operatorName", ""), city::kOperator);

    auto areas = pf::db::Database::open(kResources + "/areas.sqlite");
    ASSERT_TRUE(areas.ok());
    std::map<std::string, std::pair<std::string, std::string>> rows;  // code -> (name, parent)
    auto all = (*areas)->query("SELECT no, areaname, topno FROM quan_prov_city_area");
    ASSERT_TRUE(all.ok());
    while (all->next()) rows[all->stringForColumn("no")] = {all->stringForColumn("areaname"), all->stringForColumn("topno")};
    EXPECT_EQ(rows[city::kProvinceCode], (std::pair<std::string, std::string>{city::kProvince, ""}));
    EXPECT_EQ(rows[city::kCode], (std::pair<std::string, std::string>{city::kName, city::kProvinceCode}));
    for (const auto& district : city::districts())
        EXPECT_EQ(rows[district.code], (std::pair<std::string, std::string>{district.name, city::kCode}));
}

TEST(City, EveryPageGivesTheOneHotline) {
    for (const auto& page : webPages()) {
        EXPECT_NE(page.html.find(std::string(city::kOperator) + "客服热线 " + city::kHotline), std::string::npos)
            << page.path;
        EXPECT_EQ(page.html.find("400-"), std::string::npos) << page.path;
    }
}

}  // namespace
}  // namespace sandbox
