#pragma once
// Rewrites of GLSL text used when an effect's main shader is assembled.

#include <string>

namespace fx {

// Rewrites the calls of one function name: an occurrence counts when it starts
// the text or follows a character that is not a letter, digit, "_" or ".",
// and when the next character after blanks and tabs is "(". A newline between
// the name and its parenthesis leaves the occurrence alone.
void replaceCallName(std::string& text, const std::string& name, const std::string& newName);

// Redirects smoothstep, normalize, sqrt, pow, atan, log2 and log calls to the
// framework's safe wrappers (fxSmoothstep, ...).
std::string wrapBuiltinCalls(std::string text);

// Replaces the first occurrence of `from` with `to`; false when absent.
bool replaceFirst(std::string& text, const std::string& from, const std::string& to);

// Replaces every occurrence, resuming right after each replacement.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

}  // namespace fx
