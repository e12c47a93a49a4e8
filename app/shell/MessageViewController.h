// The in-app messages: the fetch of messages newer than the last one, the stored list with its read marks and
// the unread count (the home page's badge), and the two screens that show them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/ListScreen.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kMessagesMethod = "msgs.bytimestamps";
inline constexpr const char* kMessageRequestClass = "MsgReq";
inline constexpr const char* kMessageCellIdentifier = "MessageCell";
inline constexpr const char* kMessageListTitle = "消息";  // the navigation bar's title of the list
inline constexpr const char* kMessageDetailTitle = "消息详情";  // and of a message's page
inline constexpr const char* kMessageMarkUnreadColour = "fe8703";

// Every message seen, newest first, each a dictionary of texts ("title", "createdTime", "picUrl", "decription",
// "isPush", "createdUser", "timeStr", "dateStr", "id", "isRead"); device-wide.
inline const SettingKey<pf::Array> kMessageArrayKey{"kMessageArrayKey"};
// The server's time mark of the last reply; sent with the next request ("0" when empty).
inline const SettingKey<std::string> kMessageSerTimeKey{"kMessageSerTimeKey"};

// One message as the server sends it; a member missing or not a text reads as "".
struct ServerMessage {
    std::string title, createdTime, picUrl, decription, isPush, createdUser, id;
};

// The reply of "msgs.bytimestamps", read without the envelope check: "msg" -> "serTime" ("" when missing) and
// "msg" -> "msgs" (none when it is not a list; entries that are not objects are left out).
struct MessageReply {
    std::string serTime;
    bool hasSerTime = false;  // "msg" -> "serTime" was there
    std::optional<std::vector<ServerMessage>> messages;
};
// "msgs.bytimestamps": the messages newer than `serTime` ("0" for all). Its parser alone reads the reply.
struct MessagesQuery {
    static constexpr std::string_view name = "msgs.bytimestamps";
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::string serTime;
    };
    using Reply = MessageReply;
    static Parameters parameters(const Request& request);
    // Refused only when the reply is not an object; every other shape reads as above.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// Fetches the messages newer than the stored time mark and merges them into the stored list. The completion
// (when given) gets the merged list and the number of records whose "isRead" reads 0; a transport failure gives
// the stored list with a count of 0, after the network toast. A fetch not sent because another fetch is still
// out gives the stored list and its count at once (that other fetch brings the news).
using MessageCompletion = std::function<void(const pf::Array& messages, long unreadCount)>;
void requestMessage(MessageCompletion completion);

// Puts the server's messages not yet stored (by their "timeStr") at the front of the stored list, in the
// server's order; stores and returns the result.
pf::Array storeMessagesFromArray(const std::vector<ServerMessage>& messages);
// Stores "msg" -> "serTime" under the home definition's time mark when the reply has one.
void saveSerTimeFromObject(const MessageReply& reply);
// The records whose "isRead" has the integer value 0.
long unreadMessageCount(const pf::Array& messages);

// The message list, one page of the stored messages with the new ones fetched in front; opened with `jumpID` it
// opens that message 0.5 s after its row is shown.
class MessageViewController : public Townpass::TNViewController, public Townpass::PagedListScreen<pf::Value> {
public:
    struct Input {
        std::string jumpID;  // the message to preselect; empty for none
    };
    MessageViewController() : PagedListScreen(1, Townpass::Paging::OnePage) {}
    explicit MessageViewController(Input given)
        : PagedListScreen(1, Townpass::Paging::OnePage), jumpID_(std::move(given.jumpID)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void closePressed();

    void willDisplayCell(pf::ui::TableView&, const pf::ui::TableViewCellPtr&, const pf::ui::IndexPath&) override;

    // The message still to preselect; empty for none.
    const std::string& jumpID() const { return jumpID_; }

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const pf::Value& record, const pf::ui::IndexPath&) override;
    void didSelect(pf::ui::TableView&, const pf::Value& record, const pf::ui::IndexPath& ip) override;

private:
    std::string jumpID_;
    std::shared_ptr<pf::ui::View> messageView_;  // the overlay of the list (never shown by the list itself)
    pf::ScheduledTask preselectTask_;
};

// One message: its title, time and text in one row as high as the text needs.
class MessageDetailViewController : public pf::ui::ViewController, public Townpass::DetailScreen {
public:
    struct Input {
        pf::Dict message;  // the stored record
    };
    MessageDetailViewController() = default;
    explicit MessageDetailViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;

protected:
    void fillDetail(Townpass::DetailView& detail) override;

private:
    const Input input_{};
};

// The message screens, and the action code MESSAGE (the list; the link's identifier is the message to open).
void registerMessageScreens(Townpass::Routes& routes);

}  // namespace Townpass::shell
