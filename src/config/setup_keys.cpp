/*
 * Builds the constant table that ties every settings key to its storage, its default and, where it
 * has one, the getter and setter of its working value. The templates are instantiated once per
 * member or global, so a row holds plain function pointers and the code that walks the table can
 * handle each working value as a double. The row builders fill in what a kind uses and leave the
 * rest null or zero. The table is initialised at compile time, and its order is the order of the
 * lines in a saved file.
 */
#include "config/setup_keys.h"

#include <iterator>
#include <type_traits>

#include "core/globals.h"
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

// The works argument is unused and is there only to give globals the same signature as members, so
// callers need not tell them apart.
template <auto* G>
double GetGlobal(const works*) {
    return static_cast<double>(G->load());
}

// Writes process-wide state whichever works is passed in.
template <auto* G>
void SetGlobal(works*, double v) {
    StoreValue(*G, v);
}

// Pairs the getter and setter of the same member, so a row cannot read one value and write
// another. It has to stay constexpr for the table to be built at compile time.
template <auto M>
constexpr WorkValue Member() {
    return {&GetMember<M>, &SetMember<M>};
}

// The counterpart of Member for a named global; G must be the address of an object with static
// storage to serve as a template argument.
template <auto* G>
constexpr WorkValue Global() {
    return {&GetGlobal<G>, &SetGlobal<G>};
}

// sizeof sees the array itself, so the width, terminator included, follows the declaration in
// SetupRecord: Divide yields 3, room for two characters. A pointer member would yield the size of
// the pointer instead.
template <auto M>
TextField FieldOf(SetupRecord* s) {
    return {s->*M, sizeof(s->*M)};
}

// The work pair stays null, so code must check the kind before calling it. def must not be null,
// as initSetup reads its first character.
constexpr SetupKey FlagKey(const char* key, Flag SetupRecord::*flag, const char* def,
                           Extra extra = Extra::None) {
    return {key, KeyKind::Flag, flag, nullptr, nullptr, {}, Scale::One, 0, def, extra};
}

// There is no default text, because the starting character is computed from the working value.
// zero is the character that stands for 0: with '1', working value 0 is written as '1' and 1 as
// '2'.
constexpr SetupKey DigitKey(const char* key, Flag SetupRecord::*flag, WorkValue work,
                            Extra extra = Extra::None, char zero = '0') {
    return {key, KeyKind::Digit, flag, nullptr, nullptr, work, Scale::One, zero, nullptr, extra};
}

// The default passes through the same width-limited copy as a value from the file, so it must fit
// its record field to survive whole.
constexpr SetupKey TextKey(const char* key, TextField (*field)(SetupRecord*), const char* def,
                           Extra extra = Extra::None) {
    return {key, KeyKind::Text, nullptr, field, nullptr, {}, Scale::One, 0, def, extra};
}

// Both field and work are required, since reading and saving call them without a null test. The
// scale applies in both directions: with Hundredths, 150 in the file becomes 1.5 and is saved as
// 150.
constexpr SetupKey NumberKey(const char* key, TextField (*field)(SetupRecord*), WorkValue work,
                             Scale scale = Scale::One, Extra extra = Extra::None) {
    return {key, KeyKind::Number, nullptr, field, nullptr, work, scale, 0, nullptr, extra};
}

// extra has no default value here, so each float row has to say which audio figure is derived from
// it.
constexpr SetupKey FloatKey(const char* key, std::atomic<float> SetupRecord::*real,
                            const char* def, Extra extra) {
    return {key, KeyKind::Float, nullptr, nullptr, real, {}, Scale::One, 0, def, extra};
}

using S = SetupRecord;
using W = works;
}  // namespace

// Lookup is by name, but the order still matters: saved lines follow it, and ChunkTime must stay
// ahead of BufferingTime, whose chunk count divides by it. A new setting needs a row here, a
// record member if its kind uses one, and a higher kNumSetupKeys. constinit makes the build fail
// if a row cannot be evaluated at compile time.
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
    NumberKey("AudioCompress", &FieldOf<&S::AudioCompress>, Member<&W::AudioCompress>()),
    TextKey("AudioOut", &FieldOf<&S::AudioOut>, "hw:1"),
    TextKey("Server", &FieldOf<&S::Server>, "127.0.0.1", Extra::ServerCopy),
    {"TcpPort", KeyKind::Port, nullptr, nullptr, nullptr, Member<&W::TcpPort>(), Scale::One, 0,
     nullptr, Extra::None},
    TextKey("CatPort", &FieldOf<&S::CatPort>, "/dev/QUEXCAT"),
    TextKey("SerPort", &FieldOf<&S::SerPort>, "/dev/QUEXSER"),
    TextKey("LinPort", &FieldOf<&S::LinPort>, "/dev/ttyAMA0"),
    DigitKey("NumAntenna", &S::NumAntenna, Member<&W::AntennaIdx>(), Extra::None, '1'),
    DigitKey("EnablePwrPeak", &S::EnablePwrPeak, Member<&W::EnablePwrPeak>()),
    DigitKey("TempMode", &S::TempMode, Member<&W::TempMode>()),
    DigitKey("FreqSensIn", &S::FreqSensIn, Member<&W::FreqSensIn>()),
    NumberKey("FreqPeriodTime", &FieldOf<&S::FreqPeriodTime>, Member<&W::FreqPeriodTime>()),
    DigitKey("Attenuator", &S::Attenuator, Member<&W::Attenuator>()),
    DigitKey("AttenuatorTune", &S::AttenuatorTune, Member<&W::AttenuatorTune>()),
    NumberKey("SWRescAutoTune", &FieldOf<&S::SWRescAutoTune>, Member<&W::SWRescAutoTune>(),
              Scale::Hundredths),
    DigitKey("ViewTimeStr", &S::ViewTimeStr, Member<&W::ViewTimeStr>()),
    DigitKey("ViewTemp", &S::ViewTemp, Member<&W::ViewTemp>()),
    NumberKey("MaxTemperature", &FieldOf<&S::MaxTemperature>, Member<&W::MaxTemperature>(),
              Scale::TenthsF),
    NumberKey("MaxTemperature2", &FieldOf<&S::MaxTemperature2>, Member<&W::MaxTemperature2>(),
              Scale::TenthsF),
    DigitKey("AutoTuneMaxCicli", &S::AutoTuneMaxCicli, Member<&W::AutoTuneMaxCicli>()),
    DigitKey("PowerUnits", &S::PowerUnits, Member<&W::PowerUnits>()),
    DigitKey("SaveScreenIdx", &S::SaveScreenIdx, Member<&W::SaveScreenIdx>()),
    DigitKey("AutoTuneMode", &S::AutoTuneMode, Member<&W::AutoTuneMode>()),
    FlagKey("EnableFFT", &S::EnableFFT, "0", Extra::SpectrumCopy),
    NumberKey("Divide", &FieldOf<&S::Divide>, Member<&W::Divide>(), Scale::One,
              Extra::LenientNumber),
    NumberKey("MaxTempAllowed", &FieldOf<&S::MaxTempAllowed>, Member<&W::MaxTempAllowed>()),
    NumberKey("MaxTempAllowed2", &FieldOf<&S::MaxTempAllowed2>, Member<&W::MaxTempAllowed2>()),
    NumberKey("PSpar1", &FieldOf<&S::PSpar1>, Member<&W::PSpar1>()),
    NumberKey("PSpar2", &FieldOf<&S::PSpar2>, Member<&W::PSpar2>()),
    DigitKey("Isteresi1", &S::Isteresi1, Member<&W::Isteresi1>()),
    DigitKey("Isteresi2", &S::Isteresi2, Member<&W::Isteresi2>()),
    NumberKey("PSpar3", &FieldOf<&S::PSpar3>, Member<&W::PSpar3>()),
    NumberKey("PSpar4", &FieldOf<&S::PSpar4>, Member<&W::PSpar4>()),
    NumberKey("OffsetPlot", &FieldOf<&S::OffsetPlot>, Member<&W::OffsetPlot>(), Scale::IntTenths),
    NumberKey("RefLevelPlot", &FieldOf<&S::RefLevelPlot>, Member<&W::RefLevelPlot>()),
    NumberKey("RefPosPlot", &FieldOf<&S::RefPosPlot>, Member<&W::RefPosPlot>()),
    NumberKey("PointDivPlot", &FieldOf<&S::PointDivPlot>, Member<&W::PointDivPlot>()),
    TextKey("CatSerialPort", &FieldOf<&S::CatSerialPort>, "/dev/QUEX817"),
    NumberKey("TUNEenabled", &FieldOf<&S::TUNEenabled>, Member<&W::TUNEenabled>()),
    NumberKey("NumBanco", &FieldOf<&S::NumBanco>, Member<&W::NumBanco>()),
    NumberKey("GMpar1", &FieldOf<&S::GMpar1>, Member<&W::GMpar1>()),
    NumberKey("GMpar2", &FieldOf<&S::GMpar2>, Member<&W::GMpar2>()),
    NumberKey("Peak_media", &FieldOf<&S::Peak_media>, Global<&fattoremedia>()),
    NumberKey("Peak_ValDec", &FieldOf<&S::Peak_ValDec>, Global<&PeakDecrement>(), Scale::TenthsD),
    NumberKey("Peak_TimeDec", &FieldOf<&S::Peak_TimeDec>, Global<&PeakDecrementTime>()),
    NumberKey("Peak_Time", &FieldOf<&S::Peak_Time>, Global<&TimerPeakSec>()),
    NumberKey("MAXbank", &FieldOf<&S::MAXbank>, Member<&W::MAXbank>()),
    NumberKey("BTN_longpress_Time", &FieldOf<&S::BTN_longpress_Time>, Global<&TIME_LONG_PRESS>(),
              Scale::TenthsD),
    DigitKey("EnableDebug", &S::EnableDebug, Member<&W::EnableDebug>(), Extra::RunOnlyTwo),
    FlagKey("Enable1600", &S::Enable1600, "1", Extra::SpectrumSet),
    DigitKey("EnableLOGTemp", &S::EnableLOGTemp, Member<&W::EnableLOGTemp>()),
    NumberKey("AudioBuffers", &FieldOf<&S::AudioBuffers>, Member<&W::AudioBuffers>()),
    FlagKey("AutoTuneTipo", &S::AutoTuneTipo, "0"),
    NumberKey("CPUTempVentola", &FieldOf<&S::CPUTempVentola>, Member<&W::CPUTempVentola>()),
    NumberKey("CPUPercVentola", &FieldOf<&S::CPUPercVentola>, Member<&W::CPUPercVentola>()),
    FloatKey("ChunkTime", &S::ChunkTime, "10", Extra::ChunkTime),
    FloatKey("BufferingTime", &S::BufferingTime, "100", Extra::BufferingTime),
    DigitKey("FANmode", &S::FANmode, Member<&W::FANmode>()),
    DigitKey("ViewType", &S::ViewType, Member<&W::ViewType>()),
};
// The header declares the array without a size, so other code walks it by kNumSetupKeys; a count
// too high would read past the end, and one too low would skip the last rows.
static_assert(std::size(kSetupKeys) == kNumSetupKeys, "the setup file has 74 lines");
