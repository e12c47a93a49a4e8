#include "platform/foundation/input_pattern.h"

#include <algorithm>
#include <functional>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace pf::text {

struct InputPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> regex;
};

namespace {

// The bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequenceLength(unsigned char c) { return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1; }

// The characters of a UTF-8 text, one string each.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The characters a pattern writes literally: outside classes ("[...]"), counts ("{...}"), group openers ("(?:",
// "(?=", ...) and escapes of letters or digits ("\d"); an escaped sign ("\-") is a literal. Each once, in order.
std::vector<std::string> literalsOf(const std::string& pattern) {
    std::vector<std::string> out;
    auto add = [&out](std::string c) {
        for (const auto& have : out)
            if (have == c) return;
        out.push_back(std::move(c));
    };
    const std::string meta = "^$.|?*+()";
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char e = pattern[i + 1];
            const bool word = (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9');
            if (!word) add(std::string(1, e));
            i += 2;
            continue;
        }
        if (c == '[') {
            // To the class's end, its own escapes skipped.
            for (++i; i < pattern.size() && pattern[i] != ']'; ++i)
                if (pattern[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c == '{') {
            while (i < pattern.size() && pattern[i] != '}') ++i;
            ++i;
            continue;
        }
        if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
            i += 2;
            while (i < pattern.size() && (pattern[i] == ':' || pattern[i] == '=' || pattern[i] == '!' ||
                                          pattern[i] == '<'))
                ++i;
            continue;
        }
        if (meta.find(c) != std::string::npos) {
            ++i;
            continue;
        }
        const std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(c)), pattern.size() - i);
        add(pattern.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

Result<InputPattern> InputPattern::compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parse, status));
    if (U_FAILURE(status) || !regex) return makeError("not a regular expression: " + pattern);
    InputPattern made;
    made.pattern_ = pattern;
    made.compiled_ = std::make_shared<const Compiled>(Compiled{std::move(regex)});
    made.fixed_ = literalsOf(pattern);
    return made;
}

namespace {
// Whether `text` matches `regex` whole, and whether the attempt reached the text's end (none when ICU could not try).
std::optional<std::pair<bool, bool>> tryWhole(const icu::RegexPattern& regex, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(regex.matcher(input, status));
    if (U_FAILURE(status) || !m) return std::nullopt;
    const bool whole = m->matches(status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::pair{whole, m->hitEnd()};
}
}  // namespace

bool InputPattern::matches(const std::string& text) const {
    if (!compiled_) return true;
    const auto tried = tryWhole(*compiled_->regex, text);
    return tried && tried->first;
}

bool InputPattern::canBegin(const std::string& text) const {
    if (!compiled_) return true;
    // A whole match, or a failure at the end of the text, not before it: more characters could still make one.
    const auto tried = tryWhole(*compiled_->regex, text);
    return tried && (tried->first || tried->second);
}

std::optional<std::string> InputPattern::conform(const std::string& text) const {
    if (canBegin(text)) return text;
    // Character by character, filling in up to three fixed characters before one that needs them.
    std::function<std::optional<std::string>(const std::string&, const std::string&, int)> fill =
        [&](const std::string& before, const std::string& c, int depth) -> std::optional<std::string> {
        for (const auto& f : fixed_) {
            if (!canBegin(before + f)) continue;
            if (canBegin(before + f + c)) return before + f + c;
            if (depth > 1)
                if (auto deeper = fill(before + f, c, depth - 1)) return deeper;
        }
        return std::nullopt;
    };
    // Every beginning of a text that can begin a match can too: the longest such run of characters is found first
    // (a key typed at the end of the text is tried first, then by halving), then the rest is taken character by
    // character. A key refused at the end of a full text costs a few attempts, not one per character before it.
    const std::vector<std::string> chars = characters(text);
    const auto prefix = [&chars](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += chars[i];
        return out;
    };
    std::size_t taken = 0, refused = chars.size();  // prefix(taken) can begin a match, prefix(refused) cannot
    if (refused > 1) (canBegin(prefix(refused - 1)) ? taken : refused) = refused - 1;
    while (refused - taken > 1) {
        const std::size_t middle = taken + (refused - taken) / 2;
        (canBegin(prefix(middle)) ? taken : refused) = middle;
    }
    std::string out = prefix(taken);
    for (std::size_t i = taken; i < chars.size(); ++i) {
        const std::string& c = chars[i];
        // (the first character past the run is known not to follow it)
        if (i > taken && canBegin(out + c)) {
            out += c;
            continue;
        }
        auto filled = fill(out, c, 3);
        if (!filled) return std::nullopt;
        out = std::move(*filled);
    }
    return out;
}

}  // namespace pf::text
