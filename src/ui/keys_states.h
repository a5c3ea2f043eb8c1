#pragma once
// The key handlers of the screen states, one group per file, and the small
// helpers they share. Only the dispatcher (keys.cpp) calls the handlers.

#include <cstdint>

struct works;

// One key event as the handlers see it.
struct KeyEvent {
    int key;       // 1..6
    uint8_t held;  // 0 short press, else the held mask
    bool Long() const { return held != 0; }
    // True when this event is the held button's own repeat request.
    bool Holding() const { return (held >> (key - 1)) & 1u; }
};

// Bits of AlertFlags (the notices of the operating screen).
constexpr uint8_t kAlertLongPress = 0x01;
constexpr uint8_t kAlertBypassNotSaved = 0x02;
constexpr uint8_t kAlertUpdate = 0x08;
constexpr uint8_t kAlertLocked = 0x10;
constexpr uint8_t kAlertTuneOff = 0x20;
constexpr uint8_t kAlertBypassActive = 0x40;

// Each returns the repeat value of the event.
int KeysMain(works* w, const KeyEvent& e);
int KeysStatus(works* w, const KeyEvent& e);
int KeysLinkFailed(works* w, const KeyEvent& e);
int KeysMenu(works* w, const KeyEvent& e);
int KeysEdit(works* w, const KeyEvent& e);
int KeysFilterSettings(works* w, const KeyEvent& e);
int KeysFilterFiles(works* w, const KeyEvent& e);
int KeysFilterConfirm(works* w, const KeyEvent& e);
int KeysTune(works* w, const KeyEvent& e);
int KeysManualTune(works* w, const KeyEvent& e);
int KeysSaveTune(works* w, const KeyEvent& e);
int KeysMemoryTable(works* w, const KeyEvent& e);
int KeysMemoryEdit(works* w, const KeyEvent& e);
int KeysMemoryUtil(works* w, const KeyEvent& e);
int KeysCopyBank(works* w, const KeyEvent& e);
int KeysResetBank(works* w, const KeyEvent& e);

void SetAlert(works* w, uint8_t bits);
void ClearAlert(works* w, uint8_t bits);
// Loads an overlay page's picture as the background, under the drawing lock.
void ShowPicture(works* w, const char* name);
// MAXbank as a usable number of banks (1..20).
int BankCount(works* w);
// value + 1, back to 0 at `count`.
int NextWrapped(int value, int count);
// Leaves for the memory table with its interface label refreshed.
void BackToMemoryTable(works* w);
