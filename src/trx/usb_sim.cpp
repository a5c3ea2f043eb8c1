// The simulated USB transport: the transceiver as the simulation root
// describes it. $KARVEL_ROOT/sim/usb.txt lists the attached devices ("Bus
// 001 Device 005: ID 1209:7a55 name", what the lsusb stand-in prints);
// $KARVEL_ROOT/sim/usb_iq.txt shapes the I/Q stream, one line each:
//   tone HZ LEVEL_DB   a complex tone HZ off the centre (negative: below),
//                      LEVEL_DB relative to full scale (default 12000 -40)
//   noise LEVEL_DB     Gaussian noise per component, rms relative to full
//                      scale (default -100)
//   errors N           the next N transfers end with an error
//   short BYTES        transfers deliver only BYTES bytes
// The file is read again whenever its text changes.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/paths.h"
#include "trx/usb_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 192000.0;  // one I/Q pair per sample period
constexpr double kFullScale = 2147483647.0;
constexpr int kErrorNotFound = -5;  // the USB library's "not found"
constexpr int kErrorInvalid = -2;

std::string ReadText(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && s.size() < 65536) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// The calibration block and the answers of the vendor requests.
int Answer(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length) {
    auto put = [&](const void* src, int n) {
        if (n > length) n = length;
        std::memcpy(data, src, size_t(n));
        return n;
    };
    auto putFloat = [&](float f) { return put(&f, 4); };
    if (request == 0xFF) return put("\x01\x04", 2);
    if (request == 0xA2 && index == 0x0151) {
        switch (value) {
        case 0x404C:
            return put("\x02\x01", 2);
        case 0x4000:
            return put("KSIM-VYN-000042\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
        case 0x4028:
            return putFloat(8.5f);
        case 0x402C:
            return putFloat(1.5f);
        case 0x4030:
            return putFloat(10.0f);
        }
    }
    if (request == 0xE1) {
        const uint8_t reply = (value == 1 && index == 0xE900) ? 0xE9 : 0x00;
        return put(&reply, 1);
    }
    return kErrorInvalid;
}

class SimUsb : public UsbTransport {
public:
    int Init(int) override { return 0; }

    int ListDevices(std::vector<UsbDevInfo>& out) override {
        out.clear();
        std::string text = ReadText(RootPath("/sim/usb.txt"));
        if (text.empty()) text = "Bus 001 Device 001: ID 1d6b:0002\nBus 001 Device 004: ID 0d8c:01af\n";
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t at = line.find("ID ");
            unsigned vid = 0, pid = 0;
            int bus = 0;
            if (at == std::string::npos || std::sscanf(line.c_str() + at, "ID %4x:%4x", &vid, &pid) != 2) continue;
            std::sscanf(line.c_str(), "Bus %d", &bus);
            out.push_back(UsbDevInfo{0, uint16_t(vid), uint16_t(pid), bus});
        }
        listed_ = out.size();
        return int(out.size());
    }

    int Open(size_t index) override { return index < listed_ ? 0 : kErrorNotFound; }
    void FreeDeviceList() override {}
    int KernelDriverActive(int) override { return 1; }
    int DetachKernelDriver(int) override { return 0; }
    int ClaimInterface(int) override { return 0; }

    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                  unsigned) override {
        if (requestType != 0xC0) return kErrorInvalid;
        return Answer(request, value, index, data, length);
    }

    UsbXfer* AllocTransfer() override {
        xfers_.push_back(std::make_unique<UsbXfer>());
        return xfers_.back().get();
    }

    int Submit(UsbXfer* x) override {
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((x->length / 8) / kSampleRate));
        const Clock::time_point now = Clock::now();
        if (nextDue_ < now) nextDue_ = now;
        nextDue_ += period;
        queue_.push_back({x, nextDue_});
        return 0;
    }

    int HandleEvents() override {
        ReadControl();
        const Clock::time_point now = Clock::now();
        // Callbacks submit again; those wait for their own turn.
        for (size_t n = queue_.size(); n > 0 && !queue_.empty() && queue_.front().due <= now; --n) {
            UsbXfer* x = queue_.front().x;
            queue_.pop_front();
            Complete(x);
            if (x->callback) x->callback(x);
        }
        return 0;
    }

    void Close() override {
        queue_.clear();
        xfers_.clear();
        listed_ = 0;
    }

private:
    struct Pending {
        UsbXfer* x;
        Clock::time_point due;
    };

    void ReadControl() {
        const Clock::time_point now = Clock::now();
        if (now - lastRead_ < std::chrono::milliseconds(100)) return;
        lastRead_ = now;
        const std::string text = ReadText(RootPath("/sim/usb_iq.txt"));
        if (text == control_) return;
        control_ = text;
        toneHz_ = 12000, toneDb_ = -40, noiseDb_ = -100, shortBytes_ = -1, errors_ = 0;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "tone")
                in >> toneHz_ >> toneDb_;
            else if (key == "noise")
                in >> noiseDb_;
            else if (key == "errors")
                in >> errors_;
            else if (key == "short")
                in >> shortBytes_;
        }
    }

    void Complete(UsbXfer* x) {
        if (errors_ > 0) {
            --errors_;
            x->status = UsbXferStatus::Error;
            x->actualLength = 0;
            return;
        }
        x->status = UsbXferStatus::Completed;
        x->actualLength = (shortBytes_ >= 0 && shortBytes_ < x->length) ? shortBytes_ / 4 * 4 : x->length;
        Fill(x->buffer, x->actualLength / 8);
    }

    // Signed 32-bit little-endian samples, I and Q alternating.
    void Fill(uint8_t* out, int pairs) {
        const double amp = kFullScale * std::pow(10.0, toneDb_ / 20.0);
        std::normal_distribution<double> noise(0.0, kFullScale * std::pow(10.0, noiseDb_ / 20.0));
        const double step = 2.0 * M_PI * toneHz_ / kSampleRate;
        for (int i = 0; i < pairs; ++i) {
            const int32_t iq[2] = {Clip(amp * std::cos(phase_) + noise(rng_)),
                                   Clip(amp * std::sin(phase_) + noise(rng_))};
            std::memcpy(out + 8 * i, iq, 8);  // the board is little-endian, as the stream is
            phase_ = std::fmod(phase_ + step, 2.0 * M_PI);
        }
    }

    static int32_t Clip(double v) {
        if (v > kFullScale) return INT32_MAX;
        if (v < -kFullScale) return INT32_MIN;
        return int32_t(std::lrint(v));
    }

    std::vector<std::unique_ptr<UsbXfer>> xfers_;
    std::deque<Pending> queue_;
    size_t listed_ = 0;
    Clock::time_point nextDue_{}, lastRead_{};
    std::string control_ = "\x01";  // matches no file, so the first read applies
    double toneHz_ = 12000, toneDb_ = -40, noiseDb_ = -100, phase_ = 0;
    int errors_ = 0, shortBytes_ = -1;
    std::mt19937 rng_{20261218};
};

}  // namespace

std::unique_ptr<UsbTransport> MakeSimUsbTransport() { return std::make_unique<SimUsb>(); }
