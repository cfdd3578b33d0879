// The slit look as a host renders it, against a CPU reference of the formula.
// The demonstration clock makes the shader's time the host's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "support/ImageCompare.h"
#include "hostkit/PixelOps.h"
#include "support/PluginHarness.h"

namespace {

using namespace testing_support;

// Read once per process by the plug-in, before the first frame.
const bool demoClockSet = (setenv("FX_DEMO_CLOCK", "1", 1), true);

constexpr int kWidth = 160;
constexpr int kHeight = 90;
constexpr double kHostTime = 2.0;

// Straight-alpha picture in GL row order (row 0 at the bottom): an opaque
// ellipse with colour and texture, a half-transparent band below it and
// transparency around both.
hostkit::Image makePicture()
{
    hostkit::Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = image.pixel(x, y);
            const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
            // Centre (0.55, 0.55) with half-axes 0.3 and 0.35, so the ellipse ends at v = 0.20 and
            // stays clear of the band, whose top is at 0.18.
            const double dx = (u - 0.55) / 0.3, dy = (v - 0.55) / 0.35;
            const bool ellipse = dx * dx + dy * dy < 1.0;
            const bool band = v > 0.08 && v < 0.18 && u > 0.1 && u < 0.9;
            p[0] = static_cast<uint8_t>(40 + 200 * u);
            p[1] = static_cast<uint8_t>(30 + 180 * (0.5 + 0.5 * std::sin(v * 19.0)));
            p[2] = static_cast<uint8_t>(((x / 3 + y / 5) % 2) ? 210 : 50);
            p[3] = ellipse ? 255 : band ? 128 : 0;
        }
    }
    return image;
}

// [SECTION] CPU reference

struct Vec4 {
    double r, g, b, a;
};

class Reference {
public:
    // The picture is held by reference and must outlive this object; the parameters are its own
    // copy. A missing name makes pixel() throw, since it reads them with at().
    Reference(const hostkit::Image& premultiplied, std::map<std::string, double> params)
        : picture(premultiplied), p(std::move(params))
    {
    }

    // Premultiplied, bilinear, clamped to the picture.
    Vec4 srcPM(double u, double v) const
    {
        // The half-texel shift puts texel centres on whole numbers: u = 0.5/160 gives 0, exactly
        // column 0. u = 0 gives -0.5, which blends columns -1 and 0, and the clamp in texel()
        // makes both column 0.
        u = std::clamp(u, 0.0, 1.0) * kWidth - 0.5;
        v = std::clamp(v, 0.0, 1.0) * kHeight - 0.5;
        const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
        const double fx = u - x0, fy = v - y0;
        const auto texel = [&](int x, int y, int c) {
            x = std::clamp(x, 0, kWidth - 1);
            y = std::clamp(y, 0, kHeight - 1);
            return picture.pixel(x, y)[c] / 255.0;
        };
        double out[4];
        for (int c = 0; c < 4; ++c)
            out[c] = (texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx) * (1 - fy) +
                     (texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx) * fy;
        return {out[0], out[1], out[2], out[3]};
    }

    Vec4 srcRGB(double u, double v) const
    {
        const Vec4 s = srcPM(u, v);
        // Divides alpha out again, with black where there is too little alpha to divide by. The
        // alpha returned is 1 either way, so pixel() takes coverage from srcPM() instead.
        if (s.a > 1e-4)
            return {s.r / s.a, s.g / s.a, s.b / s.a, 1.0};
        return {0, 0, 0, 1.0};
    }

    static double luma(const Vec4& c) { return c.r * 0.299 + c.g * 0.587 + c.b * 0.114; }

    // Also takes a > b, for a falling edge: smoothstep(0.95, 0.65, 0.8) has d = -0.3 and t = 0.5,
    // giving 0.5. Equal edges become a hard step instead of a division by zero.
    static double smoothstep(double a, double b, double x)
    {
        const double d = b - a;
        const double t = std::abs(d) < 1e-20 ? (x >= a ? 1.0 : 0.0) : std::clamp((x - a) / d, 0.0, 1.0);
        return t * t * (3 - 2 * t);
    }

    // The effect's main for the pixel at (u, v), premultiplied.
    Vec4 pixel(double u, double v) const
    {
        const double amp = p.at("Amp"), freq = p.at("Freq"), slits = p.at("Slits"), glow = p.at("Glow"),
                     sat = p.at("Sat"), mix = p.at("Mix");
        const double t = kHostTime * p.at("Speed");
        const double xw = u + std::sin(v * freq * 25 + u * 30 + t * 2) * 0.006 * amp +
                          std::sin(v * freq * 7 - t) * 0.004 * amp;
        // All pixels of a slit sample the one column at its left edge, and fx is the position
        // across the slit. With 110 slits, xw = 0.503 gives 55.33, so cx = 0.5 and fx = 0.33.
        const double cx = std::floor(xw * slits) / slits;
        const double fx = xw * slits - std::floor(xw * slits);
        const double lc = luma(srcRGB(cx, v));
        // The second term changes sign at luma 0.5, so light and dark columns move opposite ways.
        // With luma in 0 to 1 and Amp 0.8, dy stays within 0.02 + 0.024 = 0.044.
        const double dy = std::sin(cx * freq * 20 + v * 40 * amp + t * 3) * 0.025 * amp +
                          (lc - 0.5) * 0.06 * amp * std::sin(v * 60 + t);
        Vec4 c = srcRGB(cx, v + dy);
        const double grey = luma(c);
        c = {grey + (c.r - grey) * sat, grey + (c.g - grey) * sat, grey + (c.b - grey) * sat, 1.0};
        // Zero up to 0.05 and from 0.95 on, full between 0.35 and 0.65, which leaves dark gaps
        // between the slits.
        const double slit = smoothstep(0.05, 0.35, fx) * smoothstep(0.95, 0.65, fx);
        const double wav = 0.6 + 0.4 * std::sin(v * 300 + cx * 50 + t * 4);
        const double k = slit * (0.5 + 0.8 * wav) + slit * glow * 0.2;
        // The luma weights add up to 1, so the saturation step leaves luma, and with it the
        // highlight, unchanged. The floor keeps the base of pow() above zero.
        const double highlight = std::pow(std::max(luma(c), 1e-30), 4.0) * slit * glow * 0.5;
        double col[3] = {c.r * k + highlight, c.g * k + highlight, c.b * k + highlight};
        const double alpha = srcPM(cx, v + dy).a;

        // finish(): blend with the untouched input by Mix, then the guard.
        const Vec4 o = srcPM(u, v);
        const double orig[3] = {o.a > 1e-4 ? o.r / o.a : 0, o.a > 1e-4 ? o.g / o.a : 0, o.a > 1e-4 ? o.b / o.a : 0};
        // Alpha and straight colour are mixed separately and multiplied afterwards. Over a
        // transparent input with col 0.8, alpha 1 and Mix 0.5, aa is 0.5 and blended 0.4, so out
        // is 0.2.
        const double aa = std::clamp(o.a + (std::clamp(alpha, 0.0, 1.0) - o.a) * mix, 0.0, 1.0);
        double out[3];
        for (int i = 0; i < 3; ++i) {
            const double blended = std::clamp(orig[i] + (std::clamp(col[i], 0.0, 1.0) - orig[i]) * mix, 0.0, 1.0);
            out[i] = std::min(std::clamp(blended * aa, 0.0, 1.0), aa);
        }
        return {out[0], out[1], out[2], aa};
    }

    std::vector<uint8_t> render() const
    {
        std::vector<uint8_t> bytes(kWidth * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Vec4 c = pixel((x + 0.5) / kWidth, (y + 0.5) / kHeight);
                const double v[4] = {c.r, c.g, c.b, c.a};
                for (int i = 0; i < 4; ++i)
                    bytes[(y * kWidth + x) * 4 + i] = static_cast<uint8_t>(std::lround(v[i] * 255.0));
            }
        return bytes;
    }

private:
    const hostkit::Image& picture;
    std::map<std::string, double> p;
};

// [SECTION] Rendering through the plug-in

std::map<std::string, double> defaults()
{
    // The keys must be the plug-in's parameter names, as the fixture sets each one by name.
    // Reference never reads Volume_3D, so it is held at 0 in all cases.
    return {{"Slits", 110}, {"Amp", 0.8}, {"Freq", 6}, {"Speed", 0.6},
            {"Glow", 0.5},  {"Sat", 1.3}, {"Volume_3D", 0}, {"Mix", 1}};
}

uint32_t indexOf(const std::string& name)
{
    for (uint32_t i = 0; i < plugin().numParameters(); ++i)
        if (name == plugin().parameterName(i))
            return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

class LumeridgeLook : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demoClockSet);
        host.input.allocate(kWidth, kHeight);
        hostkit::Texture::UploadOptions options;
        // makePicture() already puts the bottom row first.
        options.topDownRows = false;
        host.input.upload(picture, options);
        premultiplied = picture;
        hostkit::premultiplyAlpha(premultiplied.pixels.data(), premultiplied.pixels.size() / 4);
    }

    // Each call uses a fresh instance and sets all the given parameters, so no instance state
    // carries over from an earlier case. The checks are EXPECT because ASSERT needs a function
    // that returns void.
    std::vector<uint8_t> render(const std::map<std::string, double>& params, double hostTime = kHostTime)
    {
        const uintptr_t instance = host.instantiate();
        EXPECT_NE(instance, 0u);
        for (const auto& [name, value] : params)
            plugin().setParameterFloat(instance, indexOf(name), static_cast<float>(value));
        EXPECT_EQ(host.render(instance, hostTime), 0u);
        std::vector<uint8_t> pixels = host.readOutput().pixels;
        plugin().deinstantiate(instance);
        return pixels;
    }

    HostFixture host{kWidth, kHeight};
    hostkit::Image picture = makePicture();
    hostkit::Image premultiplied;
};

struct LookCase {
    const char* name;
    std::map<std::string, double> changes;
};

TEST_F(LumeridgeLook, MatchesTheFormula)
{
    const LookCase cases[] = {
        {"defaults", {}},
        {"amp0", {{"Amp", 0}}},
        {"mix0", {{"Mix", 0}}},
        {"mixHalf", {{"Mix", 0.5}}},
        {"sat0", {{"Sat", 0}}},
        {"sat2glow1", {{"Sat", 2}, {"Glow", 1}}},
        {"glow0", {{"Glow", 0}}},
        {"slits20", {{"Slits", 20}}},
        {"slits600", {{"Slits", 600}}},
        {"fast", {{"Speed", 3}, {"Freq", 23}}},
    };
    for (const LookCase& c : cases) {
        auto params = defaults();
        for (const auto& [name, value] : c.changes)
            params[name] = value;
        const std::vector<uint8_t> actual = render(params);
        const std::vector<uint8_t> expected = Reference(premultiplied, params).render();
        const ImageDifference d = compareImages(actual, expected, kWidth, kHeight, 3);
        // Float rounding and single-pixel flips at slit borders, not wrong
        // maths.
        const bool ok = d.shareWithin >= 0.99 && d.meanError < 0.6;
        EXPECT_TRUE(ok) << c.name << ": " << d.shareWithin * 100 << "% within 3/255, mean " << d.meanError
                        << ", max " << d.maxChannelError;
        if (!ok)
            writeComparisonPictures(std::string("lumeridge-") + c.name, actual, expected, kWidth, kHeight);
    }
}

TEST_F(LumeridgeLook, MixZeroGivesTheInputBack)
{
    auto params = defaults();
    params["Mix"] = 0;
    const std::vector<uint8_t> actual = render(params);
    const ImageDifference d = compareImages(actual, premultiplied.pixels, kWidth, kHeight, 1);
    // The share must be whole here, unlike the 0.99 of the formula test: at Mix 0 no displaced
    // sample reaches the output, so slit borders cannot flip pixels.
    EXPECT_EQ(d.shareWithin, 1.0) << "max " << d.maxChannelError;
}

TEST_F(LumeridgeLook, TransparentSurroundStaysTransparent)
{
    // Exact zeros are due even with the displacement: the second row has v = 0.0167, and dy lifts
    // the sample by at most 0.044, to 0.061, still below the band's start at 0.08.
    const std::vector<uint8_t> actual = render(defaults());
    // The corners lie far from the subject and the band.
    for (int y : {0, 1, kHeight - 2, kHeight - 1})
        for (int x : {0, 1, kWidth - 2, kWidth - 1})
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(actual[(y * kWidth + x) * 4 + c], 0) << x << "," << y;
}

TEST_F(LumeridgeLook, SpeedZeroFreezesThePattern)
{
    auto params = defaults();
    params["Speed"] = 0;
    // At Speed 0 the formula's t is 0 for any host time. The unequal pair below catches a plug-in
    // that ignores time altogether, which would pass this line.
    EXPECT_EQ(render(params, 2.0), render(params, 3.5));
    params["Speed"] = 0.6;
    EXPECT_NE(render(params, 2.0), render(params, 3.5));
}

}  // namespace
