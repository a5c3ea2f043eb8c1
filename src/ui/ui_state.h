#pragma once
// Fields of the shared record that belong to the display loop, screens and menus.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct works;

constexpr int kFilterFiles = 10;

// Bit of AlertFlags: a save of settings did not reach its file ("Save failed"
// on every page until the next key).
constexpr uint8_t kAlertSaveFailed = 0x80;

// One filter file found on the USB stick.
struct FilterFileEntry {
    char name[52];
    int pos;
};

struct UiState {
    // The button labels (Novamenu): any thread may change one, only the
    // display pass draws them, from a copy taken under this lock. Held for
    // the copies of a few texts, never while drawing, so a thread that
    // changes a label never waits on the screen. Recursive: the pass
    // refreshes the live labels through the same writers under it.
    std::recursive_mutex labelMut;

    // Selections of SaveTune, CopyBank and ResetBank; ResetBank == MAXbank means all banks.
    std::atomic<int32_t> SaveBank{0}, SaveAnt{0}, CopyFrom{0}, CopyTo{0}, ResetBank{0};

    // Number of settings rows shown in the Menu.
    std::atomic<int32_t> MenuCount{0};
    // One-line notices of the operating screen (bit 3: update messages in the Menu).
    std::atomic<uint8_t> AlertFlags{0};
    std::atomic<uint8_t> ManualMode{0};
    std::atomic<uint8_t> SaveScreenOn{0};
    // 1 while the controller starts: from before the GPIO thread until the
    // display loop has drawn the operating screen once, the buttons count
    // only the service combination.
    std::atomic<uint8_t> KeysAsleep{0};

    // Long-press time of the front-panel buttons, seconds (BTN_longpress_Time).
    std::atomic<double> TIME_LONG_PRESS{0.5};
    // The test of the remote links that the remote-operation row runs
    // (ui/edit_remote.h); none until start-up installs it.
    std::atomic<int (*)(works*)> remoteProbe{nullptr};

    // Switches of the settings list that are never saved.
    std::atomic<int32_t> FilterPageSw{0}, FileLoadSw{0};
    std::atomic<uint8_t> FactoryArm{0}, PowerOffSw{0};

    // Octet array and cursor of the address row formatted last.
    std::atomic<const std::atomic<uint8_t>*> LAN_vect{nullptr};
    std::atomic<int32_t> LAN_idx{0};

    // Filter files of the USB stick; the list is written and read under drawMut.
    FilterFileEntry FilterFileList[kFilterFiles]{};
    std::atomic<int32_t> FileCount{0}, FileIdx{0}, FileLoadStatus{0};

    // The long panel action of ui/long_action.h: 0 while none runs, else
    // what becomes of the keys pressed meanwhile (its BusyKeys); the action
    // its worker runs; the thread that hands key events to the dispatcher
    // while it does (the GPIO thread). The worker is started and joined on
    // that thread only.
    std::atomic<uint8_t> PanelBusy{0};
    std::atomic<void (*)(works*)> PanelAction{nullptr};
    std::atomic<std::thread::id> PanelKeysThread{};
    std::thread panelWorker;
};
