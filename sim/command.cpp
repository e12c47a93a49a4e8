/*
 * Turns the simulator's typed lines into Command values and carries none of them out. A line is
 * split into its first word, looked up in a table of verbs, and an argument that the verb's own
 * case checks and stores in the fields of Command. Texts go through one helper that takes them
 * bare or quoted, and numbers have to use up their whole word. A result is a command, nothing for
 * a blank or comment line, or an error worded for whoever typed it. parseScenario applies the same
 * parser to each line of a script and adds the line number to an error.
 */
#include "sim/command.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/foundation/text.h"
#include "sim/start.h"


namespace sim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A double-quoted text at the start of `s` (which starts with '"'); `rest` gets what follows it.
pf::Result<std::string> quoted(std::string_view s, std::string_view& rest) {
    std::string out;
    // Starts at 1 to step over the opening quote, which the caller has already seen.
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            rest = s.substr(i + 1);
            return out;
        }
        // A backslash escapes only a quote or another backslash, so "say \"hi\"" gives say "hi".
        // Before any other character it is kept as an ordinary character, which leaves a text like
        // C:\new whole.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
        out += s[i];
    }
    // The loop ran out without a closing quote, and rest has not been set; callers may use it only
    // on success.
    return pf::makeError("unterminated quote");
}

// The text argument: the whole (trimmed) rest of the line, or one quoted text filling it.
pf::Result<std::string> textArgument(std::string_view s, const char* what) {
    // The copy has to live until the end of the function, because rest below is a view into it.
    std::string trimmed = pf::text::trim(s);
    if (trimmed.empty()) return pf::makeError(std::string("missing ") + what);
    // A bare text is taken whole, with its inner spaces and any quotes further in. Quoting is
    // needed only for outer spaces or for a text that itself begins with a quote.
    if (trimmed.front() != '"') return trimmed;
    std::string_view rest;
    auto text = quoted(trimmed, rest);
    if (!text) return text.error();
    // A quoted text has to fill the argument; words after it are refused, not dropped.
    if (!pf::text::trim(rest).empty()) return pf::makeError("text after the closing quote");
    // Only "" gets here. The type command, for which an empty text has a meaning, looks for it
    // before calling.
    if (text->empty()) return pf::makeError(std::string("empty ") + what);
    return text;
}

// Shared by wait and by the server's slow replies. It sets no upper limit of its own; the server
// case adds one.
pf::Result<double> seconds(std::string_view s) {
    std::string t = pf::text::trim(s);
    double value = 0;
    // The fixed format takes no exponent: in "1e3" it stops at the e, and the test for the end of
    // the text then refuses it. It does accept "inf" and "nan", hence the test for a finite value.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::fixed);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value) || value < 0)
        return pf::makeError("wait needs a number of seconds, not \"" + t + "\"");
    return value;
}

}  // namespace

// Decides which commands may carry "!" or follow nowait. A verb not listed falls to the default,
// so a new touch command takes neither until it is added here.
bool isTouch(Verb verb) {
    switch (verb) {
        case Verb::Tap:
        case Verb::Drag:
        case Verb::Scroll:
        case Verb::Swipe:
        case Verb::Pinch:
        case Verb::Rotate:
        case Verb::Type:
        case Verb::Return:
        case Verb::Select:
        case Verb::Back:
        case Verb::Tab:
        case Verb::Alert:
            return true;
        default:
            return false;
    }
}

// Written by hand, as is commandSummary(); neither is built from the table of verbs, so a new
// command or argument has to be added to both texts.
const char* commandHelp() {
    return "touch:\n"
           "  tap TEXT [#N]          tap what shows TEXT (#N: the Nth place, when it shows in several)\n"
           "  tap! TEXT, nowait CMD  the same, without waiting for what it set going\n"
           "  select ROW-TEXT        choose a table row (or a picker's row)\n"
           "  scroll [TEXT] up|down|left|right   stroke the scrolling view (\"map\": the map)\n"
           "  scroll to TEXT         scroll until TEXT shows\n"
           "  swipe left|right|up|down [TEXT]   swipe a carousel, pager or banner\n"
           "  swipe ROW-TEXT         show a row's actions\n"
           "  drag X1 Y1 X2 Y2       a finger moved across the screen (points)\n"
           "  pinch in|out           zoom out or in (a picture, the map)\n"
           "  rotate DEGREES         two fingers turned (clockwise positive): the crop editor's picture\n"
           "  tap TEXT at X Y        a tap at a point of the view showing TEXT (its own points): a chart's point\n"
           "  back                   the back item\n"
           "  tab N|TITLE            a tab\n"
           "  alert BUTTON           a button of the alert or sheet\n"
           "text:\n"
           "  type FIELD TEXT        replace what the field holds (type FIELD \"\" empties it)\n"
           "  return FIELD           the return key of the field's keyboard (search, done, next)\n"
           "system:\n"
           "  wait SECONDS           let the application run\n"
           "  background, foreground   leave the application and come back\n"
           "  turn portrait|landscape, pull down|up, photo FILE, open URL, locate LAT LNG,\n"
           "  route error KIND|clear, pay success|failure|cancel, monkey N [SEED], help, quit\n"
           "  restart                the application quits and starts again on its data (and the sandbox on its state)\n"
           "band:\n"
           "  bluetooth on|off, link, band advertise [plain]|vanish|fault NAME [N]|history DAYS|week SEED|\n"
           "  pair|sync|days|unbind|firmware [good|truncated|corrupted|cut]\n"
           "network:\n"
           "  server fail [N], server slow SECONDS [N], network off|on, roundtrip\n"
           "checks:\n"
           "  show, shot FILE.png, expect TEXT, expect-not TEXT\n"
           "  received METHOD [FIELD=VALUE ...]   the last request of METHOD the sandbox received (its fields)\n";
}

// The same commands on a single line, because parseCommand puts it inside its error for an unknown
// command.
const char* commandSummary() {
    return "tap TEXT [#N], tap TEXT at X Y, tap! TEXT, nowait CMD, scroll [TEXT] up|down|left|right, scroll to TEXT, swipe left|right|up|down [TEXT], "
           "swipe ROW-TEXT, pinch in|out, rotate DEGREES, background, foreground, help, drag X1 Y1 X2 Y2, type FIELD TEXT, "
           "return FIELD, select ROW-TEXT, back, tab N|TITLE, alert BUTTON, wait SECONDS, show, shot FILE, photo FILE, open URL, "
           "expect TEXT, expect-not TEXT, received METHOD [FIELD=VALUE ...], roundtrip, bluetooth on|off, band advertise [plain]|vanish|fault NAME [N]|history DAYS|week SEED|"
           "pair|sync|days|unbind|firmware [good|truncated|corrupted|cut], "
           "link, pay success|failure|cancel, turn portrait|landscape, pull down|up, server fail [N]|slow SECONDS [N], "
           "network off|on, locate LAT LNG, route error KIND|clear, monkey N [SEED], restart, quit";
}

// There are three outcomes: an error, an empty optional when the line holds nothing to do, or a
// command. Callers have to test the Result before they look into the optional.
pf::Result<std::optional<Command>> parseCommand(std::string_view line) {
    std::string trimmed = pf::text::trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return std::optional<Command>();
    std::string_view s = trimmed;
    // Without a blank the search gives npos, the largest size there is, and min turns that into
    // the end of the line.
    std::size_t wordEnd = std::min(s.size(), s.find_first_of(" \t"));
    std::string_view word = s.substr(0, wordEnd);
    // A touch that awaits nothing: "nowait CMD", or the command's word with "!".
    bool nowait = false;
    // The remainder is parsed as a line of its own, so its errors are those of the inner command.
    // Each nested call has one word less, so even a repeated nowait comes to an end.
    if (word == "nowait") {
        auto inner = parseCommand(s.substr(wordEnd));
        if (!inner) return inner.error();
        // Nothing, or a comment, followed nowait: the inner line is valid but holds no command to
        // mark.
        if (!*inner) return pf::makeError("nowait takes a command");
        if (!isTouch((*inner)->verb)) return pf::makeError("nowait takes a touch command (tap, select, scroll, swipe, drag, pinch, back, tab, alert, type)");
        (*inner)->nowait = true;
        return inner;
    }
    // A lone "!" is left as it is and fails below as an unknown command.
    if (word.size() > 1 && word.back() == '!') {
        nowait = true;
        word.remove_suffix(1);
    }
    // Cut at wordEnd, which still counts the "!" that word has lost. In "tap! Save" that is 4, so
    // the rest is " Save" without the mark.
    const std::string_view rest = s.substr(wordEnd);

    // Names are compared whole and in lower case, so "Tap" is unknown. Each name stands here once,
    // which lets the loop below run on without stopping at a match. nowait is missing because it
    // has been dealt with above.
    static const std::pair<const char*, Verb> kVerbs[] = {
        {"scroll", Verb::Scroll}, {"swipe", Verb::Swipe},   {"pinch", Verb::Pinch},   {"background", Verb::Background},
        {"rotate", Verb::Rotate}, {"return", Verb::Return},
        {"foreground", Verb::Foreground}, {"help", Verb::Help},
        {"tap", Verb::Tap},       {"drag", Verb::Drag},     {"type", Verb::Type},     {"select", Verb::Select},        {"back", Verb::Back},
        {"tab", Verb::Tab},       {"alert", Verb::Alert},   {"wait", Verb::Wait},            {"show", Verb::Show},
        {"shot", Verb::Shot},     {"photo", Verb::Photo},   {"open", Verb::Open},
        {"expect", Verb::Expect}, {"expect-not", Verb::ExpectNot}, {"received", Verb::Received},
        {"roundtrip", Verb::RoundTrip}, {"quit", Verb::Quit}, {"restart", Verb::Restart},
        {"bluetooth", Verb::Bluetooth}, {"band", Verb::Band}, {"link", Verb::Link},     {"pay", Verb::Pay},
        {"turn", Verb::Turn},     {"pull", Verb::Pull},     {"server", Verb::Server},        {"network", Verb::Network},
        {"monkey", Verb::Monkey}, {"locate", Verb::Locate}, {"route", Verb::Route},
    };
    std::optional<Verb> verb;
    for (const auto& [name, v] : kVerbs)
        if (word == name) verb = v;
    if (!verb) return pf::makeError("unknown command \"" + std::string(word) + "\" (commands: " + commandSummary() + ")");

    Command c;
    c.verb = *verb;
    // Tested before the argument is parsed, so "wait! x" is refused for its mark and not for its
    // number.
    if (nowait && !isTouch(c.verb)) return pf::makeError("only a touch command takes \"!\" (tap!, select!, ...)");
    c.nowait = nowait;
    // Trimmed once for all the cases below, so they can compare it directly and take a blank
    // inside it as a separator between words.
    const std::string argument = pf::text::trim(rest);
    switch (c.verb) {
        case Verb::Scroll: {
            // "to TEXT", or [TEXT] DIRECTION with the direction last.
            if (argument == "to") return pf::makeError("missing text to scroll to");
            // Tested before the direction form, so a bare text beginning with "to " is read as a
            // target to scroll to. Quoted, as in scroll "to pay" down, it begins with the quote
            // and is taken as the view's text.
            if (argument.rfind("to ", 0) == 0 || argument.rfind("to\t", 0) == 0) {
                auto text = textArgument(std::string_view(argument).substr(2), "text to scroll to");
                if (!text) return text.error();
                // "to" stands where a direction otherwise would, which tells the two forms apart;
                // the target goes into the field.
                c.text = "to";
                c.field = std::move(*text);
                break;
            }
            // The direction is the last word, so the text before it may hold spaces: "News list
            // down" gives the text "News list" and the direction "down".
            const std::size_t cut = argument.find_last_of(" \t");
            const std::string direction = cut == std::string::npos ? argument : argument.substr(cut + 1);
            if (direction != "up" && direction != "down" && direction != "left" && direction != "right")
                return pf::makeError("scroll takes [VIEW-OR-TEXT] up|down|left|right, or to TEXT");
            c.text = direction;
            // With no blank the argument is the direction alone, and the field is left untouched.
            if (cut != std::string::npos) {
                auto text = textArgument(std::string_view(argument).substr(0, cut), "view or text");
                if (!text) return text.error();
                c.field = std::move(*text);
            }
            break;
        }
        // The first word decides the form. "left Offers" is a direction and a text, while "Order
        // 12" is a row. A row whose text begins with a direction word has to be quoted, because
        // the quote then keeps that word from matching.
        case Verb::Swipe: {
            if (argument.empty()) return pf::makeError("swipe takes left|right|up|down [TEXT], or ROW-TEXT");
            const std::size_t cut = std::min(argument.size(), argument.find_first_of(" \t"));
            const std::string first = argument.substr(0, cut);
            if (first == "left" || first == "right" || first == "up" || first == "down") {
                c.text = first;
                if (cut < argument.size()) {
                    auto text = textArgument(std::string_view(argument).substr(cut), "text");
                    if (!text) return text.error();
                    c.field = std::move(*text);
                }
            } else {
                // A row's actions: a swipe to the left on it.
                auto text = textArgument(argument, "row text");
                if (!text) return text.error();
                // Marks the row form in the place of a direction.
                c.text = "row";
                c.field = std::move(*text);
            }
            break;
        }
        case Verb::Pinch:
            if (argument != "in" && argument != "out") return pf::makeError("pinch takes in or out");
            c.text = argument;
            break;
        case Verb::Rotate: {
            const std::string t = argument;
            double value = 0;
            // A minus sign is accepted but a plus sign is not, so a turn the other way is "-90"
            // and a clockwise one plain "90".
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::fixed);
            if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value) ||
                std::fabs(value) > 360)
                return pf::makeError("rotate takes a number of degrees from -360 to 360");
            c.degrees = value;
            break;
        }
        case Verb::Return: {
            auto field = textArgument(argument, "field");
            if (!field) return field.error();
            c.field = std::move(*field);
            break;
        }
        case Verb::Background:
        case Verb::Foreground:
        case Verb::Help:
        case Verb::Back:
        case Verb::Show:
        case Verb::RoundTrip:
        case Verb::Link:
        case Verb::Restart:
        case Verb::Quit:
            // word has already lost any "!", so "back! now" is answered with "back takes no
            // argument".
            if (!argument.empty()) return pf::makeError(std::string(word) + " takes no argument");
            break;
        case Verb::Bluetooth:
            if (argument != "on" && argument != "off") return pf::makeError("bluetooth takes on or off");
            c.text = argument;
            break;
        case Verb::Network:
            if (argument != "on" && argument != "off") return pf::makeError("network takes on or off");
            c.text = argument;
            break;
        case Verb::Locate: {
            auto words = pf::text::split(argument, " ");
            // Drops empty words, so that extra spaces between the numbers do not upset the count
            // tested below. The other cases that split their argument do the same.
            std::erase(words, std::string());
            // One reader for both figures, each with its own limit. The finite test is not covered
            // by the limit: a NaN compares false with any number and would pass it.
            auto degrees = [](const std::string& w, double limit) -> std::optional<double> {
                double value = 0;
                auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value, std::chars_format::fixed);
                if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(value) || std::fabs(value) > limit)
                    return std::nullopt;
                return value;
            };
            // The count comes first, since the next line indexes both words.
            if (words.size() != 2) return pf::makeError("locate takes LAT LNG in degrees");
            const auto latitude = degrees(words[0], 90), longitude = degrees(words[1], 180);
            if (!latitude || !longitude) return pf::makeError("locate takes a latitude of -90 to 90 and a longitude of -180 to 180");
            c.latitude = *latitude;
            c.longitude = *longitude;
            break;
        }
        case Verb::Drag: {
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            // Points on a screen: finite, and within a few screens of its corner.
            auto coordinate = [](const std::string& w) -> std::optional<double> {
                double value = 0;
                auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value, std::chars_format::fixed);
                if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(value) || std::fabs(value) > 10000)
                    return std::nullopt;
                return value;
            };
            // Exactly four words are needed before the loop below reads them by index.
            if (words.size() != 4) return pf::makeError("drag takes X1 Y1 X2 Y2 in screen points");
            std::optional<double> v[4];
            for (std::size_t i = 0; i < 4; ++i)
                if (!(v[i] = coordinate(words[i]))) return pf::makeError("drag takes numbers of -10000 to 10000 points");
            // Copied only when all four have parsed, in the order start point, then end point.
            c.fromX = *v[0];
            c.fromY = *v[1];
            c.toX = *v[2];
            c.toY = *v[3];
            break;
        }
        case Verb::Route: {
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            // The kinds are checked here by their exact spelling, so a command that parses holds
            // one of these four.
            static const char* const kKinds[] = {"too-close", "different-cities", "no-transit", "not-found"};
            if (words.size() == 1 && words[0] == "clear") {
                c.field = "clear";
            } else if (words.size() == 2 && words[0] == "error" &&
                       std::find(std::begin(kKinds), std::end(kKinds), words[1]) != std::end(kKinds)) {
                // The field says what to do and the text which error; clear uses the field alone.
                c.field = "error";
                c.text = words[1];
            } else {
                return pf::makeError("route takes error too-close|different-cities|no-transit|not-found, or clear");
            }
            break;
        }
        case Verb::Turn:
            if (argument != "portrait" && argument != "landscape") return pf::makeError("turn takes portrait or landscape");
            c.text = argument;
            break;
        case Verb::Pull:
            if (argument != "down" && argument != "up") return pf::makeError("pull takes down or up");
            c.text = argument;
            break;
        case Verb::Server: {
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            // Where the optional count would stand: the second word after fail, the third after
            // slow. "fail 3" finds it at index 1 and "slow 2.5 4" at index 2.
            std::size_t countAt = 1;
            if (!words.empty() && words[0] == "fail" && words.size() <= 2) {
                c.field = "fail";
            } else if (!words.empty() && words[0] == "slow" && (words.size() == 2 || words.size() == 3)) {
                c.field = "slow";
                auto value = seconds(words[1]);
                // The error from seconds() speaks of wait, so it is replaced by one that fits this
                // command. The test of the Result has to come first, as there is no value to
                // compare otherwise.
                if (!value || *value > 30) return pf::makeError("a slow reply is late by 0 to 30 seconds");
                c.seconds = *value;
                countAt = 2;
            } else {
                return pf::makeError("server takes fail [N] or slow SECONDS [N]");
            }
            // Without a count, times keeps the value that Command starts with.
            if (words.size() > countAt) {
                const std::string& n = words[countAt];
                auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), c.times);
                // A number too large for the type is reported through ec, so it is refused here
                // and does not wrap around.
                if (ec != std::errc() || end != n.data() + n.size() || c.times < 1 || c.times > 1000)
                    return pf::makeError("a server fault's count is a whole number from 1 to 1000");
            }
            break;
        }
        case Verb::Monkey: {
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            if (words.empty() || words.size() > 2) return pf::makeError("monkey takes N [SEED]");
            // The count and the seed are read by functions declared in sim/start.h, not by
            // from_chars here, so a change of their rules belongs there and the wording of these
            // errors has to follow it.
            const auto count = parseMonkeyCount(words[0]);
            if (!count) return pf::makeError("a monkey's count of events is a whole number from 1");
            c.times = *count;
            if (words.size() == 2) {
                c.seed = parseMonkeySeed(words[1]);
                // An empty seed at this point means the word did not parse, because this branch
                // runs only when a seed was typed.
                if (!c.seed) return pf::makeError("a monkey's seed is a whole number from 0 to 4294967295");
            }
            break;
        }
        case Verb::Pay:
            if (argument != "success" && argument != "failure" && argument != "cancel")
                return pf::makeError("pay takes success, failure or cancel");
            c.text = argument;
            break;
        // The field names the action; text, times and seed hold whatever it takes. Each branch
        // asks for an exact number of words, so an extra one, as in "vanish now", falls through to
        // the error at the end.
        case Verb::Band: {
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            if (words.size() == 1 && words[0] == "advertise") {
                c.field = "advertise";
            } else if (words.size() == 2 && words[0] == "advertise" && words[1] == "plain") {
                // The plain form becomes an action name of its own, so the text stays unused.
                c.field = "advertise-plain";
            } else if (words.size() == 1 && words[0] == "vanish") {
                c.field = "vanish";
            } else if (words.size() == 2 && words[0] == "history") {
                c.field = "history";
                auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), c.times);
                if (ec != std::errc() || end != words[1].data() + words[1].size() || c.times < 1 || c.times > 60)
                    return pf::makeError("a history is a whole number of days from 1 to 60");
            } else if (words.size() == 1 && (words[0] == "pair" || words[0] == "sync" || words[0] == "days" ||
                                             words[0] == "unbind")) {
                c.field = words[0];
            } else if ((words.size() == 1 || words.size() == 2) && words[0] == "firmware") {
                c.field = "firmware";
                // Fills in the default, so the code that carries out the command finds one of the
                // four names.
                c.text = words.size() == 2 ? words[1] : "good";
                if (c.text != "good" && c.text != "truncated" && c.text != "corrupted" && c.text != "cut")
                    return pf::makeError("band firmware offers a good, truncated, corrupted or cut image");
            } else if (words.size() == 2 && words[0] == "week") {
                c.field = "week";
                // Parsed as an unsigned 32-bit number, so "-1" and 4294967296 are both refused by
                // from_chars without a range test.
                std::uint32_t seed = 0;
                auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), seed);
                if (ec != std::errc() || end != words[1].data() + words[1].size())
                    return pf::makeError("a week's seed is a whole number from 0 to 4294967295");
                c.seed = seed;
            } else if ((words.size() == 2 || words.size() == 3) && words[0] == "fault") {
                c.field = "fault";
                // The name is not checked here. BandControl::fault is declared to return an error
                // for one it does not know, so a misspelt fault parses and fails only when it is
                // carried out.
                c.text = words[1];
                if (words.size() == 3) {
                    auto [end, ec] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), c.times);
                    // Has no upper limit beyond what the type holds, unlike the counts of server
                    // and history.
                    if (ec != std::errc() || end != words[2].data() + words[2].size() || c.times < 1)
                        return pf::makeError("a fault's count is a whole number from 1");
                }
            } else {
                return pf::makeError(
                    "band takes advertise [plain], vanish, fault NAME [N], history DAYS, week SEED, pair, sync, days, "
                    "unbind or firmware [good|truncated|corrupted|cut]");
            }
            break;
        }
        case Verb::Received: {
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            if (words.empty()) return pf::makeError("received takes METHOD [FIELD=VALUE ...]");
            // The method goes into the field and the checks into the text.
            c.field = words[0];
            for (std::size_t i = 1; i < words.size(); ++i) {
                const std::size_t equals = words[i].find('=');
                // Needs a name before the first equals sign. "user=" passes and so checks for an
                // empty value; "=x" and "user" are refused.
                if (equals == 0 || equals == std::string::npos)
                    return pf::makeError("received checks fields as FIELD=VALUE, not \"" + words[i] + "\"");
                // Joined again with single spaces, so "a=1   b=2" is stored as "a=1 b=2". As
                // spaces separate the checks, a value cannot contain one.
                c.text += (c.text.empty() ? "" : " ") + words[i];
            }
            break;
        }
        case Verb::Wait: {
            auto value = seconds(argument);
            if (!value) return value.error();
            c.seconds = *value;
            break;
        }
        case Verb::Tab: {
            // Digits alone mean a position. A tab whose title is a number has to be quoted: tab
            // "2" looks for the title, since the quotes are not digits.
            const bool number = !argument.empty() &&
                                argument.find_first_not_of("0123456789") == std::string::npos;
            if (number) {
                long n = 0;
                auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), n);
                // Every character is known to be a digit, so only overflow and zero are left to
                // refuse.
                if (ec != std::errc() || n < 1) return pf::makeError("tabs are counted from 1");
                // Typed from 1 but stored from 0: "tab 3" gives index 2.
                c.tabIndex = n - 1;
                break;
            }
            auto title = textArgument(argument, "tab number or title");
            if (!title) return title.error();
            c.text = std::move(*title);
            break;
        }
        // The field is one word or a quoted text, and what follows is the text to type. In type
        // "Full name" Kim Lee the field is Full name and the text is Kim Lee.
        case Verb::Type: {
            if (argument.empty()) return pf::makeError("missing field");
            std::string_view after;
            if (argument.front() == '"') {
                auto field = quoted(argument, after);
                if (!field) return field.error();
                c.field = std::move(*field);
                // The closing quote has to be followed by a blank or by the end of the line. At
                // the end the command goes on and is refused below for its missing text.
                if (!after.empty() && !isBlank(after.front())) return pf::makeError("text after the closing quote");
            } else {
                const std::size_t end = std::min(argument.size(), argument.find_first_of(" \t"));
                c.field = argument.substr(0, end);
                after = std::string_view(argument).substr(end);
            }
            // Possible only for a field typed as "".
            if (c.field.empty()) return pf::makeError("empty field");
            // "" is the empty text: the field is emptied.
            if (pf::text::trim(after) == "\"\"") break;
            auto text = textArgument(after, "text to type");
            if (!text) return text.error();
            c.text = std::move(*text);
            break;
        }
        case Verb::Tap: {
            // "TEXT at X Y": a point of the view.
            auto words = pf::text::split(argument, " ");
            std::erase(words, std::string());
            // Looks at the words from the end, and four are the fewest that leave some text before
            // "at". "tap at 5 6" has three, so it is an ordinary text.
            if (words.size() >= 4 && words[words.size() - 3] == "at") {
                const auto number = [](const std::string& w) -> std::optional<double> {
                    double value = 0;
                    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value, std::chars_format::fixed);
                    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(value) || std::fabs(value) > 10000)
                        return std::nullopt;
                    return value;
                };
                c.atX = number(words[words.size() - 2]);
                c.atY = number(words[words.size() - 1]);
                if (!c.atX || !c.atY) return pf::makeError("tap TEXT at X Y takes numbers of points");
                // The last " at " is the one before the numbers; the text may have its own. "Lunch
                // at noon at 10 20" is cut to "Lunch at noon".
                const std::size_t at = argument.rfind(" at ");
                auto text = textArgument(std::string_view(argument).substr(0, at), "text");
                if (!text) return text.error();
                c.text = std::move(*text);
                break;
            }
            // A closing "#2" is not split off here: "tap Save #2" stores "Save #2" whole, and
            // telling the place from the text is left to the code that taps.
            auto text = textArgument(argument, "text");
            if (!text) return text.error();
            c.text = std::move(*text);
            break;
        }
        case Verb::Select:
        case Verb::Shot:
        case Verb::Photo:
        case Verb::Open:
        case Verb::Alert:
        case Verb::Expect:
        case Verb::ExpectNot: {
            // All of these take one text; the choice of words only makes a missing or empty
            // argument's error name the right thing.
            auto text = textArgument(argument, c.verb == Verb::Alert  ? "button title"
                                                   : c.verb == Verb::Shot || c.verb == Verb::Photo ? "file name"
                                                   : c.verb == Verb::Open                          ? "URL"
                                                                          : "text");
            if (!text) return text.error();
            c.text = std::move(*text);
            break;
        }
    }
    return std::optional<Command>(std::move(c));
}

// Parses the whole script before returning, so a mistake on its last line is found before any
// command is run. The first error ends it, and the lines already parsed are dropped.
pf::Result<std::vector<ScenarioLine>> parseScenario(std::string_view text) {
    std::vector<ScenarioLine> lines;
    int number = 0;
    for (const auto& source : pf::text::split(text, "\n")) {
        ++number;
        auto parsed = parseCommand(source);
        if (!parsed) return pf::makeError(parsed.error().message, number);
        // The outer star opens the Result and the inner one the optional. Lines without a command
        // are left out; the others keep their trimmed source beside the parsed form.
        if (*parsed) lines.push_back({number, pf::text::trim(source), std::move(**parsed)});
    }
    return lines;
}

}  // namespace sim
