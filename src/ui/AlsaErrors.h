// ALSA prints its own errors on stderr by default: on a machine without a
// sound card, opening the mixer or the PCM prints a screenful the client
// expects and handles. Every ALSA user routes them to the trace first.
#pragma once

// Installs the trace handler (once per process; any thread).
void RouteAlsaErrorsToTrace();
