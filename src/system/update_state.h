#pragma once
// Fields of the shared record that belong to the connection check and software update.

struct UpdateState {
};
