// The settings record and the time-standard table.
//
// Ten fields live in the script file KS360.DAT in the order declared here;
// the standard's name is derived, and the numbers dialed are the Naval
// Observatory's as its service row holds them, the one copy.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "service/service.h"

namespace synclok {

struct Settings {
    // Stored, in file order.
    std::string serialDevice = "COM1:";
    std::string idString = " ";
    std::string idPrompt = "PLS IDENTIFY";
    std::string wakeUpString = "ATZ";
    std::string setUpString = "ATE1F1M1Q0V1S0=0";
    std::string dialString = "ATDT1202";
    std::string connectResponse = "CONNECT";
    std::string noCarrierResponse = "NO CARRIER";
    int timeStandard = 2;
    int countdownDelay = 0;
    // Not stored.
    std::string timeStandardName;  // empty until the file is first read
    std::string timeNumber = std::string(usnoService().timeNumber);
    std::string infoNumber = std::string(usnoService().infoNumber);
};

struct TimeStandard {
    std::string_view name;
    int hoursFromUtc;

    // The hours to add to the UTC hour, modulo 24: the time set's form of
    // hoursFromUtc.
    constexpr int utcHourOffset() const { return (hoursFromUtc + 24) % 24; }
};

inline constexpr std::array<TimeStandard, 9> kTimeStandards{{
    {"Universal", 0},
    {"Eastern Standard", -5},
    {"Eastern Daylight", -4},
    {"Central Standard", -6},
    {"Central Daylight", -5},
    {"Mountain Standard", -7},
    {"Mountian Daylight", -6},
    {"Pacific Standard", -8},
    {"Pacific Daylight", -7},
}};

// The time standard at index; raises 39 outside 0..8.
const TimeStandard& timeStandardAt(int index);

}  // namespace synclok
