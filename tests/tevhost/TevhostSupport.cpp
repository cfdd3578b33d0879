/*
 * Runs the built tool in a private folder and turns what it leaves behind into values a test can
 * compare. SetUp makes `directory`, where the runs and media helpers work until TearDown deletes
 * it. A foreground run goes through tevhost(), a background one through startTevhost() and then
 * waitFor(); both end in collect(), which reads and deletes the same two output files, so runs
 * must not overlap. The media helpers build on shell(), and pictures come back through
 * loadPicture() as four bytes per pixel.
 */
#include "TevhostSupport.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tevhost_test {

using testing_support::shellQuoted;
Picture loadPicture(const fs::path& path) {
    Picture picture;
    int channels = 0;
    // The last argument makes stb deliver four channels whatever the file holds, so `channels`,
    // the file's own count, plays no part in the size below.
    unsigned char* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
    if (data == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return picture;
    }
    picture.rgba.assign(data, data + static_cast<size_t>(picture.width) * picture.height * 4);
    stbi_image_free(data);
    return picture;
}

bool hasContent(const Picture& picture) {
    size_t visible = 0;
    // The bounds start at opposite extremes, 765 and 0, so the first visible pixel sets both. Sums
    // of 282 and 390 count as content; 100 and 130 differ by exactly 30 and do not.
    int minimum = 255 * 3, maximum = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        // Invisible pixels may still carry colour, as those of makeStill do, and must not count as
        // content.
        if (picture.rgba[i + 3] == 0)
            continue;
        ++visible;
        const int sum = picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2];
        minimum = std::min(minimum, sum);
        maximum = std::max(maximum, sum);
    }
    return visible > 0 && maximum - minimum > 30;
}

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

void TevhostTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterised tests contain slashes, which would turn the one folder name into
    // nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test programs running at the same time out of each other's folders.
    directory = fs::temp_directory_path() / ("tevhost-test-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(directory);
    fs::create_directories(directory);
}

void TevhostTest::TearDown() {
    // Always: a failed test has printed what it saw; its files must not pile
    // up in the temporary folder.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

RunResult TevhostTest::tevhost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    // `env -u` comes before the assignments, so a test that passes FX_DEMO_CLOCK=1 still gets it.
    // The operators and redirections stay unquoted because the shell must interpret them; values
    // from the test are quoted.
    std::vector<std::string> words = {"cd", shellQuoted(directory.string()), "&&", "env", "-u", "FX_DEMO_CLOCK"};
    for (const std::string& assignment : environment)
        words.push_back(shellQuoted(assignment));
    words.push_back(shellQuoted(kTevhost));
    for (const std::string& argument : arguments)
        words.push_back(shellQuoted(argument));
    words.push_back(">stdout.txt");
    words.push_back("2>stderr.txt");
    std::string command;
    for (const std::string& word : words) {
        command.append(word);
        command.push_back(' ');
    }
    // std::system answers a wait status in the same form as waitpid, so collect can decode both.
    return collect(std::system(command.c_str()));
}

RunResult TevhostTest::collect(int status) {
    RunResult run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = fileText(directory / "stdout.txt");
    run.err = fileText(directory / "stderr.txt");
    // Deleting the captured output leaves the folder with the tool's own files and keeps one run's
    // text out of the next.
    fs::remove(directory / "stdout.txt");
    fs::remove(directory / "stderr.txt");
    return run;
}

pid_t TevhostTest::startTevhost(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {kTevhost};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // execv wants a null-terminated array of writable pointers. They point into `words`, which
    // must therefore be complete before this and unchanged afterwards.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out = (directory / "stdout.txt").string();
    const std::string err = (directory / "stderr.txt").string();
    const pid_t pid = fork();
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its copied buffers a second time. 127 is the shell's code for a command that could
    // not be started.
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        unsetenv("FX_DEMO_CLOCK");
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

RunResult TevhostTest::waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return collect(status);
}

std::string TevhostTest::shell(const std::string& command) {
    const std::string full = "cd " + shellQuoted(directory.string()) + " && " + command;
    std::FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string output;
    char buffer[4096];
    size_t got = 0;
    // Read to the end before pclose, or a command with much output could be cut off. Appending by
    // count keeps zero bytes.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

void TevhostTest::ffmpeg(const std::string& arguments) {
    shell("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments);
}

std::string TevhostTest::probe(const std::string& file, const std::string& streams, const std::string& entry) {
    std::string value = shell("ffprobe -v error -select_streams " + streams + ":0 -show_entries " + entry +
                              " -of default=noprint_wrappers=1:nokey=1 " + shellQuoted(file));
    // ffprobe ends the bare value with a line break: "25/1\n" becomes "25/1", ready to compare.
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

Picture TevhostTest::videoFrame(const std::string& file, int frame, bool libvpx) {
    const std::string picture = "frame-" + std::to_string(frame) + ".png";
    // The decoder choice must precede -i to apply to the input; ffmpeg's own VP9 decoder drops the
    // alpha channel, libvpx keeps it. The comma is escaped because a bare one separates filters:
    // frame 3 gives select=eq(n\,3).
    ffmpeg(std::string(libvpx ? "-c:v libvpx-vp9 " : "") + "-i " + shellQuoted(file) + " -vf " +
           shellQuoted("select=eq(n\\," + std::to_string(frame) + ")") + " -frames:v 1 -pix_fmt rgba " + picture);
    Picture result = loadPicture(directory / picture);
    fs::remove(directory / picture);
    return result;
}

fs::path TevhostTest::makeStill(const std::string& name, int width, int height, unsigned char red,
                                unsigned char green, unsigned char blue) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Both offsets are divided by the height, so the disc stays round in a wide picture.
            const float dx = (x - width / 2.0f) / (height / 2.5f), dy = (y - height / 2.0f) / (height / 2.5f);
            // Opaque up to a squared distance of 0.8, transparent from 1.0, and linear between:
            // 0.9 gives 0.5, an alpha of 127.
            const float inside = 1.0f - std::min(1.0f, std::max(0.0f, (dx * dx + dy * dy - 0.8f) * 5.0f));
            unsigned char* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Red grows from left to right and blue from top to bottom, from 60% to just under
            // 100%, which gives hasContent a range to find. At the centre both are at 80%.
            p[0] = static_cast<unsigned char>(red * (0.6f + 0.4f * x / width));
            p[1] = green;
            p[2] = static_cast<unsigned char>(blue * (0.6f + 0.4f * y / height));
            p[3] = static_cast<unsigned char>(255.0f * inside);
        }
    const fs::path path = directory / name;
    stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4);
    return path;
}

std::vector<fs::path> TevhostTest::framesIn(const fs::path& folder) {
    std::vector<fs::path> frames;
    if (!fs::is_directory(folder))
        return frames;
    for (const auto& entry : fs::directory_iterator(folder))
        frames.push_back(entry.path());
    // Directory order is unspecified; zero-padded numbers make name order equal frame order.
    std::sort(frames.begin(), frames.end());
    return frames;
}

void TevhostTest::expectNoPartialFiles() {
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

void TevhostTest::expectError(const RunResult& run, const std::string& phrase, int exitCode) {
    // A negative exitCode accepts whatever non-zero code the run ended with.
    if (exitCode >= 0)
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
    else
        EXPECT_NE(run.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(run.err.rfind("tevhost: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(phrase), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    expectNoPartialFiles();
}

}  // namespace tevhost_test
