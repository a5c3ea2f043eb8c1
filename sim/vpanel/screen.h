#pragma once
// The live screen as a PNG: the simulated screen file read afresh for every
// request, encoded again only when its pixels changed.

#include <cstdint>
#include <string>
#include <vector>

class ScreenPng {
public:
    explicit ScreenPng(std::string fbPath) : path_(std::move(fbPath)) {}

    // The PNG of the file's current content, or nullptr with a reason in
    // *error (no file yet, not a regular file, shorter than one screen).
    const std::vector<uint8_t>* Get(std::string* error);

private:
    bool ReadPixels(std::string* error);

    std::string path_;
    std::vector<uint8_t> pixels_, shown_, png_;
};
