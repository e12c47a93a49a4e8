// The shapes of a person's numbers that the scan of the scenario runs looks for (secret_scan.cpp), apart from the
// scan's file walking so that each shape is tested on its own (secret_shapes_test.cpp).
//
// A number is what it claims to be, not any run of figures of its length:
//   - a mobile number: 11 figures from "13" to "19";
//   - an identity number: 18 characters, a six-figure area (not beginning with 0), a birth date yyyyMMdd that is a
//     day of the calendar between 1900 and 2099, three figures and a check figure (ISO 7064 MOD 11-2, "X" for 10);
//     or the older 15 figures: area, a birth date yyMMdd of the calendar, three figures;
//   - a card number: the 16 figures of a card of this system.
// Each counts when it stands alone (no letter or digit touching it). A number packed in a band frame (its figures
// among the frame's other hexadecimal figures, as the command record and the log keep frames) does not stand alone,
// and the frames' other figures are no numbers of a person: there the scan looks for the card and identity numbers
// that the run's own sandbox holds (knownNumbers), wherever they are.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace townpass_scan {

inline bool isFigure(char c) { return c >= '0' && c <= '9'; }
inline bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

inline bool allFigures(std::string_view s) {
    for (char c : s)
        if (!isFigure(c)) return false;
    return !s.empty();
}

inline int valueOf(std::string_view figures) {
    int v = 0;
    for (char c : figures) v = v * 10 + (c - '0');
    return v;
}

// Whether year, month, day name a day of the calendar.
inline bool isCalendarDay(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The check figure ISO 7064 MOD 11-2 gives the first 17 figures of an identity number ('X' for ten).
inline char identityCheckFigure(std::string_view first17) {
    int sum = 0;
    for (char c : first17) sum = (sum + (c - '0')) * 2 % 11;
    const int check = (12 - sum) % 11;
    return check == 10 ? 'X' : static_cast<char>('0' + check);
}

inline bool isIdentityNumber(std::string_view s) {
    if (s.size() == 15) {
        return allFigures(s) && s[0] != '0' &&
               isCalendarDay(1900 + valueOf(s.substr(6, 2)), valueOf(s.substr(8, 2)), valueOf(s.substr(10, 2)));
    }
    if (s.size() != 18 || !allFigures(s.substr(0, 17)) || s[0] == '0') return false;
    const int year = valueOf(s.substr(6, 4));
    if (year < 1900 || year > 2099 || !isCalendarDay(year, valueOf(s.substr(10, 2)), valueOf(s.substr(12, 2))))
        return false;
    const char last = s[17] == 'x' ? 'X' : s[17];
    return last == identityCheckFigure(s.substr(0, 17));
}

inline bool isPhoneNumber(std::string_view s) {
    return s.size() == 11 && allFigures(s) && s[0] == '1' && s[1] >= '3' && s[1] <= '9';
}

inline bool isCardNumber(std::string_view s) { return s.size() == 16 && allFigures(s); }

// The kind of a number standing alone (figures, and an 'X' last for an identity number), or null.
inline const char* shapeOf(std::string_view run) {
    if (isPhoneNumber(run)) return "phone number";
    if (isIdentityNumber(run)) return "identity number";
    if (isCardNumber(run)) return "card number";
    return nullptr;
}

struct Found {
    const char* kind;
    std::size_t at;
    std::size_t size;
};

inline bool standsAlone(std::string_view text, std::size_t at, std::size_t end) {
    return (at == 0 || !isAlnum(text[at - 1])) && (end == text.size() || !isAlnum(text[end]));
}

// Every number of the shapes above standing alone in text.
inline std::vector<Found> findNumbers(std::string_view text) {
    std::vector<Found> out;
    for (std::size_t i = 0; i < text.size();) {
        if (!isFigure(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isFigure(text[end])) ++end;
        if (end < text.size() && (text[end] == 'X' || text[end] == 'x')) ++end;
        if (standsAlone(text, i, end))
            if (const char* kind = shapeOf(text.substr(i, end - i))) out.push_back({kind, i, end - i});
        i = end;
    }
    return out;
}

struct Known {
    std::string number;
    const char* kind;
};

// The card and identity numbers standing alone in text (a run's sandbox state: the person's cards, the people the
// sandbox knows), each once.
inline std::vector<Known> knownNumbers(std::string_view text) {
    std::vector<Known> out;
    for (const auto& f : findNumbers(text)) {
        if (std::string_view(f.kind) == "phone number") continue;
        const std::string number(text.substr(f.at, f.size));
        const auto same = [&](const Known& k) { return k.number == number; };
        if (std::find_if(out.begin(), out.end(), same) == out.end()) out.push_back({number, f.kind});
    }
    return out;
}

// Each known number in text that does not stand alone (there findNumbers finds it): inside a frame's figures, or
// touching other letters and figures.
inline std::vector<Found> findKnown(std::string_view text, const std::vector<Known>& known) {
    std::vector<Found> out;
    for (const auto& k : known)
        for (std::size_t at = text.find(k.number); at != std::string_view::npos; at = text.find(k.number, at + 1))
            if (!standsAlone(text, at, at + k.number.size())) out.push_back({k.kind, at, k.number.size()});
    return out;
}

}  // namespace townpass_scan
