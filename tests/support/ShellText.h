#pragma once
// Text helpers of the tests that run programs through the shell: one word
// quoted for sh, and a whole file read back as text.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// `text` as one sh word, whatever it holds.
inline std::string shellQuoted(const std::string& text)
{
    std::string result(1, '\'');
    for (char c : text) {
        if (c == '\'')
            result.append("'\\''");
        else
            result.push_back(c);
    }
    result.push_back('\'');
    return result;
}

// The file's bytes; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace testing_support
