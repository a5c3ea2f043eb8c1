/*
 * Collects small readings into works for other code to show: temperatures from an external
 * command, the clock text, and a voltage scaled from a raw byte.
 */
#include "ui/readers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/platform.h"
#include "core/works.h"

namespace {
bool ParseNumber(const std::string& text, float* out) {
    const char* s = text.c_str();
    char* end = nullptr;
    const float v = strtof(s, &end);
    // Text after the number is accepted; only a string that does not start with one fails.
    if (end == s) return false;
    *out = v;
    return true;
}

// A missing thermometer must not stop the amplifier controller: the failure
// is logged once per run of failures and the last readings are kept.
void TempReadFailed(works* w, const char* why) {
    // exchange returns the old flag, so only the first failure logs; a good reading clears it
    // again.
    if (w->TempFailLogged.exchange(true)) return;
    LogError("my_temp: %s; the last temperatures are kept", why);
}
}  // namespace

void ReadCPUTemp(works* w) {
    int status = -1;
    const std::string out = Runner().Read("my_temp", kTemperatureLimit, &status);
    if (status == -1 || status == 127) {
        TempReadFailed(w, "cannot be started");
        return;
    }
    const size_t eol = out.find('\n');
    const std::string first = out.substr(0, eol);
    const std::string rest = eol == std::string::npos ? std::string() : out.substr(eol + 1);
    const std::string second = rest.substr(0, rest.find('\n'));
    float cpu = 0, gpu = 0;
    // Both numbers must parse before either is stored. The length check also keeps substr from
    // throwing: "temp=48.3" yields 48.3.
    if (!ParseNumber(first, &cpu) || second.size() < 6 || !ParseNumber(second.substr(5, 4), &gpu)) {
        TempReadFailed(w, "unreadable output");
        return;
    }
    w->TempCPU = cpu;
    w->TempGPU = gpu;
    w->TempFailLogged = false;
}

bool ReadDataOra(works* w, time_t now) {
    if (w->DataOraSecond == int64_t(now)) return false;
    w->DataOraSecond = int64_t(now);
    tm local{};
    localtime_r(&now, &local);
    char text[sizeof w->DataOra];
    // On a zero return the buffer contents are unspecified, so the text is emptied before the
    // copy.
    if (strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) text[0] = '\0';
    std::lock_guard<std::mutex> lock(w->textMut);
    memcpy(w->DataOra, text, sizeof text);
    return true;
}

float CalvTensVadcAmp(works* w, int raw) {
    // The model sets the full scale: raw 255 gives 63.8 V for '1' and about 21.6 V otherwise.
    const double m = w->eeModel == '1' ? 348.0 : 118.0;
    return float(raw * 3.3 * m / 255 / 18);
}
