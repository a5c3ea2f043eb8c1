/*
 * Collects link bytes until ScanFrame finds a frame, answers each through ReplyTo, and passes
 * control lines to ApplyControl on the same state and fault plan. A reply is framed first and
 * spoiled afterwards, so faults act on the bytes as they would go out. Both paths take the time
 * from the caller.
 */
#include "amp/emulator.hpp"

#include <cstdio>
#include <utility>

#include "amp/commands.hpp"
#include "amp/frame.hpp"

namespace ampemu {

Emulator::Emulator(int model, LogFn log) : log_(std::move(log)) { state_.bench.model = model; }

std::string Emulator::OnLinkBytes(std::string_view bytes, Clock::time_point now) {
    rx_.append(bytes);
    std::string out;
    for (;;) {
        const ScanResult r = ScanFrame(rx_);
        if (r.kind == ScanKind::kNeedMore) break;
        if (r.kind == ScanKind::kJunk) {
            char line[48];
            std::snprintf(line, sizeof line, "JUNK %zu bytes", r.consumed);
            log_(line);
        } else {
            out += ReplyTo(r.frame, now);
        }
        // Erased only after ReplyTo has run, since the frame may view these bytes. An incomplete
        // tail stays in rx_ for the next call.
        rx_.erase(0, r.consumed);
    }
    return out;
}

std::string Emulator::ReplyTo(std::string_view frame, Clock::time_point now) {
    const bool crcOk = CommandCrcOk(frame);
    const std::string_view text = frame.size() > 2 ? frame.substr(2) : frame;
    log_("RX " + std::string(text) + (crcOk ? " ok" : " crc-error"));
    if (frame.size() < 3) return {};  // nothing to name in a rejection

    Advance(state_, now);
    // Stored even when the command is rejected, while the older text is kept for a late reply.
    const std::string previous = std::exchange(previous_, std::string(text));
    // Taken even when the CRC is wrong, so a bad frame also uses up an armed fault.
    const auto fault = faults_.TakeBeforeReply();
    std::string reply;
    if (!crcOk || fault == FaultMode::kReject) {
        // A command whose frame check fails is not executed; the rejection makes
        // the controller resend it at once instead of waiting for its time-out.
        reply = RejectText(text);
    } else {
        reply = HandleCommand(state_, text);
    }
    const std::string wire = faults_.Spoil(fault, FrameReply(reply), previous);
    log_(wire.empty() ? std::string("TX (dropped)") : "TX " + wire);
    return wire;
}

ControlResult Emulator::OnControlLine(std::string_view line, Clock::time_point now) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // A blank line counts as understood and leaves no log entry.
    if (line.empty()) return ControlResult{true, false, {}};
    ControlResult res = ApplyControl(line, state_, faults_, now);
    log_((res.understood ? "CTL " : "CTL? ") + std::string(line));
    if (!res.understood) log_(UsageLine(line));
    if (!res.report.empty()) log_(res.report);
    return res;
}

}  // namespace ampemu
