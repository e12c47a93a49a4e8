/*
 * Fetches the in-app messages, merges them into a list kept in the settings, and shows that list
 * and its single messages. requestMessage sends the stored time mark, MessagesQuery::parse turns
 * the answer into a MessageReply, and storeMessagesFromArray puts the entries not yet stored in
 * front of the old ones. The settings under kMessageArrayKey are the shared state: the list screen
 * shows them, and didSelect writes its read marks back to them. A record is a dictionary of texts,
 * read through field().
 */
#include "app/shell/MessageViewController.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Theme.h"
#include "app/shell/HomePageDefinition.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::shell {

using pf::ui::Rect;

// ---- The fetch and the store

Parameters MessagesQuery::parameters(const Request& r) {
    return JSON{{"clazz", kMessageRequestClass}, {"uuid", Townpass::UUIDFromVendor()}, {"serTime", r.serTime}};
}

pf::Result<MessageReply> MessagesQuery::parse(const Townpass::Reply& reply) {
    // The one shape that is refused. A reply without "msg" or without a list still parses, so
    // requestMessage treats it as a fetch that brought nothing.
    if (!reply.isObject()) return Townpass::replyError(name, "the reply is not an object");
    MessageReply parsed;
    const JSON* msg = reply.msg();
    if (!msg) return parsed;
    const auto serTime = Townpass::textMember(*msg, "serTime");
    parsed.serTime = serTime.value_or("");
    // Kept apart from the text, because serTime is "" both for a missing mark and for an empty
    // one; saveSerTimeFromObject needs the difference.
    parsed.hasSerTime = serTime.has_value();
    const JSON* list = Townpass::listMember(*msg, "msgs");
    if (!list) return parsed;
    // An empty "msgs" list leaves the optional set and a missing one leaves it unset;
    // requestMessage merges nothing in either case.
    parsed.messages.emplace();
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        auto text = [&](std::string_view member) { return memberText(entry, member); };
        parsed.messages->push_back(ServerMessage{text("title"), text("createdTime"), text("picUrl"),
                                                 text("decription"), text("isPush"), text("createdUser"),
                                                 text("id")});
    }
    return parsed;
}

namespace {

// Gives "" for a record that is not a dictionary and for a name it does not hold, so callers can
// read stored records without checking their shape first.
std::string field(const pf::Value& record, const std::string& name) {
    if (!record.isDict()) return {};
    const pf::Value* value = record.asDict().find(name);
    return value ? value->stringOr() : std::string();
}

pf::Array storedMessages() {
    return TownpassPlartform::setting(kMessageArrayKey);
}

// The integer value of a text as the stored records are read: leading blanks, a sign and digits; anything
// else reads as 0.
long integerValue(const std::string& text) { return static_cast<long>(pf::text::integerValue(text)); }

}  // namespace

// A record without "isRead" gives "" here, which reads as 0, so it counts as unread.
long unreadMessageCount(const pf::Array& messages) {
    long unread = 0;
    for (const auto& record : messages)
        if (integerValue(field(record, "isRead")) == 0) ++unread;
    return unread;
}

pf::Array storeMessagesFromArray(const std::vector<ServerMessage>& messages) {
    // Taken once before the merge: every new entry is compared with the list as it was, not with
    // the entries added in this call. Two messages of one reply with the same second are therefore
    // both kept.
    const pf::Array stored = storedMessages();
    pf::Array fresh;
    // Walking backwards and inserting each at the front keeps the server's order: for A, B, C the
    // steps give C, then B C, then A B C.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        // The formatted time, to the second, is the key that tells a stored message from a new
        // one. Changing this pattern would make it differ from the "timeStr" of records already
        // stored, and messages sent again would come in a second time as unread.
        const std::string timeStr = Townpass::stringFromTimeIntervalStr(it->createdTime, "yyyy/MM/dd   HH:mm:ss");
        bool seen = false;
        for (const auto& record : stored) seen = seen || field(record, "timeStr") == timeStr;
        if (seen) continue;
        pf::Dict record{{"title", it->title},
                        {"createdTime", it->createdTime},
                        {"picUrl", it->picUrl},
                        {"decription", it->decription},
                        {"isPush", it->isPush},
                        {"createdUser", it->createdUser},
                        {"timeStr", timeStr},
                        {"dateStr", Townpass::stringFromTimeIntervalStr(it->createdTime, "yyyy/MM/dd   HH:mm")},
                        {"id", it->id},
                        {"isRead", "0"}};
        fresh.insert(fresh.begin(), pf::Value(std::move(record)));
    }
    pf::Array merged = std::move(fresh);
    merged.insert(merged.end(), stored.begin(), stored.end());
    // With nothing stored and nothing new the key is not written, so the list screen's test for a
    // stored value is not made true by an empty fetch.
    if (!merged.empty()) TownpassPlartform::saveSetting(kMessageArrayKey, merged);
    return merged;
}

void saveSerTimeFromObject(const MessageReply& reply) {
    // Writes to kServerTimeKey, a different setting from the kMessageSerTimeKey that the next
    // request reads.
    if (reply.hasSerTime) TownpassPlartform::saveSetting(kServerTimeKey, reply.serTime);
}

// The completion may be empty; every path checks it before the call. All paths hand over the list
// that storeMessagesFromArray returns, so the caller has the stored messages to show even when the
// fetch fails.
void requestMessage(MessageCompletion completion) {
    const std::string stored = TownpassPlartform::setting(kMessageSerTimeKey);
    const std::string serTime = stored.empty() ? std::string("0") : stored;
    (void)call<MessagesQuery>({serTime}, {}, [completion](const CallResult<MessagesQuery>& parsed) {
        // No answer came from the server. The time mark is left as it was, so the next request
        // asks from the same point; the merge with an empty list just gives back what is stored.
        if (!parsed && !parsed.error().replied()) {
            const pf::Array stored = storeMessagesFromArray({});
            // Mended: a fetch the in-flight guard refused (the home page's fetch still out) never completed, so a
            // list waiting for it kept refreshing for ever.
            if (parsed.error().is(CallError::Kind::Busy)) {
                if (completion) completion(stored, unreadMessageCount(stored));
            } else if (completion) {
                completion(stored, 0);
            }
            return;
        }
        // An answer that was an error is handled as an empty reply. Its blank time mark is stored,
        // and the next request then sends "0"; the "timeStr" comparison keeps messages already
        // stored from being added again.
        const MessageReply fields = parsed ? *parsed : MessageReply{};
        TownpassPlartform::saveSetting(kMessageSerTimeKey, fields.serTime);
        const std::vector<ServerMessage> none;
        const pf::Array merged = storeMessagesFromArray(fields.messages ? *fields.messages : none);
        if (completion) completion(merged, unreadMessageCount(merged));
        // Runs after the completion, and just for a reply that brought at least one message, so a
        // completion that reads kServerTimeKey still finds the earlier mark.
        if (fields.messages && !fields.messages->empty()) saveSerTimeFromObject(fields);
    });
}

// ---- The list

void MessageViewController::loadView() { setView(attachTable(Townpass::screenTable(), pf::retained(this))); }

void MessageViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle(kMessageListTitle);
    messageView_ = std::make_shared<pf::ui::View>(Rect{20, 100, 280, 240});
    auto close = std::make_shared<pf::ui::Button>(Rect{240, 0, 40, 40});
    close->addAction(pf::weakBind(this, &MessageViewController::closePressed));
    messageView_->addSubview(close);
    Animations::roundedCorners(messageView_);
    // The one page: the stored list at once, then the merged list the fetch gives (the stored list when another
    // fetch of the messages, the home page's, is still out).
    list().show(pf::weakly(this, [](MessageViewController& self, long, Townpass::PagedList<pf::Value>::Completion done) {
        // Shows the stored rows before the request goes out, so the page is not blank while the
        // server is awaited. The completion later replaces them with the merged list.
        if (TownpassPlartform::isUserDefaultHasValueForKey(kMessageArrayKey)) self.list().setRows(storedMessages());
        Townpass::shell::requestMessage([done](const pf::Array& messages, long) { done(messages); });
    }));
}

void MessageViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    tableView()->setTableFooterView(std::make_shared<pf::ui::View>());
    if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

void MessageViewController::closePressed() {
    if (messageView_) messageView_->removeFromSuperview();
}

pf::ui::TableViewCellPtr MessageViewController::cellFor(pf::ui::TableView& table, const pf::Value& record,
                                                        const pf::ui::IndexPath&) {
    // Subviews are made once for a new cell and found again by tag when the cell is reused. The
    // tags 2 to 5 must agree between the creation below and the look-ups after it.
    auto cell = table.dequeueReusableCell(kMessageCellIdentifier);
    if (!cell) {
        cell = std::make_shared<Townpass::ListCell>(kMessageCellIdentifier);
        const double w = table.bounds().size.width;
        auto add = [&](std::shared_ptr<pf::ui::View> view, long tag) {
            view->setTag(tag);
            cell->contentView()->addSubview(view);
        };
        add(std::make_shared<pf::ui::Label>(Rect{30, 6, w - 40, 20}), 2);
        add(std::make_shared<pf::ui::Label>(Rect{30, 28, w - 40, 16}), 3);
        add(std::make_shared<pf::ui::Label>(Rect{30, 46, w - 40, 14}), 4);
        add(std::make_shared<pf::ui::View>(Rect{10, 12, 8, 8}), 5);
    }
    auto label = [&](long tag) { return std::dynamic_pointer_cast<pf::ui::Label>(cell->viewWithTag(tag)); };
    auto title = label(2);
    if (title) title->setText(field(record, "title"));
    if (auto text = label(3)) text->setText(field(record, "decription"));
    if (auto date = label(4)) date->setText(field(record, "dateStr"));
    // A reused cell still has the colours of its former row, so both the mark and the title are
    // set for read and unread alike.
    const bool unread = field(record, "isRead") == "0";
    if (auto mark = cell->viewWithTag(5))
        mark->setBackgroundColor(unread ? Townpass::colorWithHexString(kMessageMarkUnreadColour)
                                        : pf::ui::Color::lightGray());
    if (title) title->setTextColor(unread ? pf::ui::Color::black() : pf::ui::Color::gray());
    return cell;
}

void MessageViewController::willDisplayCell(pf::ui::TableView&, const pf::ui::TableViewCellPtr&,
                                            const pf::ui::IndexPath& ip) {
    // The identifier stays until a row with that "id" is displayed, so a message missing from the
    // stored rows can still be opened once the fetch has brought it in.
    const pf::Value* record = rowAt(ip);
    if (jumpID_.empty() || !record || jumpID_ != field(*record, "id")) return;
    // Cleared before the delay starts, so showing the same row again does not plan a second
    // selection.
    jumpID_.clear();
    // The handle is kept in a member and the callback holds the screen weakly: if the screen is
    // gone after the half second, nothing is selected.
    preselectTask_ = pf::RunLoop::main().after(
        pf::Seconds(0.5),
        pf::weakly(this, [ip](MessageViewController& self) { (void)self.tableView()->userSelectRow(ip); }),
        "message preselection");
}

void MessageViewController::didSelect(pf::ui::TableView&, const pf::Value& record, const pf::ui::IndexPath& ip) {
    const pf::Value original = record;  // the row itself changes below
    // Works on a copy of the rows, changes one entry, then saves the whole list and shows it. The
    // settings and the screen thus hold the same read marks, and the next merge starts from them.
    pf::Array marked = rows();
    if (original.isDict()) {
        pf::Dict read = original.asDict();
        read.set("isRead", "1");
        marked[static_cast<std::size_t>(ip.row)] = pf::Value(std::move(read));
    }
    TownpassPlartform::saveSetting(kMessageArrayKey, marked);
    list().setRows(std::move(marked));

    // The detail page gets the record as it was before the mark, so its "isRead" may still be "0".
    // A record that is not a dictionary opens a page with empty texts.
    Townpass::push<MessageDetailViewController>(pf::retained(this),
                                                {original.isDict() ? original.asDict() : pf::Dict{}});
}

// ---- One message

void MessageDetailViewController::loadView() {
    setView(attachDetail(screenDetail(), pf::retained(this)));
    setTitle(kMessageDetailTitle);
}

// The texts come from the input alone, without a new fetch; a missing member leaves its label
// empty.
void MessageDetailViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    auto text = [&](const std::string& name) { return field(pf::Value(input_.message), name); };
    auto row = detail.row("messageView", 20);
    row->addSubview(themeLabel("titleLabel", {15, 10, w - 30, 22}, text("title"), 17, pf::ui::Color::black()));
    row->addSubview(themeLabel("timeLabel", {15, 36, w - 30, 16}, text("dateStr"), 13));
    // The text as high as it needs: the page scrolls, not the text.
    const std::string body = text("decription");
    // The height is measured with the same font size argument and width as the view is laid out
    // for. With a detail width of 320, the text is measured at 300 and the view is 300 wide;
    // changing one without the other would cut the text or leave a gap.
    auto message = std::make_shared<pf::ui::TextView>(
        Rect{10, 60, w - 20, Townpass::getStringHeight(body, 14, w - 20)});
    message->setAccessibilityIdentifier("msgDetail");
    message->setEditable(false);
    message->setText(body);
    row->addSubview(message);
}

void registerMessageScreens(Routes& routes) {
    routes.screen<MessageViewController>({"Message", "MessageViewController"});
    routes.screen<MessageDetailViewController>({"Message", "MessageDetailViewController"});
    // The action keeps a reference to the route table itself, not to this local name, so the table
    // must outlive the actions registered in it.
    const Routes& table = routes;
    routes.action("MESSAGE", [&table](const std::string& ID) { return table.make<MessageViewController>({ID}); });
}

}  // namespace Townpass::shell
