// What the simulator's band commands act on: the handset's Bluetooth switch, the simulated band on the radio
// (put there by the first band command, with its watch card) and the application's band link, read for `link`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/subscription.h"
#include "sandbox/firmware_receiver.h"
#include "sandbox/secure_element.h"
#include "sandbox/simulated_band.h"

namespace sim {

class BandControl {
public:
    // The environment's.
    static BandControl& shared();

    // Switches the handset's radio: the application's central managers report the new state, as a handset's do.
    void bluetooth(bool on);
    void advertise(bool withAddress);
    void vanish();
    // The band's stored records become the given number of days up to now (local days), as a band records them.
    void history(int days);
    // The band's stored records become a week of activity and sleep made from the seed: the seven local days before
    // today. Its clock is set to now.
    void week(std::uint32_t seed);

    // One local day of the records the band was ever given (each record once, by its start): the steps of its walks
    // and runs, and the steps the band store holds for that day.
    struct Day {
        std::string date;  // "yyyy-MM-dd"
        std::int64_t held = 0;
        std::int64_t stored = 0;
    };
    std::vector<Day> days() const;

    // A procedure the band screens start, as they start it. Its steps and the hub's progress texts go to the
    // stream as they come; `outcome` says in words how it ended.
    struct Procedure {
        bool ended = false;
        bool ok = false;
        std::string outcome;
        double limit = 0;                  // seconds the procedure may take
        std::function<bool()> settled;     // ended, or over in another way the hub shows no event for
        std::function<void()> expire;      // the limit passed: stop what still runs, end as failed
        std::vector<pf::Subscription> subscriptions;
        bool done() const { return ended || (settled && settled()); }
        void end(bool success, std::string words);
    };
    // Pairing: the device scan until it lists the band, the link's connection to it, the bind and the band cloud's
    // bind record. An error when the band module is not open or no band user is loaded.
    pf::Result<std::shared_ptr<Procedure>> pair(std::ostream& out);
    // The main page's pull-to-refresh. An error when the band module is not open (the page is not there to pull).
    pf::Result<std::shared_ptr<Procedure>> sync(std::ostream& out);
    // The settings' unbind.
    std::shared_ptr<Procedure> unbind(std::ostream& out);
    // The settings' firmware check with its offer accepted, until the update's outcome; the indicator's texts are
    // printed as they change. It succeeds when the band reports the offered version, or, when `refusalExpected`,
    // when the image is refused with nothing written to the band.
    std::shared_ptr<Procedure> firmware(std::ostream& out, bool refusalExpected);
    // A fault of the band's link by name, or the watch card's "drop-after-credit" (the next load's CREDIT is carried
    // out, then the link drops before its answer and the watch goes out of reach until `band advertise`). An error
    // for an unknown fault name.
    pf::Result<void> fault(const std::string& name, int times);
    // Lines saying in words what the radio, the band and the link are doing.
    std::string describe() const;

    // The band is a device of its own, which outlives the application: keep() names the file it is kept in
    // (sim/band_state.h) and, when the file holds one, puts that band back on the radio as it was (its memory,
    // records, watch card, firmware, advertising or out of range); save() writes the band there, when there is one.
    // A file that does not read is set aside as FILE.damaged (the error says why) and the next band command makes
    // a band anew.
    pf::Result<void> keep(const std::string& file);
    pf::Result<void> save() const;

private:
    sandbox::SimulatedBand& band();
    // Remembers the band's records as given to it.
    void given();
    std::map<std::uint32_t, sandbox::SimulatedBand::SportRecord> given_;  // every record the band was given, by start
    std::shared_ptr<sandbox::SimulatedBand> band_;
    std::shared_ptr<sandbox::SecureElement> card_;  // the watch's e-purse behind the band's card command
    std::shared_ptr<sandbox::FirmwareReceiver> firmware_;  // behind the band's firmware channel
    bool vanished_ = false;
    bool advertising_ = false;  // the band is made silent
    bool withAddress_ = true;
    std::string file_;  // where the band is kept ("": nowhere)
};

}  // namespace sim
