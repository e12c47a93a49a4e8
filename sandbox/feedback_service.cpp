/*
 * Keeps users' questions in memory and answers the two feedback methods from one shared State. An
 * upload goes through ownerOf() to settle whose it is, is checked, gets its number under the mutex
 * and then has its picture published on the server; a listing uses the same ownerOf() to pick the
 * asker's entries. state() and restore() turn the questions into JSON and back. Calls to the
 * server and to the change callback are made after the mutex is released.
 */
#include "sandbox/feedback_service.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/crypto/crypto.h"
#include "sandbox/state_file.h"

namespace sandbox {
namespace {

// The owner carries a prefix, "user:" or "device:", as ownerOf() builds it; questionTime is
// milliseconds since 1970 as decimal text.
struct Question {
    std::string id, owner, content, phone, questionTime;
    std::string picture;  // the JPEG as sent

    // Without a leading slash, as the list gives it to clients; the serveFile() calls put "/" in
    // front.
    std::string imagePath() const { return "img/feedback/" + id + ".jpg"; }
};

// Tests the length and the two opening bytes FF D8, nothing further into the picture.
bool isJpeg(const std::string& bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

std::int64_t systemNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The handlers hold this through a shared_ptr, so it lives as long as the server keeps them, even
// when the FeedbackService is gone.
struct FeedbackService::State {
    Options options;
    UserOf userOf;
    mutable std::mutex mutex;
    // Not owned; null until install(), and restore() then leaves the pictures for install() to
    // serve.
    SealedServer* server = nullptr;
    std::vector<Question> questions;  // in the order they came
    // The number the next question gets. restore() keeps it above the ids it takes in, so a new
    // question cannot take over an old picture's path.
    long next = 1;
    std::function<void()> changed;

    // The owner of what a request asks about: the session's user, else the device `deviceMember` names. None, with
    // the refusal, when the request names another user or names nobody at all.
    std::optional<std::string> ownerOf(const Received& r, const char* deviceMember, Reply& refusal) const {
        const std::string user = userOf ? userOf(r) : std::string();
        const std::string claimed = parameter(r, "userId");
        // Both cases are refused but with different codes: ERR_AUTH when nobody is signed in, EC7
        // when somebody else is. A request without "userId" goes on to the session or the device.
        if (!claimed.empty() && claimed != user) {
            refusal = user.empty() ? Reply::failure("ERR_AUTH", "登录已过期，请重新登录")
                                   : Reply::failure("EC7", "无权访问其他用户的数据");
            return std::nullopt;
        }
        // The prefix keeps a user "42" and a device "42" from seeing each other's questions.
        if (!user.empty()) return "user:" + user;
        const std::string device = parameter(r, deviceMember);
        if (device.empty()) {
            refusal = Reply::failure("EC6", "缺少设备标识");
            return std::nullopt;
        }
        return "device:" + device;
    }

    Reply submit(const Received& r) {
        Reply refusal;
        auto owner = ownerOf(r, "udid", refusal);
        if (!owner) return refusal;
        const std::string content = parameter(r, "content");
        if (content.empty()) return Reply::failure("EC4", "请输入问题");
        // The count comes first, so parts[0] exists when the other tests read it.
        if (r.parts.size() != 1 || !isJpeg(r.parts[0]) || r.parts[0].size() > options.maxPictureBytes)
            return Reply::failure("EC4", "反馈图片不是JPEG图片");
        // The id stays empty here; it is drawn from the counter under the lock below.
        Question question{{}, *owner, content, parameter(r, "phoneNo"),
                          std::to_string(options.now ? options.now() : systemNow()), r.parts[0]};
        // Copied under the lock and used after it: the mutex is not recursive, so a callback that
        // calls state() would deadlock if it were still held.
        SealedServer* serving = nullptr;
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            question.id = std::to_string(next++);
            serving = server;
            call = changed;
            questions.push_back(question);
        }
        // Done before the callback and the reply, so a client told that its question was kept can
        // already fetch the picture.
        if (serving) serving->serveFile("/" + question.imagePath(), question.picture);
        if (call) call();
        return Reply::ok();
    }

    Reply list(const Received& r) const {
        Reply refusal;
        auto owner = ownerOf(r, "uuid", refusal);
        if (!owner) return refusal;
        Json list = Json::array();
        std::lock_guard lock(mutex);
        for (auto it = questions.rbegin(); it != questions.rend(); ++it) {
            if (it->owner != *owner) continue;
            list.push_back(Json{{"id", it->id},
                                {"content", it->content},
                                {"questionTime", it->questionTime},
                                {"imagePath", it->imagePath()},
                                {"replyFlag", "0"},
                                {"contentReply", ""},
                                {"replyTime", ""},
                                {"imagePathReply", ""},
                                {"isReadFlag", "0"}});
        }
        return Reply::ok(Json{{"feedbackDtlLst", std::move(list)}});
    }
};

FeedbackService::FeedbackService() : FeedbackService(Options{}) {}
FeedbackService::FeedbackService(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}
FeedbackService::~FeedbackService() = default;

void FeedbackService::install(SealedServer& server, UserOf userOf) {
    std::vector<Question> kept;
    {
        std::lock_guard lock(state_->mutex);
        state_->userOf = std::move(userOf);
        state_->server = &server;
        // Copied under the same lock that sets the server: an earlier question is in this copy, a
        // later one finds the server set and is published by submit(), so none falls between.
        kept = state_->questions;
    }
    for (const auto& question : kept) server.serveFile("/" + question.imagePath(), question.picture);
    server.on("user.feedback", [state = state_](const Received& r) { return state->submit(r); });
    server.on("user.feedback.reply", [state = state_](const Received& r) { return state->list(r); });
}

Json FeedbackService::state() const {
    std::lock_guard lock(state_->mutex);
    Json list = Json::array();
    for (const auto& q : state_->questions) {
        // The picture goes out as base64, since raw JPEG bytes are not valid UTF-8 and could not
        // stand in JSON text.
        list.push_back(Json{{"id", q.id},
                            {"owner", q.owner},
                            {"content", q.content},
                            {"phone", q.phone},
                            {"questionTime", q.questionTime},
                            {"picture", pf::crypto::base64Encode(q.picture)}});
    }
    return Json{{"questions", std::move(list)}, {"next", state_->next}};
}

// Reads everything into locals and stores them at the end, so a refusal at any entry leaves the
// kept questions as they were. The change callback is not called.
bool FeedbackService::restore(const Json& state) {
    std::vector<Question> questions;
    long next = 1;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        auto list = state.find("questions");
        auto counter = state.find("next");
        if (list == state.end() || !list->is_array() || counter == state.end() || !counter->is_number_integer())
            return false;
        next = counter->get<long>();
        if (next < 1) return false;
        for (const auto& entry : *list) {
            Question q;
            if (!readTexts(entry, {{"id", &q.id}, {"owner", &q.owner}, {"content", &q.content}, {"phone", &q.phone},
                                {"questionTime", &q.questionTime}}))
                return false;
            auto picture = entry.find("picture");
            if (picture == entry.end() || !picture->is_string()) return false;
            auto bytes = pf::crypto::base64Decode(picture->get<std::string>());
            // The limit is the one for uploads, so a state written under a larger maxPictureBytes
            // can be refused as a whole.
            if (!bytes || bytes->size() > state_->options.maxPictureBytes) return false;
            q.picture.assign(bytes->begin(), bytes->end());
            // At most nine digits keeps std::stol below from overflowing even a 32-bit long, and
            // digits alone keep the id a plain file name in imagePath().
            if (!isJpeg(q.picture) || q.id.empty() || q.id.size() > 9 ||
                q.id.find_first_not_of("0123456789") != std::string::npos)
                return false;
            // Lifts a counter that lags behind the ids: with next 3, an id "7" makes it 8.
            if (std::stol(q.id) >= next) next = std::stol(q.id) + 1;
            questions.push_back(std::move(q));
        }
    }
    SealedServer* serving = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        // Copied, not moved, because the list is read again below, outside the lock, to serve the
        // pictures.
        state_->questions = questions;
        state_->next = next;
        serving = state_->server;
    }
    if (serving)
        for (const auto& question : questions) serving->serveFile("/" + question.imagePath(), question.picture);
    return true;
}

// Replaces the callback set before; a submit() that has already copied the old one still calls it.
void FeedbackService::onChange(std::function<void()> changed) {
    std::lock_guard lock(state_->mutex);
    state_->changed = std::move(changed);
}

}  // namespace sandbox
