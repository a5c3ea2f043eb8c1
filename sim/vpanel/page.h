#pragma once
// The one page of the virtual panel: the live screen above six buttons.

#include <string_view>

std::string_view PanelPage();
