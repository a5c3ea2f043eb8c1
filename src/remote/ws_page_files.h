#pragma once
// The files of the remote panel page as the build assembled them into the
// program.

#include <span>

#include "remote/ws_page.h"

std::span<const PageFile> PageFiles();
