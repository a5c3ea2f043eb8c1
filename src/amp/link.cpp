#include "amp/link.h"

#include <cstdio>
#include <cstring>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "amp/thermal.h"
#include "core/log.h"
#include "core/works.h"
#include "tuner/following.h"
#include "tuner/memory.h"
#include "tuner/tuneword.h"

void LastCmdSent(works* w, char l1, char l2, int index) {
    w->LastCmd[0] = l1;
    w->LastCmd[1] = l2;
    w->LastCmd[2] = 0;
    w->LastCmdIdx = index;
}

void NextCmdPriority(works* w, int def) {
    w->CntRetray = 0;
    w->IdlePollChosen = 0;
    if (w->CmdLinearFlush == 0) {
        w->link.linearProcessStatus = def;
        w->IdlePollChosen = 1;
        return;
    }
    int index;
    if (!TakeCmdLinear(w, &index)) {
        w->CmdLinearFlush = 0;
        w->link.linearProcessStatus = def;
        if (w->StatoErrSerial == 1) {
            Trace(">>> ERRORI: Send All CMD for Error\n");
            w->StatoErrSerial = 2;
        }
        return;
    }
    Trace("cmd ext: %d\n", index);
    w->link.linearProcessStatus = index;
}

void RefreshIdleChoice(works* w) {
    if (!w->IdlePollChosen) return;
    w->IdlePollChosen = 0;
    if (CmdLinearEmpty(w)) return;
    if (w->CmdLinearFlush) {
        NextCmdPriority(w, w->link.linearProcessStatus);
        return;
    }
    // The status poll stays between two commands; the counter poll only
    // stood where a queued command goes after a status reply.
    int index;
    if (w->link.linearProcessStatus != CMD_FM || !TakeCmdLinear(w, &index)) return;
    Trace("cmd ext: %d\n", index);
    w->link.linearProcessStatus = index;
}

void GestRetrayCMD(works* w) {
    // A resend or the restart from the poll is never replaced.
    w->IdlePollChosen = 0;
    w->NumRetray++;
    const char l1 = w->LastCmd[0], l2 = w->LastCmd[1];
    if (w->CntRetray > 2) {
        char text[30];
        snprintf(text, sizeof text, "Err %c%c", l1, l2);
        SetErroreText(w, kAlarmComm, text);
        if (w->TimerErrRetray == 0) {
            AddErrore(w, kAlarmComm);
            w->TimerErrRetray = 2000;
        }
        Trace(
            "---------------------------------------STOP RETRAY!! %c%c (%d, %d) Restart da ST "
            "(Timer: %i)\n",
            l1, l2, int(w->NumRetray), int(w->CntRetray), int(w->TimerErrRetray));
        w->NumStopRetray++;
        w->link.linearProcessStatus = CMD_ST;
        w->CntRetray = 0;
        return;
    }
    w->CntRetray++;
    w->link.linearProcessStatus = int(w->LastCmdIdx);
    Trace("--------------------------------------- ERROR LINEAR: RETRAY %c%c (%d , %d)\n", l1, l2, int(w->NumRetray),
          int(w->CntRetray));
}

void SetAttenuatorCMD(works* w, int value, int index) {
    const char* text = AttenuatorText(value);
    LastCmdSent(w, 'A', 'T', index);
    writeLinearPort(w->linFD, text, strlen(text), w);
    w->link.linearProcessStatus = LIN_RECEIVE;
    Trace(">> %s\n", text);
}

namespace {
// Attenuator values come from settings and band tables; anything outside the
// four pad combinations is sent as full attenuation, the safe side.
int AttenuatorFor(works* w, int index) {
    int v = index == CMD_AT ? int(w->Attenuator) : index == CMD_AT_TUNE ? int(w->AttenuatorTune) : 3;
    // This comes before AttenuatorText, which would turn -1 into 0 and send AT00; instead of
    // AT11;.
    if (v < 0 || v > 3) {
        Trace("Linear: attenuator %d out of range, full attenuation sent\n", v);
        v = 3;
    }
    return v;
}

// Commands that change the tuner word themselves: the change, the text and
// the write happen under the tuner semaphore, so the word sent is the word
// just made and no other thread changes it in between.
bool ChangesTuneWord(int index) { return index == CMD_MT_MEM || index == CMD_MT_BYPASS || index == CMD_MT_RESET; }

// State changes that must happen before a command's text is built.
void BeforeWrite(works* w, int index) {
    switch (index) {
    case CMD_MT_MEM:
        LoadTuneFromMEM(w, w->AntennaIdx);
        w->ByPassATU = 0;
        break;
    case CMD_MT_BYPASS:
        w->ByPassATU = 1;
        w->TuneVal = (w->TuneVal | (1u << 16)) & ~((1u << 18) | (1u << 23));
        break;
    case CMD_MT_RESET:
        w->ByPassATU = 0;
        w->ValC = 0;
        w->ValL = 0;
        w->TuneVal = 1u << 23;
        break;
    case CMD_GS_SET:
        if (w->ModeWorkIdx == 0)
            w->ImpGenerali[1] = char(w->ImpGenerali[1] | 0x02);
        else
            w->ImpGenerali[1] = char(w->ImpGenerali[1] & ~0x02);
        break;
    default:
        break;
    }
}

// State changes and trace lines that follow the write of a command.
void AfterWrite(works* w, int index, const char* text) {
    switch (index) {
    case CMD_MT_SET:
        w->ByPassATU = (w->TuneVal & (1u << 16)) ? 1 : 0;
        break;
    case CMD_AB0:
        Trace(">> AB0;\n");
        break;
    case CMD_AB1:
        w->AttenuatorLbl = 4;
        Trace(">> AB1;\n");
        break;
    case CMD_AN:
    case CMD_PS:
    case CMD_SF:
    case CMD_GM:
        Trace(">> %s\n", text);
        break;
    case CMD_FN:
        w->VentolaPending = 0;
        w->PercVentolaSent = int(w->PercVentola);
        Trace(">> ++++FAN SET :  %s\n", text);
        break;
    case CMD_FN_CPU:
        w->VentolaPending = 0;
        w->PercVentolaSent = int(w->PercVentolaCPU);
        Trace(">>CPU %s\n", text);
        break;
    case CMD_GS_QUERY:
        Trace(">>r: %s\n", text);
        break;
    case CMD_CM:
        Trace("--------------------------------------------- MOLTIPLICATORE %s \n", text);
        break;
    case CMD_MR1:
        w->StatoService = w->StatoService | kServiceFwRunning;
        w->MenuState = 0;
        break;
    default:
        break;
    }
}
}  // namespace

void SendLinearCommand(works* w, int index) {
    if (!IsLinearCommand(index)) {
        Trace("Linear: unknown command index %d, status poll instead\n", index);
        index = CMD_ST;
    }
    if (index == CMD_AT || index == CMD_AT_TUNE || index == CMD_AT_FULL) {
        SetAttenuatorCMD(w, AttenuatorFor(w, index), index);
        return;
    }
    const bool tuneWord = ChangesTuneWord(index);
    if (tuneWord) WaitSemaforoTuneval(w);
    BeforeWrite(w, index);
    char text[64];
    size_t len = FormatLinearCmd(w, index, text, sizeof text);
    const char* letters = LinearCmdLetters(index);
    LastCmdSent(w, letters[0], letters[1], index);
    writeLinearPort(w->linFD, text, len, w);
    if (tuneWord) StopSemaforoTuneval(w);
    AfterWrite(w, index, text);
    w->link.linearProcessStatus = index == CMD_MR1 ? LIN_HALT : LIN_RECEIVE;
}

void InitMicroCmd(works* w) {
    Trace("Init CRT ... \n");
    for (int c : {CMD_VS, CMD_ER0, CMD_ER1, CMD_ER2, CMD_ER3, CMD_MP0}) IncPNTIn_CMDLinear(c, w);
    w->IdxSoglieTS = -1;
    SearchCambioSoglie_TS(w);
    w->PercVentola = 100;
    w->PercVentolaOld = 100;
    // A refused fan command leaves nothing requested, so the next status reply sends one.
    if (!QueueFanCommand(w)) w->PercVentolaOld = -1;
    for (int c : {CMD_AN, CMD_SA, CMD_FS, CMD_MT_SET, CMD_PS, CMD_GM, CMD_GS_QUERY, CMD_CP, CMD_MR0, CMD_CM})
        IncPNTIn_CMDLinear(c, w);
}
