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
    return "(loaded)";
}

TEST(PluginLibrary, MissingFileIsReportedWithItsPath) {
    const std::string message = loadError("/nonexistent/Missing.so");
    EXPECT_EQ(message.rfind("cannot load plug-in /nonexistent/Missing.so: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(PluginLibrary, LibraryWithoutPlugMainIsRefused) {
    // The C maths library is always there and certainly exports no plugMain.
    EXPECT_EQ(loadError("libm.so.6"), "libm.so.6 has no plugMain");
}

TEST(PluginLibrary, MixedValuesKeepFloatBitsAndFailPointer) {
    using namespace hostkit::ffgl;
    EXPECT_EQ(mixedFromFloat(0.5f), 0x3F000000ull);
    EXPECT_EQ(floatFromMixed(0x3F000000ull), 0.5f);
    EXPECT_TRUE(isNullOrFailPointer(kFailPointer));
    EXPECT_TRUE(isNullOrFailPointer(0));
    EXPECT_FALSE(isNullOrFailPointer(0x1FFFFFFFFull));
}

}  // namespace
