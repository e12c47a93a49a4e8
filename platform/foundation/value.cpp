/*
 * Implements a tagged value and its insertion-ordered dictionary, which can nest in each other.
 * Converting constructors name the kind they store, and copying and comparing then follow that
 * kind. Dictionary writes go through one lookup that appends a null for a missing key, so setting
 * a key twice keeps one entry. The lenient readers at the end give a fallback or null on a kind
 * mismatch instead of throwing.
 */
#include "platform/foundation/value.h"

namespace pf {

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) : v_(std::in_place_type<bool>, b) {}
// Integer widths share one kind, so Value(5) equals Value(5LL).
Value::Value(int i) : v_(std::in_place_type<std::int64_t>, i) {}
Value::Value(long i) : v_(std::in_place_type<std::int64_t>, i) {}
Value::Value(long long i) : v_(std::in_place_type<std::int64_t>, i) {}
Value::Value(unsigned i) : v_(std::in_place_type<std::int64_t>, i) {}
Value::Value(double d) : v_(std::in_place_type<double>, d) {}
Value::Value(const char* s) : v_(std::in_place_type<std::string>, s) {}
Value::Value(std::string s) : v_(std::in_place_type<std::string>, std::move(s)) {}
Value::Value(Bytes b) : v_(std::in_place_type<Bytes>, std::move(b)) {}
Value::Value(Date d) : v_(std::in_place_type<Date>, d) {}
Value::Value(Array a) : v_(std::in_place_type<Array>, std::move(a)) {}
Value::Value(Dict d) : v_(std::in_place_type<Dict>, std::move(d)) {}
Value::Value(TextSet s) : v_(std::in_place_type<TextSet>, std::move(s)) {}
Value::Value(Object o) : v_(std::in_place_type<Object>, std::move(o)) {}
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// Kinds must match first: Value(1) differs from Value(1.0) and from Value(true).
bool Value::operator==(const Value& o) const { return v_ == o.v_; }

Dict::Dict(std::initializer_list<std::pair<std::string, Value>> init) {
    // A repeated key keeps its first position and takes the last value.
    for (const auto& [k, v] : init) set(k, v);
}

const Value* Dict::find(const std::string& key) const {
    for (const auto& item : items_)
        if (item.first == key) return &item.second;
    return nullptr;
}

Value* Dict::find(const std::string& key) {
    for (auto& item : items_)
        if (item.first == key) return &item.second;
    return nullptr;
}

Value& Dict::operator[](const std::string& key) {
    if (auto* v = find(key)) return *v;
    // Appending may reallocate, which invalidates references and pointers obtained earlier from
    // this dictionary.
    items_.emplace_back(key, Value());
    return items_.back().second;
}

void Dict::set(const std::string& key, Value v) { (*this)[key] = std::move(v); }

bool Dict::erase(const std::string& key) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first == key) {
            items_.erase(it);
            return true;
        }
    }
    return false;
}

// Dictionaries compare as maps: same keys with equal values, whatever the order.
bool Dict::operator==(const Dict& o) const {
    // With equal sizes and unique keys, checking one direction is enough.
    if (size() != o.size()) return false;
    for (const auto& [k, v] : items_) {
        const Value* ov = o.find(k);
        if (!ov || !(*ov == v)) return false;
    }
    return true;
}

double Value::numberOr(double fallback) const {
    // Integers beyond 2^53 in magnitude may be rounded here.
    if (isInt()) return static_cast<double>(asInt());
    if (isReal()) return asReal();
    if (isBool()) return asBool() ? 1 : 0;
    return fallback;
}

std::string Value::stringOr(const std::string& fallback) const {
    return isString() ? asString() : fallback;
}

const Value& Value::operator[](const std::string& key) const {
    // One shared null outlives the call, so chained lookups such as v["a"]["b"] yield null when
    // "a" is missing.
    static const Value kNull;
    if (!isDict()) return kNull;
    const Value* v = asDict().find(key);
    return v ? *v : kNull;
}

}  // namespace pf
