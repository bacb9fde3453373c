// How long a call to a service and a whole unattended run may last.
//
// Each service's row says how long the service keeps a call; a time-set
// call ends then whatever the service sends, and the marks a call asks for
// must fit in it. Every other wait of a try is bounded by the waits table
// (shell/waits.h), so a whole unattended run has an upper bound that the
// manual gives and the tests hold: its title pause, each try's modem set-up,
// dial, carrier wait, call and hang-up, then the countdown and a feed's
// spacing of its samples.
#pragma once

#include <string>

#include "service/service.h"

namespace synclok {

// How much sooner than its limit a service may drop a call: it counts from
// its own answer, before the two modems agreed on the carrier seen here. A
// carrier lost this close to the limit ends the call as the limit does.
inline constexpr int kCallLimitSlackSeconds = 5;

// The seconds from the carrier that a call taking marks of the service
// needs: its greeting and first time line, the wait for measured marks on a
// service that measures the line, one mark a second, and the slack.
int callSecondsNeeded(const Service& service, int marks);
// The most marks a call to the service can take.
int mostMarksInACall(const Service& service);
// Why a call asking for marks (asked: how the command line asked, e.g.
// "--samples=50") cannot fit in the service's call; empty when it fits.
std::string marksDoNotFit(const Service& service, int marks, const std::string& asked);

// The longest one try of an unattended run lasts: the modem's set-up,
// the dial and its carrier wait, the call to its limit and the hang-up.
int tryBoundSeconds(const Service& service);
// The longest a whole unattended run lasts, in seconds from its start, with
// tries tries (1, 11 with R, or one a --dial command) and marks marks a call.
int unattendedRunBoundSeconds(const Service& service, int tries, int marks);

}  // namespace synclok
