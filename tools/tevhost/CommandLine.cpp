/*
 * Turns the text of option values into checked numbers, times, rates, sizes and lists. The numeric
 * parsers match the whole text against a pattern before converting it, then test the range, so
 * trailing junk cannot slip through. A bad value leaves as a UsageError that names the option and
 * quotes the text, usually by way of reject(). readDecimal() serves both parseTime() and
 * parseNumber(), and the functions share no changing state.
 */
#include "tools/tevhost/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <regex>

namespace tevhost {
namespace {

// A plain decimal number (no "nan", "inf", hex or blanks), as a double.
bool readDecimal(const std::string& text, double& value) {
    // A digit must stand before or after the point: "5.", ".5" and "1e3" pass, "." and "" do not.
    // Without this test strtod would stop quietly at trailing text.
    static const std::regex decimal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    if (!std::regex_match(text, decimal))
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number. "1e999" fails here.
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    return errno != ERANGE && std::isfinite(value);
}

// The expected text completes the sentence "OPTION takes ...", so callers pass a noun phrase.
// Being noreturn, it can end a branch that sets no result.
[[noreturn]] void reject(const std::string& option, const std::string& text, const std::string& expected) {
    throw UsageError(option + " takes " + expected + ", got '" + text + "'");
}

}  // namespace

// Relies on lowest terms: 25/1 gives "25", but an unreduced 50/2 would give "50/2".
std::string Rational::text() const {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// Tries the clock form, then a number with a unit, then a plain number; the range tests at the end
// apply to all three.
double parseTime(const std::string& option, const std::string& text, bool mustBePositive) {
    const std::string expected = std::string(mustBePositive ? "a time above 0" : "a time of 0 or more") +
                                 " (seconds, or HH:MM:SS.ms)";
    static const std::regex clock(R"(([0-9]+:)?([0-9]+):([0-9]+(\.[0-9]*)?))");
    // The character before the unit must be a digit or a point, so "500ms" cannot split into
    // "500m" and "s". readDecimal() judges the rest of the number.
    static const std::regex withUnit(R"((.*[0-9.])(ms|us|s))");
    double seconds = 0.0;
    std::smatch match;
    if (std::regex_match(text, match, clock)) {
        // Group 1 keeps its colon, as in "1:", and atof stops there.
        const double hours = match[1].matched ? std::atof(match[1].str().c_str()) : 0.0;
        const double minutes = std::atof(match[2].str().c_str());
        const double rest = std::atof(match[3].str().c_str());
        // ffmpeg allows any minutes without hours (90:00), but seconds stay below 60.
        if (rest >= 60.0 || (match[1].matched && minutes >= 60.0))
            reject(option, text, expected);
        // "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5.
        seconds = hours * 3600.0 + minutes * 60.0 + rest;
    } else if (std::regex_match(text, match, withUnit)) {
        double value = 0.0;
        if (!readDecimal(match[1].str(), value))
            reject(option, text, expected);
        const std::string unit = match[2].str();
        seconds = unit == "ms" ? value / 1e3 : unit == "us" ? value / 1e6 : value;
    } else if (!readDecimal(text, seconds)) {
        reject(option, text, expected);
    }
    // Signs are allowed by readDecimal(), so "-5ms" gets this far and is turned down here.
    if (mustBePositive ? !(seconds > 0.0) : !(seconds >= 0.0))
        reject(option, text, expected);
    if (seconds > kLongestTime)
        throw UsageError(option + " takes at most " + timeText(kLongestTime) + ", got '" + text + "'");
    return seconds;
}

Rational parseRate(const std::string& option, const std::string& text) {
    const std::string expected = "a frame rate above 0 and at most 1000 (25, 29.97, 30000/1001, ntsc, pal, film)";
    Rational rate;
    // The digit limits keep the arithmetic inside 64 bits: nine digits scaled by at most 10^6 stay
    // below 10^15.
    static const std::regex fraction(R"(([0-9]{1,9})/([0-9]{1,9}))");
    static const std::regex decimal(R"(([0-9]{1,9})(\.([0-9]{1,6}))?)");
    std::smatch match;
    if (text == "ntsc") {
        rate = {30000, 1001};
    } else if (text == "pal") {
        rate = {25, 1};
    } else if (text == "film") {
        rate = {24, 1};
    } else if (text == "ntsc-film") {
        rate = {24000, 1001};
    } else if (std::regex_match(text, match, fraction)) {
        rate = {std::atoll(match[1].str().c_str()), std::atoll(match[2].str().c_str())};
    } else if (std::regex_match(text, match, decimal)) {
        // 29.97 is exactly 2997/100, as ffmpeg reads it.
        const std::string digits = match[3].str();
        // One factor of ten per decimal place: "29.97" gives den 100 and num 29 * 100 + 97 = 2997.
        // Leading zeros survive because the length counts, so "29.05" becomes 2905/100.
        int64_t den = 1;
        for (size_t i = 0; i < digits.size(); ++i)
            den *= 10;
        rate = {std::atoll(match[1].str().c_str()) * den + (digits.empty() ? 0 : std::atoll(digits.c_str())), den};
    } else {
        reject(option, text, expected);
    }
    // "25/0" matches the fraction pattern; testing den first keeps value() from dividing by zero.
    if (rate.num <= 0 || rate.den <= 0 || rate.value() > 1000.0)
        reject(option, text, expected);
    // Equality compares num and den directly, so "50/2" must become 25/1 to equal "25".
    const int64_t divisor = std::gcd(rate.num, rate.den);
    return {rate.num / divisor, rate.den / divisor};
}

long parseCount(const std::string& option, const std::string& text, long minimum, long maximum) {
    // Eighteen digits always fit a long long, so atoll cannot overflow before the range test.
    static const std::regex whole(R"([+-]?[0-9]{1,18})");
    const std::string expected =
        "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    if (!std::regex_match(text, whole))
        reject(option, text, expected);
    const long long value = std::atoll(text.c_str());
    if (value < minimum || value > maximum)
        reject(option, text, expected);
    return static_cast<long>(value);
}

double parseNumber(const std::string& option, const std::string& text, double minimum, double maximum,
                   bool exclusiveMinimum) {
    char range[96];
    std::snprintf(range, sizeof range, "a number %s %g and at most %g", exclusiveMinimum ? "above" : "from", minimum,
                  maximum);
    double value = 0.0;
    // The order matters: the comparisons run only after readDecimal() has accepted the text.
    if (!readDecimal(text, value) || (exclusiveMinimum ? !(value > minimum) : !(value >= minimum)) || value > maximum)
        reject(option, text, range);
    return value;
}

FrameSize parseFrameSize(const std::string& option, const std::string& text) {
    // Five digits keep atoi in range. Text such as "0x720" matches the pattern but fails the size
    // test, and falls through to the same message.
    static const std::regex pattern("([0-9]{1,5})[xX]([0-9]{1,5})");
    std::smatch match;
    if (std::regex_match(text, match, pattern)) {
        const FrameSize size{std::atoi(match[1].str().c_str()), std::atoi(match[2].str().c_str())};
        if (size.width > 0 && size.height > 0 && size.width <= 16384 && size.height <= 16384)
            return size;
    }
    throw UsageError(option + ": size must be WIDTHxHEIGHT between 1x1 and 16384x16384, got '" + text + "'");
}

std::pair<std::string, std::string> splitAssignment(const std::string& option, const std::string& text,
                                                    const std::string& form) {
    // Later equals signs stay in the value: "a=b=c" splits into "a" and "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw UsageError(option + " expects " + form + ", got '" + text + "'");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The test includes start == size so that a trailing comma yields a last empty item: "a,"
    // gives "a" and "". Empty text gives one empty item, never an empty list.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string timeText(double seconds) {
    char text[48];
    if (seconds < 60.0) {
        std::snprintf(text, sizeof text, "%g s", seconds);
    } else {
        const long whole = static_cast<long>(seconds);
        // Rounding can reach 1000, as with 90.9996 seconds, which would print four digits; the cap
        // below shows 0:01:30.999 instead.
        const int millis = static_cast<int>(std::lround((seconds - static_cast<double>(whole)) * 1000.0));
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%03d", whole / 3600, whole / 60 % 60, whole % 60,
                      std::min(millis, 999));
    }
    return text;
}

}  // namespace tevhost
