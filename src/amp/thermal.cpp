/*
 * Turns thermistor counts into degrees and, from the smoothed temperatures, drives the fan and the
 * over-temperature protection. Each status reply runs searchPercentVentola once and
 * GestTemperatureFunction once per sensor; both act by queueing commands on the ring. Since the
 * ring can refuse, the fan's last accepted percentage and the ProtezionePending bits record what
 * was really queued, and a later reply tries again. LogTempFunction appends the readings to a text
 * log.
 */
#include "amp/thermal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "amp/temp_table.h"
#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"

namespace {
constexpr const char* kLogTempPath = "/opt/set/LOGtemp.txt";

struct Curve {
    const VentolaRow* rows;
    int n;
};

// FANmode 0, 1, 2 picks the normal, SSB or digital-mode curve.
Curve ActiveCurve(works* w) {
    const int mode = w->FANmode;
    if (mode == 1) return {w->VentolaSSB, w->NumVentolaSSB};
    if (mode == 2) return {w->VentolaDIG, w->NumVentolaDIG};
    return {w->Ventola, w->NumVentola};
}

// Needs at least one row, with temperatures rising. A percentage holds up to the next row: with
// 30% from 40 °C and 60% from 50 °C, 45 °C gives 30. Below the first row its percentage applies
// too.
int CurvePercent(const Curve& c, float t) {
    for (int i = 0; i + 1 < c.n; i++)
        if (c.rows[i].Temp <= t && t < c.rows[i + 1].Temp) return c.rows[i].Perc;
    if (t >= c.rows[c.n - 1].Temp) return c.rows[c.n - 1].Perc;
    return c.rows[0].Perc;
}

// The processor rule: only while the curve keeps the amplifier's fan off.
void CpuFanRule(works* w) {
    const float tc = std::max(float(w->TempCPU), float(w->TempGPU));
    const int limit = w->CPUTempVentola;
    const int want = tc < float(limit) ? 0 : int(w->CPUPercVentola);
    const int old = w->PercVentolaCPUOld;
    if (want == old) return;
    // Hysteresis for switching down: with a limit of 70 and Isteresi2 of 5, the fan starts at 70
    // and is lowered only below 65.
    if (want < old && !(tc < float(limit - w->Isteresi2))) return;
    // The queued command formats PercVentolaCPU when it is written, so the
    // field only takes a value that is actually being sent; a refused command
    // leaves both fields as they were and the next status reply tries again.
    const int before = w->PercVentolaCPU;
    w->PercVentolaCPU = want;
    if (!IncPNTIn_CMDLinear(CMD_FN_CPU, w)) {
        w->PercVentolaCPU = before;
        return;
    }
    w->PercVentolaCPUOld = want;
    Trace("--->2 VENTOLA CPU: %d (%02.02f°C)\n", want, double(tc));
}

bool WriteLogLine(works* w, FILE* f, int mode) {
    char when[sizeof w->DataOra];
    {
        std::lock_guard<std::mutex> lock(w->textMut);
        snprintf(when, sizeof when, "%s", w->DataOra);
    }
    const bool tx = Transmitting(w);
    const double amps = double(w->Corrente) / 4096.0 * 14.05;
    int r = fprintf(f, "%s%s%04.01f,%04.01f,%02.01fW,%03.02f,%04.01fV,%04.01fA%s", when, tx ? " , 1," : " , 0,",
                    double(w->Temperatura1), double(w->Temperatura2), double(w->PwrFwd), double(w->SWR),
                    double(w->CalvTensVadcAmp), amps, mode == 1 ? " -> protezione attiva\n" : "\n");
    return r > 0;
}

// A number outside 0 to 31 has no bit, which avoids an undefined shift; alarm 5 gives 0x20.
uint32_t AlarmBit(int alarm) { return alarm >= 0 && alarm < 32 ? 1u << alarm : 0u; }

// The amplifier's reaction to an over-temperature: protection mode, full
// attenuation and AB0. While the ring refuses any of them the reaction stays
// owed and every status reply queues it again (what already waits is merged).
void QueueOverTemperature(works* w, int alarm) {
    // Two separate calls rather than one && expression, so that CMD_AB0 is queued even when a
    // protection command was refused.
    const bool on = AttivaDisattivaProtezione(w, 1) == 1;
    const bool ab0 = IncPNTIn_CMDLinear(CMD_AB0, w) == 1;
    if (on && ab0) {
        w->ProtezionePending &= ~AlarmBit(alarm);
        return;
    }
    w->ProtezionePending |= AlarmBit(alarm);
    Trace("!!!!  TEMP ALLARM: protection not queued yet (%i)\n", alarm);
}

void RaiseOverTemperature(works* w, int alarm, int latch, int warning, float t) {
    DeleteErrore(w, warning);
    DeleteErrore(w, latch);
    AddErrore(w, alarm);
    QueueOverTemperature(w, alarm);
    if (w->EnableLOGTemp == 1) {
        LogTempFunction(w, 1);
        w->LogTempRimosso = 0;
    }
    Trace("!!!!  TEMP ALLARM: %02.02f (%i)\n", double(t), alarm);
}

// Runs for each cool reading, so the ExistError tests keep CMD_AB1 and the latch alarm to once per
// alarm. The pending bit goes first, as nothing is owed any more. Protection mode is not switched
// off here.
void EndOverTemperature(works* w, int alarm, int latch, int warning) {
    w->ProtezionePending &= ~AlarmBit(alarm);
    if (ExistError(w, alarm)) {
        DeleteErrore(w, alarm);
        IncPNTIn_CMDLinear(CMD_AB1, w);
        AddErrore(w, latch);
        Trace("!!!! END TEMPERATURE ERROR (%i)\n", alarm);
    }
    if (ExistError(w, warning)) {
        DeleteErrore(w, warning);
        Trace("!!!! WARNING: Warning Temperatura Rientrato!! (%i)\n", warning);
    }
}
}  // namespace

// Takes the count as a divider against 10 kohm: raw 1365 gives 13650 / 2730 = 5 kohm. The table
// must run from high to low resistance, as the search stops at the first row below r.
float CalcolaTemp(int raw) {
    // An open sensor reads full scale: infinite resistance, the coldest row.
    const double r = raw == 4095 ? std::numeric_limits<double>::infinity() : double(raw) * 10.0 / double(4095 - raw);
    int i = 0;
    while (i < kNumTempRows && !(double(K_T_R[i].Kohm) < r)) i++;
    double t;
    if (i == kNumTempRows) {
        // Reached when no row lies below r: raw 0, which a missing field also gives, and counts
        // above 4095, whose r is negative. The limit below turns it into 101.
        t = 125.0;
    } else if (i == 0) {
        t = -40.0;
    } else {
        const TempRow& hi = K_T_R[i - 1];
        const TempRow& lo = K_T_R[i];
        // Linear between the two rows: halfway in resistance gives the middle temperature.
        t = hi.Temp + (double(hi.Kohm) - r) / double(hi.Kohm - lo.Kohm) * double(lo.Temp - hi.Temp);
    }
    if (t < -10.0) return -10.0f;
    if (t > 100.0) return 101.0f;
    return float(t);
}

float SearchTemperatureFromVentola(works* w, int percent) {
    const Curve c = ActiveCurve(w);
    for (int i = 0; c.rows && i < c.n; i++)
        if (c.rows[i].Perc == percent) return c.rows[i].Temp;
    return 0.0f;
}

bool QueueFanCommand(works* w) {
    // Pending before the command can be written, so the write always clears it.
    w->VentolaPending = 1;
    if (IncPNTIn_CMDLinear(CMD_FN, w)) return true;
    // Left at 1, it would make searchPercentVentola return early on each later reply.
    w->VentolaPending = 0;
    return false;
}

void searchPercentVentola(works* w) {
    const float t = std::max(float(w->Temperatura1), float(w->Temperatura2));
    const Curve c = ActiveCurve(w);
    if (!c.rows || c.n <= 0) return;
    // A waiting CMD_FN sends PercVentola as it stands when written, so the field is left alone
    // until that command has gone.
    if (!w->LoadDone || w->VentolaPending) return;

    const int perc = CurvePercent(c, t);
    w->PercVentola = perc;
    const int old = w->PercVentolaOld;
    const bool force = w->VentolaForza != 0;
    if (perc != old || force) {
        // A rise goes out at once, a fall only below the start of the old level less Isteresi2: if
        // 60% starts at 50 °C and Isteresi2 is 3, below 47 °C.
        const bool send = perc > old || force || t < SearchTemperatureFromVentola(w, old) - float(w->Isteresi2);
        // A refused command counts as not requested: the next status reply decides again.
        if (send && QueueFanCommand(w)) {
            w->PercVentolaOld = perc;
            // With the curve's fan off, the processor's share is forgotten too, so CpuFanRule
            // below can ask for it again.
            if (perc == 0) w->PercVentolaCPUOld = 0;
            Trace("--->1 VENTOLA: %d (%02.02f°C)\n", perc, double(t));
            w->VentolaForza = 0;
        }
    }
    if (w->PercVentolaOld == 0) CpuFanRule(w);
}

int AttivaDisattivaProtezione(works* w, int on) {
    int queued;
    if (on == 1) {
        queued = IncPNTIn_CMDLinear(CMD_MP1, w);
        queued &= IncPNTIn_CMDLinear(CMD_AT_FULL, w);
        Trace("PROTEZIONE ON -------------\n");
    } else {
        queued = IncPNTIn_CMDLinear(CMD_MP0, w);
        Trace("PROTEZIONE OFF -------------\n");
    }
    return queued;
}

void GestTemperatureFunction(works* w, int alarm, int latch, int warning, float t, float limit) {
    if (w->StatoCP & 0x01) return;
    // With a limit of 90 and Isteresi1 of 10, the alarm starts above 90 and ends below 80. From 80
    // to 90 a standing alarm stays; otherwise the warning is added.
    if (t < limit - float(w->Isteresi1)) {
        EndOverTemperature(w, alarm, latch, warning);
        return;
    }
    if (ExistError(w, alarm)) {
        if (w->ProtezionePending & AlarmBit(alarm)) QueueOverTemperature(w, alarm);
        return;
    }
    if (t > limit) {
        RaiseOverTemperature(w, alarm, latch, warning, t);
    } else if (!ExistError(w, warning)) {
        AddErrore(w, warning);
        Trace("!!!! WARNING: Quasi in Temperatura!! (%i)\n", warning);
    }
}

void LogTempFunction(works* w, int mode) {
    const std::string path = RootPath(kLogTempPath);
    WithSettingsWritable([&] {
        if (mode == -1) {
            if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
            LogError("can't remove %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        // Tested before fopen, which creates the file and would hide that it needs its heading
        // line.
        const bool fresh = access(path.c_str(), F_OK) != 0;
        FILE* f = fopen(path.c_str(), "a");
        if (!f) {
            LogError("can't open %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        bool ok = !fresh || fputs(";TX,Temp1,Temp2,FDD,SWR\n", f) >= 0;
        ok = WriteLogLine(w, f, mode) && ok;
        // fclose stands first so that the file is closed after a failed write too; buffered data
        // may fail only here, so its result counts.
        ok = fclose(f) == 0 && ok;
        if (!ok) LogError("can't write %s", path.c_str());
        return ok;
    });
}
