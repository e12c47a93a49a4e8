/*
 * Judges each server reply, shows the user what went wrong, and drives the loading indicator and
 * toasts. Judging and showing are separate steps: readEnvelope turns a reply into a verdict
 * without touching the screen, and showVerdict then displays it as the caller asked. Shared state
 * lives in the environment. The presenter and the update handler are read and written under a
 * mutex, while the toast slots and the waiting messages have no lock and rely on the main thread.
 */
#include "app/Classes/Common/ReplyCheck.h"

#include "platform/foundation/environment.h"

#include <atomic>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ShownMessage.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"

namespace Townpass {

namespace {
// What this file keeps for the current environment.
struct FileState {
    // Guards presenter and updateApp. The pulling flag is atomic and is read without it.
    std::mutex mutex;
    LoadingPresenter presenter;
    std::function<void()> updateApp;
    std::atomic<bool> pulling{false};
};
FileState& state() { return pf::env().get<FileState>(); }

// The last toast of each receiver (main thread only). A receiver that has gone is dropped with its toast.
struct ToastSlot {
    std::weak_ptr<pf::ui::ViewController> owner;
    // Set for the null receiver. Its weak owner reads as expired from the start, so without this
    // flag setToast would drop the slot as if its screen had gone.
    bool ownerless = false;
    std::shared_ptr<pf::ui::Toast> toast;
    std::weak_ptr<pf::RunLoop> loop;  // the main loop that will take the toast away
    // Seconds on the clock of `loop`, so it can only be compared with that same loop's now().
    double shownAt = 0;
};
std::map<const void*, ToastSlot>& toastSlots() {
    struct Slot {
        std::map<const void*, ToastSlot> value;
    };
    return pf::env().get<Slot>().value;
}

// Returns a copy, so the callbacks run after the lock is released. A callback that installs
// another presenter would otherwise block on the mutex.
LoadingPresenter presenter() {
    std::lock_guard lock(state().mutex);
    return state().presenter;
}

bool truthy(const std::optional<std::string>& text) { return text && pf::text::boolValue(*text); }

// The qualified call reaches the table overload. An unqualified name would stop at this function,
// which hides the outer one.
void endRefreshing(const pf::ui::ViewController* screen) { Townpass::endRefreshing(tableViewOf(screen)); }

void showGenericErrorLater(const Receiver& receiver) {
    // The message shows whatever happens to the receiver, which is kept until then; the environment holds the
    // messages waiting (main thread only).
    struct Waiting {
        pf::ScheduledTasks value;
    };
    pf::env().get<Waiting>().value.add(pf::RunLoop::main().after(
        pf::Seconds(kGenericErrorDelay), [receiver] { loadMessage(kGenericErrorText); }, "generic error"));
}

// The update handler is looked up when the callback runs, not when the prompt appears, so one
// installed in between is used.
void showUpdatePrompt(const std::string& message) {
    loadMessage(message, [] { updateApp(); });
}
}  // namespace

void installLoadingPresenter(LoadingPresenter p) {
    std::lock_guard lock(state().mutex);
    state().presenter = std::move(p);
}

void setUpdateApp(std::function<void()> updateApp) {
    std::lock_guard lock(state().mutex);
    state().updateApp = std::move(updateApp);
}

// The handler is copied under the lock and run outside it, so it may itself call setUpdateApp.
void updateApp() {
    std::function<void()> update;
    {
        std::lock_guard lock(state().mutex);
        update = state().updateApp;
    }
    if (update) update();
}

bool isTableViewPulling() { return state().pulling.load(); }
void setTableViewPulling(bool pulling) { state().pulling.store(pulling); }

std::shared_ptr<pf::ui::TableView> tableViewOf(const pf::ui::ViewController* screen) {
    // The loaded check comes before view() so that asking for the table does not create the view.
    // A root view of another type gives null through the cast.
    if (!screen || !screen->isViewLoaded()) return nullptr;
    return std::dynamic_pointer_cast<pf::ui::TableView>(const_cast<pf::ui::ViewController*>(screen)->view());
}

void endRefreshing(const std::shared_ptr<pf::ui::TableView>& table) {
    if (!table) return;
    if (auto header = table->refreshHeader()) header->endRefreshing();
    if (auto footer = table->refreshFooter()) footer->endRefreshing();
}

namespace {

// What the envelope check decided and what it shows, before anything is shown.
struct EnvelopeVerdict {
    enum class Shows { Nothing, Message, GenericLater, UpdatePrompt };
    // Independent of `shows`: an accepted reply can still carry a message to display.
    bool accepted = false;
    Shows shows = Shows::Nothing;
    std::string message;  // Message, UpdatePrompt
};

EnvelopeVerdict accept() { return {true}; }
EnvelopeVerdict refuse(EnvelopeVerdict::Shows shows = EnvelopeVerdict::Shows::Nothing, std::string message = {}) {
    return {false, shows, std::move(message)};
}

EnvelopeVerdict readEnvelope(const Reply& reply) {
    using Shows = EnvelopeVerdict::Shows;
    // A body that did not open is refused with nothing shown, whatever display the caller chose.
    if (!reply.exists()) return refuse();
    if (!reply.isObject()) return refuse(Shows::GenericLater);
    // A true "success" settles the matter before "result" or "msg" is looked at.
    if (truthy(reply.text("success"))) return accept();

    const std::string result = reply.result();
    const JSON* msg = reply.msg();

    if (result == "OK") {
        // "OK" is enough when "msg" is missing or is not an object.
        if (!msg) return accept();
        const std::string clazz = textMember(*msg, "clazz").value_or("");
        if (clazz == "CommonMsgCode") {
            // The message is shown for success and failure alike; only the code decides
            // acceptance. With a resultMsg of "x", resultCode "1000" is accepted and "1001"
            // refused, and both show "x". Without a resultMsg the reply reaches the final accept.
            if (auto message = textMember(*msg, "resultMsg"))
                return {textMember(*msg, "resultCode") == std::optional<std::string>("1000"), Shows::Message,
                        *message};
        }
        if (clazz == "LeisureCkCodeRes") {
            // Works the same way with "OK" as the good code, but an empty respDesc counts as no
            // message.
            if (auto desc = textMember(*msg, "respDesc"); desc && !desc->empty())
                return {textMember(*msg, "respCode") == std::optional<std::string>("OK"), Shows::Message, *desc};
        }
        // Matches any class name containing the word, in any letter case. Unlike the two cases
        // above, success shows no message, and a failure without resultMsg is refused silently.
        if (pf::text::containsCaseInsensitive(clazz, "hospital")) {
            if (textMember(*msg, "resultCode") == std::optional<std::string>("0")) return accept();
            if (auto message = textMember(*msg, "resultMsg")) return refuse(Shows::Message, *message);
            return refuse();
        }
        return accept();
    }

    // Reached for any "result" other than "OK", a missing one included. An inner "OK" still
    // accepts the reply; any other inner value, even null, gives the generic message and leaves
    // the outer resultMsg unread.
    if (msg && msg->contains("result")) {
        if (textMember(*msg, "result") == std::optional<std::string>("OK")) return accept();
        return refuse(Shows::GenericLater);
    }
    const auto resultMsg = reply.text("resultMsg");
    if (!resultMsg) return refuse(Shows::GenericLater);
    // Shown whether or not messages are on: the user must be able to update.
    if (result == "OR3" || result == "OR9") return refuse(Shows::UpdatePrompt, *resultMsg);
    return refuse(Shows::Message, *resultMsg);
}

// How a verdict shows: `messages` off leaves out the server's message (the generic message and the update prompt
// still show); `silent` leaves out everything but the update prompt.
void showVerdict(const EnvelopeVerdict& verdict, const Receiver& receiver, ErrorDisplay display, bool messages) {
    using Shows = EnvelopeVerdict::Shows;
    switch (verdict.shows) {
        case Shows::Nothing: return;
        case Shows::UpdatePrompt: return showUpdatePrompt(verdict.message);
        case Shows::GenericLater:
            if (display != ErrorDisplay::Silent) showGenericErrorLater(receiver);
            return;
        case Shows::Message:
            // AlertNoToast passes this test and ends in the alert below, as Alert does.
            if (!messages || display == ErrorDisplay::Silent) return;
            if (display == ErrorDisplay::Toast)
                showToastWithMessage(receiver, verdict.message);
            else
                loadMessage(verdict.message);
            return;
    }
}

bool checkEnvelope(const Receiver& receiver, const Reply& reply, ErrorDisplay display, bool messages) {
    // Done before the reply is read, so the pull-to-refresh ends for a refused reply too.
    endRefreshing(receiver.get());
    const EnvelopeVerdict verdict = readEnvelope(reply);
    showVerdict(verdict, receiver, display, messages);
    return verdict.accepted;
}

}  // namespace

// A call without a third argument lands here. ErrorDisplay is a scoped enum and does not convert
// to bool, so the two overloads cannot be confused.
bool isResponseObjectOK(const Receiver& receiver, const Reply& reply, bool showErrorMsg) {
    return checkEnvelope(receiver, reply, ErrorDisplay::Alert, showErrorMsg);
}

bool isResponseObjectOK(const Receiver& receiver, const Reply& reply, ErrorDisplay display) {
    return checkEnvelope(receiver, reply, display, true);
}

void showLoading() { showLoadingView(std::nullopt, true); }

void showLoadingView(const std::optional<std::string>& text, bool userInteractionEnable) {
    // Tested when the call is made, not when the queued work runs. hideLoadingView has no such
    // test, so an indicator shown before a pull began can still be hidden.
    if (isTableViewPulling()) return;
    pf::dispatchMain([text, userInteractionEnable] {
        auto p = presenter();
        // The function is empty until a presenter is installed, and calling an empty std::function
        // throws.
        if (p.show) p.show(text, userInteractionEnable);
    });
}

void hideLoadingView() {
    pf::dispatchMain([] {
        auto p = presenter();
        if (p.hide) p.hide();
    });
}

std::shared_ptr<pf::ui::Toast> toast(const Receiver& receiver) {
    auto& slots = toastSlots();
    auto it = slots.find(receiver.get());
    if (it == slots.end()) return nullptr;
    if (!it->second.ownerless && it->second.owner.lock() != receiver) {
        slots.erase(it);  // a receiver that has gone, its address now reused
        return nullptr;
    }
    return it->second.toast;
}

void setToast(const Receiver& receiver, std::shared_ptr<pf::ui::Toast> t) {
    auto& slots = toastSlots();
    // Forget the slots of receivers that have gone.
    for (auto it = slots.begin(); it != slots.end();)
        it = (!it->second.ownerless && it->second.owner.expired()) ? slots.erase(it) : std::next(it);
    // Replaces the whole slot, leaving `loop` empty and `shownAt` at 0. A toast stored only
    // through here therefore never counts as on screen in toastOnScreen.
    slots[receiver.get()] = ToastSlot{receiver, receiver == nullptr, std::move(t)};
}

namespace {
// The receiver's toast is still on screen: visible, and its time on the current main loop not yet over.
bool toastOnScreen(const Receiver& receiver) {
    auto it = toastSlots().find(receiver.get());
    if (it == toastSlots().end() || !it->second.toast || !it->second.toast->isVisible()) return false;
    auto loop = it->second.loop.lock();
    // With the 1000 ms duration, a toast shown at 12.0 still counts at 12.75 and no longer at
    // 13.0. If the main loop has been replaced, the two times come from different clocks, so the
    // toast counts as gone.
    return loop && loop == pf::RunLoop::mainShared() && loop->now() - it->second.shownAt < kToastDurationMs / 1000.0;
}
}  // namespace

void showToastWithMessage(const Receiver& receiver, const std::string& whole) {
    // Shortening or rewording happens first, because the last toast holds the displayed text and
    // the comparison must be like for like.
    const std::string message = shownMessage(whole);
    auto last = toast(receiver);
    // The same text is not repeated while it is still on screen; once it has gone, a new failure is shown again.
    if (last && last->text() == message && toastOnScreen(receiver)) return;
    if (last) last->dismiss();
    auto shown = pf::ui::Toast::show(message, kToastDurationMs);
    setToast(receiver, shown);
    // Must follow setToast, which would wipe these two fields.
    auto& slot = toastSlots()[receiver.get()];
    slot.loop = pf::RunLoop::mainShared();
    slot.shownAt = pf::RunLoop::main().now();
    auto p = presenter();
    if (p.toast) p.toast(receiver, message);
}

void handleRequestFailureWithSessionDataTask(const Receiver& receiver, const pf::net::NetError& error) {
    pf::log("Error:" + error.description());
    showRequestFailure(receiver);
}

void showRequestFailure(const Receiver& receiver, ErrorDisplay display) {
    hideLoadingView();
    endRefreshing(receiver.get());
    // The current screen may differ from the receiver, and its table may be the one being pulled.
    if (auto current = currentScreen()) endRefreshing(current.get());
    // Silent and AlertNoToast stop here, after the indicator and the refresh have been dealt with.
    if (display == ErrorDisplay::Alert || display == ErrorDisplay::Toast)
        showToastWithMessage(receiver, kNetworkToastText);
}

void alertView(pf::ui::AlertView&, long) {
    pf::dispatchMain([] { pf::env().get<KeyboardManager>().enable = true; });
}

std::shared_ptr<pf::ui::AlertViewDelegate> alertDelegate() {
    struct Delegate : pf::ui::AlertViewDelegate {
        void willDismissWithButtonIndex(pf::ui::AlertView& alert, long index) override { alertView(alert, index); }
    };
    struct Slot {
        // One delegate per environment, kept alive by this slot. It has no state of its own, so
        // all alerts can share it.
        std::shared_ptr<pf::ui::AlertViewDelegate> value = std::make_shared<Delegate>();
    };
    return pf::env().get<Slot>().value;
}

}  // namespace Townpass
