#include "platform/foundation/json_text.h"

#include <cstdio>

namespace pf::text {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes, `p[0]` >= 0x80), or 0 when it is not one; then
// `bad` is the length of its longest well-formed start (at least 1), which one replacement character stands for.
std::size_t sequenceAt(const unsigned char* p, std::size_t available, std::size_t& bad) {
    const unsigned char c = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range; later bytes are 80..BF
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c == 0xED) need = 2, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;  // nothing above U+10FFFF
    else {
        bad = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i <= need && i < available; ++i) {
        const unsigned char b = p[i];
        if (b < lo || b > hi) break;
        lo = 0x80, hi = 0xBF;
    }
    if (i == need + 1) return i;
    bad = i;
    return 0;
}

}  // namespace

void appendJSONEscaped(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t run = 0;  // start of the characters not yet copied
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            std::size_t bad = 0;
            if (std::size_t n = sequenceAt(bytes + i, size - i, bad)) {
                i += n;
                continue;
            }
            out.append(text.data() + run, i - run);
            out += "\xEF\xBF\xBD";  // U+FFFD for each ill-formed piece
            i += bad;
            run = i;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        run = ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    out.append(text.data() + run, size - run);
}

}  // namespace pf::text
