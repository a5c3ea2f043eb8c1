#pragma once
// The lock that serialises the search bookkeeping (tuneParam, miglioretuneParam,
// vTuneParam and the step state) between the link thread, the key dispatcher
// and the display loop. Recursive: a step that ends the search re-enters it.

#include <mutex>

std::recursive_mutex& TuneMutex();
