#pragma once
// Pieces the Windows test program's cases share: where the program and the
// Linux reference frames are, and the exact comparison of rendered frames.

#include <filesystem>
#include <string>
#include <vector>

#include "RenderScenarios.h"

namespace windows_test {

std::filesystem::path programPath();

// Where the Linux side wrote its frames: TEV_REFERENCE_FRAMES, else the
// folder "reference-frames" beside this program.
std::filesystem::path referenceFolder();

// The Linux module's frames of the scenario; empty, with a test failure that
// says how to make them, when they are missing.
std::vector<hostkit::Image> referenceFrames(const render_scenarios::Scenario& scenario);

// Expects the frame to equal the reference byte for byte. On a difference the
// actual, expected and difference pictures are written, named by `stem`, into
// the current folder.
void expectSameFrame(const hostkit::Image& actual, const hostkit::Image& expected, const std::string& stem);

}  // namespace windows_test
