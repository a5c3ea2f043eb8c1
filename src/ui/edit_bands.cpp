// One cell of the memory (band) table changed on the MemoryEdit screen; the
// change stays in memory until the bank is saved.

#include <mutex>

#include "core/works.h"
#include "ui/editing.h"

namespace {
constexpr double kDriveMax = 5.0;
constexpr uint8_t kAttStepMax = 3;
constexpr uint8_t kAntennaMax = 3;

void StepDrive(AntennaBand& r, bool down) {
    double v = double(r.DrivePower) + (down ? -0.1 : 0.1);
    if (v < 0) v = 0;
    if (v > kDriveMax) v = kDriveMax;
    r.DrivePower = float(v);
}

// − at 0 stays 0 (the byte wraps past 3), + at 3 wraps to 0.
void StepAttenuator(AntennaBand& r, bool down) {
    const uint8_t v = uint8_t(r.AttStep + (down ? -1 : 1));
    r.AttStep = v > kAttStepMax ? 0 : v;
}

// Antennas 1..3, wrapping both ways.
void StepAntenna(AntennaBand& r, bool down) {
    const uint8_t v = uint8_t(r.Antenna + (down ? -1 : 1));
    r.Antenna = v == 0 ? kAntennaMax : v > kAntennaMax ? 1 : v;
}

uint8_t Toggled(uint8_t v) { return v ? 0 : 1; }
}  // namespace

int ModifytabAntenna(works* w, int down) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    const int row = w->AntRow;
    if (row < 0 || row >= w->NumTabAntenna || row >= kMaxTabAntenna) return 0;
    AntennaBand& r = w->tabAntenna[row];
    const bool lower = down != 0;
    switch (w->AntCol) {
    case 0:
        StepDrive(r, lower);
        return 1;
    case 1:
        StepAttenuator(r, lower);
        break;
    case 2:
        r.AmpOn = Toggled(r.AmpOn);
        break;
    case 3:
        StepAntenna(r, lower);
        break;
    case 4:
        r.AtuBypass = Toggled(r.AtuBypass);
        break;
    default:
        break;
    }
    return 0;
}
