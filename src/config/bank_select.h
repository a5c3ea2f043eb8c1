#pragma once
// Bank change and the transceiver interface of a bank.

struct works;

// Applies ModeWorkIdx to the transceiver links (0 generic, 1 VYN, 2 FT-817)
// and queues the general-settings command that carries the interface. A link
// switched on waits for its previous thread to end: never call it under the save
// lock (the start is refused there).
void SetModeWorkIDX(works* w);
// Next memory bank, back to the first after the last; saved and loaded.
void ChangeBanco(works* w);
// Next interface for the current bank, applied and remembered in the bank.
void ChangeInterfaceBanco(works* w);
