/*
 * Finds the Linux reference frames on disk and compares rendered frames with them. The folder
 * comes from the environment or from the program's own path, the file name from the scenario's
 * name. A file that cannot be read becomes a test failure and an empty result instead of an
 * exception, so the caller must stop on an empty result itself.
 */
#include "WindowsTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "support/ImageCompare.h"

namespace windows_test {

std::filesystem::path programPath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The call returns the length without the terminating null, so this cuts off the unused rest
    // of the buffer. On failure it returns 0 and the path is empty.
    path.resize(length);
    return path;
}

std::filesystem::path referenceFolder()
{
    if (const char* folder = std::getenv("TEV_REFERENCE_FRAMES"); folder && *folder)
        return folder;
    return programPath().parent_path() / "reference-frames";
}

std::vector<hostkit::Image> referenceFrames(const render_scenarios::Scenario& scenario)
{
    const std::filesystem::path file = referenceFolder() / (std::string(scenario.name) + ".rgba");
    try {
        return render_scenarios::readFrames(file.string());
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << error.what()
                      << " (the Linux side writes them: build/tests/windows/tev_reference_frames FOLDER)";
        return {};
    }
}

void expectSameFrame(const hostkit::Image& actual, const hostkit::Image& expected, const std::string& stem)
{
    // Unequal sizes end only this function, before the comparison, which takes one width and
    // height for both pictures.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    const testing_support::ImageDifference d =
        testing_support::compareImages(actual.pixels, expected.pixels, actual.width, actual.height, 0);
    EXPECT_EQ(d.maxChannelError, 0) << stem << ": mean error " << d.meanError << ", "
                                    << 100.0 * (1.0 - d.shareWithin) << "% of pixels differ";
    if (d.maxChannelError != 0)
        testing_support::writeComparisonPictures(stem, actual.pixels, expected.pixels, actual.width, actual.height);
}

}  // namespace windows_test
