#include "config/setup_keys.h"

#include <iterator>
#include <limits>
#include <type_traits>

#include "core/works.h"

namespace {
// Stores a value that the reader has already bounded to the int range;
// integers narrower than int wrap as the C conversions do.
template <class A>
void StoreValue(A& a, double v) {
    using T = typename A::value_type;
    // Integer types go through long long because converting an out-of-range double straight to a
    // narrow type is undefined. On this route 60000 stored in a signed 16-bit value wraps to
    // -5536.
    if constexpr (std::is_floating_point_v<T>)
        a = static_cast<T>(v);
    else
        a = static_cast<T>(static_cast<long long>(v));
}

// M is a pointer to a member of works, fixed at compile time. Each member thus gets its own
// function whose address fits WorkValue::get, and the member must offer load().
template <auto M>
double GetMember(const works* w) {
    return static_cast<double>((w->*M).load());
}

// The target type comes from the member's value_type, so a fraction meant for an integer member is
// cut toward zero: 2.9 is stored as 2.
template <auto M>
void SetMember(works* w, double v) {
    StoreValue(w->*M, v);
}

// Pairs the getter and setter of the same member, so a row cannot read one value and write
// another. It has to stay constexpr for the table to be built at compile time.
template <auto M>
constexpr WorkValue Member() {
    return {&GetMember<M>, &SetMember<M>};
}

// sizeof sees the array itself, so the width, terminator included, follows the declaration in
// SetupRecord: Divide yields 3, room for two characters. A pointer member would yield the size of
// the pointer instead.
template <auto M>
TextField FieldOf(SetupRecord* s) {
    return {s->*M, sizeof(s->*M)};
}

constexpr SetupKey FlagKey(const char* key, Flag SetupRecord::*flag, const char* def, Extra extra = Extra::None) {
    return {key, KeyKind::Char, flag, nullptr, nullptr, {}, {}, Scale::One, 0, def, extra};
}

constexpr SetupKey DigitKey(const char* key, Flag SetupRecord::*flag, WorkValue work, Range range,
                            Extra extra = Extra::None, char zero = '0') {
    return {key, KeyKind::Digit, flag, nullptr, nullptr, work, range, Scale::One, zero, nullptr, extra};
}

constexpr SetupKey TextKey(const char* key, TextField (*field)(SetupRecord*), const char* def,
                           Extra extra = Extra::None) {
    return {key, KeyKind::Text, nullptr, field, nullptr, {}, {}, Scale::One, 0, def, extra};
}

constexpr SetupKey NumberKey(const char* key, TextField (*field)(SetupRecord*), WorkValue work, Range range,
                             Scale scale = Scale::One, Extra extra = Extra::None) {
    return {key, KeyKind::Number, nullptr, field, nullptr, work, range, scale, 0, nullptr, extra};
}

constexpr SetupKey FloatKey(const char* key, std::atomic<float> SetupRecord::*real, Range range, const char* def,
                            Extra extra) {
    return {key, KeyKind::Float, nullptr, nullptr, real, {}, range, Scale::One, 0, def, extra};
}

// Any digit means something (0 against any other value, a bit, a small count).
constexpr Range kAnyDigit{0, 9};
constexpr Range kOffOn{0, 1};
// The amplifier's commands carry these as four decimal digits.
constexpr Range kFourDigits{0, 9999};
// The temperature limits are clamped to their caps after the read instead.
constexpr Range kClamped{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()};

using S = SetupRecord;
using W = works;
}  // namespace

constinit const SetupKey kSetupKeys[] = {
    FlagKey("EnableKeyb", &S::EnableKeyb, "1"),
    FlagKey("EnableSpi", &S::EnableSpi, "0"),
    FlagKey("EnableTouch", &S::EnableTouch, "0"),
    FlagKey("DelayedTouch", &S::DelayedTouch, "0"),
    FlagKey("EnableGPIO", &S::EnableGPIO, "1"),
    FlagKey("EnableRead", &S::EnableRead, "0"),
    FlagKey("EnableWrite", &S::EnableWrite, "0"),
    FlagKey("EnableCAT", &S::EnableCAT, "0"),
    FlagKey("EnableLinear", &S::EnableLinear, "1"),
    FlagKey("EnableTime", &S::EnableTime, "1"),
    FlagKey("WebSocket", &S::WebSocket, "1"),
    TextKey("Pitch", &FieldOf<&S::Pitch>, "2500"),
    TextKey("Quality", &FieldOf<&S::Quality>, "100"),
    TextKey("AudioIn", &FieldOf<&S::AudioIn>, "hw:1"),
    TextKey("InChannels", &FieldOf<&S::InChannels>, "1"),
    // Opus bit rates in bit/s; 0 sends raw audio.
    NumberKey("AudioCompress", &FieldOf<&S::AudioCompress>, Member<&W::AudioCompress>(), {0, 512000}),
    TextKey("AudioOut", &FieldOf<&S::AudioOut>, "hw:1"),
    TextKey("Server", &FieldOf<&S::Server>, "127.0.0.1", Extra::ServerCopy),
    {"TcpPort",
     KeyKind::Port,
     nullptr,
     nullptr,
     nullptr,
     Member<&W::TcpPort>(),
     {1, 65535},
     Scale::One,
     0,
     nullptr,
     Extra::None},
    TextKey("CatPort", &FieldOf<&S::CatPort>, "/dev/QUEXCAT"),
    TextKey("SerPort", &FieldOf<&S::SerPort>, "/dev/QUEXSER"),
    TextKey("LinPort", &FieldOf<&S::LinPort>, "/dev/ttyAMA0"),
    DigitKey("NumAntenna", &S::NumAntenna, Member<&W::AntennaIdx>(), {0, 2}, Extra::None, '1'),
    DigitKey("EnablePwrPeak", &S::EnablePwrPeak, Member<&W::EnablePwrPeak>(), kOffOn),
    DigitKey("TempMode", &S::TempMode, Member<&W::TempMode>(), kAnyDigit),
    DigitKey("FreqSensIn", &S::FreqSensIn, Member<&W::FreqSensIn>(), kAnyDigit),
    // Milliseconds, sent in tens as four digits.
    NumberKey("FreqPeriodTime", &FieldOf<&S::FreqPeriodTime>, Member<&W::FreqPeriodTime>(), {10, 10000}),
    DigitKey("Attenuator", &S::Attenuator, Member<&W::Attenuator>(), {0, 3}),
    DigitKey("AttenuatorTune", &S::AttenuatorTune, Member<&W::AttenuatorTune>(), {0, 3}),
    NumberKey("SWRescAutoTune", &FieldOf<&S::SWRescAutoTune>, Member<&W::SWRescAutoTune>(), {0, 10}, Scale::Hundredths),
    DigitKey("ViewTimeStr", &S::ViewTimeStr, Member<&W::ViewTimeStr>(), kAnyDigit),
    DigitKey("ViewTemp", &S::ViewTemp, Member<&W::ViewTemp>(), kAnyDigit),
    NumberKey("MaxTemperature", &FieldOf<&S::MaxTemperature>, Member<&W::MaxTemperature>(), kClamped, Scale::TenthsF),
    NumberKey("MaxTemperature2", &FieldOf<&S::MaxTemperature2>, Member<&W::MaxTemperature2>(), kClamped,
              Scale::TenthsF),
    // Indices into the tables of five time-outs and five screen-saver delays.
    DigitKey("AutoTuneMaxCicli", &S::AutoTuneMaxCicli, Member<&W::AutoTuneMaxCicli>(), {0, 4}),
    DigitKey("PowerUnits", &S::PowerUnits, Member<&W::PowerUnits>(), kAnyDigit),
    DigitKey("SaveScreenIdx", &S::SaveScreenIdx, Member<&W::SaveScreenIdx>(), {0, 4}),
    DigitKey("AutoTuneMode", &S::AutoTuneMode, Member<&W::AutoTuneMode>(), kAnyDigit),
    FlagKey("EnableFFT", &S::EnableFFT, "0", Extra::SpectrumCopy),
    // Below 1 no spectrum is made; 0 is the default the remote command raises.
    NumberKey("Divide", &FieldOf<&S::Divide>, Member<&W::Divide>(), {0, INT32_MAX}, Scale::One, Extra::LenientNumber),
    // The sensors read at most 100 degrees (101 above): a higher cap would let
    // the limit rise where no reading can reach it.
    NumberKey("MaxTempAllowed", &FieldOf<&S::MaxTempAllowed>, Member<&W::MaxTempAllowed>(), {0, 100}),
    NumberKey("MaxTempAllowed2", &FieldOf<&S::MaxTempAllowed2>, Member<&W::MaxTempAllowed2>(), {0, 100}),
    NumberKey("PSpar1", &FieldOf<&S::PSpar1>, Member<&W::PSpar1>(), kFourDigits),
    NumberKey("PSpar2", &FieldOf<&S::PSpar2>, Member<&W::PSpar2>(), kFourDigits),
    DigitKey("Isteresi1", &S::Isteresi1, Member<&W::Isteresi1>(), kAnyDigit),
    DigitKey("Isteresi2", &S::Isteresi2, Member<&W::Isteresi2>(), kAnyDigit),
    NumberKey("PSpar3", &FieldOf<&S::PSpar3>, Member<&W::PSpar3>(), kFourDigits),
    NumberKey("PSpar4", &FieldOf<&S::PSpar4>, Member<&W::PSpar4>(), kFourDigits),
    NumberKey("OffsetPlot", &FieldOf<&S::OffsetPlot>, Member<&W::OffsetPlot>(), {-200, 200}, Scale::IntTenths),
    NumberKey("RefLevelPlot", &FieldOf<&S::RefLevelPlot>, Member<&W::RefLevelPlot>(), {-300, 100}),
    NumberKey("RefPosPlot", &FieldOf<&S::RefPosPlot>, Member<&W::RefPosPlot>(), {0, 10}),
    NumberKey("PointDivPlot", &FieldOf<&S::PointDivPlot>, Member<&W::PointDivPlot>(), {1, 20}),
    TextKey("CatSerialPort", &FieldOf<&S::CatSerialPort>, "/dev/QUEX817"),
    NumberKey("TUNEenabled", &FieldOf<&S::TUNEenabled>, Member<&W::TUNEenabled>(), {0, 255}),
    NumberKey("NumBanco", &FieldOf<&S::NumBanco>, Member<&W::NumBanco>(), {0, 19}),
    NumberKey("GMpar1", &FieldOf<&S::GMpar1>, Member<&W::GMpar1>(), kFourDigits),
    NumberKey("GMpar2", &FieldOf<&S::GMpar2>, Member<&W::GMpar2>(), kFourDigits),
    // The meters' peak: averaging weight, decrement (W), passes between
    // decrements, hold time (ms).
    NumberKey("Peak_media", &FieldOf<&S::Peak_media>, Member<&works::fattoremedia>(), {0, 100}),
    NumberKey("Peak_ValDec", &FieldOf<&S::Peak_ValDec>, Member<&works::PeakDecrement>(), {0, 100}, Scale::TenthsD),
    NumberKey("Peak_TimeDec", &FieldOf<&S::Peak_TimeDec>, Member<&works::PeakDecrementTime>(), {0, 1000}),
    NumberKey("Peak_Time", &FieldOf<&S::Peak_Time>, Member<&works::TimerPeakSec>(), {0, 5000}),
    NumberKey("MAXbank", &FieldOf<&S::MAXbank>, Member<&W::MAXbank>(), {2, 20}),
    // Seconds.
    NumberKey("BTN_longpress_Time", &FieldOf<&S::BTN_longpress_Time>, Member<&works::TIME_LONG_PRESS>(), {0.3, 5.0},
              Scale::TenthsD),
    DigitKey("EnableDebug", &S::EnableDebug, Member<&W::EnableDebug>(), kAnyDigit, Extra::RunOnlyTwo),
    FlagKey("Enable1600", &S::Enable1600, "1", Extra::SpectrumSet),
    DigitKey("EnableLOGTemp", &S::EnableLOGTemp, Member<&W::EnableLOGTemp>(), kOffOn),
    NumberKey("AudioBuffers", &FieldOf<&S::AudioBuffers>, Member<&W::AudioBuffers>(), {1, 200}),
    FlagKey("AutoTuneTipo", &S::AutoTuneTipo, "0"),
    NumberKey("CPUTempVentola", &FieldOf<&S::CPUTempVentola>, Member<&W::CPUTempVentola>(), {0, 125}),
    NumberKey("CPUPercVentola", &FieldOf<&S::CPUPercVentola>, Member<&W::CPUPercVentola>(), {0, 100}),
    // Milliseconds: the lengths an Opus frame may have, 2.5 to 60 ms.
    FloatKey("ChunkTime", &S::ChunkTime, {2.5, 60}, "10", Extra::ChunkTime),
    FloatKey("BufferingTime", &S::BufferingTime, {0, 1000}, "100", Extra::BufferingTime),
    DigitKey("FANmode", &S::FANmode, Member<&W::FANmode>(), {0, 2}),
    DigitKey("ViewType", &S::ViewType, Member<&W::ViewType>(), {1, 5}),
};
// The header declares the array without a size, so other code walks it by kNumSetupKeys; a count
// too high would read past the end, and one too low would skip the last rows.
static_assert(std::size(kSetupKeys) == kNumSetupKeys, "the setup file has 74 lines");
