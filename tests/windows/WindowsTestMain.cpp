// The Windows test program, run under Wine by scripts/test-windows beside
// TevLumeridge.dll.

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Every frame of this program follows host time, as the Linux reference
    // frames did. The plug-in reads the switch once, at its first frame; the
    // DLL and this program share the C runtime's environment.
    _putenv_s("FX_DEMO_CLOCK", "1");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
