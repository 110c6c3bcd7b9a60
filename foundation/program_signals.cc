/*
 * Holds the single definition of each event the threads share.
 */
#include "foundation/program_signals.h"

Event g_evtStop(true, false);
Event g_evtDialConnected(true, false);
