// tevhost with real footage: small clips made by ffmpeg in each test, run
// through the fixture effect (fast, and with a known output) and looked at
// with ffprobe and ffmpeg: frame rates, audio, alpha, damaged files, files
// that must not be replaced, numbered outputs, seeking and Ctrl-C.

#include "TevhostSupport.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

using namespace tevhost_test;

// Waits (up to two seconds) until `signal` sent to `pid` is no longer pending:
// a second one sent before that would merge with it.
void waitUntilDelivered(pid_t pid, int signal) {
    // Linux shows pending signals as a hexadecimal mask with signal n at bit n - 1, so SIGINT (2)
    // is tested with 0x2.
    const unsigned long long bit = 1ull << (signal - 1);
    for (int i = 0; i < 2000; ++i) {
        // Opened anew on each pass, because the kernel writes the text when it is read. If the
        // process is already gone, the open fails, no line is read, `pending` stays false and the
        // wait ends at once.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool pending = false;
        // SigPnd holds signals pending for the thread and ShdPnd those pending for the whole
        // process, which is where kill() puts them. Both labels are 7 characters long, hence
        // substr(7); stoull skips the tab after them.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        if (!pending)
            return;
        // 2000 passes of 1 ms make the two seconds. Running out of passes is not reported: the
        // caller carries on as if the signal had been taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Base of the tests here. Its helpers work on file names relative to the test's own folder, so
// clips of the same name in different tests don't collide.
class FootageTest : public TevhostTest {
protected:
    // The base class goes first so that the test's folder is set up before a skip can happen. A
    // skip in SetUp keeps the test body from running, but TearDown still follows.
    void SetUp() override {
        TevhostTest::SetUp();
        if (!haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // A 64x36 test picture at a rate, with a 440 Hz tone when asked.
    void makeClip(const std::string& name, const std::string& rate, double seconds, bool withAudio,
                  const std::string& codec = "-c:v libx264 -pix_fmt yuv420p -movflags +faststart") {
        // std::to_string writes six decimals, so 0.46 becomes "0.460000", which is precise enough
        // for the half-frame lengths used below.
        const std::string length = std::to_string(seconds);
        // Both lavfi sources are endless. The -t stands after the inputs and so limits the output;
        // without it ffmpeg would not stop.
        ffmpeg("-f lavfi -i testsrc2=size=64x36:rate=" + rate +
               (withAudio ? " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a aac" : "") + " -t " + length +
               " " + codec + " " + name);
    }

    // The duration the container states for the stream, not a measured one. A missing stream gives
    // "" and a container without stream durations gives "N/A"; atof turns both into 0, so a
    // comparison with a real length fails.
    double seconds(const std::string& file, const std::string& streams) {
        return std::atof(probe(file, streams, "stream=duration").c_str());
    }

    // -count_frames makes ffprobe decode the whole stream and count what comes out, where the
    // header's own frame count could promise more than the file holds. When ffprobe prints no
    // number the result is 0.
    long frameCount(const std::string& file) {
        return std::atol(shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 " + file)
                             .c_str());
    }
};

// --- Frame rate, audio, alpha ------------------------------------------------

struct RateCase {
    // Passed to ffmpeg as it stands; the test also picks its expected message and its name from
    // this text.
    const char* rate;
    // The same rate as a number, for working out the clip's length. It must agree with `rate`, or
    // the clip gets another number of frames.
    double framesPerSecond;
    int frames;
};

class FrameRateTest : public FootageTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameRateTest, TheInputRateIsKeptExactly) {
    const RateCase& rateCase = GetParam();
    // Half a frame short of the last frame's end: exactly `frames` frames.
    makeClip("in.mp4", rateCase.rate, (rateCase.frames - 0.5) / rateCase.framesPerSecond, false);
    // Checks the clip before tevhost is blamed. For 25 fps the length is 11.5 / 25 = 0.46 s: frame
    // 11 starts at 0.44 s and is in, frame 12 would start at 0.48 s and is out, which leaves 12
    // frames.
    ASSERT_EQ(frameCount("in.mp4"), rateCase.frames);
    const RunResult run = tevhost({"render", kFixture, "-i", "in.mp4", "-o", "out.mp4", "--set", "Bar=off"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared as ffprobe's fraction text, so 30000/1001 turned into a rounded 29.97 would fail
    // here.
    EXPECT_EQ(probe("out.mp4", "v", "stream=r_frame_rate"), probe("in.mp4", "v", "stream=r_frame_rate"));
    EXPECT_EQ(frameCount("out.mp4"), rateCase.frames);
    const std::string rateText = std::string(rateCase.rate) == "25" ? "25" : "30000/1001";
    EXPECT_NE(run.err.find("at " + rateText + " fps"), std::string::npos) << run.err;
}

// GoogleTest allows only letters, digits and underscores in these names, so "30000/1001" can't
// serve as one. The first character is enough to tell the two rates apart.
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateTest,
                         ::testing::Values(RateCase{"25", 25.0, 12}, RateCase{"30000/1001", 30000.0 / 1001.0, 12}),
                         [](const auto& info) { return std::string(info.param.rate[0] == '2' ? "Pal25" : "Ntsc2997"); });

TEST_F(FootageTest, RationalRatesAreTakenOnTheCommandLine) {
    const RunResult run =
        tevhost({"render", kFixture, "-s", "32x18", "-r", "ntsc", "-t", "00:00:00.400", "-o", "out.mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(probe("out.mp4", "v", "stream=r_frame_rate"), "30000/1001");
    // Frames whose start lies before 0.4 s: 0.4 x 29.97 = 11.99, so 12.
    EXPECT_EQ(frameCount("out.mp4"), 12);
}

TEST_F(FootageTest, AudioIsKeptAndCutToTheRenderedRange) {
    makeClip("in.mp4", "25", 2.0, true);
    const RunResult run =
        tevhost({"render", kFixture, "-i", "in.mp4", "-ss", "00:00:00.5", "-t", "1", "-o", "out.mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("audio aac copied"), std::string::npos) << run.err;
    EXPECT_EQ(probe("out.mp4", "a", "stream=codec_name"), "aac");
    // At 25 fps a frame lasts 0.04 s, so a single frame too many or too few falls outside this
    // tolerance.
    EXPECT_NEAR(seconds("out.mp4", "v"), 1.0, 0.01);
    // Looser than for video: copied AAC can be cut only between packets, and one packet of 1024
    // samples at 48 kHz lasts about 0.021 s.
    EXPECT_NEAR(seconds("out.mp4", "a"), 1.0, 0.05);
    EXPECT_EQ(frameCount("out.mp4"), 25);

    // WebM takes no AAC: the audio is re-encoded, and still cut.
    const RunResult webm = tevhost({"render", kFixture, "-i", "in.mp4", "-t", "0.6", "-o", "out.webm"});
    ASSERT_EQ(webm.exitCode, 0) << webm.err;
    EXPECT_NE(webm.err.find("audio aac re-encoded as opus"), std::string::npos) << webm.err;
    EXPECT_EQ(probe("out.webm", "a", "stream=codec_name"), "opus");

    const RunResult silent = tevhost({"render", kFixture, "-i", "in.mp4", "-t", "1", "-o", "silent.mp4", "--no-audio"});
    ASSERT_EQ(silent.exitCode, 0) << silent.err;
    EXPECT_NE(silent.err.find("audio dropped (--no-audio)"), std::string::npos) << silent.err;
    // probe answers "" when the file has no audio stream at all.
    EXPECT_EQ(probe("silent.mp4", "a", "stream=codec_name"), "");
    expectNoPartialFiles();
}

// The input: VP9 with alpha, left half opaque, right half a quarter covered.
// The fixture effect with Gain 1 and no bar gives its input back, so alpha
// must come through reading, rendering and writing.
struct AlphaCase {
    // A '%' marks a numbered picture sequence. The test then reads frames/0001.png, so a new
    // sequence case must use that folder and numbering.
    const char* output;
    const char* codec;  // "" for the default
    // Text that must appear in tevhost's stderr, showing which encoder was chosen.
    const char* summary;
};

class AlphaTest : public FootageTest, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaTest, AlphaIsReadFromVp9AndKept) {
    const AlphaCase& alphaCase = GetParam();
    ffmpeg("-f lavfi -i \"color=c=red:s=64x36:r=25,format=rgba,geq=r='200':g='60':b='30':a='if(lt(X,32),255,64)'\" "
           "-t 0.4 -c:v libvpx-vp9 -pix_fmt yuva420p in.webm");
    std::vector<std::string> arguments = {"render", kFixture, "-i", "in.webm", "-o", alphaCase.output,
                                          "--set", "Bar=off"};
    // With an empty codec the option is left out altogether, so the choice made from the file name
    // is what gets tested.
    if (alphaCase.codec[0] != '\0')
        arguments.insert(arguments.end(), {"--codec", alphaCase.codec});
    const RunResult run = tevhost(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(alphaCase.summary), std::string::npos) << run.err;

    const std::string output = alphaCase.output;
    // The video branch reads the second frame and the sequence its first; the source picture
    // doesn't change over time, so either will do. WebM asks for the libvpx decoder because
    // ffmpeg's built-in VP9 decoder drops the alpha.
    const Picture frame = output.find('%') != std::string::npos
                              ? loadPicture(directory / "frames" / "0001.png")
                              : videoFrame(output, 1, output.find(".webm") != std::string::npos);
    // Picture::pixel checks no bounds and an unreadable picture has no bytes, so the test must
    // stop here before it reads any pixel.
    ASSERT_EQ(frame.width, 64);
    // Columns 10 and 50 lie well away from the edge at 32, where lossy coding mixes the two
    // halves.
    EXPECT_NEAR(frame.pixel(10, 18)[3], 255, 2);
    EXPECT_NEAR(frame.pixel(50, 18)[3], 64, 6);
    // Straight colour survives the premultiplied trip through the effect.
    EXPECT_NEAR(frame.pixel(50, 18)[0], 200, 16);
    // The opaque half has the tighter bound. At alpha 64, 200 is premultiplied to about 50, and
    // one 8-bit step there is worth about 255 / 64 = 4 steps of straight colour; at alpha 255 it
    // is worth one.
    EXPECT_NEAR(frame.pixel(10, 18)[0], 200, 10);
}

INSTANTIATE_TEST_SUITE_P(Outputs, AlphaTest,
                         ::testing::Values(AlphaCase{"frames/%04d.png", "", "PNG"},
                                           AlphaCase{"out.mov", "", "ProRes 4444"},
                                           AlphaCase{"out.mov", "qtrle", "QuickTime Animation"},
                                           AlphaCase{"out.webm", "", "VP9 with alpha"}),
                         [](const auto& info) {
                             const std::string codec = info.param.codec;
                             const std::string output = info.param.output;
                             // Test names must be unique. Two cases share out.mov, so once the
                             // sequence and WebM are ruled out the codec has to tell them apart.
                             return output.find('%') != std::string::npos ? std::string("Png")
                                    : output.find(".webm") != std::string::npos ? std::string("WebM")
                                    : codec.empty()                           ? std::string("ProRes")
                                                                              : std::string("Animation");
                         });

TEST_F(FootageTest, Mp4SaysOverWhatAlphaWasFlattened) {
    const RunResult run = tevhost(
        {"render", kFixture, "-s", "32x18", "-n", "2", "-o", "out.mp4", "--set", "Bar=off", "--background", "white"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("alpha flattened over white"), std::string::npos) << run.err;
    // The demo scene's empty corner is white now.
    const Picture frame = videoFrame("out.mp4", 0);
    // Not exactly 255, since the lossy encoding and the conversion from YUV may shift white a
    // little.
    EXPECT_GT(frame.pixel(1, 1)[0], 240);
}

TEST_F(FootageTest, OddSizesArePaddedOnlyWhenAsked) {
    const RunResult refused = tevhost({"render", kFixture, "-s", "33x19", "-n", "2", "-o", "odd.mp4"});
    // 4:2:0 video needs even sides, so 33x19 goes up to 34x20. The exit code is 2 here, while the
    // refusals to overwrite a file below expect 1.
    expectError(refused, "add --pad to pad it to 34x20", 2);
    EXPECT_FALSE(fs::exists(directory / "odd.mp4"));
    const RunResult padded = tevhost({"render", kFixture, "-s", "33x19", "-n", "2", "-o", "odd.mp4", "--pad"});
    ASSERT_EQ(padded.exitCode, 0) << padded.err;
    EXPECT_NE(padded.err.find("34x20"), std::string::npos) << padded.err;
    EXPECT_EQ(probe("odd.mp4", "v", "stream=width"), "34");
    // ProRes keeps any size.
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "33x19", "-n", "2", "-o", "odd.mov"}).exitCode, 0);
    EXPECT_EQ(probe("odd.mov", "v", "stream=width"), "33");
}

// --- Damaged input -----------------------------------------------------------

TEST_F(FootageTest, ATruncatedInputEndsAtItsLastGoodFrameAndFails) {
    // Short groups of pictures, so that half the file still holds good frames.
    makeClip("whole.mp4", "25", 2.0, false, "-c:v libx264 -pix_fmt yuv420p -g 5 -bf 0 -movflags +faststart");
    const std::string whole = fileText(directory / "whole.mp4");
    // Cutting the file works only because +faststart put the index before the picture data. With
    // the index at the end, the first half could not be opened at all.
    std::ofstream(directory / "half.mp4", std::ios::binary) << whole.substr(0, whole.size() / 2);

    const RunResult run = tevhost({"render", kFixture, "-i", "half.mp4", "-o", "out.mp4"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("tevhost: warning: input half.mp4 is damaged"), std::string::npos) << run.err;
    // 50 is what the index promises, 2.0 s at 25 fps, although half the data is gone.
    EXPECT_NE(run.err.find("of the 50 frames"), std::string::npos) << run.err;
    // No frozen tail: the output holds the good frames only.
    const long frames = frameCount("out.mp4");
    // The bounds are wide because half the bytes need not be half the frames; they rule out an
    // almost empty output and one filled up to 50.
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 45);

    // -y is needed because the failed run above kept its shortened out.mp4. --keep-going changes
    // the exit code to 0, while the warning and the number of frames stay the same.
    const RunResult accepted = tevhost({"render", kFixture, "-i", "half.mp4", "-o", "out.mp4", "-y", "--keep-going"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_NE(accepted.err.find("is damaged"), std::string::npos) << accepted.err;
    EXPECT_EQ(frameCount("out.mp4"), frames);
}

// --- Files that must not be replaced -----------------------------------------

TEST_F(FootageTest, ExistingOutputsNeedYesAndTheInputIsNeverOverwritten) {
    makeClip("in.mp4", "25", 0.4, false);
    const std::string input = fileText(directory / "in.mp4");
    ASSERT_EQ(tevhost({"render", kFixture, "-i", "in.mp4", "-o", "out.mov"}).exitCode, 0);
    const std::string first = fileText(directory / "out.mov");

    // The other Gain makes the picture differ, so a file replaced in spite of the error would show
    // in the byte comparison.
    expectError(tevhost({"render", kFixture, "-i", "in.mp4", "-o", "out.mov", "--set", "Gain=0.5"}),
                "out.mov exists; add -y to overwrite it", 1);
    EXPECT_EQ(fileText(directory / "out.mov"), first);
    ASSERT_EQ(tevhost({"render", kFixture, "-i", "in.mp4", "-o", "out.mov", "--set", "Gain=0.5", "-y"}).exitCode, 0);
    EXPECT_NE(fileText(directory / "out.mov"), first);

    // The second spelling names the same file, so comparing the path texts alone would miss it.
    // With -y given, the refusal can't come from the plain check for existing files.
    for (const char* target : {"in.mp4", "./in.mp4"})
        expectError(tevhost({"render", kFixture, "-i", "in.mp4", "-o", target, "-y"}), "never writes over its input", 1);
    // A sequence written over the sequence it reads.
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "3", "-o", "seq/%04d.png"}).exitCode, 0);
    // Kept to compare after the refused run, whose Gain=0 would have changed the picture.
    const std::string frame = fileText(directory / "seq" / "0002.png");
    expectError(tevhost({"render", kFixture, "-i", "seq/%04d.png", "-o", "seq/%04d.png", "-y", "--set", "Gain=0"}),
                "never writes over its input", 1);
    EXPECT_EQ(fileText(directory / "seq" / "0002.png"), frame);
    EXPECT_EQ(fileText(directory / "in.mp4"), input);
}

TEST_F(FootageTest, StaleTemporariesOfAKilledRunAreCleaned) {
    // A run that no longer exists (pid 0x7ffffff0 is above any real pid).
    std::ofstream(directory / ".out.partial-2147483632.mp4") << "half an mp4";
    std::ofstream(directory / ".out.partial-2147483632.video.mp4") << "half an mp4";
    fs::create_directories(directory / ".frames.partial-2147483632");
    // Its process is just as dead, but it belongs to another output name, so neither run below may
    // remove it.
    std::ofstream(directory / ".other.partial-2147483632.mp4") << "not ours";
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "out.mp4"}).exitCode, 0);
    // A name without an extension is written as a folder of frames, so its leftover is a directory
    // and not a file.
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "frames"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(directory / ".out.partial-2147483632.mp4"));
    EXPECT_FALSE(fs::exists(directory / ".out.partial-2147483632.video.mp4"));
    EXPECT_FALSE(fs::exists(directory / ".frames.partial-2147483632"));
    EXPECT_TRUE(fs::exists(directory / ".other.partial-2147483632.mp4"));
}

// --- Names, seeking ----------------------------------------------------------

TEST_F(FootageTest, PrintfOutputPatternsAndStartNumbers) {
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "3", "-o", "out/%04d.png"}).exitCode, 0);
    std::vector<std::string> names;
    for (const fs::path& frame : framesIn(directory / "out"))
        names.push_back(frame.filename().string());
    // Comparing the whole list also catches a surplus file and numbering that starts at 0.
    EXPECT_EQ(names, (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));

    // Goes into the same folder without -y: the three frames already there have other names, so
    // nothing would be overwritten.
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "out/shot_%03d.png", "--start-number", "7"})
                  .exitCode,
              0);
    EXPECT_TRUE(fs::exists(directory / "out" / "shot_007.png"));
    EXPECT_TRUE(fs::exists(directory / "out" / "shot_008.png"));
    EXPECT_EQ(loadPicture(directory / "out" / "shot_008.png").width, 16);
    expectNoPartialFiles();
}

TEST_F(FootageTest, SeekingStartsTheInputLater) {
    // Frame n is red 8n (0 to 248) at 25 fps; the fixture passes it through.
    ffmpeg("-f lavfi -i \"nullsrc=s=64x36:r=25,format=rgb24,geq=r='min(8*N,255)':g=128:b=128\" -t 2 "
           "-c:v libx264 -pix_fmt yuv444p -crf 0 in.mp4");
    // The control: without --from the first frame must be frame 0, with red 0.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", "in.mp4", "-n", "1", "-o", "start.png", "--set", "Bar=off"}).exitCode,
              0);
    ASSERT_EQ(tevhost({"render", kFixture, "-i", "in.mp4", "--from", "0:01.2", "-n", "1", "-o", "later.png", "--set",
                       "Bar=off"})
                  .exitCode,
              0);
    // 1.2 s is frame 30: red 240.
    EXPECT_NEAR(loadPicture(directory / "later.png").pixel(30, 18)[0], 240, 4);
    // Neighbouring frames differ by 8 in red, so a tolerance of 4 tells them apart: one frame off
    // at 1.2 s would give 232 or 248 instead of 240.
    EXPECT_NEAR(loadPicture(directory / "start.png").pixel(30, 18)[0], 0, 4);
}

// --- Feedback and stopping ---------------------------------------------------

TEST_F(FootageTest, ANonTerminalRunPrintsProgressLines) {
    const RunResult run = tevhost(
        {"render", kFixture, "-s", "640x360", "-n", "120", "-o", "out.mp4", "--stats-period", "0.05"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Counts the progress lines. Two or more show that progress is repeated during the run and not
    // just reported once.
    size_t lines = 0;
    for (size_t at = run.err.find("tevhost: render: frame "); at != std::string::npos;
         at = run.err.find("tevhost: render: frame ", at + 1))
        ++lines;
    EXPECT_GE(lines, 2u) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no terminal codes in a log";
    EXPECT_NE(run.err.find("/120 ("), std::string::npos) << run.err;

    // The very short period would produce many lines, so an empty stderr shows that -q silences
    // them along with everything else.
    const RunResult quiet = tevhost({"render", kFixture, "-q", "-s", "64x36", "-n", "20", "-o", "q.mp4",
                                     "--stats-period", "0.01"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST_F(FootageTest, TheFirstSigintFinishesAValidShorterFile) {
    const pid_t pid =
        startTevhost({"render", kFixture, "-s", "320x180", "-n", "100000", "-o", "long.mp4", "--stats-period", "0.1"});
    // Must stop here on failure: kill() with pid 0 would signal the test's own process group, and
    // with -1 every process it may signal.
    ASSERT_GT(pid, 0);
    // Wait until frames are being written, then ask it to stop.
    for (int i = 0; i < 300 && fileText(directory / "stderr.txt").find("render: frame") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Sent even if no progress line turned up within the 300 waits of 50 ms (15 s); the checks on
    // the output then decide.
    kill(pid, SIGINT);
    const RunResult run = waitFor(pid);
    // 130 is the shell convention 128 + 2 for SIGINT. A process killed by the signal itself would
    // give -1, so this also shows that tevhost caught it and exited by its own choice.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("stopped by Ctrl-C"), std::string::npos) << run.err;
    ASSERT_TRUE(fs::exists(directory / "long.mp4"));
    // Counted by decoding, then compared with the number in the message, so the file must hold
    // just as many frames as tevhost reports.
    const long frames = frameCount("long.mp4");
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 100000);
    EXPECT_NE(run.err.find("with the " + std::to_string(frames) + " frames done"), std::string::npos) << run.err;
    expectNoPartialFiles();
}

TEST_F(FootageTest, ASecondSigintAbortsAndRemovesTheOutput) {
    // The second signal follows as soon as the first has been taken, while
    // the frame it came in and the encoder's finish are still under way; the
    // encoder is killed, nothing is left.
    const pid_t pid = startTevhost({"render", kPlugin, "-s", "320x180", "-n", "100000", "-o", "abort.mp4",
                                    "--stats-period", "0.1"});
    // The same guard as above, since two signals go to this pid.
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 600 && fileText(directory / "stderr.txt").find("render: frame") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    // Ordinary signals don't queue: a second SIGINT sent while the first is pending is lost, and
    // the run would end with a finished shorter file as in the test before.
    waitUntilDelivered(pid, SIGINT);
    kill(pid, SIGINT);
    const RunResult run = waitFor(pid);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("aborted by a second Ctrl-C; the unfinished output was removed"), std::string::npos)
        << run.err;
    // Unlike after a single Ctrl-C, not even a shortened file may remain.
    EXPECT_FALSE(fs::exists(directory / "abort.mp4"));
    expectNoPartialFiles();
}

}  // namespace
