// The status page: versions, identity, powers, frequency, temperatures,
// network, link state and the panel controller's readings.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "amp/alarms.h"
#include "config/setup.h"
#include "core/threads.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/ttf.h"
#include "remote/remote_pass.h"
#include "ui/menu.h"
#include "ui/readers.h"
#include "ui/screens.h"

namespace {
constexpr int kLines = 12;
constexpr int kTitleX = 5, kValueX = 180;

// A fixed byte field as text, cut at its first NUL.
void FieldText(const uint8_t* field, size_t size, char* out, size_t outSize) {
    // The search and the precision below both stop at `size`, so a field filled to its last byte
    // without a NUL is still read within its bounds.
    const void* nul = memchr(field, 0, size);
    const size_t len = nul ? size_t(static_cast<const uint8_t*>(nul) - field) : size;
    snprintf(out, outSize, "%.*s", int(len), reinterpret_cast<const char*>(field));
}

// The codes are the characters '0' and '1', not the numbers; any other code gives an empty text.
const char* RegionText(uint8_t code) { return code == '0' ? "EU" : code == '1' ? "USA" : ""; }
const char* PowerText(uint8_t code) { return code == '0' ? "60W" : code == '1' ? "120W" : ""; }

float F(float celsius) { return ConversionCelsius_to_Fahrenheit(celsius); }

// The serial-number line ends inside the screen: in the page's font when it
// fits, else in a smaller one; EEPROM texts too long even for the smallest
// are shortened, the second first, each cut marked "...". Returns the font.
int SerialLine(works* w, const char* sn0, const char* sn1, char* out, size_t size) {
    const int len0 = int(strlen(sn0)), len1 = int(strlen(sn1));
    const auto format = [&](int cut) {
        const int keep1 = std::max(0, len1 - cut), keep0 = len0 - std::max(0, cut - len1);
        snprintf(out, size, "%.*s%s (%.*s%s), TYPE: %s, MAXPOWER: %s", keep0, sn0, keep0 < len0 ? "..." : "", keep1,
                 sn1, keep1 < len1 ? "..." : "", RegionText(w->eeModelHi), PowerText(w->eeModel));
        return out;
    };
    constexpr int kRoom = 795 - kValueX;  // 5 pixels short of the edge
    for (int font : {kFont20, kFont18, kFont14})
        if (getStringSpace(font, format(0)) <= kRoom) return font;
    // Halve the range between a cut that fits (all of both texts) and one that does not.
    int fits = len0 + len1, tooWide = 0;
    while (fits - tooWide > 1) {
        const int cut = (fits + tooWide) / 2;
        if (getStringSpace(kFont14, format(cut)) <= kRoom)
            fits = cut;
        else
            tooWide = cut;
    }
    format(fits);
    return kFont14;
}

int IdentityLines(works* w, char (*v)[128]) {
    char micro[sizeof w->VersioneMicro + 1], hw[sizeof w->EEpage2 + 1];
    char sn0[sizeof w->EEpage0 + 1], sn1[sizeof w->EEpage1 + 1];
    {
        std::lock_guard<std::mutex> lock(w->textMut);
        snprintf(micro, sizeof micro, "%.*s", int(sizeof w->VersioneMicro), w->VersioneMicro);
        FieldText(w->EEpage2, sizeof w->EEpage2, hw, sizeof hw);
        FieldText(w->EEpage0, sizeof w->EEpage0, sn0, sizeof sn0);
        FieldText(w->EEpage1, sizeof w->EEpage1, sn1, sizeof sn1);
    }
    snprintf(v[0], sizeof v[0], "SW ver. %s, FW ver. %s, HW ver. %s", w->Version, micro, hw);
    return SerialLine(w, sn0, sn1, v[1], sizeof v[1]);
}

void MeasureLines(works* w, const SerParams& trx, char (*v)[128]) {
    snprintf(v[2], sizeof v[2], "FWD:%02.01f, RFL:%02.01f , PW:%02.01f, SWR:%02.01f", double(w->PwrFwd),
             double(w->PwrRefl), double(w->PwrIn), double(w->SWR));
    const bool extIo = w->setup && IsOn(w->setup->EnableSerial);
    snprintf(v[3], sizeof v[3], "%ldHz(%ld)", long(extIo ? w->Frequenza : w->FrequenzaFM), long(trx.P[kSerFrequency]));
    const float corrente = w->Corrente, t1 = w->Temperatura1, t2 = w->Temperatura2;
    const double amps = corrente / 4096.0f * 14.05f;
    const float cpu = w->TempCPU, gpu = w->TempGPU, setPoint = w->MaxTemperature;
    if (w->TempMode != 0) {
        snprintf(v[4], sizeof v[4], "Current:%05.01fA (%05.01f), Tbrd:%04.02f°F, Thsk:%04.02f°F", amps,
                 double(corrente), double(F(t1)), double(F(t2)));
        snprintf(v[5], sizeof v[5], "CPU:%4.01f°F, GPU:%4.01f°F", double(F(cpu)), double(F(gpu)));
        snprintf(v[6], sizeof v[6], "Set Point Alarm %4.01f°F, FAN: %i%%", double(F(setPoint)),
                 int(w->PercVentolaSent));
    } else {
        snprintf(v[4], sizeof v[4], "Current:%05.01fA (%05.01f), Tbrd:%04.02f°C, Thsk:%04.02f°C", amps,
                 double(corrente), double(t1), double(t2));
        snprintf(v[5], sizeof v[5], "CPU:%2.01f°C, GPU:%2.01f°C", double(cpu), double(gpu));
        snprintf(v[6], sizeof v[6], "Set Point Alarm %04.02f°C, FAN: %i%%", double(setPoint), int(w->PercVentolaSent));
    }
}

// Connected only while the EXT IO link holds its port open and its data have
// not stopped (alarm 8); with no link running there is nothing connected.
const char* ExtIoText(works* w) {
    if (w->serFD < 0) return "EXT IO not connected";
    return ExistError(w, kAlarmExtIoSilent) ? "No EXT IO data" : "EXT IO connected";
}

// The factory remote password is worth a word while remote access is on.
const char* RemotePassText(works* w) {
    return w->setup && IsOn(w->setup->WebSocket) && RemotePassIsFactory() ? ", remote: factory password" : "";
}

void LinkLines(works* w, char (*v)[128]) {
    snprintf(v[7], sizeof v[7], "IP:%s, NetMask:%s ", w->IP, w->NetMask);
    snprintf(v[8], sizeof v[8], "Gateway:%s, DNS:%s ", w->Gateway, w->DNS);
    snprintf(v[9], sizeof v[9], "State 0x%02x 0x%02x,ES:%d,ER:%d", unsigned(w->StatoAmpl1), unsigned(w->StatoAmpl2),
             int(w->NumRetray), int(w->NumStopRetray));
    snprintf(v[10], sizeof v[10], "%s%s", ExtIoText(w), RemotePassText(w));
    // Panel controller readings: 0 its version, 1 and 2 the 12 V and 15 V rails, 3 the supply.
    snprintf(v[11], sizeof v[11], "ver. %x, V12: %02.01fV, V15: %02.01fV, Vamp: %02.01fV", unsigned(w->TinyVal[0]),
             double(CalvTensVadcAmp(w, w->TinyVal[1])), double(CalvTensVadcAmp(w, w->TinyVal[2])),
             double(CalvTensVadcAmp(w, w->VadcAmp)));
}
// In the page's title bar, where the table leaves room: the settings in force are not the file's.
const char* SetupNotice(works* w) {
    if (w->SetupFile == kSetupUnreadable) return "setup.txt unreadable: defaults in use";
    if (w->SetupFile == kSetupIncomplete) return "setup.txt incomplete: defaults in use";
    return nullptr;
}
}  // namespace

void StatusPageLink(works* w) {
    if (!(w->ViewFlags & kViewStatus) || !w->setup) return;
    if (w->setup->EnableSerial == '0') SwitchOnThread(w, w->setup->EnableSerial);
}

void ViewStatusInfo(works* w, const SerParams& trxParams) {
    if (!(w->ViewFlags & kViewStatus) || !w->fb) return;
    static constexpr const char* kTitles[kLines] = {"VERSION", "SN",  "POWER", "FREQUENCY", "TEMPERATURE", nullptr,
                                                    nullptr,   "LAN", nullptr, "STATUS",    nullptr,       "AMPL"};
    char values[kLines][128];
    const int serialFont = IdentityLines(w, values);
    MeasureLines(w, trxParams, values);
    LinkLines(w, values);
    DrawLock lock(w);
    for (int k = 0; k < kLines; k++) {
        const int y = 110 + 22 * k;
        if (kTitles[k]) PutText(w, kFont20, kTitleX, y, kTitles[k], kWhite);
        PutText(w, k == 1 ? serialFont : kFont20, kValueX, y, values[k], kWhite);
    }
    if (const char* notice = SetupNotice(w)) PutText(w, kFont20, 300, 62, notice, Rgb{250, 60, 60});
    if (w->MenuState == kStateStatus) {
        char now[sizeof w->DataOra];
        {
            std::lock_guard<std::mutex> text(w->textMut);
            snprintf(now, sizeof now, "%s", w->DataOra);
        }
        PutText(w, kFont20, 300, 400, now, kWhite);
    }
}
