#pragma once
// Fields of the shared record that belong to the network settings.

struct LanState {
};
