#pragma once
// The simulated GPIO register block as the virtual panel sees it: the
// 4096-byte file $ROOT/dev/gpiomem, mapped shared with the controller. Only
// the six button bits of the level register are ever changed from here.

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kGpioFileSize = 4096;
constexpr size_t kGpioLevelWord = 13;  // pin level register, 32-bit little-endian
constexpr size_t kGpioLooksWord = kGpioFileSize / 4 - 1;
constexpr int kGpioButtons = 6;  // button n is pin 21 + n, pressed = 0
constexpr int kGpioFirstButtonPin = 22;

class GpioFile {
public:
    GpioFile() = default;
    ~GpioFile();
    GpioFile(const GpioFile&) = delete;
    GpioFile& operator=(const GpioFile&) = delete;

    // Opens (creating it with all buttons released when missing) and maps the
    // file. A file that is not regular is refused; an existing file is never
    // shortened or rewritten. False with a reason in *error.
    bool Open(const std::string& path, std::string* error);

    // Button n = 1..6; false for any other n.
    bool Press(int n) { return Set(n, false); }
    bool Release(int n) { return Set(n, true); }
    // 1 released, 0 pressed, -1 for a bad n or an unmapped file.
    int Level(int n) const;
    // The controller's count of its looks at the level register, which it
    // keeps in the block's last word (0 for an unmapped file).
    uint32_t Looks() const;

private:
    bool Set(int n, bool released);
    uint8_t* ByteOf(int n, uint8_t* mask) const;

    uint8_t* mem_ = nullptr;
};
