// What a run prints once the terminal has been given back, and the JSON
// form of its result.
#include "flow/run_output.h"

#include <cstdio>

#include "platform/plain_transcript.h"

namespace synclok {
namespace {

const char* outcomeName(RunOutcome o) {
    switch (o) {
    case RunOutcome::Set: return "set";
    case RunOutcome::Measured: return "measured";
    case RunOutcome::Fed: return "fed";
    case RunOutcome::Skipped: return "skipped";
    case RunOutcome::None:
    case RunOutcome::Failed: break;
    }
    return "failed";
}

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes as they are (the texts are the program's own and paths).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(const std::optional<double>& v, const char* format) {
    if (!v) return "null";
    char text[64];
    std::snprintf(text, sizeof text, format, *v == 0 ? 0.0 : *v);
    return text;
}

std::string number(const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; }

}  // namespace

std::string resultJson(const RunResult& r, const std::string& cause) {
    const bool failed = r.outcome == RunOutcome::Failed || r.outcome == RunOutcome::None;
    std::string error = "null";
    if (failed) error = quoted(!r.error.empty() ? r.error : !cause.empty() ? cause : "ended without a result");
    else if (!r.besideTheSet.empty()) error = quoted(r.besideTheSet);
    std::optional<int> sent, tooOld;
    for (const RunResult::Feed& f : r.feeds) {
        sent = sent.value_or(0) + f.sent;
        tooOld = tooOld.value_or(0) + f.tooOld;
    }
    return std::string("{\"result\":") + quoted(outcomeName(r.outcome)) +
           ",\"service\":" + (r.service.empty() ? "null" : quoted(r.service)) +
           ",\"offset_s\":" + number(r.offsetSeconds, "%.6f") +
           ",\"correction_s\":" + number(r.correctionSeconds, "%.6f") + ",\"marks\":" + number(r.marks) +
           ",\"marks_used\":" + number(r.marksUsed) + ",\"spread_ms\":" + number(r.spreadMs, "%.3f") +
           ",\"calibrated\":" + (r.calibrated ? (*r.calibrated ? "true" : "false") : "null") +
           ",\"line_delay_s\":" + number(r.lineDelaySeconds, "%.6f") +
           ",\"local_time_checked\":" + (r.localTimeChecked ? (*r.localTimeChecked ? "true" : "false") : "null") +
           ",\"utc\":" + (r.utcMicros ? quoted(isoUtcMillis(*r.utcMicros)) : "null") +
           ",\"samples_sent\":" + number(sent) + ",\"samples_too_old\":" + number(tooOld) + ",\"error\":" + error +
           "}\n";
}

RunOutput runOutput(const RunEnding& ending, bool automatic, bool json) {
    RunOutput output;
    if (!ending.exitMessage.empty()) output.err += ending.exitMessage + "\n";
    const std::string line = ending.resultLine();
    const bool done = ending.result.outcome != RunOutcome::Failed && ending.result.outcome != RunOutcome::None;
    // A run that began unattended and was stopped by the user (Esc in a
    // wait) carried on as an interactive one and is no longer automatic.
    if (automatic && !line.empty()) (done && !json ? output.out : output.err) += line + "\n";
    if (json) output.out += resultJson(ending.result, ending.exitMessage);
    return output;
}

int noteClockLogNotWritten(RunEnding& ending, int status, bool automatic, const std::string& reason) {
    if (reason.empty()) return status;
    const std::string text = "clock log not written: " + reason;
    if (automatic && ending.result.outcome == RunOutcome::Set) {
        ending.result.besideTheSet = text;
    } else {
        if (!ending.exitMessage.empty()) ending.exitMessage += "\n";
        ending.exitMessage += "synclok: " + text;
    }
    return status == 0 ? 1 : status;
}

}  // namespace synclok
