/*
 * Sends the ALSA library's error messages to the trace instead of its default output; the handler
 * is installed at most once per process.
 */
#include "ui/AlsaErrors.h"

#include "platform/Trace.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

void AlsaErrorToTrace(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
#if defined(CLIENTK5_TRACE)
    // Without CLIENTK5_TRACE every message is dropped; with it, a message longer than 511
    // characters is cut.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    TRACE("ALSA %s:%d %s: %s (%d)\n", file, line, function, text, err);
#else
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    (void)fmt;
#endif
}

} // namespace

void RouteAlsaErrorsToTrace()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&AlsaErrorToTrace); });
}
