// An input pattern: a regular expression that a text being typed must be the beginning of a match of. A text that
// could still grow into a match is taken; where it cannot, the pattern's fixed characters (the literal blanks or
// dashes it writes between groups) are filled in before the character that needs them; a text that even then
// cannot begin a match is refused. The pattern field of pf::ui enforces one while the user types.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"

namespace pf::text {

class InputPattern {
public:
    // Refused when `pattern` is not a regular expression (ICU syntax, the one the handset's own uses).
    static Result<InputPattern> compile(const std::string& pattern);

    const std::string& pattern() const { return pattern_; }
    // Whether `text` is the beginning of a match: a whole match, or a text that more characters could make one.
    bool canBegin(const std::string& text) const;
    // Whether `text` matches whole.
    bool matches(const std::string& text) const;
    // `text` taken as the beginning of a match, with the fixed characters filled in where it needs them; none when
    // it cannot begin a match.
    std::optional<std::string> conform(const std::string& text) const;
    // The characters the pattern writes literally outside its classes and escapes (" " for "^(\d{4}(?: )){3}\d{4}$").
    const std::vector<std::string>& fixedCharacters() const { return fixed_; }

private:
    struct Compiled;
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
    std::vector<std::string> fixed_;
};

}  // namespace pf::text
