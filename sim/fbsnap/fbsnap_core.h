#pragma once
// Conversion of the simulated screen file (800 x 480 pixels, bytes blue,
// green, red, 0) into an RGB PNG.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kSnapWidth = 800;
constexpr int kSnapHeight = 480;
constexpr size_t kSnapBytes = size_t(kSnapWidth) * kSnapHeight * 4;

// Encodes the screen `pixels` (kSnapBytes) as an RGB PNG into *png.
bool EncodeSnap(const uint8_t* pixels, std::vector<uint8_t>* png, std::string* error);

// Writes the screen `pixels` (kSnapBytes) as an RGB PNG to `path`. The PNG is
// written to a temporary file beside it and renamed, so a reader never sees a
// partial picture. Returns false with a reason in *error.
bool SnapToPng(const uint8_t* pixels, const std::string& path, std::string* error);

// Reads the screen file and converts it.
bool SnapFile(const std::string& fbPath, const std::string& pngPath, std::string* error);
