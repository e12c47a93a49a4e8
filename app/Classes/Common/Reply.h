// The operator's reply as the transport hands it to every caller, and the one way to read it.
//
// A reply is the object the server road opened and normalised (every scalar a text): {"result", "resultMsg",
// "msg", ...}. It is bounded before it gets here (the opener refuses more than kMaxReplyBytes or a nesting
// deeper than kMaxReplyDepth). Nothing here throws and nothing guesses: a member of the wrong kind reads as
// absent. A feature reads its method's reply with one parser of its own (a `pf::Result<T>` of a typed value,
// a bad reply refused whole), built from these accessors; the envelope check (`isResponseObjectOK`) reads
// through them too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/net/http.h"

using JSON = nlohmann::ordered_json;

namespace Townpass {

inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;
inline constexpr int kMaxReplyDepth = 64;

// A member of a JSON object as text: a text as it is, a number or boolean as its text, null as ""; none when
// `object` is not an object, the member is missing, or it is an object, a list or bytes.
std::optional<std::string> textMember(const JSON& object, std::string_view name);
// The same text, "" when there is none.
std::string memberText(const JSON& object, std::string_view name);
// A member that is an object (a list); null when missing or of another kind.
const JSON* objectMember(const JSON& object, std::string_view name);
const JSON* listMember(const JSON& object, std::string_view name);

// A stored or received value (a settings value, a payload, a record kept from a reply) as text: a text as it is,
// an integer in decimal, another number as its shortest text, a flag "1" or "0"; "" for anything else.
std::string valueText(const pf::Value& value);
// A member of a dictionary value as text by the same rule ("" when `dictionary` is not one or has no such
// member); `textMember` gives none for a missing member.
std::string memberText(const pf::Value& dictionary, std::string_view name);
std::optional<std::string> textMember(const pf::Value& dictionary, std::string_view name);
std::string memberText(const pf::Dict& dictionary, std::string_view name);
std::optional<std::string> textMember(const pf::Dict& dictionary, std::string_view name);

class Reply {
public:
    // No reply: the body did not open.
    Reply() = default;
    explicit Reply(pf::net::Object object) : object_(std::move(object)) {}
    // A reply holding `value` (tests, and replies made on the device).
    Reply(JSON value);

    // There is a value (it opened), of any kind.
    bool exists() const { return object_ != nullptr; }
    // The value is an object.
    bool isObject() const;
    // The whole value; null when there is none.
    const JSON* value() const { return object_.get(); }

    // Members of the top object, by the rules of textMember / objectMember / listMember.
    std::optional<std::string> text(std::string_view name) const;
    const JSON* object(std::string_view name) const;
    const JSON* list(std::string_view name) const;
    // "result" as text; "" when absent.
    std::string result() const;
    // "msg" when it is an object; null otherwise.
    const JSON* msg() const { return object("msg"); }
    // A member of "msg" as text; none when "msg" is not an object or the member is not text.
    std::optional<std::string> msgText(std::string_view name) const;

private:
    pf::net::Object object_;
};

// The error of a method parser: the reply is not what `method` promises.
pf::Error replyError(std::string_view method, std::string_view what);
// The reply's "msg" object, or `method`'s reply error when "msg" is not an object (where most parsers start).
pf::Result<const JSON*> msgOf(const Reply& reply, std::string_view method);

}  // namespace Townpass
