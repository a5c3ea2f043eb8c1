#pragma once
// Fields of the shared record that belong to the screen and its pictures.

#include <mutex>

struct DisplayState {
    char ImgName[32]{};  // picture to load, without ".png"; drawMut
    // One drawing lock: painters, text and background reloads never interleave.
    std::recursive_mutex drawMut;
};
