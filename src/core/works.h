#pragma once
// The shared state record. One instance lives for the whole run; every thread
// gets a pointer to it. Scalars shared between threads are atomics (a reader
// sees the old or the new value, never a mix); the record's own texts are
// changed under `textMut` (the setup texts under `SetupRecord::mut`, the button
// labels under `labelMut`), the command ring under `cmdMut`, the alarm list
// under `errMut`.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "amp/link_state.h"
#include "config/bank_state.h"
#include "config/lan_state.h"
#include "config/setup_record.h"
#include "config/tables.h"
#include "core/panel_mailbox.h"
#include "core/thread_set.h"
#include "core/wake.h"
#include "display/display_state.h"
#include "remote/audio_state.h"
#include "system/update_state.h"
#include "trx/cat_state.h"
#include "trx/extio_store.h"
#include "trx/usb_stream_state.h"
#include "tuner/tuner_state.h"
#include "ui/meter_state.h"
#include "ui/plot_state.h"
#include "ui/ui_state.h"

using AInt = std::atomic<int32_t>;
using AU8 = std::atomic<uint8_t>;
using AU16 = std::atomic<uint16_t>;
using AU32 = std::atomic<uint32_t>;
using AI16 = std::atomic<int16_t>;
using AFloat = std::atomic<float>;
using ADouble = std::atomic<double>;

constexpr int kCmdRingSize = 30;
constexpr int kNumAlarms = 27;
constexpr int kFrequencySources = 3;  // ModeWorkIdx 0 counter, 1 EXT IO, 2 serial CAT

// Descriptor of one alarm code: kind flags, title and text shown on the panel.
struct ErrDesc {
    uint8_t kind;
    char title[30];
    char text[30];
};

struct FrameBuffer;
struct OpusEncoder;
struct OpusDecoder;
struct _snd_pcm;
struct WsClientLink;

// Bits of StatoService.
constexpr unsigned kServiceFwArmed = 0x01;  // firmware update armed (update line low)
constexpr unsigned kServiceRemote = 0x02;   // remote-service shell started
constexpr unsigned kServiceFwRunning = 0x04;
constexpr unsigned kServiceSwArmed = 0x08;  // software update armed

// Each subsystem keeps the fields it adds in its own state header; the record
// is all of them together, so every field is still reached as w->Name. What a
// thread keeps for itself is one struct of its own, a member named for it.
struct works : DisplayState, UiState, MeterState, TunerState, BankState, LanState, UpdateState {
    // Each thread's own state
    ThreadSet threads;            // the thread handles (core/thread_set.h)
    LinkState link;               // Linear
    CatSerialState catSerial;     // CatSerial
    CatBridgeState catBridge;     // Cat
    UsbStreamState usb;           // VYNRead, with its spectrum tables
    AudioCaptureState capture;    // th_leggi
    AudioPlaybackState playback;  // th_scrivi
    PlotGeometry plot;            // the display loop's spectrum plot (ui/plot.h)

    // Lifecycle and diagnostics
    AInt Run{0};
    // The start-up splash: 1 while it is animated, and its length in seconds.
    AInt startInitThread{0};
    AInt waitVYN{10};
    AInt ErrFatal{0};
    char ErrFatalText[100]{};  // textMut
    AU8 SetupFile{0};          // what readSetup made of setup.txt (config/setup.h)
    AU8 RefreshImg{0};
    char Version[16]{};
    std::mutex textMut;

    // Amplifier EEPROM copies and micro version (written by the link thread, texts under textMut)
    char VersioneMicro[8]{};
    uint8_t EEpage0[32]{};
    uint8_t EEpage1[32]{};
    uint8_t EEpage2[6]{};
    AU8 eeModelHi{0}, eeModel{0};

    // Remote access
    AI16 TcpPort{0};
    AInt wsFD{0}, wsConnected{0};
    AInt AudioFormat{0}, AudioRate{0}, ChunkSamples{0}, BufferingChunks{0};
    AInt AudioCompress{0}, AudioBuffers{0};
    OpusEncoder* encoder = nullptr;
    OpusDecoder* decoder = nullptr;
    char ServerCopy[16]{};
    // Guards the client's outbound queue (remote/ws_write.h), held only to put
    // a frame in or take one out: the writer sends without it.
    std::mutex wsMut;
    WsClientLink* wsLink = nullptr;  // wsMut
    // Remote playback queue (remote/audio_rx.h): positions and counts change
    // under audioMut. PlayQueued: frames received and not yet played.
    AInt PlayWriteIdx{0}, PlayReadPos{0}, PlayPrebuffer{0}, PlayRunning{0}, PlayReady{0};
    AInt PlayQueued{0};
    // The queue's slots, ChunkSamples stereo frames each; the bytes and their
    // size change only under audioMut, held for one slot or period at a time.
    std::vector<uint8_t> AudioRing;
    std::mutex audioMut;
    // Sound devices, each touched only by its own thread (remote/audio.h).
    _snd_pcm* pcmIn = nullptr;
    _snd_pcm* pcmOut = nullptr;
    AInt CaptureChannels{0};

    // Device handles
    FrameBuffer* fb = nullptr;
    AInt linFD{-1}, serFD{-1}, catFD{-1}, catSerFD{-1};
    AU8 LinReopen{0};  // 1 asks the amplifier link to open its port again (the failed-link dialog)

    // Pointers into main's frame
    SetupRecord* setup = nullptr;
    int32_t* trxArrays[3]{};
    uint8_t* specParams = nullptr;
    uint32_t* specSamples[2]{};
    // EXT IO link: status block and plot spectrum (trx/extio.h), under serMut.
    std::mutex serMut;
    ExtIoStore extio;

    // Display loop timing; the links that bring a new frequency wake the
    // loop (core/wake.h) rather than leave it to the end of its period.
    AInt PeriodoTimer{0};
    Wake timerWake;
    AInt SpanPlot{0};

    // Amplifier command ring
    AInt CmdLinear[kCmdRingSize]{};
    AInt CmdLinearIn{0}, CmdLinearOut{0};
    AU8 CmdLinearFlush{0};
    // 1 while the link's next command is the idle poll chosen at the last
    // reply because nothing waited to be sent (see RefreshIdleChoice).
    AU8 IdlePollChosen{0};
    std::mutex cmdMut;

    // Alarm registry (list, count and texts under errMut)
    AInt ListaErrori[kNumAlarms]{};
    AInt NumErrori{0};
    AU8 FlagErrori{0};
    ErrDesc TabErrori[kNumAlarms]{};
    AU8 StatoErrSerial{0};
    AU8 RemoteFail{0};
    std::mutex errMut;

    // Configuration tables (loaded before any thread starts, read-only after)
    BandCfgRow* BandCfg = nullptr;
    int NumBandCfg = 0;
    VentolaRow* Ventola = nullptr;
    int NumVentola = 0;
    VentolaRow* VentolaSSB = nullptr;
    int NumVentolaSSB = 0;
    VentolaRow* VentolaDIG = nullptr;
    int NumVentolaDIG = 0;

    // Operating state
    AInt Frequenza{0}, FrequenzaOld{0};
    AInt ModeWorkIdx{0};
    AInt AntennaIdx{0}, AntennaRx{0};
    AInt NumBanco{0}, MAXbank{0}, IdxBanda{0};
    AU8 Attenuator{0}, AttenuatorTune{0}, AttenuatorAtt{0}, AttenuatorLbl{0};
    AU8 ByPassAmpl{0}, ByPassATU{0};
    AU8 FiltroRele{0};
    AU8 FreqSensIn{0};
    AInt FreqPeriodTime{0};
    AInt PSpar1{0}, PSpar2{0}, PSpar3{0}, PSpar4{0}, GMpar1{0}, GMpar2{0};
    char ImpGenerali[11]{};  // link thread only
    ADouble Moltiplicatore{0};
    AInt FrequenzaFM{0};
    AInt FrequenzaCAT{0};   // serial CAT link: last decoded frequency, Hz
    AU8 ModoCAT{0};         // and the mode byte of its last reply
    AU8 CatSerialFault{0};  // and what it tells the operator (kCatFault* of trx/cat_serial.h)
    // Steady-clock milliseconds at which each frequency source (by
    // ModeWorkIdx) last brought a valid frequency; 0 never (core/wake.h).
    std::atomic<int64_t> FreqSeenMs[kFrequencySources]{};

    // Amplifier telemetry (written by the link thread)
    AU8 StatoAmpl1{0}, StatoAmpl2{0}, StatoAmpl3{0}, ErroreAmpl{0};
    AU16 RawIn{0}, RawFwd{0}, RawRefl{0};
    AFloat PwrIn{0}, PwrFwd{0}, PwrRefl{0}, SWR{0}, Corrente{0};
    AFloat Temperatura1{0}, Temperatura2{0}, PwrPeak{0};
    AU8 StatoResetMicro{0};

    // Fan and temperature protection
    AInt PercVentola{0}, PercVentolaOld{0}, PercVentolaSent{0};
    AU8 VentolaPending{0}, VentolaForza{0};
    AInt PercVentolaCPU{0}, PercVentolaCPUOld{0};
    AInt CPUTempVentola{0}, CPUPercVentola{0};
    AFloat MaxTemperature{0}, MaxTemperature2{0};
    AInt MaxTempAllowed{0}, MaxTempAllowed2{0};
    AInt Isteresi1{0}, Isteresi2{0};
    AU8 StatoCP{0};
    AU32 ProtezionePending{0};  // bit n: alarm n's protection commands still wait for room in the ring
    AU8 EnableLOGTemp{0}, LogTempRimosso{0};
    AU8 FANmode{0};

    // Tuner state
    AU32 TuneVal{0};
    AInt ValC{0}, ValL{0};
    AU8 ModoTune{0}, StatoTune{0};
    AInt CicliTune{0}, SpanC{0}, SpanL{0}, ContaAttesa{0};
    AFloat SWRTune{0}, SWRescAutoTune{0};
    AU8 AutoTuneMaxCicli{0}, AutoTuneMode{0}, StatoAutoTune{0};
    AInt TxEsterno{0}, RitardoTune{0};
    AU8 SemaforoTuneval{0};

    // Frequency following
    AInt SogliaTS1{0}, SogliaTS2{0}, SogliaTS3{0}, SogliaTS4{0};
    AInt IdxSoglieTS{0};
    AInt ValTQ{0};
    AU8 StatoTQ{0};

    // Settings mirrored from the setup file
    AU8 EnablePwrPeak{0}, TempMode{0}, ViewTimeStr{0}, ViewTemp{0}, PowerUnits{0};
    AU8 SaveScreenIdx{0}, TUNEenabled{0}, EnableDebug{0};
    AInt Divide{0}, ViewType{0};
    ADouble OffsetPlot{0};
    AInt RefLevelPlot{0}, RefPosPlot{0}, PointDivPlot{0};

    // Display-loop values the amplifier logic reads
    AFloat TempCPU{0}, TempGPU{0}, CalvTensVadcAmp{0};
    char DataOra[32]{};  // textMut

    // Screen-saver, panel and UI state
    std::atomic<time_t> TempoUltimoTasto{0};
    AU8 CmdTiny{0}, CmdTinyPending{0};
    TinyMailbox tinyBox;    // what waits behind CmdTinyPending (core/panel_mailbox.h)
    AU8 TinyVal[4]{};       // last reading of each panel poll, indexed by command AND 3
    AU8 TinyPollIdx{0};     // next poll of the rotation D1 D2 D3 D0 (empty slot at 4)
    AInt TinyPollCount{0};  // passes left until the next command slot
    AInt MenuState{0}, MenuRow{0}, MenuCol{0}, AntRow{0}, AntCol{0}, FilterRow{0};
    AU8 ViewFlags{0}, TuneFine{0};
    AU8 TxRequest{0}, StatoService{0};  // StatoService: the kService* bits
    AU8 LoadDone{0}, RemoteOn{0}, LANInfoBusy{0};
    // 1 until the serial CAT link's first run takes it, or main finds that
    // link off once it has started its threads: a port that run cannot open
    // failed at start (ErrFatal), later ones at run time.
    AU8 CatSerialAtStart{1};
    std::atomic<time_t> LANInfoTime{0};

    // Retry bookkeeping (link thread, except the counters the screen shows)
    char LastCmd[3]{};
    AInt LastCmdIdx{0}, CntRetray{0}, NumRetray{0}, NumStopRetray{0};
    AInt TimerErrRetray{0};
};
