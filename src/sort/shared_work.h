// The policy of how many helper threads (foundation/helper_threads) pay for
// independent items of one call.
#pragma once

#include "foundation/helper_threads.h"

// How many helpers pay for count items on a machine of that many
// processors: none for a short list, since starting a thread costs about as
// much as a few items.
int HelpersFor(int count, int processors);
// The machine's processors, as the system counts them (which may cost it a
// few calls of its own).
int Processors();
