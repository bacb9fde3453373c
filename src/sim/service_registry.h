// The simulated services a dial can reach, found by number.
//
// Each row is one service at the far end of a call: the digits a dial must
// end with to reach it, the framing it speaks and the speeds it answers at,
// and how one is made for a call. The Naval Observatory's two numbers are
// the program's own (its settings hand them over); the others are fixed.
// The modem looks a dial up here and never names a service itself, so a new
// simulated service is its own file and one row below.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/nist_service.h"
#include "sim/ptb_service.h"
#include "sim/sim_service.h"

namespace synclok {

// The knobs of every simulated service; each service reads only its own.
struct SimServiceKnobs {
    TimeServiceKnobs time;
    InfoServiceKnobs info;
    NistServiceKnobs nist;
    PtbServiceKnobs ptb;
    // Not None: whatever number is dialed, the far end is a line that never
    // ends (a drip or a flood) in place of its service.
    EndlessLine endless = EndlessLine::None;
};

struct SimServiceRow {
    std::string_view name;
    // A dial reaches the service when its digits end with these; empty
    // reaches nothing.
    std::string number;
    int bitsPerCharacter;
    std::span<const int> speeds;
    // A service for one call, talking on line and reading its knobs live.
    std::unique_ptr<SimService> (*make)(ServiceLine& line, const SimServiceKnobs& knobs);

    bool answersAt(int speed) const;
};

class SimServiceRegistry {
public:
    // The fixed numbers answer; the Naval Observatory's wait for their numbers.
    SimServiceRegistry();
    // The seven-digit numbers of the Naval Observatory's time and
    // information services.
    void setObservatoryNumbers(std::string timeNumber, std::string infoNumber);
    // The service a dial of these digits reaches, or null.
    const SimServiceRow* reached(std::string_view digits) const;
    // Every row, in the order a dial is matched against them.
    std::span<const SimServiceRow> rows() const { return rows_; }

private:
    std::vector<SimServiceRow> rows_;
};

}  // namespace synclok
