/*
 * Checks the text rewriting that turns calls of built-in shader functions into calls of their fx
 * counterparts. A table of input and expected texts drives wrapBuiltinCalls, which returns the new
 * text. Two further tests call replaceCallName directly, which edits its string in place.
 */
#include <gtest/gtest.h>

#include "framework/ShaderTextRewrite.h"

namespace {

struct RewriteCase {
    const char* text;
    const char* expected;
};

class WrapBuiltinCalls : public testing::TestWithParam<RewriteCase> {};

TEST_P(WrapBuiltinCalls, RewritesOnlyRealCalls)
{
    EXPECT_EQ(fx::wrapBuiltinCalls(GetParam().text), GetParam().expected);
}

// A name is renamed only if it stands alone and at most spaces or tabs part it from the
// parenthesis. A newline there, or a letter, digit, underscore or dot in front, leaves it as it
// is. So text already rewritten, such as fxPow(a, b), passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapBuiltinCalls,
    testing::Values(
        RewriteCase{"x = pow(a, b);", "x = fxPow(a, b);"},
        RewriteCase{"x = pow  (a, b);", "x = fxPow  (a, b);"},
        RewriteCase{"x = pow\t\t(a, b);", "x = fxPow\t\t(a, b);"},
        RewriteCase{"x = pow\n(a, b);", "x = pow\n(a, b);"},
        RewriteCase{"x = mypow(a, b);", "x = mypow(a, b);"},
        RewriteCase{"x = v.pow(a);", "x = v.pow(a);"},
        RewriteCase{"x = fxPow(a, b);", "x = fxPow(a, b);"},
        RewriteCase{"x = log2(a) + log(b);", "x = fxLog2(a) + fxLog(b);"},
        RewriteCase{"pow(a, b)", "fxPow(a, b)"},
        RewriteCase{"float pow", "float pow"},
        RewriteCase{"power = powers;", "power = powers;"},
        RewriteCase{"inversesqrt(x) + sqrt(x) + exp(x)", "inversesqrt(x) + fxSqrt(x) + exp(x)"},
        RewriteCase{"smoothstep(0.0, 1.0, normalize(v).x) + atan(y, x)",
                    "fxSmoothstep(0.0, 1.0, fxNormalize(v).x) + fxAtan(y, x)"},
        RewriteCase{"a_pow(x) + 2pow(x) + (pow(x))", "a_pow(x) + 2pow(x) + (fxPow(x))"}));

TEST(ReplaceCallName, ResumesAfterTheInsertedName)
{
    // The new name contains the old one; the search must not loop on it.
    std::string text = "f(1) + f (2)";
    fx::replaceCallName(text, "f", "ff");
    EXPECT_EQ(text, "ff(1) + ff (2)");
}

TEST(ReplaceCallName, NameAtTheEndIsNoCall)
{
    // Nothing follows the name here, so the look for a parenthesis has to stop at the end of the
    // string.
    std::string text = "return pow";
    fx::replaceCallName(text, "pow", "fxPow");
    EXPECT_EQ(text, "return pow");
}

}  // namespace
