// A typed value: what settings, archives and notification payloads carry.
//
// Text, integer, real, bool, bytes, date, array, dictionary (insertion ordered),
// set of texts, and an opaque object (any C++ value, not archivable). Null is
// distinct from every other kind, and "" is distinct from a missing value.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pf {

class Value;
using Bytes = std::vector<std::uint8_t>;
using Array = std::vector<Value>;

// Seconds since 1970.
struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
};

// A dictionary that keeps its keys in insertion order.
class Dict {
public:
    Dict() = default;
    Dict(std::initializer_list<std::pair<std::string, Value>> init);

    using Item = std::pair<std::string, Value>;
    using Items = std::vector<Item>;

    bool contains(const std::string& key) const { return find(key) != nullptr; }
    const Value* find(const std::string& key) const;
    Value* find(const std::string& key);
    Value& operator[](const std::string& key);  // inserts null when missing
    void set(const std::string& key, Value v);
    bool erase(const std::string& key);
    // Defined below, where Value is complete (some compilers instantiate these eagerly).
    std::size_t size() const;
    bool empty() const;
    Items::const_iterator begin() const;
    Items::const_iterator end() const;
    Items::iterator begin();
    Items::iterator end();
    bool operator==(const Dict& o) const;

private:
    Items items_;
};

using TextSet = std::set<std::string>;

class Value {
public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    struct Object {
        std::shared_ptr<std::any> ptr;
        bool operator==(const Object& o) const { return ptr == o.ptr; }
    };
    using Storage = std::variant<Null, bool, std::int64_t, double, std::string, Bytes, Date, Array, Dict,
                                 TextSet, Object>;

    // Built, copied, compared and destroyed in value.cpp: the variant's machinery for its eleven kinds is
    // instantiated there once, not in every translation unit that passes a Value.
    Value() noexcept;
    Value(std::nullptr_t) noexcept;
    Value(bool b);
    Value(int i);
    Value(long i);
    Value(long long i);
    Value(unsigned i);
    Value(double d);
    Value(const char* s);
    Value(std::string s);
    Value(Bytes b);
    Value(Date d);
    Value(Array a);
    Value(Dict d);
    Value(TextSet s);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    template <class T>
    static Value object(T value) {
        return Value(Object{std::make_shared<std::any>(std::move(value))});
    }

    bool isNull() const { return std::holds_alternative<Null>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isNumber() const { return isInt() || isReal() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isBytes() const { return std::holds_alternative<Bytes>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isArray() const { return std::holds_alternative<Array>(v_); }
    bool isDict() const { return std::holds_alternative<Dict>(v_); }
    bool isSet() const { return std::holds_alternative<TextSet>(v_); }
    bool isObject() const { return std::holds_alternative<Object>(v_); }

    bool asBool() const { return std::get<bool>(v_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
    double asReal() const { return std::get<double>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    const Bytes& asBytes() const { return std::get<Bytes>(v_); }
    Date asDate() const { return std::get<Date>(v_); }
    const Array& asArray() const { return std::get<Array>(v_); }
    Array& asArray() { return std::get<Array>(v_); }
    const Dict& asDict() const { return std::get<Dict>(v_); }
    Dict& asDict() { return std::get<Dict>(v_); }
    const TextSet& asSet() const { return std::get<TextSet>(v_); }

    template <class T>
    const T* objectAs() const {
        auto* o = std::get_if<Object>(&v_);
        return o && o->ptr ? std::any_cast<T>(o->ptr.get()) : nullptr;
    }

    // Lenient readers: a number of any kind as a number; a text or nothing otherwise.
    double numberOr(double fallback) const;
    std::string stringOr(const std::string& fallback = {}) const;
    // Member of a dictionary value, or null.
    const Value& operator[](const std::string& key) const;

    const Storage& storage() const { return v_; }
    bool operator==(const Value& o) const;

private:
    explicit Value(Object o);

    Storage v_;
};

inline std::size_t Dict::size() const { return items_.size(); }
inline bool Dict::empty() const { return items_.empty(); }
inline Dict::Items::const_iterator Dict::begin() const { return items_.begin(); }
inline Dict::Items::const_iterator Dict::end() const { return items_.end(); }
inline Dict::Items::iterator Dict::begin() { return items_.begin(); }
inline Dict::Items::iterator Dict::end() { return items_.end(); }

}  // namespace pf
