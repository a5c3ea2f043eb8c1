#pragma once
// Fields of the shared record that belong to the display loop, screens and menus.

struct UiState {
};
