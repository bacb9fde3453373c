// The service a call goes to and the line it is made on, as the command
// line chose them: the one place that turns --service and --speed into a
// Service and its line parameters.
#pragma once

#include "modem/call_state.h"
#include "platform/serial_port.h"
#include "service/service.h"
#include "shell/run_rules.h"

namespace synclok {

// The service --service named; the parser has refused any other name.
inline const Service& callService(const RunRules& rules) {
    const Service* service = findService(rules.service);
    return service ? *service : defaultService();
}

// The row that owns the number the call in progress dialled, whose legal
// time judges the local time its lines name: the called service's own
// unless a --dial command dialled another number, then the row that
// number belongs to, or null when it is no row's.
inline const Service* callNumberOwner(const RunRules& rules, const CallState& state) {
    if (rules.dialCommands.empty() || state.dialledCommand.empty()) return &callService(rules);
    return numberOwner(state.dialledCommand);
}

// The service's framing at --speed, or at its own first speed without one
// (or with one it does not offer, which the parser has refused).
inline LineParameters callLineParameters(const RunRules& rules) {
    const Service& service = callService(rules);
    if (auto params = lineParameters(service, rules.speed)) return *params;
    return *lineParameters(service, service.defaultSpeed());
}

}  // namespace synclok
