// The rows of the simulated services and the lookup of a dial.
#include "sim/service_registry.h"

#include <algorithm>
#include <array>

namespace synclok {
namespace {

// Ten bits a character on every line: 7E1 for the Naval Observatory's
// numbers, 8N1 for NIST's and PTB's.
constexpr int kTenBits = 10;
constexpr std::array<int, 1> kOnlyAt1200{1200};
constexpr std::array<int, 4> kNistSpeeds{1200, 2400, 4800, 9600};

// NIST's number is matched on its area code and number, so a leading 1 or
// a prefix for an outside line may come before.
constexpr std::size_t kNistDigits = 10;

template <class Service, class Knobs>
std::unique_ptr<SimService> make(ServiceLine& line, const Knobs& knobs) {
    return std::make_unique<Service>(line, knobs);
}

}  // namespace

bool SimServiceRow::answersAt(int speed) const { return std::find(speeds.begin(), speeds.end(), speed) != speeds.end(); }

SimServiceRegistry::SimServiceRegistry()
    : rows_{
          {.name = "nist",
           .number = std::string(kNistNumber.substr(kNistNumber.size() - kNistDigits)),
           .bitsPerCharacter = kTenBits,
           .speeds = kNistSpeeds,
           .make = [](ServiceLine& l, const SimServiceKnobs& k) { return make<NistService>(l, k.nist); }},
          {.name = "ptb",
           .number = std::string(kPtbNumber),
           .bitsPerCharacter = kTenBits,
           .speeds = kOnlyAt1200,
           .make = [](ServiceLine& l, const SimServiceKnobs& k) { return make<PtbService>(l, k.ptb); }},
          {.name = "other laboratory",
           .number = std::string(kOtherLaboratoryNumber),
           .bitsPerCharacter = kTenBits,
           .speeds = kOnlyAt1200,
           .make = [](ServiceLine& l, const SimServiceKnobs& k) { return make<PtbService>(l, k.ptb); }},
          {.name = "usno time",
           .number = "",
           .bitsPerCharacter = kTenBits,
           .speeds = kOnlyAt1200,
           .make = [](ServiceLine& l, const SimServiceKnobs& k) { return make<TimeService>(l, k.time); }},
          {.name = "usno info",
           .number = "",
           .bitsPerCharacter = kTenBits,
           .speeds = kOnlyAt1200,
           .make = [](ServiceLine& l, const SimServiceKnobs& k) { return make<InfoService>(l, k.info); }},
      } {}

void SimServiceRegistry::setObservatoryNumbers(std::string timeNumber, std::string infoNumber) {
    for (SimServiceRow& row : rows_) {
        if (row.name == "usno time") row.number = std::move(timeNumber);
        else if (row.name == "usno info") row.number = std::move(infoNumber);
    }
}

const SimServiceRow* SimServiceRegistry::reached(std::string_view digits) const {
    for (const SimServiceRow& row : rows_)
        if (!row.number.empty() && digits.ends_with(row.number)) return &row;
    return nullptr;
}

}  // namespace synclok
