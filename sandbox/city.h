// The city the sandbox's operator serves, in one place: its name, province and districts with their codes, its
// centre and where the simulated handset stands, its telephone area code, the operator's brand and hotline, and
// the places of the city that the services answer with (service branches, merchants and their areas, hospitals,
// tourist spots, the service centre where new cards are picked up). Every service, reply and page of the sandbox
// takes these from here; the application package's settings (its default position and hotline) and areas database
// hold the same values, which the sandbox's tests compare with these.
//
// The city is made up for the sandbox: none of its names, codes, numbers or coordinates is a real city's.
#pragma once

#include <string>
#include <vector>

#include "sandbox/operator_server.h"

namespace sandbox::city {

inline constexpr const char* kProvince = "东澜省";
inline constexpr const char* kProvinceCode = "690000";
inline constexpr const char* kName = "白湾市";
inline constexpr const char* kShortName = "白湾";
inline constexpr const char* kCode = "690100";
inline constexpr const char* kPostcode = "691000";
// The telephone area code of every number in the city.
inline constexpr const char* kAreaCode = "0617";

// The operator and its card: the card is a 乐途通 card, issued by 白湾乐途通; the application's home page calls itself
// 掌上云帆. One hotline for every page and the application's call button.
inline constexpr const char* kOperator = "白湾乐途通";
inline constexpr const char* kCardName = "乐途通";
inline constexpr const char* kHotline = "0617-96178";
inline constexpr const char* kHotlineHours = "每天 8:00-20:00";

// The city's time zone, seconds east of GMT: the operator dates what it makes in it, and the simulated handset, which
// is in the city, keeps it too (the handset shows the operator's dates as they come and takes their day for its own).
inline constexpr int kUtcOffset = 8 * 3600;

// The city's centre (the application's default position) and where the simulated handset stands (a street of the
// old town, a few hundred metres from the centre), in degrees.
inline constexpr double kLatitude = 24.5216, kLongitude = 119.6032;
inline constexpr double kHandsetLatitude = 24.5236, kHandsetLongitude = 119.6051;

struct District {
    std::string code, name;
};
// The city's districts: 湖心区 (the old town round the lake, the centre), 望海区 (the seafront to the south), 北岭区
// (the hills to the north, the station and the university), 云湾区 (the new town to the east, the airport).
const std::vector<District>& districts();
// "白湾市" + the district + the street ("白湾市湖心区白湾大道12号").
std::string address(const std::string& district, const std::string& street);
// A number of the city: the area code, "-", the local number.
std::string phone(const std::string& local);

// A place at `north` and `east` metres from the centre.
struct Position {
    double north = 0, east = 0;
};

struct Branch {
    std::string id, name, category, type, services, hours, phone, address, descr, logo;
    Position at;
};
// The service branches, 300 m to 8 km from the centre.
const std::vector<Branch>& branches();
// Where a new card waits for its applicant: the service centre (the first branch), picked up there.
std::string serviceCentrePickUp();

struct MerchantArea {
    std::string id, name;
    std::vector<std::pair<std::string, std::string>> regions;  // (id, name)
};
// The merchants' areas (商圈), each with its streets.
const std::vector<MerchantArea>& merchantAreas();
// The areas as the server configuration names them ("mchRegionLst": {"area": {"str", "id"}, "regions": [...]}).
Json merchantRegionList();

struct Merchant {
    std::string id, name, area, address, phone, hours, discount;
    bool coupon = false, group = false, rebate = false, score = false;
    Position at;
};
const std::vector<Merchant>& merchants();

struct Hospital {
    std::string name, phone, grade, address;
};
const std::vector<Hospital>& hospitals();

// The tourist spots a leisure card opens: name, opening hours, visits a card may book (0: no booking needed).
struct Spot {
    std::string id, name, hours;
    int usable = 0;
};
const std::vector<Spot>& spots();

}  // namespace sandbox::city
