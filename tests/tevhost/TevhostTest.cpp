// tevhost as a user runs it: each test starts the built tool with a command
// line, then looks at its exit code, its messages and the files it wrote.
//
// The real plug-in shows that tevhost drives it (info, renders, --set by
// name, display name and label, repeatable renders). The fixture effect,
// whose output is a known function of its input, shows that parameter
// values, chained instances and inputs arrive as they should; the other
// fixtures provide the failures the real plug-in never produces.

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kTevhost = TEVHOST_PATH;
const std::string kPlugin = TEV_PLUGIN_PATH;
const std::string kFixture = FIXTURE_EFFECT_PATH;
const std::string kRefusing = FIXTURE_REFUSING_PATH;
const std::string kNoEntry = FIXTURE_NO_ENTRY_PATH;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text) {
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

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* pixel(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

Picture loadPicture(const fs::path& path) {
    Picture picture;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
    if (data == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return picture;
    }
    picture.rgba.assign(data, data + static_cast<size_t>(picture.width) * picture.height * 4);
    stbi_image_free(data);
    return picture;
}

// Some pixels are visible and they are not all of one colour.
bool hasContent(const Picture& picture) {
    size_t visible = 0;
    int minimum = 255 * 3, maximum = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        if (picture.rgba[i + 3] == 0)
            continue;
        ++visible;
        const int sum = picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2];
        minimum = std::min(minimum, sum);
        maximum = std::max(maximum, sum);
    }
    return visible > 0 && maximum - minimum > 30;
}

class TevhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() /
                    ("tevhost-test-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override {
        if (!HasFailure())
            fs::remove_all(directory);
    }

    // Runs tevhost with the arguments; environment assignments go first.
    RunResult tevhost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        // The demo clock is only set where a test asks for it.
        std::vector<std::string> words = {"cd", quoted(directory.string()), "&&", "env", "-u", "FX_DEMO_CLOCK"};
        for (const std::string& assignment : environment)
            words.push_back(quoted(assignment));
        words.push_back(quoted(kTevhost));
        for (const std::string& argument : arguments)
            words.push_back(quoted(argument));
        words.push_back(">stdout.txt");
        words.push_back("2>stderr.txt");
        std::string command;
        for (const std::string& word : words) {
            command.append(word);
            command.push_back(' ');
        }
        const int status = std::system(command.c_str());
        RunResult run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = slurp(directory / "stdout.txt");
        run.err = slurp(directory / "stderr.txt");
        fs::remove(directory / "stdout.txt");
        fs::remove(directory / "stderr.txt");
        return run;
    }

    // A still picture with a soft opaque disc on transparency, straight alpha.
    fs::path makeStill(const std::string& name, int width, int height, unsigned char red, unsigned char green,
                       unsigned char blue) {
        std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float dx = (x - width / 2.0f) / (height / 2.5f), dy = (y - height / 2.0f) / (height / 2.5f);
                const float inside = 1.0f - std::min(1.0f, std::max(0.0f, (dx * dx + dy * dy - 0.8f) * 5.0f));
                unsigned char* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
                p[0] = static_cast<unsigned char>(red * (0.6f + 0.4f * x / width));
                p[1] = green;
                p[2] = static_cast<unsigned char>(blue * (0.6f + 0.4f * y / height));
                p[3] = static_cast<unsigned char>(255.0f * inside);
            }
        const fs::path path = directory / name;
        stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4);
        return path;
    }

    // Numbered frames in a folder, in order.
    std::vector<fs::path> framesIn(const fs::path& folder) {
        std::vector<fs::path> frames;
        if (!fs::is_directory(folder))
            return frames;
        for (const auto& entry : fs::directory_iterator(folder))
            frames.push_back(entry.path());
        std::sort(frames.begin(), frames.end());
        return frames;
    }

    // No unfinished output is left beside the outputs.
    void expectNoPartialFiles() {
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
    }

    // A failure: non-zero exit, one line on stderr that says what.
    void expectError(const RunResult& run, const std::string& phrase) {
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.err.rfind("tevhost: error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(phrase), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        expectNoPartialFiles();
    }

    fs::path directory;
};

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// --- The real plug-in ----------------------------------------------------------

TEST_F(TevhostTest, InfoDescribesThePlugin) {
    const RunResult run = tevhost({"info", kPlugin});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected : {"R7K2", "Tev Lumeridge", "effect", "FFGL 2.1", "Version      1.0", "23 parameters",
                                 "Slits", "20 .. 600", "Volume 3D", "Render Scale", "Auto, Full, 75%, 50%", "Light"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(TevhostTest, StillImageRendersToPngFramesOfTheAskedSize) {
    const fs::path still = makeStill("still.png", 96, 54, 230, 120, 40);
    const RunResult run = tevhost({"render", kPlugin, "-i", still.string(), "-s", "64x36", "-n", "3", "-o", "frames"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<fs::path> frames = framesIn(directory / "frames");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].filename(), "frame_00000.png");
    for (const fs::path& frame : frames) {
        const Picture picture = loadPicture(frame);
        EXPECT_EQ(picture.width, 64);
        EXPECT_EQ(picture.height, 36);
        EXPECT_TRUE(hasContent(picture)) << frame;
    }
    expectNoPartialFiles();
}

TEST_F(TevhostTest, DemoSceneRenderIsRepeatableUnderTheDemoClock) {
    const std::vector<std::string> environment = {"FX_DEMO_CLOCK=1"};
    ASSERT_EQ(tevhost({"render", kPlugin, "-s", "64x36", "-n", "4", "-o", "first"}, environment).exitCode, 0);
    ASSERT_EQ(tevhost({"render", kPlugin, "-s", "64x36", "-n", "4", "-o", "second"}, environment).exitCode, 0);
    const std::vector<fs::path> first = framesIn(directory / "first");
    const std::vector<fs::path> second = framesIn(directory / "second");
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(slurp(first[i]), slurp(second[i])) << first[i].filename();
        EXPECT_TRUE(hasContent(loadPicture(first[i]))) << first[i];
    }
}

TEST_F(TevhostTest, SetTakesNamesDisplayNamesAndLabels) {
    const std::vector<std::string> environment = {"FX_DEMO_CLOCK=1"};
    const RunResult plain = tevhost({"render", kPlugin, "-s", "64x36", "-n", "3", "-o", "plain.png"}, environment);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const RunResult set = tevhost({"render", kPlugin, "-s", "64x36", "-n", "3", "-o", "set.png", "--set", "Slits=40",
                             "--set", "Volume 3D=0.8", "--set", "Material=Light", "--set", "Render Scale=50%",
                             "--set", "scope=full frame"},
                            environment);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.err.find("warning"), std::string::npos) << set.err;
    EXPECT_NE(slurp(directory / "plain.png"), slurp(directory / "set.png"));
}

// --- Plumbing, shown with the fixture effect -----------------------------------

TEST_F(TevhostTest, ParameterValuesReachThePlugin) {
    const fs::path still = makeStill("still.png", 32, 18, 255, 255, 255);
    // Gain 0 leaves nothing; with the bar off the frame is fully transparent.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "dark.png", "--set", "Gain=0",
                       "--set", "Bar=off"})
                  .exitCode,
              0);
    const Picture dark = loadPicture(directory / "dark.png");
    ASSERT_EQ(dark.width, 32);
    for (size_t i = 3; i < dark.rgba.size(); i += 4)
        ASSERT_EQ(dark.rgba[i], 0) << "pixel " << i / 4;

    // "Colour Mode" by display name, "invert" as a loosely written label:
    // the opaque centre turns into its complement.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "inverted.png", "--set",
                       "Colour Mode=invert", "--set", "Bar=off"})
                  .exitCode,
              0);
    const Picture source = loadPicture(still);
    const Picture inverted = loadPicture(directory / "inverted.png");
    const unsigned char* before = source.pixel(16, 9);
    const unsigned char* after = inverted.pixel(16, 9);
    ASSERT_EQ(before[3], 255);
    EXPECT_EQ(after[3], 255);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(after[c], 255 - before[c], 3) << "channel " << c;
}

TEST_F(TevhostTest, ChainedInstancesFeedEachOther) {
    const fs::path still = makeStill("still.png", 32, 18, 250, 40, 10);
    for (const char* count : {"1", "2"})
        ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", std::string("chain") + count + ".png",
                           "--instances", count, "--set", "Colour_Mode=Invert", "--set", "Bar=off"})
                      .exitCode,
                  0);
    const Picture source = loadPicture(still);
    const Picture once = loadPicture(directory / "chain1.png");
    const Picture twice = loadPicture(directory / "chain2.png");
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(once.pixel(16, 9)[c], 255 - source.pixel(16, 9)[c], 3) << "channel " << c;
        EXPECT_NEAR(twice.pixel(16, 9)[c], source.pixel(16, 9)[c], 3) << "channel " << c;
    }
}

TEST_F(TevhostTest, PowerOfTwoInputTexturesRenderTheSamePicture) {
    const fs::path still = makeStill("still.png", 40, 20, 200, 100, 50);
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "exact.png", "--set", "Bar=off"})
                  .exitCode,
              0);
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "padded.png", "--set", "Bar=off",
                       "--pow2-input"})
                  .exitCode,
              0);
    const Picture exact = loadPicture(directory / "exact.png");
    const Picture padded = loadPicture(directory / "padded.png");
    ASSERT_EQ(exact.rgba.size(), padded.rgba.size());
    for (size_t i = 0; i < exact.rgba.size(); ++i)
        ASSERT_NEAR(exact.rgba[i], padded.rgba[i], 2) << "byte " << i;
}

TEST_F(TevhostTest, ImageSequenceInputAndContactSheet) {
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "48x27", "-n", "5", "-o", "source"}).exitCode, 0);
    const RunResult run = tevhost({"render", kFixture, "-i", "source/frame_%05d.png", "-o", "again", "--contact-sheet",
                             "sheet.png", "--contact-frames", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(framesIn(directory / "again").size(), 5u);
    const Picture sheet = loadPicture(directory / "sheet.png");
    EXPECT_GT(sheet.width, 3 * 48);
    EXPECT_TRUE(hasContent(sheet));
    EXPECT_NE(run.err.find("rendered 5 frames 48x27"), std::string::npos) << run.err;
}

TEST_F(TevhostTest, ARenderReplacesTheFramesOfAnEarlierOne) {
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "4", "-o", "out"}).exitCode, 0);
    std::ofstream(directory / "out" / "notes.txt") << "kept";
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "out"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(directory / "out" / "frame_00001.png"));
    EXPECT_FALSE(fs::exists(directory / "out" / "frame_00002.png"));
    EXPECT_TRUE(fs::exists(directory / "out" / "notes.txt"));
}

TEST_F(TevhostTest, VideoRoundTrip) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const std::string name : {"clip.mp4", "clip.webm"}) {
        const RunResult encode = tevhost({"render", kFixture, "-s", "64x36", "-n", "10", "-o", name});
        ASSERT_EQ(encode.exitCode, 0) << encode.err;
        ASSERT_TRUE(fs::exists(directory / name));
        const std::string folder = "decoded-" + name.substr(name.find('.') + 1);
        const RunResult decode = tevhost({"render", kFixture, "-i", name, "-o", folder});
        ASSERT_EQ(decode.exitCode, 0) << decode.err;
        const std::vector<fs::path> frames = framesIn(directory / folder);
        EXPECT_EQ(frames.size(), 10u) << name;
        ASSERT_FALSE(frames.empty());
        const Picture first = loadPicture(frames.front());
        EXPECT_EQ(first.width, 64);
        EXPECT_EQ(first.height, 36);
        EXPECT_TRUE(hasContent(first));
    }
    expectNoPartialFiles();
}

// --- Failures ------------------------------------------------------------------

TEST_F(TevhostTest, MissingPluginIsAnError) {
    expectError(tevhost({"render", "/nonexistent/Effect.so", "-n", "1", "-o", "x.png"}), "not found");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, UnloadablePluginIsAnError) {
    std::ofstream(directory / "fake.so") << "not a library";
    expectError(tevhost({"info", (directory / "fake.so").string()}), "cannot load plug-in");
}

TEST_F(TevhostTest, LibraryWithoutPlugMainIsAnError) {
    expectError(tevhost({"render", kNoEntry, "-n", "1", "-o", "x.png"}), "has no plugMain");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, RefusedInstantiationIsAnError) {
    expectError(tevhost({"render", kRefusing, "-s", "32x18", "-n", "2", "-o", "frames"}), "refused to instantiate");
    EXPECT_FALSE(fs::exists(directory / "frames"));
}

TEST_F(TevhostTest, UnknownParameterListsTheValidNames) {
    expectError(tevhost({"render", kPlugin, "-s", "32x18", "-n", "1", "-o", "x.png", "--set", "Bogus=1"}),
                "unknown parameter 'Bogus'; valid names: Slits, Amp, Freq");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, UnknownLabelListsTheOptions) {
    expectError(tevhost({"render", kPlugin, "-s", "32x18", "-n", "1", "-o", "x.png", "--set", "Material=Plasma"}),
                "no option 'Plasma'; options: None, Auto, Fragment");
}

TEST_F(TevhostTest, UnreadableInputIsAnError) {
    expectError(tevhost({"render", kFixture, "-i", "missing.png", "-n", "1", "-o", "x.png"}), "cannot read input");
    std::ofstream(directory / "broken.png") << "not a picture";
    expectError(tevhost({"render", kFixture, "-i", "broken.png", "-n", "1", "-o", "x.png"}), "cannot read input");
    expectError(tevhost({"render", kFixture, "-i", "none/%04d.png", "-n", "1", "-o", "x.png"}), "cannot read input");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, UnwritableOutputIsAnError) {
    std::ofstream(directory / "plain-file") << "in the way";
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "1", "-o", "plain-file/x.png"}), "cannot write");
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "plain-file/frames"}), "cannot write");
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "clip.avi"}), "cannot write");
}

TEST_F(TevhostTest, VideoWithoutFfmpegIsAnError) {
    const std::vector<std::string> noTools = {"PATH=/nonexistent"};
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "clip.mp4"}, noTools),
                "ffmpeg is not installed");
    EXPECT_FALSE(fs::exists(directory / "clip.mp4"));
    std::ofstream(directory / "clip.mov") << "whatever";
    expectError(tevhost({"render", kFixture, "-i", "clip.mov", "-n", "2", "-o", "frames"}, noTools),
                "ffmpeg is not installed");
}

TEST_F(TevhostTest, MalformedCommandLinesAreErrors) {
    const RunResult run = tevhost({"render", kFixture, "-s", "big", "-n", "1", "-o", "x.png"});
    expectError(run, "size must be WIDTHxHEIGHT");
    const RunResult both = tevhost({"render", kFixture, "-t", "1", "-n", "3"});
    EXPECT_NE(both.exitCode, 0);
    EXPECT_EQ(both.err.rfind("tevhost: error: ", 0), 0u) << both.err;
}

}  // namespace
