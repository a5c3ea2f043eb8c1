#pragma once
// Full-screen pictures: "%s.png" in the working directory, 8-bit RGBA.

struct works;

// Loads the picture named by w->ImgName into the background (toBackground 1)
// or the back buffer; on any failure the buffer keeps its contents (logged).
void getPng(works* w, int toBackground);
