#pragma once
// Alarm codes and the bits of the amplifier's status reply, by name. What the
// panel shows for each code (kind, title, text) is the alarm table's
// (alarm_table.cpp).

#include <cstdint>

#include "core/works.h"

// One code per fault or warning, as kept in the alarm list.
enum AlarmCode : int {
    kAlarmTemp1Cooled = 0,       // temperature 1 back in range after an over-temperature
    kAlarmHighSwr = 1,           // the amplifier's own alarm bit
    kAlarmTemp1High = 2,         // temperature 1 above MaxTemperature
    kAlarmInputPower = 3,        // too much drive (error bit 5)
    kAlarmComm = 4,              // a command given up after its resends; text "Err %c%c"
    kAlarmRemoteUsb = 5,         // the USB sample stream stopped
    kAlarmAudioMissing = 6,      // no sound device of the transceiver
    kAlarmVynModeOff = 7,        // remote operation wants the EXT IO link on
    kAlarmExtIoSilent = 8,       // no EXT IO data for 1.5 s
    kAlarmAudioRead = 9,         // remote audio capture stopped
    kAlarmAudioWrite = 10,       // remote audio playback stopped
    kAlarmWebSocket = 11,        // in the table only: nothing raises it
    kAlarmTuneTimeout = 12,      // automatic tune out of time
    kAlarmTuneSwr = 13,          // automatic tune out of time, SWR warning
    kAlarmTuneAborted = 14,      // the transmit-triggered tune gave up
    kAlarmAmpFault = 15,         // amplifier fault (error bits 0-4); text the detail
    kAlarmMicroReset = 16,       // the amplifier's micro restarted (error bit 7)
    kAlarmCmdNotAvailable = 17,  // a key refused its action
    kAlarmTuneMaxSwr = 18,       // automatic tune ended above the SWR limit
    kAlarmBandStandBy = 19,      // band warning, stand-by (error bit 6)
    kAlarmRemoteCat = 20,        // the CAT bridge stopped
    kAlarmTemp2Cooled = 21,      // temperature 2 back in range after an over-temperature
    kAlarmTemp2High = 22,        // temperature 2 above MaxTemperature2
    kAlarmTemp1Warning = 23,     // temperature 1 near its limit
    kAlarmTemp2Warning = 24,     // temperature 2 near its limit
    // The EXT IO port could not be opened: removed only by its link, once the
    // port opens or the link is switched off (SwitchOffExtIo), never by the
    // error key or a sweep. Its text is the port's name.
    kAlarmSerPortOpen = 25,
    kAlarmSocketClosed = 26,  // in the table only: nothing raises it
};
static_assert(kAlarmSocketClosed + 1 == kNumAlarms, "one name per alarm code");

// The temperature alarms, which only the heat going down removes.
inline bool IsTemperatureAlarm(int code) {
    return code == kAlarmTemp1High || code == kAlarmTemp2High || code == kAlarmTemp1Warning ||
           code == kAlarmTemp2Warning;
}

// Bits of FlagErrori.
constexpr uint8_t kFlagProtection = 0x01;    // a protection alarm waits for the protection reset
constexpr uint8_t kFlagAcknowledged = 0x02;  // the operator acknowledged the display
constexpr uint8_t kFlagTemporary = 0x04;     // a temporary warning is active

// Bits of the first status nibble (StatoAmpl1).
constexpr uint8_t kAmpl1RxAntenna = 0x01;  // a receive antenna of its own ("Coax:RX+TX")
constexpr uint8_t kAmpl1Pad2dB = 0x04;     // the micro switched the 2 dB pad in
constexpr uint8_t kAmpl1Pad3dB = 0x08;     // the micro switched the 3 dB pad in

// Bits of the second status nibble (StatoAmpl2).
constexpr uint8_t kAmpl2Transmitting = 0x01;
constexpr uint8_t kAmpl2Alarm = 0x02;       // the amplifier flagged an alarm
constexpr uint8_t kAmpl2AlarmLatch = 0x04;  // the alarm is still latched
constexpr uint8_t kAmpl2Bypass = 0x08;      // the amplifier is bypassed

// Bit of the third status nibble (StatoAmpl3).
constexpr uint8_t kAmpl3Busy = 0x08;

// Bits of the error byte (ErroreAmpl).
constexpr uint8_t kErrIOut = 0x01;
constexpr uint8_t kErrRefl = 0x02;
constexpr uint8_t kErrFwd = 0x04;
constexpr uint8_t kErrSensPw = 0x08;
constexpr uint8_t kErrFilterTx = 0x10;
constexpr uint8_t kErrFaults = kErrIOut | kErrRefl | kErrFwd | kErrSensPw | kErrFilterTx;  // alarm 15
constexpr uint8_t kErrInputPower = 0x20;                                                   // alarm 3
constexpr uint8_t kErrBandStandBy = 0x40;                                                  // alarm 19
constexpr uint8_t kErrMicroReset = 0x80;                                                   // alarm 16

inline bool Transmitting(const works* w) { return (w->StatoAmpl2 & kAmpl2Transmitting) != 0; }
inline bool AmplifierAlarm(const works* w) { return (w->StatoAmpl2 & kAmpl2Alarm) != 0; }
inline bool HasRxAntenna(const works* w) { return (w->StatoAmpl1 & kAmpl1RxAntenna) != 0; }
