#include "app/Classes/Common/JSONWriter.h"

#include "app/Classes/Common/Reply.h"

#include "platform/foundation/json_text.h"

#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace Townpass {

namespace {

// Appends a quoted text. Every character JSON requires to be escaped is escaped, so any user text (backslashes,
// tabs, control characters, quotes) keeps the envelope valid; ordinary text is written unchanged.
void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    pf::text::appendJSONEscaped(out, text);
    out.push_back('"');
}

bool appendValue(std::string& out, const JSON& value);

void appendDictionary(std::string& out, const JSON& dictionary) {
    out.push_back('{');
    bool first = true;
    if (dictionary.is_object()) {
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
            const JSON& v = it.value();
            if (!(v.is_string() || v.is_object() || v.is_array())) continue;
            if (!first) out.push_back(',');
            first = false;
            appendString(out, it.key());
            out.push_back(':');
            appendValue(out, v);
        }
    }
    out.push_back('}');
}

void appendArray(std::string& out, const JSON& array) {
    out.push_back('[');
    bool first = true;
    if (array.is_array()) {
        for (const auto& v : array) {
            if (!(v.is_string() || v.is_object() || v.is_array())) continue;
            if (!first) out.push_back(',');
            first = false;
            appendValue(out, v);
        }
    }
    out.push_back(']');
}

bool appendValue(std::string& out, const JSON& value) {
    if (value.is_string()) appendString(out, value.get_ref<const std::string&>());
    else if (value.is_object()) appendDictionary(out, value);
    else if (value.is_array()) appendArray(out, value);
    else return false;
    return true;
}

}  // namespace

std::string jsonStringWithString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendString(out, text);
    return out;
}

std::optional<std::string> jsonStringWithObject(const JSON& value) {
    std::string out;
    if (!appendValue(out, value)) return std::nullopt;
    return out;
}

std::string jsonStringWithDictionary(const JSON& dictionary) {
    std::string out;
    out.reserve(256);
    appendDictionary(out, dictionary);
    return out;
}

std::string jsonStringWithArray(const JSON& array) {
    std::string out;
    appendArray(out, array);
    return out;
}

std::string jsonDump(const JSON& value, int indent) {
    return value.dump(indent, ' ', false, JSON::error_handler_t::replace);
}

std::string numberText(const JSON& number) {
    if (number.is_boolean()) return number.get<bool>() ? "1" : "0";
    if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
    if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
    if (number.is_number_float()) {
        double d = number.get<double>();
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
        if (ec == std::errc()) return std::string(buf, end);
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return buf;
    }
    return {};
}

namespace {
JSON normalise(const JSON& v) {
    if (v.is_null()) return "";
    if (v.is_object()) return checkForDict(v);
    if (v.is_array()) return checkForArray(v);
    if (v.is_boolean() || v.is_number()) return numberText(v);
    return v;
}
}  // namespace

JSON checkForDict(const JSON& dictionary) {
    JSON out = JSON::object();
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) out[it.key()] = normalise(it.value());
    return out;
}

JSON checkForArray(const JSON& array) {
    JSON out = JSON::array();
    for (const auto& element : array) out.push_back(normalise(element));
    return out;
}

JSON checkedResponseObject(const JSON& value) {
    if (value.is_object()) return checkForDict(value);
    if (value.is_array()) return checkForArray(value);
    return value;
}

std::optional<JSON> jsonFromData(std::string_view data) {
    if (data.size() > kMaxReplyBytes) return std::nullopt;
    bool tooDeep = false;
    // The parser itself does not recurse; a value nested deeper than the bound is skipped and the whole refused,
    // so nothing recursive (normalising, writing, reading) ever sees it.
    JSON j = JSON::parse(
        data.begin(), data.end(),
        [&tooDeep](int depth, JSON::parse_event_t event, JSON&) {
            if ((event == JSON::parse_event_t::object_start || event == JSON::parse_event_t::array_start) &&
                depth >= kMaxReplyDepth)
                tooDeep = true;
            return !tooDeep;
        },
        false);
    if (tooDeep || j.is_discarded()) return std::nullopt;
    return j;
}

JSON dataArrayWithOldArray(const std::optional<JSON>& oldArray, const std::optional<JSON>& newArray) {
    JSON out = JSON::array();
    for (const auto* a : {&oldArray, &newArray})
        if (*a && (*a)->is_array())
            for (const auto& item : **a) out.push_back(item);
    return out;
}

pf::Value valueFromJSON(const JSON& json) {
    switch (json.type()) {
        case JSON::value_t::null: return pf::Value();
        case JSON::value_t::boolean: return pf::Value(json.get<bool>());
        case JSON::value_t::number_integer: return pf::Value(static_cast<long long>(json.get<std::int64_t>()));
        case JSON::value_t::number_unsigned: return pf::Value(static_cast<long long>(json.get<std::uint64_t>()));
        case JSON::value_t::number_float: return pf::Value(json.get<double>());
        case JSON::value_t::string: return pf::Value(json.get<std::string>());
        case JSON::value_t::binary: {
            const auto& b = json.get_binary();
            return pf::Value(pf::Bytes(b.begin(), b.end()));
        }
        case JSON::value_t::array: {
            pf::Array a;
            a.reserve(json.size());
            for (const auto& e : json) a.push_back(valueFromJSON(e));
            return pf::Value(std::move(a));
        }
        case JSON::value_t::object: {
            pf::Dict d;
            for (auto it = json.begin(); it != json.end(); ++it) d.set(it.key(), valueFromJSON(it.value()));
            return pf::Value(std::move(d));
        }
        default: return pf::Value();
    }
}

JSON jsonFromValue(const pf::Value& value) {
    if (value.isNull()) return nullptr;
    if (value.isBool()) return value.asBool();
    if (value.isInt()) return value.asInt();
    if (value.isReal()) return value.asReal();
    if (value.isString()) return value.asString();
    if (value.isBytes()) return JSON::binary(std::vector<std::uint8_t>(value.asBytes()));
    if (value.isDate()) return value.asDate().seconds;
    if (value.isArray()) {
        JSON a = JSON::array();
        for (const auto& e : value.asArray()) a.push_back(jsonFromValue(e));
        return a;
    }
    if (value.isDict()) {
        JSON o = JSON::object();
        for (const auto& [k, v] : value.asDict()) o[k] = jsonFromValue(v);
        return o;
    }
    if (value.isSet()) {
        JSON a = JSON::array();
        for (const auto& e : value.asSet()) a.push_back(e);
        return a;
    }
    return nullptr;
}

}  // namespace Townpass
