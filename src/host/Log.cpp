/*
 * Writes each message to both outputs, flushing stdout so no line waits there.
 */
#include "host/Log.h"

#include <cstdio>

#include "platform/Platform.h"

void logMessage(const char* text)
{
    platform::debuggerOutput(text);
    platform::debuggerOutput("\n");
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
