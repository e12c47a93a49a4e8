// The simulator's commands: one per line, typed at the prompt or read from a scenario file.
//
//   tap TEXT              tap the control, cell or view showing TEXT
//   drag X1 Y1 X2 Y2      a finger put down at (X1, Y1) and moved in a straight line to (X2, Y2), in screen points
//                         from the top left: what takes a drag there follows it (a sticker, the doodle pad)
//   tap TEXT #N           the Nth place (in reading order) showing TEXT, where a plain tap names several
//   tap TEXT at X Y       a tap at the point (X, Y) of the view showing TEXT, in its own points from its top left
//                         (a chart's point, a place on a slider's track)
//   scroll [VIEW-OR-TEXT] up|down|left|right  a finger's stroke over the scrolling view that holds TEXT (the
//                         front-most one without it; "map" for the map): brings in what lies that way, up to its edge
//   scroll to TEXT        scroll until TEXT shows, page by page through a long list
//   swipe left|right|up|down [TEXT]  a swipe on the view showing TEXT, or on the front-most carousel, pager or
//                         banner
//   swipe ROW-TEXT        a leftward swipe on a table row: its actions show, to be tapped
//   pinch in|out          two fingers together (zoom out) or apart (zoom in): on a view with a pinch gesture (the
//                         crop editor's picture), else on the map
//   rotate DEGREES        two fingers turned by DEGREES (clockwise positive, -360 to 360) on the front-most view
//                         with a rotation gesture (the crop editor's picture)
//   tap! TEXT, nowait CMD a touch command that does not wait for what it set going (a double tap, a tap while a
//                         page loads): the next command comes at once
//   background            the application goes to the background (it resigns active, enters the background)
//   foreground            and comes back (it will enter the foreground, becomes active)
//   help                  the commands
//   type FIELD TEXT       TEXT replaces what the field holds; the field is named as the screen shows it (its
//                         placeholder, label or caption), or by its text or identifier; type FIELD "" empties it
//   return FIELD          the return key of the field's keyboard (search, done, next, ...), as a person presses it
//                         after typing there; says which key it was
//   select ROW-TEXT       select the table row showing ROW-TEXT
//   back                  the back item of the top screen
//   tab N | tab TITLE     select a tab by its place (1 is the first) or by its title
//   alert BUTTON          a button of the front-most alert
//   wait SECONDS          let the application run for that long, with every reply to what it sends meanwhile
//   photo FILE            the picture (PNG or JPEG) the next camera or album request takes
//   show                  print the screen
//   shot FILE             draw the screen into the PNG file FILE (a path to write)
//   expect TEXT           fail unless the screen shows TEXT
//   expect-not TEXT       fail when the screen shows TEXT
//   received METHOD [FIELD=VALUE ...]  print the parameters of the last request of METHOD the sandbox received
//                         ("card.mall.home"); fail when none came or a FIELD's value differs (VALUE: one word, its
//                         text, or a number or true/false as JSON writes it). Reads only
//   roundtrip             a balance inquiry through the server road
//   bluetooth on|off      the handset's Bluetooth switch
//   band advertise [plain]  the simulated band advertises (plain: without its address in the advertisement)
//   band vanish           the simulated band goes out of range
//   band fault NAME [N]   the band's next N exchanges (default 1) suffer the fault NAME: write-error, no-ack,
//                         no-reply, bad-checksum, notification-error, disconnect, late-reply, refuse-notifications
//   band history DAYS     the band's stored records become DAYS days of activity up to now
//   band week SEED        the band's stored records become a week of activity and sleep made from SEED, the seven
//                         local days before today
//   band pair             what pairing does: the device scan finds the band, the link connects to it, the band
//                         binds and the band cloud records the bind; prints each step and "bound" or why not
//   band sync             the band main page's pull-to-refresh: the synchronisation, its progress texts and
//                         "sync done" or "sync failed"
//   band days             per local day the band was given records for, the steps it held and the steps the band
//                         store holds; fails when a day's differ
//   band unbind           the settings' unbind: "unbound" or "unbind failed"
//   link                  say what the radio, the band and the band link are doing
//   pay success|failure|cancel  the payment application that waits answers: the user paid, it failed, or the
//                         user left it
//   turn portrait|landscape  turn the device
//   pull down|up          pull the front-most table's refresh header down, or its footer up (the next page)
//   server fail [N]       the next N requests (default 1) to the operator, push and band cloud servers fail (HTTP 500)
//   server slow SECONDS [N]  their next N replies (default 1) leave SECONDS late (real time, at most 30)
//   network off|on        the handset loses its network (reachability says so, the servers answer nothing but
//                         503) or has it back
//   locate LAT LNG        the handset's position becomes (LAT, LNG) in degrees, reported to the application
//   route error KIND|clear  the map service's route searches answer the error KIND (too-close,
//                         different-cities, no-transit, not-found) until cleared; clear: routes from the geometry
//   monkey N [SEED]       N random events (see sim/monkey.h), printed as the commands that replay them
//   restart               the application quits as it does when the handset ends it, and starts again on the same
//                         data folder; the sandbox the simulator started stops and starts again on its state file
//   quit                  end the session
//
// A text argument is the rest of the line, or a double-quoted text ("a \"b\" c"); FIELD is one word or a quoted
// text. Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"

namespace sim {

enum class Verb { Tap, Drag, Scroll, Swipe, Pinch, Rotate, Return, Background, Foreground, Help, Type, Select, Back, Tab, Alert, Wait, Show, Shot, Photo, Open, Expect, ExpectNot, Received, RoundTrip, Bluetooth, Band, Link, Pay, Turn, Pull, Server, Network, Locate, Route, Monkey, Restart, Quit };

struct Command {
    Verb verb = Verb::Show;
    std::string text;    // tap, select, alert, expect, expect-not: the text; shot, photo: the file; type: what to type; tab: a title;
                         // open: the URL;
                         // bluetooth, network: "on" or "off"; band fault: the fault's name; pay: the answer;
                         // turn: "portrait" or "landscape"; pull: "down" or "up"
    // received: the method in `field`, the checks ("FIELD=VALUE ...", one space apart) in `text`.
    std::string field;   // type: the field; band: "advertise", "advertise-plain", "vanish", "fault", "history",
                         // "week", "pair", "sync", "days" or "unbind";
                         // server: "fail" or "slow"; route: "error" (the kind in text) or "clear"
    // scroll: the direction ("up", "down", "left", "right") or "to" in `text`, the view or text in `field`;
    // swipe: the direction in `text`, the view's text (or none) in `field`; pinch: "in" or "out" in `text`;
    // return: the field in `field`.
    bool nowait = false;  // tap!, nowait CMD: run what the touch set off, but await nothing
    double seconds = 0;  // wait, server slow
    double latitude = 0, longitude = 0;  // locate
    double fromX = 0, fromY = 0, toX = 0, toY = 0;  // drag: screen points
    std::optional<double> atX, atY;  // tap TEXT at X Y: the point of the view (its own points)
    double degrees = 0;              // rotate
    long tabIndex = -1;  // tab N: N - 1; -1 when the tab is named by its title
    int times = 1;       // band fault: how many exchanges; server: how many requests; monkey: how many events
    std::optional<std::uint32_t> seed;  // monkey: none when not given (the monkey picks one and says it); band week
};

// The commands a finger makes on the screen (which "!" and nowait take).
bool isTouch(Verb verb);

// One line. Nothing for a blank line or a comment; an error saying what is wrong with a malformed line or an
// unknown command.
pf::Result<std::optional<Command>> parseCommand(std::string_view line);

struct ScenarioLine {
    int number = 0;  // 1-based line number in the file
    std::string source;
    Command command;
};

// Every line of a scenario. The error is that of the first bad line, and its code is that line's number.
pf::Result<std::vector<ScenarioLine>> parseScenario(std::string_view text);

// The command list above, for the prompt's error messages and the usage text.
const char* commandSummary();
// The commands grouped, one per line with what it does, for `help` and --help.
const char* commandHelp();

}  // namespace sim
