// The sandbox's servers with every service on them, wired as the townpass-sandbox program runs them and as tests run
// them in one process: the operator server with the accounts, the orders and watch top-ups, the feedback, the hospital
// booking, the city's branches and merchants, the leisure card, the prize draw, the card designer and the card mall;
// the band cloud; the push server; the band's firmware server. Who asks the operator server is the user signed in on
// the request's session. A leisure order, once paid, has the card it was bought for carry its set (an existing card
// of the user's, or a new card issued to the user's account). With a state file (keep()), every service's state is
// kept in it and read back at the next start, and the ports its servers listen on beside it (FILE.ports): a restart
// on the same file listens on the same addresses (what a handset kept of them, a download to resume, a picture named
// by its address, still leads there); a kept port taken meanwhile is left to whoever holds it, and another one kept.
//
// Made, then serveFixtures(), keep() when state is kept, addSampleUser(), start(). The servers stop when it goes.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/result.h"
#include "sandbox/band_cloud_server.h"
#include "sandbox/branch_service.h"
#include "sandbox/design_service.h"
#include "sandbox/draw_service.h"
#include "sandbox/feedback_service.h"
#include "sandbox/firmware_server.h"
#include "sandbox/hospital_service.h"
#include "sandbox/leisure_service.h"
#include "sandbox/mall_service.h"
#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"
#include "sandbox/account_service.h"
#include "sandbox/state_file.h"
#include "sandbox/time_source.h"

namespace sandbox {

class Services {
public:
    struct Options {
        std::string fixtures;       // the fixtures' folder (operator/, operator-files/, band/, store/)
        bool offerUpdate = false;   // the server configuration offers an update
        std::string pictures;       // where the pictures it makes are kept across runs ("": made each run)
        TimeSource clock;           // what it dates by
        bool clockGiven = false;    // the band cloud's time is the clock's too
        std::shared_ptr<OrderService> orders;  // the orders, with their payment key (required)
    };
    // The sample user: its phone, password and true name.
    static constexpr const char* kSamplePhone = "13800000000";
    static constexpr const char* kSamplePassword = "123456";
    static constexpr const char* kSampleName = "张三";
    // A second named user on the same handset (a user registered here has no true name, which the band module
    // asks for): nothing of its own.
    static constexpr const char* kSecondPhone = "13800000009";
    static constexpr const char* kSecondName = "李四";

    Services(const Keys& keys, std::shared_ptr<const Authority> authority, Options options);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Answers from the fixtures: the methods without state, the server configuration, the pictures the home
    // definition names, the web pages, the store's lookup. An error when a fixture cannot be read.
    pf::Result<void> serveFixtures();
    // Keeps every service's state in the file at `path`: restored now (a damaged file set aside, its new path in
    // `setAside`), saved after each change.
    pf::Result<StateFile::Found> keep(const std::string& path, std::string* setAside = nullptr);
    // The sample user (13800000000, password 123456, the true name 张三), unless the state holds it: two card top-ups,
    // a design order of the mall's and a leisure order of the leisure card's wait for payment. And the second user
    // (13800000009, the same password, 李四), unless the state holds it. The sample user's two favourite branches
    // (the two nearest the centre), at every start.
    void addSampleUser();
    // Starts the servers (the operator's on `operatorPort`, 0: the kept one or any free port; the others on the kept
    // ports or free ones). The ports are kept beside the state file, written now when they are not the kept ones.
    pf::Result<void> start(int operatorPort = 0);

    // The user signed in on a request's session ("" when none).
    std::string userOf(const Received& r) const { return accounts.sessionUser(r.sessionId); }

    Options options;
    AccountService accounts;
    std::shared_ptr<OrderService> orders;
    FeedbackService feedback;
    HospitalService hospital;
    BranchService branches;
    LeisureService leisure;
    DrawService draws;
    DesignService design;
    MallService mall;

private:
    // The operator's, the band cloud's, the push server's and the firmware server's ports: what the state kept (0:
    // none) until the servers listen, then theirs.
    using Ports = std::array<int, 4>;
    Json keptPorts() const;
    bool restorePorts(const Json& kept);

    std::optional<StateFile> state_;
    std::optional<StateFile> portsFile_;
    mutable std::mutex portsMutex_;
    Ports ports_{};

public:
    // Last: they stop first, before anything their requests reach goes.
    OperatorServer operatorServer;
    BandCloudServer band;
    PushServer push;
    FirmwareServer firmware;
};

}  // namespace sandbox
