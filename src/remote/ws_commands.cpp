/*
 * Turns the decoded frames of the logged-in client into actions and tells the caller whether the
 * connection may go on. RunClientCommand chooses by command kind: transceiver bytes go to the CAT
 * or the serial descriptor, audio goes to ReceiveRemoteAudio, and status text is made a string for
 * dispStat. dispStat matches prefixes and changes the settings and Divide held in the shared
 * works, or starts a bank change or a reboot.
 */
#include "remote/ws_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/bank_select.h"
#include "core/log.h"
#include "core/panel_mailbox.h"
#include "core/platform.h"
#include "core/wake.h"
#include "core/works.h"
#include "core/write_all.h"
#include "remote/audio_rx.h"
#include "trx/cat_bridge.h"

namespace {
constexpr uint8_t kTinyReboot = 0xC5;

bool Starts(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Divide is raised to at least 2 when the spectrum is switched on: 0 or 1 becomes 2, while 3 stays
// 3.
void SelectSpectrum(works* w, char enable1600) {
    w->setup->SpectrumOn = '1';
    w->setup->Enable1600 = enable1600;
    if (w->Divide <= 1) w->Divide = 2;
}

// The board restarts once the panel controller has the command; the 4 s give
// it time to act; a stop ends the wait.
void Reboot(works* w) {
    PostTinyCmd(w, kTinyReboot);
    Pause(w, 4000);
    Runner().Run("reboot", kSystemLimit);
}

// A whole write to a transceiver port; a port that is not open takes nothing.
bool WritePort(int fd, const uint8_t* data, size_t n) {
    // True although nothing was written, because RunClientCommand takes false as the end of the
    // connection.
    if (fd <= 0) {
        Trace("client data dropped: port not open\n");
        return true;
    }
    return WriteAll(fd, data, n);
}

void Announce(const char* what) {
    LogInfo("EIK, %s", what);
    Trace("EIK, %s\n", what);
}
}  // namespace

void dispStat(works* w, const char* cmd) {
    Trace("BUFFER Wsocket : %s\n", cmd);
    if (Starts(cmd, "QUEXBANK") || Starts(cmd, "QUEXPA1")) {
        Trace("ChangeBanco\n");
        ChangeBanco(w);
    } else if (Starts(cmd, "QUEXFT00")) {
        w->setup->SpectrumOn = '0';
    } else if (Starts(cmd, "QUEXFT01")) {
        SelectSpectrum(w, '0');
    } else if (Starts(cmd, "QUEXFT02")) {
        SelectSpectrum(w, '1');
    } else if (Starts(cmd, "QUEXFD")) {
        // Decimation: a negative or overflowing number would make no sense downstream.
        const long v = std::strtol(cmd + 6, nullptr, 10);
        // QUEXFD3 gives 3, QUEXFD-5 gives 0, and text without digits gives 0 as well.
        w->Divide = int(std::clamp<long>(v, 0, INT32_MAX));
    } else if (Starts(cmd, "QUEXRB")) {
        Reboot(w);
    }
}

bool RunClientCommand(works* w, const WsCommand& c, uint8_t h0) {
    switch (c.kind) {
    case WsCmd::Cat:
        Announce("CA");
        if (WritePort(w->catFD, c.data, c.n)) return true;
        LogInfo("TCP read Error 7a %d", errno);
        ExitCAT(w);
        return false;
    case WsCmd::Status: {
        Announce("ST");
        // The command is a counted run of bytes, while dispStat needs a terminated string. c.n
        // must not exceed kWsCmdMax, which leaves the last byte for the terminator.
        char cmd[kWsCmdMax + 1];
        std::memcpy(cmd, c.data, c.n);
        cmd[c.n] = '\0';
        dispStat(w, cmd);
        return true;
    }
    case WsCmd::ExtIo:
    case WsCmd::ExtIoPa: {
        const bool pa = c.kind == WsCmd::ExtIoPa;
        if (pa) Trace("S BUFFER WEB SERVER : %.*s\n", int(c.n), reinterpret_cast<const char*>(c.data));
        Announce(pa ? "PA" : "SC");
        if (WritePort(w->serFD, c.data, c.n)) return true;
        LogInfo(pa ? "TCP read Error 8a %d" : "TCP read Error 7a %d", errno);
        return false;
    }
    // Accepted without effect; without this case it would reach the error line at the end.
    case WsCmd::Spectrum:
        return true;
    case WsCmd::Audio:
        // A hundred chunks a second: trace lines, not the system log.
        Trace("EIK, SO 01\n");
        ReceiveRemoteAudio(w, c.data, int(c.n));
        Trace("EIK, SO 03\n");
        return true;
    // Neither kind is carried out: the frame's first byte is logged and the connection goes on.
    case WsCmd::Text:
    case WsCmd::Wrong:
        break;
    }
    LogError("wrong message type: %x", h0);
    return true;
}
