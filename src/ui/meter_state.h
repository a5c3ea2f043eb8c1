#pragma once
// Fields of the shared record that belong to the display loop and its meters.

struct MeterState {
};
