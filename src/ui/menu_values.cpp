// The value text of every settings row, formatted anew each frame from the
// field it shows, so a change made anywhere appears in the next frame.

#include <cstdio>

#include "config/network.h"
#include "core/works.h"
#include "ui/menu.h"
#include "ui/screens.h"

// SaveScreenIdx picks the text, so the position of an entry is its stored value: index 2 shows
// "20min".
const char SaveScreenVal[kChoiceTexts][8] = {"5min", "10min", "20min", "30min", "60min"};
// Picked by AutoTuneMaxCicli. The texts fall as the index rises: 0 shows "25sec" and 4 shows
// "5sec".
const char SWRTimeout[kChoiceTexts][8] = {"25sec", "20sec", "15sec", "10sec", "5sec"};

namespace {
using ValueFn = void (*)(works* w, char* out, size_t size);

// How one row writes its value. The writer is a plain function pointer, so the lambdas in
// kRowValues can't capture anything and take all they need from w.
struct RowValue {
    ValueFn fn;
    bool firstOnly;  // written for sub-item 0 only
};

constexpr const char kFanModes[3][8] = {"Hi Perf", "SSB", "DIG"};

// The text goes in through "%s", so a percent sign in it is printed and not read as a format. A
// text that is too long is cut to size and still terminated.
void Put(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text); }
void OnOff(char* out, size_t size, bool on) { Put(out, size, on ? "ON" : "OFF"); }

// An index outside its table gives an empty text.
template <size_t N>
const char* Choice(const char (&table)[N][8], int index) {
    // N is deduced from the table, so the bound follows the array when texts are added.
    return index >= 0 && index < int(N) ? table[index] : "";
}

// The row is a template argument because a ValueFn gets no row number; each address row has its
// own instance.
template <int Row>
void Address(works* w, char* out, size_t size) {
    const std::atomic<uint8_t>* v = AddressOctets(w, Row);
    SplitAddrInv(out, size, v);
    // Besides writing the text, this leaves the octets and the cursor in LAN_vect and LAN_idx,
    // from which DrawAddressPieces draws the address under edit. The last address row formatted
    // wins, so that drawing has to follow the selected row's own call.
    w->LAN_vect = v;
    w->LAN_idx = AddressCursor(w, Row);
}

// The position in this table is the row number: Address<kRowIP> must stay at index 18 and the
// FileLoadSw entry at 31. An entry put in or taken out in the middle shifts every value after it
// to another row's label.
constexpr RowValue kRowValues[kMenuStore] = {
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%d", int(w->MAXbank)); }, false},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->FilterPageSw != 0); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, w->RemoteOn ? "Remote" : "Local"); }, true},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%01.01fsec", double(w->TIME_LONG_PRESS)); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, Choice(SaveScreenVal, w->SaveScreenIdx)); }, true},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->EnablePwrPeak != 0); }, true},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%ims", int(w->TimerPeakSec)); }, false},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->AutoTuneMode & 0x01); }, false},
    {[](works* w, char* o, size_t n) {
         const int att = w->AttenuatorTune;
         // An index of kAttTexts or more leaves the value empty, without the "dB" unit.
         if (att < kAttTexts)
             snprintf(o, n, "%sdB", AttVectStr[att]);
         else
             Put(o, n, "");
     },
     false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%02.02f", double(w->SWRescAutoTune)); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, Choice(SWRTimeout, w->AutoTuneMaxCicli)); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, (w->TUNEenabled & 0x80) ? "No" : "Yes"); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, w->PowerUnits == 0 ? "Watt" : "dBm"); }, true},
    {[](works* w, char* o, size_t n) { Put(o, n, w->TempMode == 0 ? "Celsius" : "Fahrenheit"); }, true},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%ddBm", int(w->RefLevelPlot)); }, false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%d", int(w->RefPosPlot)); }, false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%d", int(w->PointDivPlot)); }, false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%3.02fdBm", double(w->OffsetPlot)); }, false},
    {Address<kRowIP>, false},
    {Address<kRowSubnet>, false},
    {Address<kRowGateway>, false},
    {Address<kRowDNS>, false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%02.02f°C", double(w->MaxTemperature)); }, false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%02.02f°C", double(w->MaxTemperature2)); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, Choice(kFanModes, w->FANmode)); }, false},
    {[](works* w, char* o, size_t n) { snprintf(o, n, "%dms", int(w->FreqPeriodTime)); }, false},
    {[](works* w, char* o, size_t n) { Put(o, n, w->FactoryArm == 0 ? "No Default" : "Set Default"); }, true},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->StatoService & kServiceRemote); }, true},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->StatoService & kServiceSwArmed); }, true},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->StatoService & kServiceFwArmed); }, true},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->PowerOffSw != 0); }, false},
    {[](works* w, char* o, size_t n) { OnOff(o, n, w->FileLoadSw != 0); }, false},
};
}  // namespace

// The pointer leads to the octets in the shared record itself, not to a copy, so a write through
// it changes the address in use there.
std::atomic<uint8_t>* AddressOctets(works* w, int row) {
    switch (row) {
    case kRowIP:
        return w->IP_v;
    case kRowSubnet:
        return w->NetMask_v;
    case kRowGateway:
        return w->Gateway_v;
    case kRowDNS:
        return w->DNS_v;
    default:
        return nullptr;
    }
}

// Gives access to the cursor itself, for callers that move it; AddressCursor gives only its
// present value.
std::atomic<int>* AddressCursorOf(works* w, int row) {
    switch (row) {
    case kRowIP:
        return &w->CntIP;
    case kRowSubnet:
        return &w->CntNetMask;
    case kRowGateway:
        return &w->CntGateway;
    case kRowDNS:
        return &w->CntDNS;
    default:
        return nullptr;
    }
}

int AddressCursor(works* w, int row) {
    const std::atomic<int>* cursor = AddressCursorOf(w, row);
    return cursor ? cursor->load() : 0;
}

void LoadParameterMenu(works* w, char* buffer, size_t size, int row, int subItem) {
    // The row is checked before it indexes kRowValues, so a bad row is harmless to the table and
    // writes nothing. As the buffer may come back untouched, callers set it to an empty text
    // first, as DrawNeighbour and DrawSelected do.
    if (!buffer || size == 0 || row < 0 || row >= kMenuStore) return;
    const RowValue& v = kRowValues[row];
    // With firstOnly set, a sub-item such as 1 shows no value beside its label.
    if (v.firstOnly && subItem != 0) return;
    v.fn(w, buffer, size);
}
