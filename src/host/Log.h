#pragma once
// The diagnostic sink: debugger output, then standard output, one line each.
// The caller composes the whole message; nothing is added but the line end.

#include <string>

void logMessage(const char* text);
inline void logMessage(const std::string& text)
{
    logMessage(text.c_str());
}
