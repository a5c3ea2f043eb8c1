#pragma once
// Fields of the shared record that belong to the tuner search and its memory.

struct TunerState {
};
