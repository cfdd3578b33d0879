/*
 * Textual search and replace over GLSL source, with no parsing, so matches inside comments change
 * too. The call rewrite checks the characters around a name, while the plain replacements take any
 * match. Both loops resume after the inserted text, so a replacement containing the searched text
 * is not rewritten again.
 */
#include "framework/ShaderTextRewrite.h"

#include <cctype>

namespace fx {

namespace {

// The dot keeps member accesses apart from calls. The cast is needed because isalnum is undefined
// for negative char values.
bool continuesIdentifier(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

}  // namespace

void replaceCallName(std::string& text, const std::string& name, const std::string& newName)
{
    if (name.empty())
        return;
    size_t position = 0;
    while ((position = text.find(name, position)) != std::string::npos) {
        if (position > 0 && continuesIdentifier(text[position - 1])) {
            position += 1;
            continue;
        }
        size_t i = position + name.size();
        if (i >= text.size()) {
            position += 1;
            continue;
        }
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i < text.size() && text[i] == '(') {
            text.replace(position, name.size(), newName);
            position += newName.size();
        } else {
            position += 1;
        }
    }
}

std::string wrapBuiltinCalls(std::string text)
{
    // Matching is case-sensitive, so "fxLog(" is not matched by "log" and a second run changes
    // nothing. "log2(" is not taken for "log" either, since "2" is no parenthesis.
    static const char* const kPairs[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
        {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
    };
    for (const auto& pair : kPairs)
        replaceCallName(text, pair[0], pair[1]);
    return text;
}

bool replaceFirst(std::string& text, const std::string& from, const std::string& to)
{
    const size_t position = text.find(from);
    if (position == std::string::npos)
        return false;
    text.replace(position, from.size(), to);
    return true;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty search string would match at every position and the loop would not end.
    if (from.empty())
        return;
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

}  // namespace fx
