// tevhost's command line: every number is checked before any work, presets
// round-trip, animations move, sweeps lay out what they vary, and scripts get
// JSON from info and bench.

#include "TevhostSupport.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <ostream>

namespace {

using namespace tevhost_test;
using Json = nlohmann::json;

// --- Numbers -------------------------------------------------------------------

struct BadNumber {
    // The first entry must be the subcommand, because the test inserts the fixture plug-in's path
    // straight after it. An empty list would break that insertion.
    std::vector<std::string> arguments;
    const char* phrase;  // what the one-line message must name
};

// The command line in test listings and failure messages.
void PrintTo(const BadNumber& number, std::ostream* out) {
    // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same
    // namespace as BadNumber. Without it, failures would show the struct as raw bytes.
    for (const std::string& argument : number.arguments)
        *out << argument << ' ';
}

// "render_t_nan", "sweep_warm_up_3": the words' letters and digits.
std::string caseName(const BadNumber& number, size_t index) {
    // Traced for {"render", "-t", "nan"} at index 6: "render", then a joining underscore, then the
    // dash adds nothing because the name already ends in one, then "t", "_" and "nan". The result
    // is "render_t_nan_6".
    std::string name;
    for (const std::string& argument : number.arguments) {
        if (!name.empty() && name.back() != '_')
            name += '_';
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so a run of
        // other characters becomes one underscore: "2.5" gives "2_5". The cast matters because
        // std::isalnum is undefined for a negative char.
        for (char c : argument)
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
            else if (!name.empty() && name.back() != '_')
                name += '_';
    }
    // An argument that ends in punctuation leaves an underscore behind, which would double up with
    // the one put before the index.
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    // Dropping punctuation can make two command lines look alike: "-n -100" and "-n 100" both
    // reduce to "render_n_100". GoogleTest needs unique names within a suite, and the index
    // guarantees that.
    return name + "_" + std::to_string(index);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that TevhostTest already has.
class NumberCheckTest : public TevhostTest, public ::testing::WithParamInterface<BadNumber> {};

TEST_P(NumberCheckTest, NonsenseIsAClearErrorWithExitCode2) {
    // GetParam() returns a const reference, so the list is copied before the path goes in.
    // {"render", "--start", "nan"} then runs as render, fixture path, --start, nan.
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin() + 1, kFixture);
    const RunResult run = tevhost(arguments);
    expectError(run, GetParam().phrase, 2);
    // Checked before anything was made.
    EXPECT_TRUE(fs::is_empty(directory)) << "a failed command line wrote something";
}

// The Render prefix covers the bench and sweep cases too, which matters when filtering by name.
// Several values parse but must still be refused: 1e300 is finite and above 0, so it meets the
// upper limit and a different message; 1:75 has too many seconds for clock notation; 0x10 is a
// size of zero width; 30000/0 is a rate with a zero denominator.
INSTANTIATE_TEST_SUITE_P(
    Render, NumberCheckTest,
    ::testing::Values(BadNumber{{"render", "--start", "nan"}, "--start takes a time of 0 or more"},
                      BadNumber{{"render", "--start", "-1"}, "--start takes a time of 0 or more"},
                      BadNumber{{"render", "-n", "-100"}, "-n takes a whole number from 1"},
                      BadNumber{{"render", "-n", "0"}, "-n takes a whole number from 1"},
                      BadNumber{{"render", "-n", "2.5"}, "-n takes a whole number"},
                      BadNumber{{"render", "-t", "-5"}, "-t takes a time above 0"},
                      BadNumber{{"render", "-t", "nan"}, "-t takes a time above 0"},
                      BadNumber{{"render", "-t", "inf"}, "-t takes a time above 0"},
                      BadNumber{{"render", "-t", "1e300"}, "-t takes at most"},
                      BadNumber{{"render", "-t", "0"}, "-t takes a time above 0"},
                      BadNumber{{"render", "-t", "1:75"}, "-t takes a time above 0"},
                      BadNumber{{"render", "-ss", "-1"}, "-ss takes a time of 0 or more"},
                      BadNumber{{"render", "--bpm", "nan"}, "--bpm takes a number above 0"},
                      BadNumber{{"render", "--bpm", "0"}, "--bpm takes a number above 0"},
                      BadNumber{{"render", "--bpm", "-120"}, "--bpm takes a number above 0"},
                      BadNumber{{"render", "--contact-frames", "0"}, "--contact-frames takes a whole number"},
                      BadNumber{{"render", "--instances", "0"}, "--instances takes a whole number"},
                      BadNumber{{"render", "--instances", "65"}, "--instances takes a whole number"},
                      BadNumber{{"render", "-s", "0x10"}, "size must be WIDTHxHEIGHT"},
                      BadNumber{{"render", "-s", "20000x10"}, "size must be WIDTHxHEIGHT"},
                      BadNumber{{"render", "-s", "-64x36"}, "size must be WIDTHxHEIGHT"},
                      BadNumber{{"render", "-r", "0"}, "-r takes a frame rate above 0"},
                      BadNumber{{"render", "-r", "nan"}, "-r takes a frame rate above 0"},
                      BadNumber{{"render", "-r", "30000/0"}, "-r takes a frame rate above 0"},
                      BadNumber{{"render", "-r", "5000"}, "-r takes a frame rate above 0 and at most 1000"},
                      BadNumber{{"render", "--start-number", "-1"}, "--start-number takes a whole number"},
                      BadNumber{{"render", "--background", "pink"}, "--background takes black"},
                      BadNumber{{"render", "--stats-period", "0"}, "--stats-period takes a number above 0"},
                      BadNumber{{"bench", "-n", "0"}, "-n takes a whole number from 1"},
                      BadNumber{{"bench", "--warm-up", "-1"}, "--warm-up takes a whole number from 0"},
                      BadNumber{{"bench", "-s", "big"}, "size must be WIDTHxHEIGHT"},
                      BadNumber{{"sweep", "--vary", "Gain=0,1", "-o", "g.png", "--at", "nan"},
                                "--at takes a time of 0 or more"},
                      BadNumber{{"sweep", "--vary", "Gain=0,1", "-o", "g.png", "--warm-up", "-3"},
                                "--warm-up takes a whole number from 0"}),
    [](const auto& info) { return caseName(info.param, info.index); });

TEST_F(TevhostTest, TimesTakeSecondsAndClockNotation) {
    // 0:00:00.250 at 16 fps: frames at 0, 1/16, 2/16, 3/16 start before 0.25 s.
    for (const char* length : {"0.25", "250ms", "0:00:00.250", "00:00.25"}) {
        // The four notations mean the same quarter second, and all the runs name the same output,
        // so from the second run on it already exists. That is why -y is passed.
        const RunResult run = tevhost({"render", kFixture, "-s", "8x8", "-r", "16", "-t", length, "-o", "f", "-y"});
        ASSERT_EQ(run.exitCode, 0) << length << ": " << run.err;
        EXPECT_NE(run.err.find("rendered 4 frames"), std::string::npos) << length << ": " << run.err;
    }
}

TEST_F(TevhostTest, VersionAndUsageMistakesExitAsPromised) {
    const RunResult version = tevhost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test; find would
    // also accept the word further along.
    EXPECT_EQ(version.out.rfind("tevhost ", 0), 0u) << version.out;
    EXPECT_EQ(tevhost({"render", "--no-such-option"}).exitCode, 2);
    EXPECT_EQ(tevhost({"render", kFixture, "-o", "x.avi"}).exitCode, 2);
    // Each value is plausible alone, but WebM does not carry ProRes, so the mistake lies in the
    // combination of container and codec.
    EXPECT_EQ(tevhost({"render", kFixture, "-o", "x.webm", "--codec", "prores"}).exitCode, 2);
    EXPECT_EQ(tevhost({"render", kFixture, "-n", "1", "-o", "x.png", "--set", "Nope=1"}).exitCode, 2);
}

// --- Presets and animation -----------------------------------------------------

TEST_F(TevhostTest, APresetRoundTripsTheValuesARenderUsed) {
    const fs::path still = makeStill("still.png", 32, 18, 230, 120, 40);
    // The parameter is typed with a space and the option in lower case on purpose. The preset must
    // hold the plug-in's own spellings, "Colour_Mode" and "Invert", as checked below.
    const RunResult first = tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "first.png", "--set",
                                     "Gain=0.5", "--set", "Colour Mode=invert", "--set", "Bar=off", "--save-preset",
                                     "look.json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::ifstream file(directory / "look.json");
    const Json preset = Json::parse(file);
    EXPECT_EQ(preset["plugin"], "Fixture Effect");
    // 0.5 has an exact binary form, so it survives the trip through JSON text and can be compared
    // without a tolerance.
    EXPECT_EQ(preset["parameters"]["Gain"], 0.5);
    EXPECT_EQ(preset["parameters"]["Colour_Mode"], "Invert");
    // A switch is saved as a JSON boolean, not as the word "off" or a 0.
    EXPECT_EQ(preset["parameters"]["Bar"], false);

    // No --set here: whatever makes this picture match the first has to come from the preset.
    const RunResult second =
        tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "second.png", "--preset", "look.json"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // Whole PNG files are compared, so both the rendering and the encoding must repeat byte for
    // byte.
    EXPECT_EQ(fileText(directory / "first.png"), fileText(directory / "second.png"));

    // --set after --preset wins.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "third.png", "--preset", "look.json",
                       "--set", "Gain=1"})
                  .exitCode,
              0);
    EXPECT_NE(fileText(directory / "first.png"), fileText(directory / "third.png"));

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before tevhost opens it. Gain is valid, so a single unknown name is enough to reject
    // the preset.
    std::ofstream(directory / "bad.json") << R"({"parameters": {"Gain": 1, "Sparkle": 3}})";
    expectError(tevhost({"render", kFixture, "-n", "1", "-o", "x.png", "--preset", "bad.json"}),
                "unknown parameter 'Sparkle'; valid names: Gain, Colour_Mode, Bar", 2);
    std::ofstream(directory / "broken.json") << R"({"Gain": )";
    expectError(tevhost({"render", kFixture, "-n", "1", "-o", "x.png", "--preset", "broken.json"}),
                "is not valid JSON", 2);
}

TEST_F(TevhostTest, AnAnimatedParameterMovesOverHostTime) {
    const fs::path still = makeStill("still.png", 32, 18, 255, 255, 255);
    // Gain from 0 to 1 over the first 0.1 s at 30 fps: frames 0 to 3.
    const RunResult run = tevhost({"render", kFixture, "-i", still.string(), "-n", "4", "-o", "frames", "--set",
                                   "Bar=off", "--animate", "Gain=0s:0,0.1s:1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<fs::path> frames = framesIn(directory / "frames");
    // Must stop the test on failure, since front(), back() and frames[1] below need the elements
    // to exist. The checks also rely on framesIn returning frames in time order.
    ASSERT_EQ(frames.size(), 4u);
    const Picture first = loadPicture(frames.front());
    const Picture last = loadPicture(frames.back());
    // Index 3 is alpha. The still is white throughout, so Gain shows directly in the alpha of the
    // centre pixel.
    EXPECT_EQ(first.pixel(16, 9)[3], 0) << "Gain 0 leaves nothing";
    EXPECT_EQ(last.pixel(16, 9)[3], 255);
    const Picture middle = loadPicture(frames[1]);
    // Frame 1 is at 1/30 s, a third of the way to the keyframe at 0.1 s, so Gain is 1/3 and alpha
    // about 85. The tolerance of 3 leaves room for rounding to 8 bits.
    EXPECT_NEAR(middle.pixel(16, 9)[3], 255.0 / 3.0, 3.0) << "linear between keyframes";

    // Option parameters step: Invert holds until 0.1 s.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "4", "-o", "steps", "--set", "Bar=off",
                       "--animate", "Colour_Mode=0:Invert,0.1:Normal"})
                  .exitCode,
              0);
    const std::vector<fs::path> steps = framesIn(directory / "steps");
    ASSERT_EQ(steps.size(), 4u);
    // The white still turns black under Invert. Frame 2, at about 0.067 s, must still be dark, and
    // frame 3, at exactly 0.1 s, must already be light: a keyframe takes effect at its own time.
    EXPECT_LT(loadPicture(steps[2]).pixel(16, 9)[1], 20);
    EXPECT_GT(loadPicture(steps[3]).pixel(16, 9)[1], 235);

    expectError(tevhost({"render", kFixture, "-n", "2", "-o", "x", "--animate", "Gain=1s:0,0s:1"}),
                "keyframe times must increase", 2);
    expectError(tevhost({"render", kFixture, "-n", "2", "-o", "x", "--animate", "Colour_Mode=0s:Plasma"}),
                "no option 'Plasma'", 2);
}

// --- Sweep ---------------------------------------------------------------------

TEST_F(TevhostTest, A2x2SweepHasFourDifferentCells) {
    const fs::path still = makeStill("still.png", 40, 24, 230, 120, 40);
    const RunResult run = tevhost({"sweep", kFixture, "-i", still.string(), "--vary", "Gain=0.3,1", "--vary",
                                   "Colour_Mode=Normal,Invert", "--set", "Bar=off", "-o", "grid.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("4 cells (2 x 2) of 40x24"), std::string::npos) << run.err;
    const Picture grid = loadPicture(directory / "grid.png");
    // The layout: 8-pixel margins, a 32-pixel header, cells of 40x24 with a
    // 22-pixel label strip under each.
    ASSERT_EQ(grid.width, 8 + 2 * (40 + 8));
    // The grid must be 104 x 140. Both sizes are asserted first because the pixel positions below
    // are computed from this layout and would otherwise fall in the wrong place or outside the
    // picture.
    ASSERT_EQ(grid.height, 32 + 2 * (24 + 22 + 8));
    std::vector<std::vector<unsigned char>> centres;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // One step is 48 pixels across (40 + 8) and 54 down (24 + 22 + 8), and 20 and 12 lead
            // to the middle of a cell. The last cell is sampled at x = 8 + 48 + 20 = 76, y = 32 +
            // 54 + 12 = 98.
            const unsigned char* p = grid.pixel(8 + column * 48 + 20, 32 + row * 54 + 12);
            centres.push_back({p[0], p[1], p[2]});
        }
    // All six pairs are compared, so the test holds whichever of the two parameters runs across
    // the grid.
    for (size_t a = 0; a < centres.size(); ++a)
        for (size_t b = a + 1; b < centres.size(); ++b) {
            int difference = 0;
            for (int c = 0; c < 3; ++c)
                difference += std::abs(centres[a][c] - centres[b][c]);
            // The difference is summed over red, green and blue, so 40 can come from one channel
            // or be spread over the three.
            EXPECT_GT(difference, 40) << "cells " << a << " and " << b;
        }
    // Labels are drawn under the cells (light pixels in the strip).
    int light = 0;
    // Scans the strip under the top left cell only: columns 8 to 47 and rows 56 to 77, which are
    // 880 pixels.
    for (int x = 8; x < 48; ++x)
        for (int y = 32 + 24; y < 32 + 24 + 22; ++y)
            light += grid.pixel(x, y)[0] > 200;
    EXPECT_GT(light, 10);
}

// --- JSON for scripts and the clock -------------------------------------------

TEST_F(TevhostTest, InfoJsonDescribesEveryParameter) {
    const RunResult run = tevhost({"info", kPlugin, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json info = Json::parse(run.out);
    EXPECT_EQ(info["name"], "Tev Lumeridge");
    // Adding or removing a parameter changes this count. It is asserted because info is const, and
    // nlohmann's const operator[] does not check the index used below.
    ASSERT_EQ(info["parameters"].size(), 23u);
    for (const Json& parameter : info["parameters"])
        EXPECT_GT(parameter["description"].get<std::string>().size(), 20u) << parameter["name"];
    // The fixed positions make the order of the parameters part of what is tested, so moving one
    // breaks these lines even if the names stay.
    EXPECT_EQ(info["parameters"][0]["name"], "Slits");
    EXPECT_EQ(info["parameters"][0]["min"], 20.0);
    EXPECT_EQ(info["parameters"][16]["options"][8]["label"], "Light");
    // The table shows the descriptions too.
    const RunResult table = tevhost({"info", kPlugin});
    // The run of spaces is part of the match, so a different width of the name column fails here
    // too.
    EXPECT_NE(table.out.find("Luma_Key      Brightness threshold"), std::string::npos) << table.out;
}

TEST_F(TevhostTest, BenchJsonHasEveryRow) {
    // The tiny statistics period makes a progress line due even in a run of two frames, which the
    // last check needs.
    const RunResult run =
        tevhost({"bench", kFixture, "-s", "32x18", "-n", "2", "--warm-up", "0", "--set", "Gain=0.5", "--json",
                 "--stats-period", "0.000001"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Parsing the whole of standard output also proves that no progress text is mixed into it;
    // parse throws on anything extra.
    const Json bench = Json::parse(run.out);
    ASSERT_EQ(bench["rows"].size(), 3u);
    for (const Json& row : bench["rows"]) {
        // is_number() rejects null, so a measurement that was left out fails as well as one of the
        // wrong type.
        for (const char* key : {"wall_ms", "cpu_ms", "gpu_ms", "fps", "ratio_to_copy"})
            EXPECT_TRUE(row[key].is_number()) << key;
        EXPECT_EQ(row["width"], 32);
        EXPECT_GE(row["wall_ms"].get<double>(), 0.0);
    }
    EXPECT_EQ(bench["rows"][0]["kind"], "effect");
    EXPECT_EQ(bench["rows"][0]["settings"]["Gain"], 0.5);
    // This is the plain copy that the other rows are measured against, so its ratio to itself is
    // exactly 1.
    EXPECT_EQ(bench["rows"][1]["ratio_to_copy"], 1.0);
    EXPECT_NE(run.err.find("bench: effect"), std::string::npos) << "progress on standard error";
}

// --versus times a second instance with the same settings and its own on top,
// and fails like --set on a name the plug-in does not have.
TEST_F(TevhostTest, BenchVersusTimesASecondInstance) {
    const RunResult run = tevhost({"bench", kFixture, "-s", "32x18", "-n", "2", "--warm-up", "1", "--set",
                                   "Gain=0.5", "--versus", "Gain=1", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json bench = Json::parse(run.out);
    // One row more than without --versus. The new row goes in second, which moves the copy row
    // from index 1 to index 2.
    ASSERT_EQ(bench["rows"].size(), 4u);
    EXPECT_EQ(bench["rows"][0]["settings"]["Gain"], 0.5);
    EXPECT_EQ(bench["rows"][1]["kind"], "versus");
    // The second instance starts from Gain=0.5 as given by --set, and --versus then overrides it.
    EXPECT_EQ(bench["rows"][1]["settings"]["Gain"], 1.0);
    EXPECT_EQ(bench["rows"][2]["kind"], "copy");
    EXPECT_TRUE(bench["ratio_to_versus"].is_number());
    // The assignment is reported as it was typed, apart from the parsed value in the row's
    // settings.
    EXPECT_EQ(bench["versus"][0], "Gain=1");

    const RunResult table = tevhost({"bench", kFixture, "-s", "32x18", "-n", "2", "--versus", "Gain=1"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("effect / versus"), std::string::npos) << table.out;

    const RunResult unknown = tevhost({"bench", kFixture, "-s", "32x18", "-n", "2", "--versus", "Nope=1"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("Nope"), std::string::npos) << unknown.err;
}

// The fixture paints white when FX_DEMO_CLOCK was set for it, black when
// not: tevhost sets it before loading the plug-in unless --wall-clock, which
// also removes one the user had set.
TEST_F(TevhostTest, TheEffectClockFollowsHostTimeUnlessWallClockIsAsked) {
    // expected is the red value of the probe picture: 255 when the fixture saw the variable, 0
    // when it did not.
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::string> environment;
        int expected;
    };
    // The third case is the one that proves removal: the variable is set by the user, yet the
    // fixture must still paint black.
    const Case cases[] = {{{}, {}, 255},
                          {{"--wall-clock"}, {}, 0},
                          {{"--wall-clock"}, {"FX_DEMO_CLOCK=1"}, 0},
                          {{}, {"FX_DEMO_CLOCK="}, 255}};
    for (const Case& clockCase : cases) {
        // Clock_Probe switches the fixture to painting its clock state. The cases share one output
        // name, so -y is needed after the first.
        std::vector<std::string> arguments = {"render", kFixture, "-s", "8x8", "-n", "1", "-o", "clock.png", "-y",
                                              "--set", "Clock_Probe=on"};
        arguments.insert(arguments.end(), clockCase.extra.begin(), clockCase.extra.end());
        const RunResult run = tevhost(arguments, clockCase.environment);
        // Asserted before the picture is read, because after a failed run clock.png could still be
        // the one from the case before.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(loadPicture(directory / "clock.png").pixel(4, 4)[0], clockCase.expected)
            << (clockCase.extra.empty() ? "default" : "--wall-clock") << " with "
            << (clockCase.environment.empty() ? "nothing" : clockCase.environment[0]) << " set";
    }
}

}  // namespace
