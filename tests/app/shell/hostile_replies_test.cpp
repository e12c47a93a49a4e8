// Hostile replies to the pages that ask the operator's server at start and on appearing: the home page, the server
// configuration and the second operator's home page. For each reply the application keeps running, keeps what it
// stored, and logs or shows what the page does with such a reply; a silent or dripping server is ended by the
// request's deadline on virtual time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/shell/HomePage.h"
#include "app/shell/SecondOperator.h"
#include "app/shell/ServerConfig.h"
#include "app/shell/ShellKeys.h"
#include "platform/foundation/log.h"
#include "platform/net/network_services.h"
#include "shell_fixture.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;
using testing_support::sourcePath;

enum class Hostile {
    Deep,          // nested 30,000 levels (an 80 KB body)
    Large,         // more bytes than a reply may have
    MsgText,
    MsgNull,
    MsgList,
    MsgEmpty,      // "msg" an empty object
    MsgMissing,
    NotBase64,
    WrongKey,      // sealed with another key
    Noise,         // random bytes
    Status500,
    NeverAnswers,
    Drips,         // one byte per second, never ending
};

const char* nameOf(Hostile h) {
    switch (h) {
        case Hostile::Deep: return "deep";
        case Hostile::Large: return "large";
        case Hostile::MsgText: return "msg text";
        case Hostile::MsgNull: return "msg null";
        case Hostile::MsgList: return "msg list";
        case Hostile::MsgEmpty: return "msg empty";
        case Hostile::MsgMissing: return "msg missing";
        case Hostile::NotBase64: return "not base64";
        case Hostile::WrongKey: return "wrong key";
        case Hostile::Noise: return "noise";
        case Hostile::Status500: return "status 500";
        case Hostile::NeverAnswers: return "never answers";
        case Hostile::Drips: return "drips";
    }
    return "?";
}

// What the page shows: nothing (the reply check fails silently or the page ignores the reply), or the network
// toast of a failed connection.
enum class Shown { Nothing, NetworkToast };

struct Case {
    Hostile hostile;
    Shown shown;
    const char* logged;  // part of a line the log must hold; "" when nothing particular is logged
};

// The cases every page answers alike; `refused` is what the page logs of an "OK" reply without its payload.
std::vector<Case> cases(const char* refused, const char* emptyMsg) {
    return {
        {Hostile::Deep, Shown::Nothing, "is not a JSON object or array within the reply bounds"},
        {Hostile::Large, Shown::NetworkToast, "more than 8388608 bytes"},
        {Hostile::MsgText, Shown::Nothing, refused},
        {Hostile::MsgNull, Shown::Nothing, refused},
        {Hostile::MsgList, Shown::Nothing, refused},
        {Hostile::MsgEmpty, Shown::Nothing, emptyMsg},
        {Hostile::MsgMissing, Shown::Nothing, refused},
        {Hostile::NotBase64, Shown::Nothing, "does not open"},
        {Hostile::WrongKey, Shown::Nothing, "does not open"},
        {Hostile::Noise, Shown::Nothing, "does not open"},
        {Hostile::Status500, Shown::NetworkToast, "internal server error (500)"},
        {Hostile::NeverAnswers, Shown::NetworkToast, "timed out"},
        {Hostile::Drips, Shown::NetworkToast, "timed out"},
    };
}

// Holds a silent server's answer, and lets a dripping server's bytes go one at a time, until opened.
class Gate {
public:
    void enter() {
        std::lock_guard lock(mutex_);
        entered_ = true;
        cv_.notify_all();
    }
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void waitOpen() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }
    // The next byte of a dripping reply once the test lets it go; none once the gate is open.
    std::optional<std::string> nextDrip() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_ || allowed_ > dripped_; });
        if (open_) return std::nullopt;
        ++dripped_;
        cv_.notify_all();
        return std::string("Q");
    }
    // Lets one byte go and waits until the server has taken it.
    bool drip() {
        std::unique_lock lock(mutex_);
        ++allowed_;
        cv_.notify_all();
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return dripped_ == allowed_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false, open_ = false;
    int allowed_ = 0, dripped_ = 0;
};

sandbox::Reply sealedText(std::string text) {
    sandbox::Reply reply;
    reply.text = std::move(text);
    return reply;
}

sandbox::Reply rawText(std::string text) {
    sandbox::Reply reply;
    reply.sealed = false;
    reply.text = std::move(text);
    return reply;
}

sandbox::Reply hostileReply(Hostile h, const std::shared_ptr<Gate>& gate) {
    gate->enter();
    switch (h) {
        case Hostile::Deep:
            return sealedText(R"({"result":"OK","resultMsg":"","msg":)" + std::string(30000, '[') +
                              std::string(30000, ']') + "}");
        case Hostile::Large: return rawText(std::string(Townpass::kMaxReplyBytes + 4096, 'A'));
        case Hostile::MsgText: return sealedText(R"({"result":"OK","resultMsg":"","msg":"维护中"})");
        case Hostile::MsgNull: return sealedText(R"({"result":"OK","resultMsg":"","msg":null})");
        case Hostile::MsgList: return sealedText(R"({"result":"OK","resultMsg":"","msg":["bannerLst"]})");
        case Hostile::MsgEmpty: return sealedText(R"({"result":"OK","resultMsg":"","msg":{}})");
        case Hostile::MsgMissing: return sealedText(R"({"result":"OK","resultMsg":""})");
        case Hostile::NotBase64: return rawText("%%%% this is not Base64 at all %%%%");
        case Hostile::WrongKey: {
            auto reply = sandbox::Reply::ok(sandbox::Json{{"supportEmail", "spoof@example.com"}});
            reply.key = "not the body key";
            return reply;
        }
        case Hostile::Noise: {
            std::mt19937 random(20260101);
            std::string noise(4096, '\0');
            for (auto& c : noise) c = static_cast<char>(random());
            return rawText(std::move(noise));
        }
        case Hostile::Status500: {
            auto reply = sandbox::Reply::failure("ERR_SERVER", "服务器错误");
            reply.status = 500;
            return reply;
        }
        case Hostile::NeverAnswers:
            gate->waitOpen();  // once the case is over; the request has long ended
            return sandbox::Reply::ok();
        case Hostile::Drips: {
            sandbox::Reply reply;
            reply.pieces = [gate] { return gate->nextDrip(); };
            return reply;
        }
    }
    return sandbox::Reply::ok();
}

class HostileReplies : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        pf::setLogSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        });
    }

    void TearDown() override {
        for (auto& gate : gates_) gate->open();  // before the servers stop: they answer what they hold first
        ShellFixture::TearDown();
        pf::setLogSink(nullptr);
    }

    // Answers `method` with the case's reply, sends the page's request with `send` and moves time until the
    // request has ended: a silent or dripping server is still waited for one second before the deadline
    // (30 s) and no longer after it.
    void run(const Case& c, const std::string& method, const std::function<void()>& send) {
        auto gate = std::make_shared<Gate>();
        gates_.push_back(gate);
        operatorServer().on(method, [h = c.hostile, gate](const sandbox::Received&) { return hostileReply(h, gate); });
        {
            std::lock_guard lock(logMutex_);
            log_.clear();
        }
        send();
        ASSERT_EQ(Network::tokenDict().count(method), 1u) << nameOf(c.hostile);
        if (c.hostile == Hostile::NeverAnswers || c.hostile == Hostile::Drips) {
            ASSERT_TRUE(gate->waitEntered()) << nameOf(c.hostile);
            for (int second = 1; second < 30; ++second) {
                if (c.hostile == Hostile::Drips) {
                    ASSERT_TRUE(gate->drip()) << second;
                }
                loop_->advance(1);
                ASSERT_EQ(Network::tokenDict().count(method), 1u)
                    << nameOf(c.hostile) << ": ended after " << second << " s";
            }
            loop_->advance(1);
        }
        settle();
        ASSERT_TRUE(Network::tokenDict().empty());
        gate->open();
        loop_->advance(1.0);
    }

    // Checks what was shown on `receiver` and what was logged.
    void expectShownAndLogged(const Case& c, const Townpass::Receiver& receiver) {
        const char* name = nameOf(c.hostile);
        auto toast = Townpass::toast(receiver);
        if (c.shown == Shown::NetworkToast) {
            ASSERT_TRUE(toast) << name;
            EXPECT_EQ(toast->text(), Townpass::kNetworkToastText) << name;
        } else {
            EXPECT_FALSE(toast) << name << ": " << (toast ? toast->text() : "");
        }
        EXPECT_EQ(alertCount(), 0u) << name;
        std::lock_guard lock(logMutex_);
        std::size_t bytes = 0;
        bool found = std::string(c.logged).empty();
        for (const auto& line : log_) {
            bytes += line.size();
            found = found || line.find(c.logged) != std::string::npos;
            EXPECT_EQ(line.find(keys_.bodyKey), std::string::npos) << name << ": the body key is logged";
        }
        EXPECT_TRUE(found) << name << ": nothing logged holds \"" << c.logged << "\"";
        // The large reply is neither held nor written whole.
        EXPECT_LT(bytes, 256u * 1024) << name;
        Townpass::setToast(receiver, nullptr);  // the next case's toast is its own
    }

    std::vector<std::shared_ptr<Gate>> gates_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(HostileReplies, HomePageKeepsItsStoredDefinition) {
    ASSERT_TRUE(operatorServer().loadFixtures(sourcePath("sandbox/fixtures/operator")).ok());
    auto page = std::make_shared<HomePageViewController>();
    nav->pushViewController(page, false);
    loop_->advance(0.1);
    // The page's own request at appearance brings the fixture's definition, and the tab bar it builds brings a
    // home page of its own that asks too; both are answered before the hostile replies begin.
    loop_->advance(0.6);
    settle();
    ASSERT_TRUE(Network::tokenDict().empty());
    loop_->advance(1);
    settle();
    ASSERT_TRUE(Network::tokenDict().empty());
    loop_->advance(1);
    const pf::Value stored = TownpassPlartform::setting(kHomePageDataKey);
    ASSERT_TRUE(Townpass::jsonFromValue(stored).contains("msg"));
    const auto root = delegate().window->rootViewController();
    const auto rows = page->stackView()->arrangedSubviews();
    ASSERT_FALSE(rows.empty());

    for (const auto& c : cases("call home.define.info failed: unreadable reply", "")) {
        run(c, kHomeDefineMethod, [&] { page->requestHomeData(); });
        EXPECT_EQ(TownpassPlartform::setting(kHomePageDataKey), stored) << nameOf(c.hostile);
        EXPECT_EQ(delegate().window->rootViewController(), root) << nameOf(c.hostile);
        EXPECT_EQ(page->stackView()->arrangedSubviews(), rows) << nameOf(c.hostile);
        expectShownAndLogged(c, page);
    }
}

TEST_F(HostileReplies, ServerConfigurationKeepsTheStoredOne) {
    const pf::Value payModes(pf::Array{pf::Dict{{"code", "1"}, {"name", "支付宝"}}});
    const pf::Value phonePattern("^1[3-9]\\d{9}$");
    const pf::Array branchTypes{pf::Dict{{"", "全部"}}, pf::Dict{{"1", "自有"}}};
    TownpassPlartform::saveSetting(kPayModeLstKey, payModes);
    TownpassPlartform::saveSetting(kPhoneNumRegKey, phonePattern);
    TownpassPlartform::saveSetting(kBranchTypeArrayKey, branchTypes);
    TownpassPlartform::saveSetting(kSupportEmailKey, "help@example.com");
    TownpassPlartform::saveSetting(kAppUpdateURLKey, "https://example.com/townpass/download");

    for (const auto& c : cases("call base.cfg failed: unreadable reply", "call base.cfg failed: unreadable reply")) {
        run(c, kServerConfigMethod, [&] { delegate().talkToServer(); });
        const char* name = nameOf(c.hostile);
        EXPECT_EQ(TownpassPlartform::setting(kPayModeLstKey), payModes) << name;
        EXPECT_EQ(TownpassPlartform::setting(kPhoneNumRegKey), phonePattern) << name;
        EXPECT_EQ(pf::Value(TownpassPlartform::setting(kBranchTypeArrayKey)), pf::Value(branchTypes)) << name;
        EXPECT_EQ(pf::Value(delegate().serviceList), pf::Value(branchTypes)) << name;
        EXPECT_EQ(TownpassPlartform::setting(kSupportEmailKey), "help@example.com") << name;
        EXPECT_EQ(TownpassPlartform::setting(kAppUpdateURLKey), "https://example.com/townpass/download") << name;
        expectShownAndLogged(c, nullptr);
    }
}

TEST_F(HostileReplies, SecondOperatorKeepsItsBanner) {
    ASSERT_TRUE(operatorServer().loadFixtures(sourcePath("sandbox/fixtures/operator")).ok());
    auto page = std::make_shared<UglyHomePageViewController>();
    nav->pushViewController(page, false);
    settle();
    ASSERT_TRUE(Network::tokenDict().empty());
    loop_->advance(1.0);
    ASSERT_TRUE(page->banner());
    const auto banner = page->banner();
    const auto images = banner->imageURLs();
    ASSERT_FALSE(images.empty());

    for (const auto& c : cases("call home.bwapp.define.info failed: unreadable reply",
                               "call home.bwapp.define.info failed: unreadable reply")) {
        run(c, kSecondOperatorHomeMethod, [&] { page->viewWillAppear(false); });
        EXPECT_EQ(page->banner(), banner) << nameOf(c.hostile);
        EXPECT_EQ(page->banner()->imageURLs(), images) << nameOf(c.hostile);
        expectShownAndLogged(c, page);
    }
}

}  // namespace
