// What the simulator's band commands act on: the handset's Bluetooth switch, the simulated band on the radio
// (put there by the first band command, with its watch card) and the application's band link, read for `link`.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/result.h"
#include "sandbox/secure_element.h"
#include "sandbox/simulated_band.h"

namespace sim {

class BandControl {
public:
    // The environment's.
    static BandControl& shared();

    // Switches the radio and tells the application delegate, as the platform would.
    void bluetooth(bool on);
    void advertise(bool withAddress);
    void vanish();
    // The band's stored records become the given number of days up to now (local days), as a band records them.
    void history(int days);
    // An error for an unknown fault name.
    pf::Result<void> fault(const std::string& name, int times);
    // Lines saying in words what the radio, the band and the link are doing.
    std::string describe() const;

private:
    sandbox::SimulatedBand& band();
    std::shared_ptr<sandbox::SimulatedBand> band_;
    std::shared_ptr<sandbox::SecureElement> card_;  // the watch's e-purse behind the band's card command
    bool vanished_ = false;
    bool advertising_ = false;  // the band is made silent
    bool withAddress_ = true;
};

}  // namespace sim
