#pragma once
// The fixed-width text record of every setting. Flags are single characters
// read by many threads, so they are atomic; the text fields are only touched
// under `mut` (readSetup, writeSetup and readers that copy a text out).

#include <atomic>
#include <map>
#include <mutex>
#include <string>

using Flag = std::atomic<char>;

struct SetupRecord {
    Flag EnableKeyb, EnableSpi, EnableTouch, DelayedTouch, EnableRead, EnableWrite, EnableCAT, EnableSerial,
        EnableLinear, EnableTime, EnableGPIO, WebSocket;

    char Pitch[10]{};
    char Quality[4]{};
    char AudioIn[20]{};
    Flag EnableFFT, SpectrumOn, Enable1600;
    char Divide[3]{};
    char InChannels[2]{};
    char AudioCompress[10]{};
    char AudioOut[20]{};
    char Server[16]{};
    char CatPort[13]{};
    char SerPort[13]{};
    char LinPort[13]{};

    Flag NumAntenna, EnablePwrPeak, TempMode, FreqSensIn;
    char FreqPeriodTime[5]{};
    Flag Attenuator, AttenuatorTune;
    char SWRescAutoTune[6]{};
    Flag ViewTimeStr, ViewTemp;
    char MaxTemperature[6]{};
    char MaxTemperature2[6]{};
    Flag AutoTuneMaxCicli, PowerUnits, SaveScreenIdx, AutoTuneMode;

    char MaxTempAllowed[6]{};
    char MaxTempAllowed2[6]{};
    char PSpar1[6]{}, PSpar2[6]{}, PSpar3[6]{}, PSpar4[6]{};
    Flag Isteresi1, Isteresi2;
    char OffsetPlot[6]{}, RefLevelPlot[6]{}, RefPosPlot[6]{}, PointDivPlot[6]{};
    Flag EnableCatSerial;
    char CatSerialPort[13]{};

    char TUNEenabled[4]{};
    char NumBanco[4]{};
    char GMpar1[6]{}, GMpar2[6]{};
    char Peak_media[6]{}, Peak_ValDec[6]{}, Peak_TimeDec[6]{}, Peak_Time[6]{};
    char MAXbank[4]{};
    char BTN_longpress_Time[6]{};
    Flag EnableDebug, EnableLOGTemp;
    char AudioBuffers[6]{};
    Flag AutoTuneTipo;
    char CPUTempVentola[6]{};
    char CPUPercVentola[9]{};

    std::atomic<float> ChunkTime{0}, BufferingTime{0};
    Flag FANmode, ViewType;
    char spare[2]{};

    std::mutex mut;
    // Texts of the file refused at load because they do not fit their field,
    // by key: a save writes them back as they were (under mut).
    std::map<std::string, std::string> refusedTexts;
};

// A setup flag is on when it holds the character '1'.
inline bool IsOn(const Flag& f) { return f.load(std::memory_order_relaxed) == '1'; }
