/*
 * Checks the messages of libraries that fail to load and the packing of floats and pointers into
 * one mixed value; loadError turns the constructor's exception into text the tests can compare.
 */
#include "hostkit/PluginLibrary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string loadError(const std::string& path) {
    try {
        hostkit::PluginLibrary library(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // An unexpected success shows up as this text in the failed comparison.
    return "(loaded)";
}

#ifdef _WIN32
constexpr char kMissingLibrary[] = "C:\\nonexistent\\Missing.dll";
// Always there, and certainly without a plugMain.
constexpr char kSystemLibrary[] = "kernel32.dll";
#else
constexpr char kMissingLibrary[] = "/nonexistent/Missing.so";
constexpr char kSystemLibrary[] = "libm.so.6";
#endif

TEST(PluginLibrary, MissingFileIsReportedWithItsPath) {
    const std::string message = loadError(kMissingLibrary);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // text after the colon open.
    EXPECT_EQ(message.rfind(std::string("cannot load plug-in ") + kMissingLibrary + ": ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(PluginLibrary, LibraryWithoutPlugMainIsRefused) {
    EXPECT_EQ(loadError(kSystemLibrary), std::string(kSystemLibrary) + " has no plugMain");
}

TEST(PluginLibrary, MixedValuesKeepFloatBitsAndFailPointer) {
    using namespace hostkit::ffgl;
    // The value carries the IEEE 754 bits of 0.5f; a conversion to an integer would give 0.
    EXPECT_EQ(mixedFromFloat(0.5f), 0x3F000000ull);
    EXPECT_EQ(floatFromMixed(0x3F000000ull), 0.5f);
    EXPECT_TRUE(isNullOrFailPointer(kFailPointer));
    EXPECT_TRUE(isNullOrFailPointer(0));
    // Bit 32 is set above 32 ones, so a check that looked at the low half alone would see
    // 0xFFFFFFFF instead.
    EXPECT_FALSE(isNullOrFailPointer(0x1FFFFFFFFull));
}

}  // namespace
