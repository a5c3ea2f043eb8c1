/*
 * Keeps the list of active alarms and the flags that sum them up, and carries out what the error
 * key does about them. ListaErrori holds the codes in order of arrival, NumErrori says how many
 * count, and TabErrori gives each code its kind and text. The list and the table are guarded by
 * errMut: the Locked helpers expect it held, while the public functions take it themselves and
 * must not be called with it held. GPIO_Errori picks the recovery path, which queues amplifier
 * commands, sweeps alarms or restarts the remote paths.
 */
#include "amp/alarms.h"

#include <cstdio>
#include <mutex>

#include "amp/alarm_table.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "core/log.h"
#include "core/threads.h"
#include "core/works.h"

namespace {
// Guards the indexing of TabErrori.
bool ValidCode(int code) { return code >= 0 && code < kNumAlarms; }

// The helpers below expect errMut to be held by the caller.

int FindLocked(works* w, int code) {
    const int n = w->NumErrori;
    for (int i = 0; i < n && i < kNumAlarms; i++)
        if (w->ListaErrori[i] == code) return i;
    return -1;
}

// `pos` must be a valid index. The order is kept: removing position 1 from {4, 8, 12} leaves {4,
// 12} and a cleared slot. The cleared 0 is also a real alarm code, so only NumErrori tells which
// slots count.
void RemoveAtLocked(works* w, int pos) {
    const int n = w->NumErrori;
    for (int i = pos; i + 1 < n; i++) w->ListaErrori[i] = int(w->ListaErrori[i + 1]);
    w->ListaErrori[n - 1] = 0;
    w->NumErrori = n - 1;
}

// Removing an alarm leaves FlagErrori alone; clearing its bits is up to the caller.
void RemoveLocked(works* w, int code) {
    const int pos = FindLocked(w, code);
    if (pos < 0) return;
    RemoveAtLocked(w, pos);
    Trace("Del ERROR: N: %i err:%i\n", int(w->NumErrori), code);
}

// The ordinary removal, which spares the port alarm. DeleteSerPortOpenAlarm and SwitchOffLink call
// RemoveLocked directly to get past this.
void DeleteLocked(works* w, int code) {
    if (code != kAlarmSerPortOpen) RemoveLocked(w, code);
}

// Visits every active entry once; an entry moved down by a removal is still visited.
template <typename Pred>
void SweepLocked(works* w, Pred remove) {
    // The index moves on only when the entry stays. With {4, 8} both to go, removing 4 brings 8 to
    // index 0, which is looked at next.
    int i = 0;
    while (i < w->NumErrori) {
        const int code = w->ListaErrori[i];
        if (code != kAlarmSerPortOpen && remove(code)) {
            Trace("Del temp err: %i (%i , %i)\n", code, i, int(w->NumErrori));
            RemoveAtLocked(w, i);
        } else {
            i++;
        }
    }
}

uint8_t KindOf(works* w, int code) { return ValidCode(code) ? w->TabErrori[code].kind : 0; }

// Appends a code once and raises the flags its kind asks for. An alarm already listed returns
// early, so reporting it again does not raise a flag cleared in the meantime.
void AddLocked(works* w, int code) {
    // Nothing is recorded before the protection handshake with the amplifier.
    if (w->StatoCP & 0x01) return;
    if (FindLocked(w, code) >= 0) return;
    const int n = w->NumErrori;
    if (n >= kNumAlarms) return;
    w->ListaErrori[n] = code;
    w->NumErrori = n + 1;
    Trace("Add: N: %i err:%i\n", n + 1, code);
    const uint8_t kind = KindOf(w, code);
    // The two kinds are tested separately because a descriptor may have both, as the band warning
    // does.
    if ((kind & ERR_KIND_PROTECTION) && !(w->FlagErrori & kFlagProtection)) {
        w->FlagErrori |= kFlagProtection;
        Trace(" -->set protezione 0x%x\n", unsigned(w->FlagErrori));
    }
    if ((kind & ERR_KIND_TEMPORARY) && !(w->FlagErrori & kFlagTemporary)) {
        w->FlagErrori |= kFlagTemporary;
        Trace(" -->tasto reset errore 0x%x\n", unsigned(w->FlagErrori));
    }
}

// The status nibble as the character it arrived as.
char NibbleChar(uint8_t v) { return "0123456789ABCDEF"[v & 0x0F]; }
}  // namespace

void InitTabErrori(works* w) {
    char port[sizeof(SetupRecord::SerPort)] = "";
    if (w->setup) {
        // The port name is copied out first and this lock released before errMut is taken, so the
        // two are not held together here.
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(port, sizeof port, "%.*s", int(sizeof port - 1), w->setup->SerPort);
    }
    std::lock_guard<std::mutex> lock(w->errMut);
    // This also puts back the default texts over anything SetErroreText stored; the list of active
    // alarms is not touched.
    for (int c = 0; c < kNumAlarms; c++) w->TabErrori[c] = *AlarmDescriptor(c);
    snprintf(w->TabErrori[kAlarmSerPortOpen].text, sizeof w->TabErrori[0].text, "%s", port);
}

// A text longer than the field is cut to fit. An unknown code or a null text changes nothing.
void SetErroreText(works* w, int code, const char* text) {
    if (!ValidCode(code) || !text) return;
    std::lock_guard<std::mutex> lock(w->errMut);
    snprintf(w->TabErrori[code].text, sizeof w->TabErrori[code].text, "%s", text);
}

// `title` and `text` must each hold 30 bytes; either may be null.
void GetErroreText(works* w, int code, char* title, char* text) {
    constexpr size_t kLen = sizeof(ErrDesc::title);
    static_assert(sizeof(ErrDesc::text) == kLen, "title and text share one size");
    // An unknown code yields empty strings, so the caller's buffers are terminated either way.
    if (!ValidCode(code)) {
        if (title) title[0] = 0;
        if (text) text[0] = 0;
        return;
    }
    std::lock_guard<std::mutex> lock(w->errMut);
    if (title) snprintf(title, kLen, "%s", w->TabErrori[code].title);
    if (text) snprintf(text, kLen, "%s", w->TabErrori[code].text);
}

void AddErrore(works* w, int code) {
    if (!ValidCode(code)) return;
    std::lock_guard<std::mutex> lock(w->errMut);
    AddLocked(w, code);
}

// The switch is read under the same mutex that SwitchOffLink holds while turning it off. Either
// the alarm gets in first and is then removed with the link, or the switch already reads '0' and
// nothing is added.
void AddLinkErrore(works* w, int code, const std::atomic<char>& sw) {
    if (!ValidCode(code)) return;
    std::lock_guard<std::mutex> lock(w->errMut);
    if (sw == '1') AddLocked(w, code);
}

bool SwitchOffLink(works* w, std::atomic<char>& sw, std::initializer_list<int> codes) {
    std::lock_guard<std::mutex> lock(w->errMut);
    char on = '1';
    // Of several callers only the one that finds '1' goes on; for the others the link is already
    // off and the alarms are left alone.
    if (!sw.compare_exchange_strong(on, '0')) return false;
    for (int code : codes) RemoveLocked(w, code);
    return true;
}

// Without a setup record there is no link to switch off, and the result is false.
bool SwitchOffExtIo(works* w) {
    return w->setup && SwitchOffLink(w, w->setup->EnableSerial, {kAlarmExtIoSilent, kAlarmSerPortOpen});
}

void DeleteErrore(works* w, int code) {
    std::lock_guard<std::mutex> lock(w->errMut);
    DeleteLocked(w, code);
}

void DeleteSerPortOpenAlarm(works* w) {
    std::lock_guard<std::mutex> lock(w->errMut);
    RemoveLocked(w, kAlarmSerPortOpen);
}

int ExistError(works* w, int code) {
    std::lock_guard<std::mutex> lock(w->errMut);
    return FindLocked(w, code) >= 0 ? 1 : 0;
}

// Gives the alarm that has been listed longest, as new ones are appended. The empty list gives -1,
// since 0 is a valid code.
int ExistAnError(works* w) {
    std::lock_guard<std::mutex> lock(w->errMut);
    const int n = w->NumErrori;
    for (int i = 0; i < n && i < kNumAlarms; i++)
        if (w->ListaErrori[i] >= 0) return w->ListaErrori[i];
    return -1;
}

// Removes alarms whose kind includes the temporary bit, even when combined with protection. The
// caller clears kFlagTemporary.
void VerifyWarningTemporanei(works* w) {
    std::lock_guard<std::mutex> lock(w->errMut);
    SweepLocked(w, [w](int code) { return (KindOf(w, code) & ERR_KIND_TEMPORARY) != 0; });
}

// Empties the list except for the port alarm, which SweepLocked skips.
void VerifyWarningTemporaneiDopoResetBias(works* w) {
    std::lock_guard<std::mutex> lock(w->errMut);
    SweepLocked(w, [](int) { return true; });
}

namespace {
// The protection reset; `microRestarted` tells that the start-up burst was
// queued by this error key already, so it is not queued a second time.
void ResetBias(works* w, bool microRestarted) {
    if (w->ErroreAmpl != 0 || AmplifierAlarm(w)) {
        IncPNTIn_CMDLinear(CMD_CP, w);
        Trace(">>> ERRORI: RESET Protezione AMPL!\n");
    }
    // The alarm and this error bit can report the same restart, so the start-up burst is left out
    // if the error key has already queued it.
    if ((w->ErroreAmpl & kErrMicroReset) && !microRestarted) InitMicroCmd(w);
    IncPNTIn_CMDLinear(CMD_MP0, w);
    // Queues the bypass command that matches the current ByPassAmpl setting.
    IncPNTIn_CMDLinear(w->ByPassAmpl ? CMD_AB1 : CMD_AB0, w);
    IncPNTIn_CMDLinear(CMD_AT, w);
}

// With an alarm listed, queues the reset commands first and then sweeps the list; with none it
// does nothing.
void VerificaEsistono(works* w, bool microRestarted) {
    const int code = ExistAnError(w);
    if (code < 0) return;
    Trace("FOUND ERR: %d \n", code);
    ResetBias(w, microRestarted);
    VerifyWarningTemporaneiDopoResetBias(w);
}
}  // namespace

void ResetBiasCmd(works* w) { ResetBias(w, false); }

void VerificaEsistonoErrori(works* w) { VerificaEsistono(w, false); }

void ClearDisplayError(works* w) {
    w->FlagErrori |= kFlagAcknowledged;
    {
        // The inner block releases the mutex before the trace is written.
        std::lock_guard<std::mutex> lock(w->errMut);
        for (int code : {kAlarmTuneTimeout, kAlarmTuneSwr, kAlarmTuneAborted}) DeleteLocked(w, code);
    }
    Trace(" -->reset protezione %c\n", NibbleChar(w->StatoAmpl2));
}

void GestErroreRemote(works* w) {
    SetupRecord* s = w->setup;
    Trace(">>> RESTART REMOTE: %i %i audio %x %x\n", int(w->RemoteOn), int(w->RemoteFail),
          s ? unsigned(char(s->EnableWrite)) : 0u, s ? unsigned(char(s->EnableRead)) : 0u);
    if (!s || w->RemoteOn != 1) return;
    // Taken in one step: of two error keys in a row only one restarts.
    uint8_t failed = 1;
    if (!w->RemoteFail.compare_exchange_strong(failed, 0)) return;
    Trace(">>> RESTART REMOTE!\n");
    // Pairs each switch with its trace text; null means it starts without a trace.
    struct Path {
        Flag& flag;
        const char* trace;
    } const paths[] = {{s->EnableWrite, "start audio write\n"},
                       {s->EnableRead, "start audio read\n"},
                       {s->EnableCAT, nullptr},
                       {s->EnableFFT, nullptr}};
    for (const Path& p : paths) {
        // Paths still switched on are left running; only those at '0' are started again.
        if (p.flag != '0') continue;
        if (p.trace) Trace("%s", p.trace);
        SwitchOnThread(w, p.flag);
    }
}

void GestErrore(works* w) {
    Trace(">>> ERRORI: GestErrore\n");
    // Noted before the alarm is deleted below, because ResetBias needs to know that the burst is
    // already queued.
    const bool microRestarted = ExistError(w, kAlarmMicroReset) == 1;
    if (microRestarted) {
        InitMicroCmd(w);
        DeleteErrore(w, kAlarmMicroReset);
        Trace("DELETE Err RESET MICRO\n");
    }
    // Protection goes first, and only one branch runs per key press. With both flags set the
    // temporary alarms therefore stay for a later pass. This branch queues the reset but leaves
    // the list and the flag as they are.
    if (w->FlagErrori & kFlagProtection) {
        Trace(">>> ERRORI: ResetBiasCmd\n");
        ResetBias(w, microRestarted);
        w->CmdLinearFlush = 1;
        w->StatoErrSerial = 1;
    } else if (w->FlagErrori & kFlagTemporary) {
        VerifyWarningTemporanei(w);
        w->FlagErrori &= uint8_t(~kFlagTemporary);
    } else if (ExistAnError(w) >= 0) {
        Trace(">>> ERRORI2: VerificaEsistonoErrori\n");
        VerificaEsistono(w, microRestarted);
    }
    GestErroreRemote(w);
    w->IdxBanda = -1;
    Trace(">>> END GEST ERRORE!! %i\n", int(w->IdxBanda));
}

void GestErroreSerial(works* w) {
    ClearDisplayError(w);
    // With a protection alarm flagged, the whole list but the port alarm goes, so the temporary
    // step that follows finds no entries left and just clears its flag.
    if (w->FlagErrori & kFlagProtection) VerifyWarningTemporaneiDopoResetBias(w);
    if (w->FlagErrori & kFlagTemporary) {
        VerifyWarningTemporanei(w);
        w->FlagErrori &= uint8_t(~kFlagTemporary);
    }
    // Whatever survived the steps above, the port alarm for one, still leads to the reset commands
    // being queued.
    if (ExistAnError(w) >= 0) VerificaEsistonoErrori(w);
    w->IdxBanda = -1;
}

// Returns 1 when the alarms were acted on by GestErrore or by the reset, and 0 when the list is
// empty or starts with a temperature alarm. A nonzero FlagErrori comes first, and its acknowledged
// bit alone is enough.
int GPIO_Errori(works* w) {
    if (w->FlagErrori != 0) {
        Trace("----------> 1- ERRORI!!\n");
        GestErrore(w);
        return 1;
    }
    const int first = ExistAnError(w);
    if (first < 0) return 0;
    GestErroreRemote(w);
    // Temperature alarms only go away when the heat does.
    if (!IsTemperatureAlarm(first)) {
        Trace("----------> 3- ERRORI!!\n");
        VerificaEsistonoErrori(w);
        return 1;
    }
    Trace("----------> 2- ERRORI!!\n");
    return 0;
}
