// ModifyParameter and the settings rows that hold a plain value: the step,
// limits and wrap-around of each value and when the setup file is written.

#include <cmath>
#include <cstdint>

#include "amp/commands.h"
#include "amp/ring.h"
#include "config/setup.h"
#include "core/log.h"
#include "core/works.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"

namespace {
// What the keys < and > do on a row (+ and − always step, ENTER always saves).
enum class Side : uint8_t { Nothing, Change, Save };

struct ValueRow {
    int row;
    void (*change)(works* w, int action);  // one step for action 1..4
    Side side;
    uint8_t repeat;                // bit n: action n repeats while held
    void (*beforeSave)(works* w);  // extra work of a save, or null
};

constexpr uint8_t Bit(int action) { return uint8_t(1u << action); }
constexpr uint8_t kRepeatNone = 0;
// Bits 0 to 4 stand for the five edit actions. Taking out ENTER, bit 0, leaves 0x1E for
// kRepeatNotEnter.
constexpr uint8_t kRepeatAll = 0x1F;
constexpr uint8_t kRepeatNotEnter = kRepeatAll & ~Bit(kEditEnter);
constexpr uint8_t kRepeatPlusMinus = Bit(kEditPlus) | Bit(kEditMinus);

constexpr int kMinBanks = 2;
constexpr double kLongPressMin = 0.3, kLongPressMax = 5.0;
constexpr int kPeakTimeMax = 5000;
constexpr uint8_t kLastChoice = 4;  // the five-entry choice tables end at 4
constexpr double kSwrTargetMin = 1.0, kSwrTargetMax = 10.0;
constexpr uint8_t kTunerMissing = 0x80;
constexpr int kRefLevelMax = 100, kRefLevelMin = -300;
constexpr int kRefPosMax = 10;
constexpr int kPointDivMax = 20;
constexpr long kOffsetLimitTenths = 2000;  // 200.0 dB
constexpr int kFreqPeriodMax = 10000, kFreqPeriodMin = 10;

// Actions 3 and 4 count as down here. Rows marked Side::Change therefore need a change function
// that ignores the action, as the toggles and StepTuneAttenuator do; otherwise < and > would both
// lower the value.
bool Up(int action) { return action == kEditPlus; }

template <class A>
void Toggle01(A& v) {
    v = v ? 0 : 1;
}

void StepMaxBanks(works* w, int a) {
    int v = w->MAXbank + (Up(a) ? 1 : -1);
    // The bank count wraps instead of stopping: + at kMaxBanks gives 2, and − at 2 gives
    // kMaxBanks.
    if (v > kMaxBanks) v = kMinBanks;
    if (v < kMinBanks) v = kMaxBanks;
    w->MAXbank = v;
}

void StepLongPress(works* w, int a) {
    double v = w->TIME_LONG_PRESS + (Up(a) ? 0.1 : -0.1);
    if (v > kLongPressMax) v = kLongPressMax;
    if (v < kLongPressMin) v = kLongPressMin;
    w->TIME_LONG_PRESS = v;
}

// An index stepped past either end of its five choices lands on the first.
void StepScreenSaver(works* w, int a) {
    // The byte arithmetic covers both ends with one test: − at 0 gives 255 and + at 4 gives 5, and
    // both exceed 4 and become 0. So − at 0 stays at 0.
    uint8_t v = uint8_t(w->SaveScreenIdx + (Up(a) ? 1 : -1));
    w->SaveScreenIdx = v > kLastChoice ? 0 : v;
}

void StepPeakTime(works* w, int a) {
    int v = w->TimerPeakSec + (Up(a) ? 10 : -10);
    if (v > kPeakTimeMax) v = kPeakTimeMax;
    if (v < 0) v = 0;
    w->TimerPeakSec = v;
}

// Bit 0 alone decides the new value, but the whole field is replaced by 0 or 1, so other bits are
// dropped.
void ToggleAutoTune(works* w, int) { w->AutoTuneMode = (w->AutoTuneMode & 0x01) ? 0 : 1; }

void StepTuneAttenuator(works* w, int) {
    // The action is ignored, so each key that changes this row moves forward through 0, 1, 2, 3
    // and back to 0.
    uint8_t v = uint8_t(w->AttenuatorTune + 1);
    w->AttenuatorTune = v > 3 ? 0 : v;
}

// 0 is "off"; otherwise the target runs 1.00..10.00.
void StepSwrTarget(works* w, int a) {
    double v = double(w->SWRescAutoTune) + (Up(a) ? 0.01 : -0.01);
    // The gap between off and 1.00 is jumped in both directions: + at 0 gives 0.01, which is
    // raised to 1.00, and − at 1.00 gives 0.99, which becomes 0.
    if (!Up(a) && v < kSwrTargetMin) v = 0;
    if (Up(a) && v < kSwrTargetMin) v = kSwrTargetMin;
    if (v < 0) v = 0;
    if (v > kSwrTargetMax) v = kSwrTargetMax;
    w->SWRescAutoTune = float(v);
}

// A higher index is a shorter time-out, so + lowers it.
void StepTuneTimeout(works* w, int a) {
    // At index 0, + wraps the byte to 255 and lands on 0 again, so the longest time-out stays. At
    // index 4, − gives 5 and returns to 0.
    uint8_t v = uint8_t(w->AutoTuneMaxCicli + (Up(a) ? -1 : 1));
    w->AutoTuneMaxCicli = v > kLastChoice ? 0 : v;
}

void ToggleTuner(works* w, int) {
    // Flips the top bit and keeps the lower seven, so 0x03 becomes 0x83 and then 0x03 again.
    const uint8_t v = uint8_t(w->TUNEenabled ^ kTunerMissing);
    w->TUNEenabled = v;
    Trace("----------> SAVE ATU: 0x%0X\n", unsigned(v));
}

void StepRefLevel(works* w, int a) {
    const int v = w->RefLevelPlot;
    // The limit is tested before the step, so the range -300 to 100 holds for values that are
    // multiples of 10; a start at 95 would step to 105.
    if (Up(a) && v < kRefLevelMax) w->RefLevelPlot = v + 10;
    if (!Up(a) && v > kRefLevelMin) w->RefLevelPlot = v - 10;
}

void StepRefPos(works* w, int a) {
    const int v = w->RefPosPlot;
    if (Up(a) && v < kRefPosMax) w->RefPosPlot = v + 1;
    if (!Up(a) && v > 0) w->RefPosPlot = v - 1;
}

// Runs 1, 2, 5, 10, 20.
void StepPointDiv(works* w, int a) {
    int v = w->PointDivPlot;
    if (Up(a) && v < kPointDivMax) {
        v *= 2;
        // Doubling 2 gives 4, which is moved to 5 to stay in the series. Going down needs no such
        // case, because integer division turns 5 into 2.
        if (v == 4) v = 5;
    } else if (!Up(a) && v > 1) {
        v /= 2;
    }
    w->PointDivPlot = v;
}

// Counted in whole tenths: 0.1 added in binary drifts, and a value a hair
// below the limit would step past it.
void StepOffset(works* w, int a) {
    const long tenths = std::lround(w->OffsetPlot * 10.0);
    if (Up(a) && tenths < kOffsetLimitTenths) w->OffsetPlot = double(tenths + 1) / 10.0;
    if (!Up(a) && tenths > -kOffsetLimitTenths) w->OffsetPlot = double(tenths - 1) / 10.0;
}

void StepTempLimit(AFloat& limit, works* w, int a) {
    // The new limit is stored first so that VerifyTemperature finds it in place. This happens on
    // every step, without waiting for ENTER.
    limit = float(double(limit) + (Up(a) ? 0.1 : -0.1));
    VerifyTemperature(w);
}

void StepTempLimit1(works* w, int a) { StepTempLimit(w->MaxTemperature, w, a); }
void StepTempLimit2(works* w, int a) { StepTempLimit(w->MaxTemperature2, w, a); }

void StepFanMode(works* w, int a) {
    const uint8_t v = w->FANmode;
    // + goes from 0 to 1 and from 1 back to 0, while − stops at 0.
    if (Up(a))
        w->FANmode = v + 1 > 1 ? 0 : uint8_t(v + 1);
    else
        w->FANmode = v > 0 ? uint8_t(v - 1) : 0;
}

void StepFreqPeriod(works* w, int a) {
    const int v = w->FreqPeriodTime;
    if (Up(a) && v < kFreqPeriodMax) w->FreqPeriodTime = v + 10;
    if (!Up(a) && v > kFreqPeriodMin) w->FreqPeriodTime = v - 10;
}

// The fan control sends the command of the new mode on its next decision.
void FanModeChanged(works* w) { w->VentolaForza = 1; }

// FS carries the counter's sensitivity and period to the amplifier.
void SendFreqSettings(works* w) {
    // A command that cannot be queued is logged and nothing more: Save still writes the setup file
    // afterwards.
    if (!IncPNTIn_CMDLinear(CMD_FS, w)) LogError("frequency counter settings not queued");
}

// Rows are found by their number, not by their position, so the order of entries is free. A row
// with no entry here and no handler in ModifyParameter ignores its keys.
const ValueRow kValueRows[] = {
    {kRowMaxBanks, StepMaxBanks, Side::Save, kRepeatNone, nullptr},
    {3, StepLongPress, Side::Save, kRepeatNone, nullptr},
    {4, StepScreenSaver, Side::Nothing, kRepeatNone, nullptr},
    {5, [](works* w, int) { Toggle01(w->EnablePwrPeak); }, Side::Change, kRepeatNone, nullptr},
    {6, StepPeakTime, Side::Save, kRepeatAll, nullptr},
    {7, ToggleAutoTune, Side::Change, kRepeatNone, nullptr},
    {8, StepTuneAttenuator, Side::Change, kRepeatNone, nullptr},
    {9, StepSwrTarget, Side::Nothing, kRepeatNotEnter, nullptr},
    {10, StepTuneTimeout, Side::Nothing, kRepeatNone, nullptr},
    {11, ToggleTuner, Side::Change, kRepeatNone, nullptr},
    {12, [](works* w, int) { Toggle01(w->PowerUnits); }, Side::Change, kRepeatNone, nullptr},
    {13, [](works* w, int) { Toggle01(w->TempMode); }, Side::Change, kRepeatNone, nullptr},
    {14, StepRefLevel, Side::Save, kRepeatAll, nullptr},
    {15, StepRefPos, Side::Save, kRepeatNone, nullptr},
    {16, StepPointDiv, Side::Save, kRepeatAll, nullptr},
    {17, StepOffset, Side::Save, kRepeatAll, nullptr},
    {kRowTempLimit1, StepTempLimit1, Side::Nothing, kRepeatNotEnter, nullptr},
    {kRowTempLimit2, StepTempLimit2, Side::Nothing, kRepeatNotEnter, nullptr},
    {24, StepFanMode, Side::Save, kRepeatNone, FanModeChanged},
    {25, StepFreqPeriod, Side::Nothing, kRepeatPlusMinus, SendFreqSettings},
};

const ValueRow* FindValueRow(int row) {
    for (const ValueRow& r : kValueRows)
        if (r.row == row) return &r;
    return nullptr;
}

void Save(works* w, const ValueRow& r) {
    // The extra work comes before the write, so anything it changes in w is already set when the
    // setup is written.
    if (r.beforeSave) r.beforeSave(w);
    writeSetup(w);
}

// Rows that act only while the first sub-item is selected.
bool FirstSubItemOnly(int row) {
    switch (row) {
    case kRowRemoteMode:
    case 5:
    case 12:
    case 13:
    case kRowTempLimit1:
    case kRowTempLimit2:
    case kRowFactoryDefault:
    case kRowRemoteService:
    case kRowSoftwareUpdate:
    case kRowFirmwareUpdate:
        return true;
    default:
        return false;
    }
}
}  // namespace

int EditValueRow(works* w, int row, int action) {
    const ValueRow* r = FindValueRow(row);
    if (!r) return 0;
    switch (action) {
    case kEditEnter:
        Save(w, *r);
        break;
    case kEditMinus:
    case kEditPlus:
        r->change(w, action);
        break;
    // ModifyParameter lets through actions 0 to 4, so < and > are what arrives here.
    default:
        if (r->side == Side::Change) r->change(w, action);
        if (r->side == Side::Save) Save(w, *r);
        break;
    }
    // For row 9 the mask is 0x1E: + tests 0x04 and returns 1, ENTER tests 0x01 and returns 0. The
    // answer depends on the key, not on whether the value moved.
    return (r->repeat & Bit(action)) ? 1 : 0;
}

int ModifyParameter(works* w, int action) {
    // Rejecting other actions here also keeps the shift in Bit within the five mask bits.
    if (action < kEditEnter || action > kEditRight) return 0;
    // The row is read once, so the checks and the dispatch below all use the same number.
    const int row = w->MenuRow;
    // Only the rows the Menu shows can be edited.
    if (row < 0 || row >= w->MenuCount || row >= kMenuStore) return 0;
    if (FirstSubItemOnly(row) && w->MenuCol != 0) return 0;
    if (row >= kRowIP && row <= kRowDNS) return EditAddressRow(w, row, action);
    switch (row) {
    case kRowFilterPage:
        return EditFilterPageRow(w, action);
    case kRowRemoteMode:
        return EditRemoteModeRow(w, action);
    case kRowFileLoad:
        return EditFileLoadRow(w, action);
    default:
        break;
    }
    // The service rows are matched as one range, so the constants from kRowFactoryDefault to
    // kRowPowerOff must stay contiguous, with no plain value row between them.
    if (row >= kRowFactoryDefault && row <= kRowPowerOff) return EditServiceRow(w, row, action);
    return EditValueRow(w, row, action);
}
