#include "sandbox/services.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "sandbox/city.h"
#include "sandbox/operator_state.h"
#include "sandbox/pictures.h"
#include "sandbox/secure_element.h"
#include "sandbox/server_configuration.h"
#include "sandbox/web_pages.h"

namespace sandbox {
namespace {

bool isFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Fen as yuan with two decimals.
std::string yuanOf(std::uint32_t fen) {
    char text[24];
    std::snprintf(text, sizeof text, "%u.%02u", fen / 100, fen % 100);
    return text;
}

}  // namespace

Services::Services(const Keys& keys, std::shared_ptr<const Authority> authority, Options givenOptions)
    : options(std::move(givenOptions)),
      // The watch's card is known with the watch's own balance.
      accounts(AccountService::Options{.knownEpurseBalances = {{kWatchCardNumber, yuanOf(kWatchCardOpeningBalance)}},
                                       .now = options.clock.seconds()}),
      orders(options.orders),
      feedback({.now = options.clock.milliseconds()}),
      hospital({.today = options.clock.day()}),
      branches({.now = options.clock.seconds()}),
      // Its review rejects the photos of the applicant 陈退回, whose paid order waits for new ones.
      leisure({.cardsOf = [this](const std::string& user) { return accounts.cardsOf(user); },
               .orders = orders,
               .rejectsPhotosOf = [](const std::string& applicant) { return applicant == "陈退回"; },
               .openSet =
                   [this](const std::string& cardNo, const std::string& groupId, const std::string& setName,
                          const std::string& endDate, const std::string& residue) {
                       accounts.setTourismSet(cardNo, groupId, setName, endDate, residue);
                   },
               .issueCard = [this](const std::string& user, const std::string& name, const std::string& idNo,
                                   const std::string& alias) { return accounts.issueCard(user, name, idNo, alias); }}),
      draws({.cardsOf = [this](const std::string& user) { return accounts.cardsOf(user); },
             .now = options.clock.seconds()}),
      mall(*orders, &DesignService::productCost),
      operatorServer(keys, authority),
      band(keys, authority),
      push(keys, authority),
      firmware(keys, authority) {
    // A picture for every picture a reply names that nothing else serves, with what the reply calls it written on
    // it (the home page's banners, the news, ...), made when it is first asked for.
    operatorServer.servePicturesOfReplies(options.pictures.empty() ? SealedServer::PictureMaker(captionedPicture)
                                                                   : keptCaptionedPictures(options.pictures));
    auto userOfRequest = [this](const Received& r) { return userOf(r); };
    accounts.install(operatorServer);
    // A card that, once bound, carries the leisure set 201 (its tourist spots can be booked); the kept state adds
    // the sets bought since.
    accounts.setTourismSet("3104000000000008", "201", "惠民休闲年卡");
    orders->install(operatorServer, userOfRequest);
    // One balance per card: a load written into the watch moves the operator's balance of its card.
    orders->onWritten([this](const Order& order) {
        const double yuan = pf::text::doubleValue(order.amount);
        accounts.creditEpurse(order.cardNo, static_cast<long long>(yuan * 100 + 0.5), order.loadSerial());
    });
    orders->setClock(options.clock.seconds());
    // The band cloud's time (which the handset sets the band's clock by) is the sandbox's when it was given one.
    if (options.clockGiven) band.setServerTime(options.clock.now());
    feedback.install(operatorServer, userOfRequest);
    hospital.install(operatorServer, userOfRequest);
    branches.install(operatorServer, userOfRequest);
    leisure.install(operatorServer, userOfRequest);
    draws.install(operatorServer, userOfRequest);
    design.install(operatorServer);
    mall.install(operatorServer, userOfRequest);
}

Services::~Services() {
    firmware.stop();
    push.stop();
    band.stop();
    operatorServer.stop();
}

pf::Result<void> Services::serveFixtures() {
    const std::string operatorFixtures = options.fixtures + "/operator";
    if (isFolder(operatorFixtures)) {
        if (auto loaded = operatorServer.loadFixtures(operatorFixtures); !loaded) return loaded.error();
    }
    if (isFolder(options.fixtures + "/band")) {
        if (auto loaded = band.loadFixtures(options.fixtures + "/band"); !loaded) return loaded.error();
    }
    // The server configuration with the city's merchant areas, offering an update when asked.
    if (options.offerUpdate || isFolder(operatorFixtures)) {
        if (auto configured = serveConfiguration(operatorServer, operatorFixtures, options.offerUpdate); !configured)
            return configured.error();
    }
    // The pictures the home definition names.
    if (isFolder(options.fixtures + "/operator-files")) {
        if (auto served = operatorServer.serveFolder(options.fixtures + "/operator-files"); !served)
            return served.error();
    }
    // The operator's web pages the application opens.
    serveWebPages(operatorServer);
    // The application store's lookup stand-in: what the store publishes, on GET "/lookup" (whatever the query). It
    // publishes the version the package installs, or a newer one when the sandbox is asked to offer an update.
    const char* lookupFile = options.offerUpdate ? "lookup-newer.json" : "lookup.json";
    if (auto published = pf::fs::readText((std::filesystem::path(options.fixtures) / "store" / lookupFile).string()))
        operatorServer.serveFile("/lookup", *published);
    return {};
}

pf::Result<StateFile::Found> Services::keep(const std::string& path, std::string* setAside) {
    state_.emplace(path);
    state_->add({"hospital", [this] { return hospital.state(); }, [this](const Json& j) { return hospital.restore(j); }});
    state_->add({"leisure", [this] { return leisure.state(); }, [this](const Json& j) { return leisure.restore(j); }});
    state_->add({"mall", [this] { return mall.state(); }, [this](const Json& j) { return mall.restore(j); }});
    state_->add({"band", [this] { return band.state(); }, [this](const Json& j) { return band.restore(j); }});
    auto found = keepOperatorState(*state_, operatorServer, accounts, *orders, feedback, setAside);
    // The ports beside it, in a file of their own: written at a start that listens elsewhere, whatever else changes.
    portsFile_.emplace(path + ".ports");
    portsFile_->add({"ports", [this] { return keptPorts(); }, [this](const Json& j) { return restorePorts(j); }});
    if (auto ports = portsFile_->load(); !ports)
        std::cerr << "townpass-sandbox: the ports kept are not read: " << ports.error().message << "\n";
    if (!found) return found;
    hospital.onChange(state_->saver());
    leisure.onChange(state_->saver());
    mall.onChange(state_->saver());
    band.onChange(state_->saver());
    return found;
}

void Services::addSampleUser() {
    // Made the same way at each start until the first change writes the state, which then holds it.
    if (!accounts.hasPhone(kSamplePhone)) {
        const std::string sample = accounts.addUser(kSamplePhone, kSamplePassword, kSampleName);
        orders->addSampleTopUps(sample);
        mall.addSampleOrder(sample, kSampleName, kSamplePhone, city::address("湖心区", "榕荫路18号"));
        leisure.addSampleOrder(sample, kSampleName, kSamplePhone, "690102198503120016");
    }
    if (!accounts.hasPhone(kSecondPhone)) accounts.addUser(kSecondPhone, kSamplePassword, kSecondName);
    // The sample user's two favourite branches, the two nearest the centre. The favourites last as long as the
    // process and nothing changes them, so they are given again at each start.
    const auto nearest = branches.branchIDs();
    branches.setFavourites(accounts.userOfPhone(kSamplePhone), {nearest.at(0), nearest.at(1)});
}

namespace {

constexpr const char* kPortNames[] = {"operator", "band", "push", "firmware"};

}  // namespace

Json Services::keptPorts() const {
    std::lock_guard lock(portsMutex_);
    if (ports_ == Ports{}) return Json();
    Json kept = Json::object();
    for (std::size_t i = 0; i < ports_.size(); ++i) kept[kPortNames[i]] = ports_[i];
    return kept;
}

bool Services::restorePorts(const Json& kept) {
    Ports read{};
    if (!kept.is_null()) {
        if (!kept.is_object()) return false;
        for (std::size_t i = 0; i < read.size(); ++i) {
            const Json& port = keptMember(kept, kPortNames[i]);
            if (!port.is_number_integer() || port.get<std::int64_t>() < 1 || port.get<std::int64_t>() > 65535)
                return false;
            read[i] = port.get<int>();
        }
    }
    std::lock_guard lock(portsMutex_);
    ports_ = read;
    return true;
}

pf::Result<void> Services::start(int operatorPort) {
    const Ports kept = [this] {
        std::lock_guard lock(portsMutex_);
        return ports_;
    }();
    // A kept port that another program holds now is left to it (never shared): the server listens on a free one,
    // which is kept from here on.
    auto listen = [](const char* name, int port, auto& server) -> pf::Result<void> {
        if (port == 0) return server.start();
        if (server.start(port)) return {};
        std::cerr << "townpass-sandbox: the " << name << " server's port " << port
                  << ", kept with the state, is taken; listening on another\n";
        return server.start();
    };
    if (auto started = operatorPort ? operatorServer.start(operatorPort) : listen(kPortNames[0], kept[0], operatorServer);
        !started)
        return started.error();
    if (auto started = listen(kPortNames[1], kept[1], band); !started) return started.error();
    if (auto started = listen(kPortNames[2], kept[2], push); !started) return started.error();
    if (auto started = listen(kPortNames[3], kept[3], firmware); !started) return started.error();
    const Ports now{operatorServer.port(), band.port(), push.port(), firmware.port()};
    {
        std::lock_guard lock(portsMutex_);
        ports_ = now;
    }
    if (portsFile_ && now != kept) portsFile_->saver()();
    return {};
}

}  // namespace sandbox
