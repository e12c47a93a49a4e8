/*
 * Reads loosely typed replies and dictionaries by member name, turning scalars into text and
 * handing out nested objects and lists as pointers into the tree they sit in. The textMember
 * overloads keep a missing member (none) apart from an empty one, while the memberText overloads
 * fold both into "". Reply applies the same lookups to the value it holds, and msgOf turns an
 * unusable "msg" into an error.
 */
#include "app/Classes/Common/Reply.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/text.h"

namespace Townpass {

std::optional<std::string> textMember(const JSON& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // A null member counts as present but empty, so callers testing for none do not take it for a
    // missing one.
    if (it->is_null()) return std::string();
    if (it->is_number() || it->is_boolean()) return numberText(*it);
    // A nested object or array has no text form and reads as if it were missing.
    return std::nullopt;
}

std::string memberText(const JSON& object, std::string_view name) { return textMember(object, name).value_or(""); }

std::string valueText(const pf::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isInt()) return std::to_string(value.asInt());
    if (value.isReal()) return pf::text::formatNumber(value.asReal());
    // Booleans become digits: true gives "1", false "0".
    if (value.isBool()) return value.asBool() ? "1" : "0";
    return {};
}

// Unlike the JSON overload, a member that is present but holds a list or dictionary gives "" here,
// not none, because valueText falls through to empty text.
std::optional<std::string> textMember(const pf::Dict& dictionary, std::string_view name) {
    const pf::Value* member = dictionary.find(std::string(name));
    if (!member) return std::nullopt;
    return valueText(*member);
}

std::string memberText(const pf::Dict& dictionary, std::string_view name) {
    return textMember(dictionary, name).value_or("");
}

std::optional<std::string> textMember(const pf::Value& dictionary, std::string_view name) {
    if (!dictionary.isDict()) return std::nullopt;
    return textMember(dictionary.asDict(), name);
}

std::string memberText(const pf::Value& dictionary, std::string_view name) {
    return textMember(dictionary, name).value_or("");
}

// The pointer refers into `object`, so it must not outlive it; null covers both a missing member
// and one of another type.
const JSON* objectMember(const JSON& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

const JSON* listMember(const JSON& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

Reply::Reply(JSON value) : object_(pf::net::makeObject(std::move(value))) {}

bool Reply::isObject() const { return object_ && object_->is_object(); }

std::optional<std::string> Reply::text(std::string_view name) const {
    return object_ ? textMember(*object_, name) : std::nullopt;
}

const JSON* Reply::object(std::string_view name) const { return object_ ? objectMember(*object_, name) : nullptr; }

const JSON* Reply::list(std::string_view name) const { return object_ ? listMember(*object_, name) : nullptr; }

std::string Reply::result() const { return text("result").value_or(""); }

std::optional<std::string> Reply::msgText(std::string_view name) const {
    const JSON* m = msg();
    return m ? textMember(*m, name) : std::nullopt;
}

pf::Error replyError(std::string_view method, std::string_view what) {
    return pf::Error{-1, std::string(method) + ": " + std::string(what), pf::ErrorDomain::Reply};
}

// On success the pointer is non-null but still borrowed, not a copy of the message.
pf::Result<const JSON*> msgOf(const Reply& reply, std::string_view method) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(method, "\"msg\" is not an object");
    return msg;
}

}  // namespace Townpass
