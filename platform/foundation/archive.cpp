/*
 * Turns a Value tree into a self-contained byte string and back. Writing walks the tree
 * recursively and appends to one growing buffer, while reading runs a single cursor forward over
 * the caller's bytes, checking every length and count against what is left before using it. Both
 * directions share the tag numbers, the varint coding and the nesting limit, so a change to one
 * must be matched in the other. A failure at any depth returns false up through the recursion, and
 * only the outer functions turn it into an Error, so no partial result gets out.
 */
#include "platform/foundation/archive.h"

#include <cstring>
#include <unordered_set>

// Layout: the magic "PFA" and a version byte, then one value:
//   tag byte, then by tag:
//   null/false/true: nothing; integer: zig-zag varint; real, date: 8 bytes IEEE little-endian;
//   text, bytes: varint length + bytes; array: varint count + values;
//   dictionary: varint count + (varint key length, key bytes, value)...; set: varint count + texts.
// Nothing may follow the value.

namespace pf {

namespace {

constexpr std::uint8_t kMagic[3] = {'P', 'F', 'A'};
// The reader accepts exactly this version, so raising it makes archives already stored unreadable
// unless unarchive also learns to handle the old number.
constexpr std::uint8_t kVersion = 1;

// These numbers are stored in archives, so existing ones must keep their meaning; a new kind needs
// an unused number and a case in both Writer::value and Reader::value.
enum Tag : std::uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInt = 3,
    kReal = 4,
    kText = 5,
    kBytes = 6,
    kDate = 7,
    kArray = 8,
    kDict = 9,
    kSet = 10,
};

Error archiveError(std::string message) { return parseError(std::move(message)); }

class Writer {
public:
    Bytes out;

    // Seven bits a byte, lowest group first, with the high bit set on each byte but the last. For
    // example, 300 (0x12C) is written as 0xAC 0x02, and 0 still takes one byte.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    // Shifting the bit pattern out byte by byte gives the same order on any host, and copying the
    // bits rather than the number preserves negative zero and NaN.
    void real(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void blob(const void* p, std::size_t n) {
        varint(n);
        auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void text(const std::string& s) { blob(s.data(), s.size()); }

    // On false, `error` holds the reason and `out` is left with a partly written value, so the
    // caller must discard the buffer.
    bool value(const Value& v, int depth, std::string& error) {
        if (depth > kArchiveMaxDepth) {
            error = "nesting too deep";
            return false;
        }
        if (v.isNull()) {
            out.push_back(kNull);
        } else if (v.isBool()) {
            out.push_back(v.asBool() ? kTrue : kFalse);
        } else if (v.isInt()) {
            out.push_back(kInt);
            const auto i = v.asInt();
            // Zig-zag keeps small negative numbers short: `i >> 63` is all ones for a negative
            // number and zero otherwise, so -3 becomes -6 ^ -1 = 5 and 3 becomes 6.
            varint((static_cast<std::uint64_t>(i) << 1) ^ static_cast<std::uint64_t>(i >> 63));
        } else if (v.isReal()) {
            out.push_back(kReal);
            real(v.asReal());
        } else if (v.isString()) {
            out.push_back(kText);
            text(v.asString());
        } else if (v.isBytes()) {
            out.push_back(kBytes);
            blob(v.asBytes().data(), v.asBytes().size());
        } else if (v.isDate()) {
            out.push_back(kDate);
            real(v.asDate().seconds);
        } else if (v.isArray()) {
            out.push_back(kArray);
            varint(v.asArray().size());
            for (const auto& e : v.asArray())
                if (!value(e, depth + 1, error)) return false;
        } else if (v.isDict()) {
            out.push_back(kDict);
            varint(v.asDict().size());
            for (const auto& [k, e] : v.asDict()) {
                text(k);
                if (!value(e, depth + 1, error)) return false;
            }
        } else if (v.isSet()) {
            out.push_back(kSet);
            varint(v.asSet().size());
            for (const auto& s : v.asSet()) text(s);
        } else {
            error = "an object value cannot be archived";
            return false;
        }
        return true;
    }
};

// A cursor over bytes it does not own, which must outlive it. `pos_` never passes `n_`, so
// `remaining()` cannot wrap around. After a failed read the position is not restored, and decoding
// has to stop.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    std::size_t remaining() const { return n_ - pos_; }
    bool atEnd() const { return pos_ == n_; }

    bool byte(std::uint8_t& b) {
        if (pos_ >= n_) return false;
        b = p_[pos_++];
        return true;
    }
    bool varint(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b;
            if (!byte(b)) return false;
            // The tenth byte has room for bit 63 alone, so any higher payload bit is refused
            // rather than lost in the shift. If it also has its continuation bit set, the loop
            // runs out and returns false.
            if (shift == 63 && (b & 0x7E)) return false;  // more than 64 bits
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // A length or count that the rest of the input can hold, `unit` bytes at least each.
    bool length(std::uint64_t& n, std::size_t unit) {
        if (!varint(n)) return false;
        // Dividing what remains, instead of multiplying `n`, cannot overflow on a huge count. With
        // 10 bytes left and a unit of 2, a count of 5 passes and 6 fails.
        return n <= remaining() / unit;
    }
    bool real(double& d) {
        if (remaining() < 8) return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p_[pos_ + i]) << (8 * i);
        pos_ += 8;
        std::memcpy(&d, &bits, 8);
        return true;
    }
    bool text(std::string& s) {
        std::uint64_t n;
        if (!length(n, 1)) return false;
        s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        return true;
    }

    // The top value is at depth 0 and each array or dictionary adds one, the same count
    // Writer::value keeps, so whatever nesting was written can be read back. The limit also bounds
    // the recursion on hostile input.
    bool value(Value& out, int depth) {
        if (depth > kArchiveMaxDepth) return false;
        std::uint8_t tag;
        if (!byte(tag)) return false;
        switch (tag) {
            case kNull: out = Value(); return true;
            case kFalse: out = Value(false); return true;
            case kTrue: out = Value(true); return true;
            case kInt: {
                std::uint64_t z;
                if (!varint(z)) return false;
                // Undoes the zig-zag: `~(z & 1) + 1` is all ones for an odd `z` and zero for an
                // even one, so 5 gives 2 ^ -1 = -3 and 6 gives 3.
                out = Value(static_cast<long long>((z >> 1) ^ (~(z & 1) + 1)));
                return true;
            }
            case kReal: {
                double d;
                if (!real(d)) return false;
                out = Value(d);
                return true;
            }
            case kDate: {
                double d;
                if (!real(d)) return false;
                out = Value(Date{d});
                return true;
            }
            case kText: {
                std::string s;
                if (!text(s)) return false;
                out = Value(std::move(s));
                return true;
            }
            case kBytes: {
                std::uint64_t n;
                if (!length(n, 1)) return false;
                out = Value(Bytes(p_ + pos_, p_ + pos_ + n));
                pos_ += n;
                return true;
            }
            case kArray: {
                std::uint64_t n;
                if (!length(n, 1)) return false;
                Array a;
                // The count has already been checked against the remaining bytes, as each element
                // takes at least its tag byte, so a short input cannot ask for an arbitrarily
                // large reservation.
                a.reserve(n);
                for (std::uint64_t i = 0; i < n; ++i) {
                    a.emplace_back();
                    if (!value(a.back(), depth + 1)) return false;
                }
                out = Value(std::move(a));
                return true;
            }
            case kDict: {
                std::uint64_t n;
                // An entry takes at least two bytes: the length of an empty key and the tag of its
                // value.
                if (!length(n, 2)) return false;
                Dict d;
                std::unordered_set<std::string> seen;
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::string key;
                    if (!text(key)) return false;
                    if (!seen.insert(key).second) return false;  // a key twice: not written by us
                    Value v;
                    if (!value(v, depth + 1)) return false;
                    d.set(key, std::move(v));
                }
                out = Value(std::move(d));
                return true;
            }
            case kSet: {
                std::uint64_t n;
                if (!length(n, 1)) return false;
                TextSet s;
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::string e;
                    if (!text(e)) return false;
                    s.insert(std::move(e));
                }
                out = Value(std::move(s));
                return true;
            }
            default: return false;
        }
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<Bytes> archive(const Value& value) {
    Writer w;
    w.out.assign(std::begin(kMagic), std::end(kMagic));
    w.out.push_back(kVersion);
    std::string error;
    if (!w.value(value, 0, error)) return archiveError(error);
    // A member of a local is not moved implicitly on return, so without std::move the whole buffer
    // would be copied.
    return std::move(w.out);
}

Result<Value> unarchive(const std::uint8_t* data, std::size_t size) {
    // The size is tested first, so that neither the comparison nor the read of `data[3]` goes past
    // a short input.
    if (size < 4 || std::memcmp(data, kMagic, 3) != 0) return archiveError("not an archive");
    if (data[3] != kVersion) return archiveError("unknown archive version " + std::to_string(data[3]));
    // Text and bytes are copied out while decoding, so the returned value does not depend on
    // `data` afterwards.
    Reader r(data + 4, size - 4);
    Value v;
    if (!r.value(v, 0)) return archiveError("corrupt or truncated archive");
    if (!r.atEnd()) return archiveError("unexpected data after the archived value");
    return v;
}

Result<Value> unarchive(const Bytes& data) { return unarchive(data.data(), data.size()); }

}  // namespace pf
