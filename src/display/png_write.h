#pragma once
// A picture of what the screen shows, written as an RGB PNG.

#include <string>

struct works;

// Copies the screen memory of w->fb under the drawing lock and writes it to
// `path` (a temporary file beside it, renamed over it, so a reader never sees
// a part). Screens of 4 bytes a pixel (B, G, R, unused) only. False on any
// failure (logged).
bool WriteScreenPng(works* w, const std::string& path);
