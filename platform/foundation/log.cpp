#include "platform/foundation/log.h"
#include "platform/foundation/json_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/utf8.h"

namespace pf {

namespace {

std::mutex gLogMutex;  // one line at a time on the console

// Where the current environment's lines go.
struct LogSink {
    std::mutex mutex;
    std::function<void(std::string_view)> sink;
};

constexpr const char* kMask = "***";
constexpr int kMaxNesting = 4;  // JSON text carried inside JSON strings, and so on

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// End of the JSON string whose opening quote is at `open` (index of the closing quote), or npos.
std::size_t stringEnd(std::string_view s, std::size_t open) {
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i;
    }
    return std::string_view::npos;
}

bool hex4(std::string_view s, std::size_t at, unsigned& v) {
    if (at + 4 > s.size()) return false;
    v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
        else return false;
    }
    return true;
}

// The text a JSON string body stands for. Bad escapes are kept as written.
std::string unescape(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned cp;
                if (!hex4(body, i + 1, cp)) {
                    out += "\\u";
                    break;
                }
                i += 4;
                unsigned lo;
                if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < body.size() && body[i + 1] == '\\' &&
                    body[i + 2] == 'u' && hex4(body, i + 3, lo) && lo >= 0xDC00 && lo < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 6;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    cp = 0xFFFD;
                }
                text::appendUtf8(out, cp);
                break;
            }
            default: out += c; break;  // \" \\ \/ and anything unknown
        }
    }
    return out;
}

std::string escape(std::string_view s) {
    std::string out;
    text::appendJSONEscaped(out, s);
    return out;
}

using Declared = std::span<const std::string>;

std::string redact(std::string_view s, int nesting, Declared declared);

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What a field's value is to the log.
enum class FieldKind {
    Plain,       // written as it is (a number inside it may still be masked, see maskNumbers)
    Secret,      // masked whole
    CardNumber,  // all but the last four characters masked
    Phone,       // the four characters before the last four masked
};

FieldKind fieldKind(std::string_view name, Declared declared) {
    if (isSecretFieldName(name)) return FieldKind::Secret;
    const std::string lower = text::toLowerAscii(name);
    // A person's name by its field's name (a patient's, the account holder's): masked whole. Names of places and
    // things stay, unless the field is declared.
    if (lower == "friendname" || lower == "truename" || lower == "patientname" || lower == "realname")
        return FieldKind::Secret;
    for (const auto& field : declared)
        if (text::toLowerAscii(field) == lower) return FieldKind::Secret;
    if (lower.find("cardno") != std::string::npos) return FieldKind::CardNumber;
    if (lower.find("phone") != std::string::npos || lower.find("mobile") != std::string::npos) return FieldKind::Phone;
    return FieldKind::Plain;
}

// A card number or phone value as the log shows it. A value that is not plain printable ASCII (an escape, another
// script) or too short to keep anything of is masked whole.
std::string masked(std::string_view value, FieldKind kind) {
    if (kind == FieldKind::Plain) return std::string(value);
    if (value.empty() && kind != FieldKind::Secret) return {};
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c < 0x7f && c != '\\'; });
    if (kind == FieldKind::Secret || !plain || value.size() <= 4) return kMask;
    std::string out(value);
    const std::size_t from = kind == FieldKind::CardNumber ? 0 : (value.size() >= 8 ? value.size() - 8 : 0);
    for (std::size_t i = from; i < value.size() - 4; ++i) out[i] = '*';
    return out;
}

// `word` (letters, digits, "_", "-", ".") with every number standing alone (no letter or digit touching it) that
// reads as a phone number (11 digits from "13" to "19": the middle four masked), an identity number (masked whole)
// or a card number (16 to 19 digits: all but the last four masked).
std::string maskNumbers(std::string_view word) {
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        if (!isDigit(word[i]) || (i > 0 && isAlnum(word[i - 1]))) {
            out += word[i++];
            continue;
        }
        std::size_t j = i;
        while (j < word.size() && isDigit(word[j])) ++j;
        if (j - i == 17 && j < word.size() && (word[j] == 'X' || word[j] == 'x')) ++j;  // an identity's check "X"
        const std::string_view number = word.substr(i, j - i);
        i = j;
        if (j < word.size() && isAlnum(word[j])) {
            out += number;
        } else if (number.size() == 11 && number[0] == '1' && number[1] >= '3') {
            out += masked(number, FieldKind::Phone);
        } else if (text::looksLikeIdentityNumber(number)) {
            out += kMask;
        } else if (number.size() >= 16 && number.size() <= 19 && isDigit(number.back())) {
            out += masked(number, FieldKind::CardNumber);
        } else {
            out += number;
        }
    }
    return out;
}

// Writes the value that starts at `i` (after the separator and blanks) masked as `kind` says, and returns where
// the text goes on. `lineValue`: an unquoted value runs to the end of the line (key: value);
// otherwise it is one word (key=value, JSON numbers).
std::size_t maskValue(std::string_view s, std::size_t i, bool lineValue, FieldKind kind, std::string& out) {
    if (i < s.size() && s[i] == '"') {
        std::size_t close = stringEnd(s, i);
        out += '"';
        if (close == std::string_view::npos) {  // unterminated: mask the rest
            out += kMask;
            return s.size();
        }
        out += masked(s.substr(i + 1, close - i - 1), kind);
        out += '"';
        return close + 1;
    }
    std::size_t j = i;
    if (lineValue) {
        while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
    } else {
        while (j < s.size() && s[j] != '&' && s[j] != ';' && s[j] != ',' && s[j] != '"' && s[j] != '\'' &&
               s[j] != '}' && s[j] != ']' && s[j] != '<' && s[j] != '>' && s[j] != ' ' && s[j] != '\t' &&
               s[j] != '\n' && s[j] != '\r')
            ++j;
    }
    if (j > i) out += masked(s.substr(i, j - i), kind);
    return j;
}

std::string redact(std::string_view s, int nesting, Declared declared) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // After a quote that no quote closes, later quotes are plain characters: scanning for their
    // ends again and again would make hostile text cost quadratic time.
    bool unclosed = false;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' && !unclosed) {
            const std::size_t close = stringEnd(s, i);
            if (close == std::string_view::npos) {  // a stray quote
                unclosed = true;
                out += c;
                ++i;
                continue;
            }
            const std::string_view body = s.substr(i + 1, close - i - 1);
            std::size_t k = close + 1;
            while (k < s.size() && isBlank(s[k])) ++k;
            if (k < s.size() && s[k] == ':') {  // a JSON key
                out.append(s.substr(i, k + 1 - i));
                i = k + 1;
                if (const FieldKind kind = fieldKind(body, declared); kind != FieldKind::Plain) {
                    while (i < s.size() && isBlank(s[i])) out += s[i++];
                    if (i < s.size() && (s[i] == '"' || s[i] == '-' || (s[i] >= '0' && s[i] <= '9'))) {
                        if (s[i] == '"') {
                            i = maskValue(s, i, false, kind, out);
                        } else {
                            std::size_t j = i;
                            while (j < s.size() && isNumberChar(s[j])) ++j;
                            out += masked(s.substr(i, j - i), kind);
                            i = j;
                        }
                    }
                }
                continue;
            }
            // A string value: it may carry text with secrets of its own (a query, escaped JSON).
            if (nesting < kMaxNesting) {
                const std::string plain = unescape(body);
                const std::string masked = redact(plain, nesting + 1, declared);
                if (masked != plain) {
                    out += '"';
                    out += escape(masked);
                    out += '"';
                    i = close + 1;
                    continue;
                }
            }
            out.append(s.substr(i, close + 1 - i));
            i = close + 1;
            continue;
        }
        if (isKeyChar(c) && (i == 0 || !isKeyChar(s[i - 1]))) {
            std::size_t e = i;
            while (e < s.size() && isKeyChar(s[e])) ++e;
            const std::string_view name = s.substr(i, e - i);
            std::size_t k = e;
            while (k < s.size() && isBlank(s[k])) ++k;
            const bool sep = k < s.size() && (s[k] == '=' || s[k] == ':');
            const FieldKind kind = sep ? fieldKind(name, declared) : FieldKind::Plain;
            if (kind != FieldKind::Plain && !(s[k] == ':' && k + 1 < s.size() && s[k + 1] == '/')) {
                const bool lineValue = s[k] == ':';
                out.append(s.substr(i, k + 1 - i));
                i = k + 1;
                while (i < s.size() && isBlank(s[i])) out += s[i++];
                i = maskValue(s, i, lineValue, kind, out);
                continue;
            }
            out.append(maskNumbers(name));
            i = e;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

bool isSecretFieldName(std::string_view name) {
    static const char* const kSecretParts[] = {"password", "pwd",          "token",  "cookie",    "secret",
                                               "idno",     "securitycode", "appkey", "sessionid", "key"};
    const std::string lower = text::toLowerAscii(name);
    // Signatures of payment orders and requests: a name that is exactly "sign".
    if (lower == "sign") return true;
    for (const char* part : kSecretParts)
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

std::string redactSecrets(std::string_view text, std::span<const std::string> declared) {
    return redact(text, 0, declared);
}

void log(std::string_view line) {
    std::function<void(std::string_view)> sink;
    if (Environment* env = Environment::currentIfAny()) {
        if (auto holder = env->find<LogSink>()) {
            std::lock_guard lock(holder->mutex);
            sink = holder->sink;
        }
    }
    if (sink) {
        sink(line);
        return;
    }
    std::lock_guard lock(gLogMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setLogSink(std::function<void(std::string_view)> sink) {
    auto& holder = Environment::current().get<LogSink>();
    std::lock_guard lock(holder.mutex);
    holder.sink = std::move(sink);
}

std::function<void(std::string_view)> logSink() {
    auto& holder = Environment::current().get<LogSink>();
    std::lock_guard lock(holder.mutex);
    return holder.sink;
}

void logRedacted(std::string_view line) { log(redactSecrets(line)); }

}  // namespace pf
