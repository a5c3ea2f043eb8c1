#pragma once
// The settings list (menuPar), the value text of each row and the pages drawn
// above the button bar: settings list, memory and filter tables, the status
// boxes and notices of the operating screen, and the status page.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trx/ser_params.h"

struct works;

// Rows shown in the Menu; the store keeps one more, the unexposed "Load File" row.
constexpr int kMenuCount = 31;
constexpr int kMenuStore = 32;
constexpr int kMenuSubItems = 10;
constexpr int kMenuGroupLen = 20;
// One byte more than 20, so that the longest label keeps its terminator.
constexpr int kMenuTextLen = 21;
// Room for any value text LoadParameterMenu produces.
constexpr size_t kMenuValueLen = 32;

// Rows with a meaning of their own elsewhere.
constexpr int kRowIP = 18;
constexpr int kRowSubnet = 19;
constexpr int kRowGateway = 20;
constexpr int kRowDNS = 21;
constexpr int kRowFileLoad = 31;

struct MenuSubItem {
    char text[kMenuTextLen];
    uint8_t locked;   // 1: ENTER refused
    uint8_t address;  // 1: an IPv4 address edited octet by octet
};

struct MenuParRow {
    int32_t id;
    char group[kMenuGroupLen];
    MenuSubItem sub[kMenuSubItems];
    int32_t count;
};

// Written once by InitMenuNova, read-only afterwards.
extern MenuParRow menuPar[kMenuStore];

// Value texts of the screen-saver delay and the auto-tune time-out settings.
constexpr int kChoiceTexts = 5;
extern const char SaveScreenVal[kChoiceTexts][8];
extern const char SWRTimeout[kChoiceTexts][8];

// Fills the rows, MenuCount and the start-up button labels. The alarm texts are
// filled earlier (InitTabErrori) and are left alone.
void InitMenuNova(works* w);

// Writes the value text of a row into buffer (at most size bytes); rows without
// a value, and some rows for sub-items other than 0, leave buffer as it was.
void LoadParameterMenu(works* w, char* buffer, size_t size, int row, int subItem);

// Octet array and cursor of an address row 18..21; null (or 0) for other rows.
std::atomic<uint8_t>* AddressOctets(works* w, int row);
std::atomic<int>* AddressCursorOf(works* w, int row);
int AddressCursor(works* w, int row);

void DrawParameters(works* w);
// The status page; of trxParams only the transceiver frequency is used.
void ViewStatusInfo(works* w, const SerParams& trxParams);
// The status page shows the transceiver's data, so the EXT IO link runs while
// the page is open. The display loop calls this after its pass, without the
// drawing lock: switching the link on waits for its previous run to end.
void StatusPageLink(works* w);

float ConversionCelsius_to_Fahrenheit(float celsius);
