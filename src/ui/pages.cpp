// The pages above the button bar: the settings list with the update messages
// and the answer to the last key in Menu and Edit; elsewhere the memory
// table, the filter table, the filter-file page or the operating screen's
// status boxes and notices.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "amp/alarm_codes.h"
#include "config/filters.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/ttf.h"
#include "ui/menu.h"
#include "ui/readers.h"
#include "ui/screens.h"

namespace {
constexpr Rgb kStripe{80, 80, 80};
constexpr Rgb kBand{40, 40, 40};
constexpr Rgb kEditRed{255, 0, 0};
constexpr int kValueEnd = 790;

// Geometry of the three-line list; everything moves 50 rows down over the status page.
struct ListGeometry {
    // The band is the background of all three lines and the stripe the lighter part behind the
    // middle, selected one. Each baseline belongs to one line, top to bottom.
    int bandTop, bandBottom, stripeTop, stripeBottom;
    int baseline[3];
};

ListGeometry Geometry(works* w) {
    const int d = (w->ViewFlags & kViewStatus) ? 50 : 0;
    return {285 + d, 364 + d, 311 + d, 339 + d, {305 + d, 335 + d, 360 + d}};
}

// Only the sub-item label depends on col. The number shown is the row's own id, not its index in
// menuPar.
void DrawRowHead(works* w, const MenuParRow& r, int col, int font, int baseline, Rgb c) {
    char id[16];
    snprintf(id, sizeof id, "%d -", int(r.id));
    PutText(w, font, 20, baseline, id, c);
    PutText(w, font, 70, baseline, r.group, c);
    PutText(w, font, 350, baseline, r.sub[col].text, c);
}

// The rows above and below always show sub-item 0, whatever column the selected row is on.
void DrawNeighbour(works* w, int row, int baseline) {
    DrawRowHead(w, menuPar[row], 0, kFont22, baseline, kOrange);
    // Starts empty because LoadParameterMenu may write nothing, and the buffer is drawn either
    // way.
    char value[kMenuValueLen] = "";
    LoadParameterMenu(w, value, sizeof value, row, 0);
    PutTextRight(w, kFontBold21, kValueEnd, baseline, value, kOrange);
}

// The address under edit in three pieces, the octet under the cursor standing out.
void DrawAddressPieces(works* w, int baseline) {
    // Set by the LoadParameterMenu call for the selected row just before; null means that no
    // address has been formatted yet.
    const std::atomic<uint8_t>* v = w->LAN_vect;
    if (!v) return;
    int cursor = w->LAN_idx;
    // The cursor indexes the four octets below, so it is held to 0..3.
    if (cursor < 0) cursor = 0;
    if (cursor > 3) cursor = 3;
    // With the cursor on the first or the last octet, one loop adds nothing and that piece stays a
    // single space. Otherwise a piece holds at most three octets with their dots, 12 characters,
    // so the buffers don't overflow.
    char prefix[20] = " ", octet[8], suffix[20] = " ";
    size_t used = 0;
    for (int i = 0; i < cursor; i++) used += snprintf(prefix + used, sizeof prefix - used, "%i.", int(v[i]));
    snprintf(octet, sizeof octet, "%i", int(v[cursor]));
    used = 0;
    for (int i = cursor + 1; i < 4; i++) used += snprintf(suffix + used, sizeof suffix - used, ".%i", int(v[i]));
    const int xOctet = PutTextRight(w, kFontOblique24, kValueEnd, baseline, suffix, kOrange);
    const int xPrefix = PutTextRight(w, kFontOblique24, xOctet, baseline, octet, kSoftWhite);
    PutTextRight(w, kFontOblique24, xPrefix, baseline, prefix, kOrange);
}

void DrawSelected(works* w, int row, int baseline) {
    int col = w->MenuCol;
    // The column indexes the row's sub-items, so one outside the array falls back to the first.
    if (col < 0 || col >= kMenuSubItems) col = 0;
    DrawRowHead(w, menuPar[row], col, kFontOblique24, baseline, kWhite);
    char value[kMenuValueLen] = "";
    // Must come before DrawAddressPieces even though that function doesn't use the text: for an
    // address row this call also points LAN_vect and LAN_idx at this row.
    LoadParameterMenu(w, value, sizeof value, row, col);
    if (w->MenuState != kStateEdit)
        PutTextRight(w, kFontBold24, kValueEnd, baseline, value, kWhite);
    else if (menuPar[row].sub[col].address)
        DrawAddressPieces(w, baseline);
    else
        PutTextRight(w, kFontOblique24, kValueEnd, baseline, value, kSoftWhite);
}

void DrawSettingsList(works* w) {
    const ListGeometry g = Geometry(w);
    // The background is painted first and one line at a time, as the stripe has its own colour;
    // the texts then go on top.
    for (int y = g.bandTop; y <= g.bandBottom; y++) {
        const bool stripe = y >= g.stripeTop && y <= g.stripeBottom;
        FillRows(w, y, y, 1, 799, stripe ? kStripe : kBand);
    }
    int count = w->MenuCount;
    // MenuCount is held to the size of menuPar, so that the indexes derived from it stay inside
    // the array.
    if (count > kMenuStore) count = kMenuStore;
    const int row = w->MenuRow;
    // Without a valid selection only the empty band is shown.
    if (count < 1 || row < 0 || row >= count) return;
    // The list wraps round: at row 0 of 31 the line above shows row 30, and at row 30 the line
    // below shows row 0.
    const int previous = row == 0 ? count - 1 : row - 1;
    const int next = row == count - 1 ? 0 : row + 1;
    DrawNeighbour(w, previous, g.baseline[0]);
    // A neighbour that is an address row also overwrites LAN_vect and LAN_idx, so DrawSelected
    // loads its own row again and draws its pieces before the next neighbour is formatted.
    DrawSelected(w, row, g.baseline[1]);
    DrawNeighbour(w, next, g.baseline[2]);
}

// The line of the update messages under the settings list.
constexpr int kMessageX = 5, kMessageY = 400;

// Returns where the line goes on after the message (its start when there is none).
int DrawUpdateMessages(works* w) {
    // Bit 3 is the one that kNotices leaves null, as its text is worked out here.
    if (!(w->AlertFlags & 0x08)) return kMessageX;
    char text[96];
    // Read once, so that the test for an error and the number printed agree even if the value
    // changes meanwhile.
    const int result = w->UpdateResult;
    const int state = w->UpdateState;
    const bool service = w->StatoService & kServiceRemote;
    // While the remote service is on, the line shows progress or the error number whatever
    // UpdateState says. Otherwise state 1 gives these, state 2 asks for the firmware first, and
    // other states report the last version.
    if (state == 1 || service) {
        if (result == 0)
            snprintf(text, sizeof text, "Update UI in progress: Wait for reset (max 5 min)");
        else
            snprintf(text, sizeof text, "Update UI error %i ", result);
    } else if (state == 2) {
        snprintf(text, sizeof text, "UI update: please first update the FW version at %d.%d", int(w->NewFwMajor),
                 int(w->NewFwMinor));
    } else {
        snprintf(text, sizeof text, "UI is running last version");
    }
    PutText(w, kFont20, kMessageX, kMessageY, text, kSoftWhite);
    // Leaves a gap of 20 pixels. The result is then beyond kMessageX, by which DrawSettingsNotice
    // tells that a message stands here.
    return kMessageX + getStringSpace(kFont20, text) + 20;
}

// Below a tenth of a watt the drive power reads "---".
void DrivePowerText(float watts, char* out, size_t size) {
    // Integer division rounds the milliwatts down to a whole hundred: 0.09 W gives 0 and reads
    // "---", 0.15 W gives 100 and is printed. The result serves only for the test; the text is
    // made from watts.
    const int tenths = int(watts * 1000.0f) / 100 * 100;
    if (tenths < 1)
        snprintf(out, size, "---");
    else
        snprintf(out, size, "%2.1f", double(watts));
}

void DrawMemoryTable(works* w) {
    AntennaBand rows[kMaxTabAntenna];
    int n;
    {
        // The rows are copied under the lock and drawn from the copy, so other users of the table
        // don't wait for the drawing and no row changes halfway through it.
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        n = w->NumTabAntenna;
        // The count is held to the size of the local array, which the loop below indexes.
        if (n < 0) n = 0;
        if (n > kMaxTabAntenna) n = kMaxTabAntenna;
        memcpy(rows, w->tabAntenna, sizeof rows);
    }
    char text[80], name[8] = "";
    GetLblInterface(w->ModeWorkIdx, name, sizeof name);
    snprintf(text, sizeof text, " Memory Table Bank %i - Interface: %s", int(w->NumBanco), name);
    PutText(w, kFontBold24, 100, 50, text, kOrange);
    PutText(w, kFont20, 50, 100, "N     Band   PwrIn    Att(dB)  AmpEnable    Ant       Atu", kSoftWhite);
    const int selected = w->AntRow, editCol = w->AntCol;
    static constexpr int kCellX[5] = {170, 250, 350, 470, 540};
    for (int i = 0; i < n; i++) {
        const AntennaBand& r = rows[i];
        const int y = 130 + 22 * i;
        const Rgb c = i == selected ? kOrange : kSoftWhite;
        snprintf(text, sizeof text, "%i", i + 1);
        PutText(w, kFont20, 50, y, text, c);
        // The precision limits the read to the field, so a name that fills BandName without a
        // terminator is printed correctly.
        snprintf(text, sizeof text, "%.*s", int(sizeof r.BandName), r.BandName);
        PutText(w, kFont20, 90, y, text, c);
        char cells[5][16];
        DrivePowerText(r.DrivePower, cells[0], sizeof cells[0]);
        snprintf(cells[1], sizeof cells[1], "%s", r.AttStep < kAttTexts ? AttVectStr[r.AttStep] : "");
        snprintf(cells[2], sizeof cells[2], "%s", r.AmpOn == 1 ? "On" : "Off");
        // Printed in hexadecimal, so the value 10 shows as "a".
        snprintf(cells[3], sizeof cells[3], "%x", unsigned(r.Antenna));
        // The column tells whether the tuner is in use, so a bypass of 1 reads "Off".
        snprintf(cells[4], sizeof cells[4], "%s", r.AtuBypass == 1 ? "Off" : "On");
        for (int col = 0; col < 5; col++) {
            // Only the cell at both the selected row and AntCol gets the edit look; an AntCol
            // outside 0..4 marks none.
            const bool editing = i == selected && col == editCol;
            PutText(w, editing ? kFontOblique24 : kFont20, kCellX[col], y, cells[col], editing ? kEditRed : c);
        }
    }
}

void DrawFilterTable(works* w) {
    FiltroRow rows[kNumFiltri];
    // The page is drawn from this local copy, which GetTabFiltri fills for all kNumFiltri rows.
    GetTabFiltri(w, rows);
    PutText(w, kFontBold24, 250, 50, "FILTER SETTINGS", kOrange);
    PutText(w, kFont20, 50, 100, "N    Start (Hz)                 Stop(Hz)                   Enabled", kSoftWhite);
    const int selected = w->FilterRow;
    char text[24];
    for (int i = 0; i < kNumFiltri; i++) {
        const int y = 130 + 22 * i;
        const Rgb c = i == selected ? kOrange : kSoftWhite;
        snprintf(text, sizeof text, "%i", i + 1);
        PutText(w, kFont20, 50, y, text, c);
        snprintf(text, sizeof text, "%u", unsigned(rows[i].Fstart));
        PutText(w, kFont20, 90, y, text, c);
        snprintf(text, sizeof text, "%u", unsigned(rows[i].Fstop));
        PutText(w, kFont20, 290, y, text, c);
        PutText(w, kFont20, 490, y, rows[i].enabled == 1 ? "On" : "Off", c);
    }
}

void DrawFilterFilePage(works* w) {
    PutText(w, kFontBold24, 250, 50, "FILTER LOAD FILE", kOrange);
    int n = w->FileCount;
    // Keeps the loop within FilterFileList whatever count is stored.
    if (n < 0) n = 0;
    if (n > kFilterFiles) n = kFilterFiles;
    const int selected = w->FileIdx;
    // Keeps the colour of the last listed file for the status texts below; with no files they are
    // soft white.
    Rgb last = kSoftWhite;
    char text[16], name[sizeof(FilterFileEntry::name)];
    for (int i = 0; i < n; i++) {
        const int y = 130 + 30 * i;
        last = i == selected ? kOrange : kSoftWhite;
        // The files are numbered from 0, unlike the rows of the memory and filter tables, which
        // start at 1.
        snprintf(text, sizeof text, "%i", i);
        PutText(w, kFont20, 50, y, text, last);
        // The precision stops the read at one byte less than the field, so a name without a
        // terminator is not read past its end.
        snprintf(name, sizeof name, "%.*s", int(sizeof name - 1), w->FilterFileList[i].name);
        PutText(w, kFont20, 90, y, name, last);
    }
    const int status = w->FileLoadStatus;
    if (status == 1) PutText(w, kFont20, 50, 400, "Warning! Filter File Format Error!", last);
    if (status == 2) PutText(w, kFont20, 50, 400, "Do you really want to load this new Filter File?", last);
}

// Notices of AlertFlags, lowest bit first; bit 3 belongs to the Menu's update messages.
constexpr const char* kNotices[7] = {
    "Entering second function...",
    "ATU ByPass not saved!",
    "Set to Local Mode: Remote not started. Verify connections.",
    nullptr,
    "Locked operation.",
    "TUNE not Enabled.",
    "ByPass active.",
};

// Scales a reading with 4096 as its full range to 14.05 A: 2048 gives 7.025 A.
float Amperes(works* w) { return w->Corrente / 4096.0f * 14.05f; }

void DrawDebugLines(works* w) {
    constexpr Rgb kDebug{250, 0, 0};
    char text[80];
    snprintf(text, sizeof text, "PW %04d FWD %04d REFL %04d  (%X)", int(w->RawIn), int(w->RawFwd), int(w->RawRefl),
             unsigned(w->VadcAmp));
    PutText(w, kFont20, 15, 245, text, kDebug);
    snprintf(text, sizeof text, "freq %lu L%i,C%i,%s", static_cast<unsigned long>(uint32_t(w->FrequenzaFM)),
             int(w->ValL), int(w->ValC), NetworkText(w->TuneVal));
    PutText(w, kFont20, 510, 245, text, kDebug);
    snprintf(text, sizeof text, "SWR:%02.02f", double(w->SWR));
    PutText(w, kFont20, 345, 165, text, kDebug);
    snprintf(text, sizeof text, "PWR IN:%02.01f", double(w->PwrIn));
    PutText(w, kFont20, 550, 135, text, kDebug);
}

// What the serial CAT link tells, by CatSerialFault; shown when no notice of a key is.
constexpr const char* kCatNotices[] = {
    nullptr,
    "FT-817: no CAT port, trying again. Verify connections.",
    "FT-817 not answering. Verify connections.",
};

// Right-aligned on the line it is given, so that it stands beside the other
// notices and the update messages rather than over them.
void DrawSaveFailed(works* w, int y) {
    if (w->AlertFlags & kAlertSaveFailed) PutTextRight(w, kFont20, 795, y, "Save failed", kEditRed);
}

void DrawNotice(works* w) {
    DrawSaveFailed(w, 350);
    // A single copy of the flags serves the whole search, so one pass picks from one state. Only
    // the lowest notice is shown: with bits 4 and 5 set, "Locked operation." appears and "TUNE not
    // Enabled." does not.
    const uint8_t flags = w->AlertFlags;
    for (int bit = 0; bit < 7; bit++) {
        // A null text is skipped, so bit 3 alone doesn't end the search and a CAT notice can still
        // appear.
        if (!kNotices[bit] || !(flags & (1u << bit))) continue;
        PutText(w, kFont20, 5, 350, kNotices[bit], kSoftWhite);
        return;
    }
    const unsigned fault = w->CatSerialFault;
    // Code 0 has a null text and draws nothing; the size check comes first, so a larger code than
    // the table knows is not looked up.
    if (fault < std::size(kCatNotices) && kCatNotices[fault])
        PutText(w, kFont20, 5, 350, kCatNotices[fault], kSoftWhite);
}

// The settings screens' answer to the last key on the update messages'
// line, at x: a refusal; else, on a line of its own, the wait for a long key
// action (an update message tells of the update's own wait). The alarm boxes
// fill the line from the right, so it starts at the left.
void DrawSettingsNotice(works* w, int x) {
    // Bit 4, the same one that selects kNotices[4] on the operating screen, so both screens give
    // the same words for a refusal.
    constexpr unsigned kLocked = 1u << 4;
    const char* text = nullptr;
    if (w->AlertFlags & kLocked)
        text = kNotices[4];
    else if (w->PanelBusy && x == kMessageX)
        text = "Please wait...";
    if (text) PutText(w, kFont20, x, kMessageY, text, kSoftWhite);
}

// The band box: "NOPA" in the gap at 26..28 MHz, else the last band row holding the frequency.
void BandText(works* w, char* out, size_t size) {
    const uint32_t f = uint32_t(int32_t(w->Frequenza));
    if (f >= 26000000u && f <= 28000000u) {
        snprintf(out, size, "NOPA");
        return;
    }
    // One byte more than the field, so that a name filling all of BandName still gets its
    // terminator. The dashes stay when no row holds the frequency.
    char band[sizeof(AntennaBand::BandName) + 1] = "---";
    {
        // The table is searched in place, so the lock is held until the name has been copied out.
        // A negative row count needs no check, as the loop then doesn't run.
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        int n = w->NumTabAntenna;
        if (n > kMaxTabAntenna) n = kMaxTabAntenna;
        for (int i = 0; i < n; i++) {
            const AntennaBand& r = w->tabAntenna[i];
            // Both limits belong to the band. Where two rows share a frequency, the later one
            // overwrites the name.
            if (r.FreqMin <= f && f <= r.FreqMax)
                snprintf(band, sizeof band, "%.*s", int(sizeof r.BandName), r.BandName);
        }
    }
    snprintf(out, size, "Band:%s", band);
}

// Box texts end at least this far before the box's right edge.
constexpr int kBoxPad = 5;

void BoxText(works* w, int textX, int x1, int y, const char* text, Rgb c) {
    PutTextFit(w, kFont20, kFont18, textX, x1 - kBoxPad, y, text, c);
}

void BoxOutline(works* w, int x0, int y0, int x1, int y1, Rgb c) { DrawRect(w, x0, y0, x1, y1, c.r, c.g, c.b); }

void DrawFirstBoxes(works* w) {
    constexpr Rgb kOutline{200, 200, 200};
    constexpr Rgb kText{0, 200, 255};
    struct Box {
        int x0, x1, textX;
    };
    // The same index joins a box with its text below, so a box added or moved here needs its text
    // at the same place.
    static constexpr Box kBoxes[7] = {{1, 110, 10},    {115, 260, 125}, {265, 400, 275}, {405, 520, 415},
                                      {525, 600, 535}, {605, 710, 615}, {715, 799, 725}};
    char texts[7][32] = {};
    GetLblInterface(w->ModeWorkIdx, texts[0], sizeof texts[0]);
    snprintf(texts[1], sizeof texts[1], "%s", HasRxAntenna(w) ? "Coax:RX+TX" : "  Coax:RTX");
    BandText(w, texts[2], sizeof texts[2]);
    const int att = w->Attenuator;
    // With the amplifier bypassed the box shows the fixed entry 4, printed without "dB", and the
    // Attenuator setting is not shown.
    if (w->ByPassAmpl == 1)
        snprintf(texts[3], sizeof texts[3], "Att %s", AttVectStr[4]);
    else
        snprintf(texts[3], sizeof texts[3], "Att %sdB", att < kAttTexts ? AttVectStr[att] : "");
    // AntennaIdx counts from 0 and the display from 1.
    snprintf(texts[4], sizeof texts[4], "Ant %d", int(w->AntennaIdx) + 1);
    snprintf(texts[5], sizeof texts[5], "%s", w->ByPassATU != 0 ? "Atu: ByP" : "Atu: On");
    const bool remote = w->RemoteOn == 1;
    snprintf(texts[6], sizeof texts[6], "%s", remote ? "Remote" : "Local");
    for (int i = 0; i < 7; i++) {
        BoxOutline(w, kBoxes[i].x0, 278, kBoxes[i].x1, 303, kOutline);
        // Only the last box changes colour: it turns red when remote mode is set and RemoteFail is
        // 1.
        const Rgb c = (i == 6 && remote && w->RemoteFail == 1) ? Rgb{250, 0, 0} : kText;
        BoxText(w, kBoxes[i].textX, kBoxes[i].x1, 298, texts[i], c);
    }
}

void DrawSecondBoxes(works* w) {
    constexpr Rgb kOutline{100, 100, 100};
    constexpr Rgb kText{0, 200, 0};
    char text[96];
    const float t1 = w->Temperatura1, t2 = w->Temperatura2, cpu = w->TempCPU;
    // The temperatures are held in Celsius; TempMode changes only what is printed here.
    if (w->TempMode != 0)
        snprintf(text, sizeof text, "PA1:%04.01f°F   P2:%04.01f°F    CPU:%04.01f°F",
                 double(ConversionCelsius_to_Fahrenheit(t1)), double(ConversionCelsius_to_Fahrenheit(t2)),
                 double(ConversionCelsius_to_Fahrenheit(cpu)));
    else
        snprintf(text, sizeof text, "PA1:%04.01f°C   P2:%04.01f°C    CPU:%04.01f°C", double(t1), double(t2),
                 double(cpu));
    BoxOutline(w, 1, 307, 400, 332, kOutline);
    BoxText(w, 10, 400, 327, text, kText);
    const float volts = CalvTensVadcAmp(w, w->VadcAmp);
    // On models other than '1' a voltage above 20 V is replaced by dashes, while the current is
    // still shown. At exactly 20 V the number is printed.
    if (w->eeModel != '1' && volts > 20.0f)
        snprintf(text, sizeof text, "PA Voltage: -----       Current: %04.01fA", double(Amperes(w)));
    else
        snprintf(text, sizeof text, "PA Voltage: %04.01fV       Current: %04.01fA", double(volts), double(Amperes(w)));
    BoxOutline(w, 405, 307, 799, 332, kOutline);
    BoxText(w, 415, 799, 327, text, kText);
}

// Status boxes and notices of the operating screen.
void DrawStatusArea(works* w) {
    // The debug lines are additional: the notices and boxes are drawn with or without them.
    if (w->EnableDebug != 0) DrawDebugLines(w);
    DrawNotice(w);
    DrawFirstBoxes(w);
    DrawSecondBoxes(w);
}
}  // namespace

void DrawParameters(works* w) {
    // Nothing is drawn while a fatal error stands or before there is a frame buffer. The test
    // comes before the lock, so such a pass doesn't wait for it.
    if (w->ErrFatal > 0 || !w->fb) return;
    // Held until the function returns, by whichever path, so a page is drawn as a whole under one
    // lock.
    DrawLock lock(w);
    const int state = w->MenuState;
    if (state == kStateMenu || state == kStateEdit) {
        DrawSettingsList(w);
        // The inner call runs first and returns where its message ends; the notice continues from
        // there on the same line.
        DrawSettingsNotice(w, DrawUpdateMessages(w));
        DrawSaveFailed(w, kMessageY);
        return;
    }
    // Outside Menu and Edit this message replaces every page for as long as the firmware update
    // runs.
    if (w->StatoService & kServiceFwRunning) {
        PutText(w, kFont20, 10, 400, "FW UPDATE: please update firmware with FlashMagic and then reset hardware",
                kSoftWhite);
        return;
    }
    const uint8_t view = w->ViewFlags;
    // If several view bits are set, the first match in this order is drawn. The status area is
    // left out only when kViewStatus is the sole bit set.
    if (view & kViewMemoryTable)
        DrawMemoryTable(w);
    else if (view & kViewFilters)
        DrawFilterTable(w);
    else if (view & kViewFilterFile)
        DrawFilterFilePage(w);
    else if (view != kViewStatus)
        DrawStatusArea(w);
    // The table and file pages don't go through DrawNotice, so a failed save has to be reported
    // here as well.
    if (view & (kViewMemoryTable | kViewFilters | kViewFilterFile)) DrawSaveFailed(w, kMessageY);
}

// 100 °C gives 100 * 9 / 5 + 32 = 212 °F.
float ConversionCelsius_to_Fahrenheit(float celsius) { return celsius * 9.0f / 5.0f + 32.0f; }
