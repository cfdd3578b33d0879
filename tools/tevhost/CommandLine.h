#pragma once
// Reading the values of tevhost's command line. Every number, time, rate and
// size is checked here, so that nonsense ("nan", "-100", "1e300") is a clear
// one-line message and exit code 2 instead of a strange render.
//
// Times are seconds ("2.5", "500ms", "3s") or [HH:]MM:SS[.fraction]
// ("1:30", "00:01:02.250"), as ffmpeg reads them. Frame rates are whole or
// decimal numbers, fractions ("30000/1001") or ffmpeg's names ("ntsc", "pal",
// "film", "ntsc-film").

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tevhost {

// A mistake on the command line; main answers exit code 2 for it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An exact frame rate, num / den frames per second, in lowest terms.
struct Rational {
    int64_t num = 30;
    int64_t den = 1;

    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
    // "25" or "30000/1001", as ffmpeg writes it.
    std::string text() const;
    // Seconds from the start to frame n, exact for any rate.
    double secondsAt(long frame) const {
        return static_cast<double>(frame) * static_cast<double>(den) / static_cast<double>(num);
    }
    bool operator==(const Rational&) const = default;
};

struct FrameSize {
    int width = 0;
    int height = 0;
};

// The largest time any option takes, in seconds (about 115 days).
constexpr double kLongestTime = 1e7;

// Seconds in the time syntax above, at most kLongestTime. With
// mustBePositive the time must be above 0, else at least 0.
double parseTime(const std::string& option, const std::string& text, bool mustBePositive);

// A frame rate above 0 and at most 1000 frames per second.
Rational parseRate(const std::string& option, const std::string& text);

// A whole number from minimum to maximum.
long parseCount(const std::string& option, const std::string& text, long minimum, long maximum);

// A finite number from minimum to maximum; with exclusiveMinimum it must be
// above minimum.
double parseNumber(const std::string& option, const std::string& text, double minimum, double maximum,
                   bool exclusiveMinimum = false);

// "WIDTHxHEIGHT" from 1x1 to 16384x16384.
FrameSize parseFrameSize(const std::string& option, const std::string& text);

// "NAME=LIST" split at the first '='; throws UsageError "OPTION expects
// FORM, got 'TEXT'" when either side is empty.
std::pair<std::string, std::string> splitAssignment(const std::string& option, const std::string& text,
                                                    const std::string& form);
// "a,b,c" split at every comma (empty items stay, to be rejected by whoever
// reads them).
std::vector<std::string> splitList(const std::string& text);

// Seconds as "12.5 s" or "1:02:03.250" for messages.
std::string timeText(double seconds);

}  // namespace tevhost
