// The application delegate: the one object whose state every part of the application shares, and the response
// filter that captures the operator server's session.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Classes/Common/Network.h"
#include "platform/foundation/value.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};

class AppDelegate {
public:
    // The shared delegate; tests may reset it.
    static AppDelegate& sharedAppdelegate();
    static void resetShared();

    // Start-up: makes the window and its root screens, then runs the launch sequence. The platform (the
    // simulator, or a test) calls it once on the main thread.
    bool application(pf::ui::Application& application, const pf::Dict& didFinishLaunchingWithOptions);

    // Shared state, read and written on the main thread.
    std::shared_ptr<pf::ui::Window> window;
    pf::Array commandArray;           // today's band command log
    std::string filePath;             // today's command log file
    bool isBluetoothOK = false;
    bool isWifi = false;
    bool isAdShowing = false;
    std::optional<Coordinate> currentUserLocation;
    pf::Array serviceList;            // branch categories
    pf::Dict launchUserInfo;          // payload of the notification whose alert is on screen
    pf::Array userBusDrawHistoryArray;
    pf::Array nearbyArray;
    pf::Dict addressDict;             // delivery address picked for an order
    bool allowImageEditing = false;
    pf::Dict hospitalUserDict;
    bool isInSmartBandModle = false;

    // The in-flight request table of the transport.
    const std::map<std::string, std::string>& tokenDict() const { return Network::tokenDict(); }
    // A pull-to-refresh is running (read from any thread).
    bool isTableViewPulling() const { return Townpass::isTableViewPulling(); }
    void setIsTableViewPulling(bool pulling) { Townpass::setTableViewPulling(pulling); }

    // The response filter: stores the session cookie, "token" and "uasToken" of every operator reply and turns
    // an "ERR_AUTH" result into a sign-in prompt on the main queue. Runs on the processing queue.
    void filteResponseObject(const Network::Object& responseObject, const pf::net::Response& response);

    // Asks the user to sign in again on the top screen of the selected tab (installed by the sign-in screens).
    void setAuthorisationPrompt(std::function<void()> prompt);

    // Connects the transport's hooks and this filter. Once per process, before the first request.
    void installServerRoad();

private:
    std::function<void()> authorisationPrompt_;
};
