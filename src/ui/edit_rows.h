#pragma once
// What the parts of the settings editor share: the rows that have a meaning
// of their own, and the row handlers that ModifyParameter hands a key to.

#include "core/works.h"
#include "ui/menu.h"

struct works;

// Settings rows (indices of menuPar) the editor treats apart from plain values.
constexpr int kRowMaxBanks = 0;
constexpr int kRowFilterPage = 1;
constexpr int kRowRemoteMode = 2;
constexpr int kRowTempLimit1 = 22;
constexpr int kRowTempLimit2 = 23;
constexpr int kRowFactoryDefault = 26;
constexpr int kRowRemoteService = 27;
constexpr int kRowSoftwareUpdate = 28;
constexpr int kRowFirmwareUpdate = 29;
constexpr int kRowPowerOff = 30;

// Bits of AlertFlags raised by the editor.
constexpr unsigned kAlertUpdate = 0x08;  // show the software-update messages
constexpr unsigned kAlertLocked = 0x10;  // "Locked operation."

// Each handler acts on one row for one action and returns the repeat value.
int EditValueRow(works* w, int row, int action);
int EditAddressRow(works* w, int row, int action);
int EditFilterPageRow(works* w, int action);
int EditFileLoadRow(works* w, int action);
int EditRemoteModeRow(works* w, int action);
int EditServiceRow(works* w, int row, int action);
int EditRemoteServiceRow(works* w, int action);
int EditSoftwareUpdateRow(works* w, int action);

// True while the amplifier transmits or is busy: updates are refused then.
bool AmplifierBusy(works* w);
