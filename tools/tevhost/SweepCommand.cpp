// tevhost sweep: one picture that shows what parameters do. Every
// combination of the --vary values is rendered by a fresh instance from the
// same input, through the same few warm-up frames, to the same host time,
// and laid out in a labelled grid: the first --vary runs across, the
// combinations of the others run down.

#include "hostkit/GLContext.h"
#include "hostkit/Readback.h"
#include "tools/tevhost/Canvas.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/HostClock.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/OutputFiles.h"
#include "tools/tevhost/ParameterCatalog.h"
#include "tools/tevhost/Progress.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tevhost {
namespace {

constexpr int kMaxDefaultCellWidth = 480;
constexpr int kMargin = 8;
// Checked against the product of all axis lengths before any cell is rendered.
constexpr int kMaxCells = 256;
constexpr uint8_t kLabelColour[3] = {235, 235, 235};
constexpr uint8_t kHeaderColour[3] = {255, 214, 120};

struct Axis {
    std::string name;                  // the parameter's own name
    std::vector<std::string> texts;    // values as given
    std::vector<ParameterValue> values;
};

// Resolves each listed value separately as NAME=VALUE, so each one gets its own check and warning.
// The axis takes the catalog's name for the parameter, not the spelling typed, while the labels
// keep the values as typed.
Axis parseAxis(const ParameterCatalog& catalog, const std::string& text) {
    const auto [name, list] = splitAssignment("--vary", text, "NAME=V1,V2,...");
    Axis axis;
    for (const std::string& value : splitList(list)) {
        ParameterValue resolved = catalog.resolve(name + "=" + value);
        if (!resolved.warning.empty())
            std::fprintf(stderr, "tevhost: warning: %s\n", resolved.warning.c_str());
        axis.name = catalog.parameters()[resolved.index].name;
        axis.texts.push_back(value);
        axis.values.push_back(std::move(resolved));
    }
    return axis;
}

// The text cut (ending in "..") to fit the width at this scale.
std::string fitted(std::string text, int width, int scale) {
    // Each pass drops three characters and adds two dots, a net loss of one: "abcdef" becomes
    // "abc..", then "ab..". It stops at two characters even if those are still too wide.
    while (text.size() > 2 && textWidth(text, scale) > width)
        text = text.substr(0, text.size() - 3) + "..";
    return text;
}

// The label of every cell, in cell order: the first axis changes fastest.
std::vector<std::string> cellLabels(const std::vector<Axis>& axes, long cellCount) {
    std::vector<std::string> labels;
    for (long index = 0; index < cellCount; ++index) {
        std::string label;
        // The index is read as a mixed-radix number, one digit per axis. With axes of 3 and 2
        // values, index 4 gives 4 % 3 = 1, then 1 % 2 = 1: the second value of both. runSweep
        // decodes cells the same way, and the two must stay in step or labels would name the wrong
        // values.
        long rest = index;
        for (const Axis& axis : axes) {
            const size_t choice = static_cast<size_t>(rest % static_cast<long>(axis.values.size()));
            rest /= static_cast<long>(axis.values.size());
            label += (label.empty() ? "" : " ") + axis.name + "=" + axis.texts[choice];
        }
        labels.push_back(label);
    }
    return labels;
}

}  // namespace

int runSweep(const SweepOptions& options) {
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
    if (extensionOf(options.output) != "png")
        throw UsageError("sweep writes a .png, got -o " + options.output);
    const InputSource source = describeInput(options.input, -1);
    refuseToWriteOverInput(options.output, source.files);
    refuseToOverwrite(options.output, options.overwrite);
    removeStaleTemporaries(options.output);

    // The cell size: asked for, else the input's at most 480 wide.
    FrameSize cell{kMaxDefaultCellWidth, kMaxDefaultCellWidth * 9 / 16};
    // The demo input without a requested size keeps the preset 480x270.
    if (options.size) {
        cell = *options.size;
    } else if (source.kind != InputSource::Kind::Demo) {
        auto probe = openInput(source, InputRequest{options.rate, options.fromSeconds, std::nullopt, cell, false});
        cell = {probe->width(), probe->height()};
        // Scales the height by the same factor, so 1920x1080 becomes 480x270; the lower bound of 1
        // keeps a very wide, flat input from rounding to no height.
        if (cell.width > kMaxDefaultCellWidth)
            cell = {kMaxDefaultCellWidth,
                    std::max(1, static_cast<int>(std::lround(static_cast<double>(cell.height) * kMaxDefaultCellWidth /
                                                             cell.width)))};
    }

    hostkit::GLContext context;
    context.makeCurrent();
    std::unique_ptr<hostkit::PluginLibrary> plugin = loadPlugin(pluginPath);
    // Declared after the context and the library, so on any exit it runs while both still exist.
    OnExit releasePlugin([&] { plugin->deinitialise(); });

    // The axes are read against the plug-in's parameters.
    std::vector<Axis> axes;
    {
        // This small instance serves only to look up parameters; its size has no bearing on the
        // cells.
        EffectChain probe(*plugin, 64, 36, 1);
        const ParameterCatalog catalog(*plugin, probe.firstInstance());
        for (const std::string& text : options.variations)
            axes.push_back(parseAxis(catalog, text));
        probe.release();
    }
    long cellCount = 1;
    for (const Axis& axis : axes)
        cellCount *= static_cast<long>(axis.values.size());
    if (cellCount > kMaxCells)
        throw UsageError("--vary asks for " + std::to_string(cellCount) + " cells; a sweep holds at most " +
                         std::to_string(kMaxCells));
    // Needs at least one axis. The cell count is a multiple of the first axis's length, so the
    // division for the rows is exact: 3 and 2 values make 6 cells in 3 columns and 2 rows.
    const int columns = static_cast<int>(axes.front().values.size());
    const int rows = static_cast<int>(cellCount / columns);

    // Frames leading up to the shown time, none before host time 0.
    const long warmUp = std::min<long>(options.warmUp, static_cast<long>(std::floor(options.atSeconds *
                                                                                    options.rate.value() + 1e-9)));
    // The clock starts early enough that frame warmUp falls on the requested time. At 30 fps, time
    // 0.1 and a warm-up of 10, the limit is floor(3.000000001) = 3 frames, so the clock starts at
    // 0. The 1e-9 above keeps a product just under a whole number from losing a frame.
    const HostClock clock(options.atSeconds - options.rate.secondsAt(warmUp), options.rate, options.bpm);

    // One label size for the whole grid: large when every label fits its cell.
    const std::vector<std::string> labels = cellLabels(axes, cellCount);
    int labelScale = 2;
    // One label that is too wide at scale 2 shrinks them all, so the grid never mixes sizes.
    for (const std::string& label : labels)
        if (textWidth(label, 2) > cell.width - 4)
            labelScale = 1;
    // Heights are reserved for scale 2 even when the text ends up smaller, so the layout does not
    // depend on the label scale.
    const int labelHeight = textHeight(2) + 6;
    const int headerHeight = textHeight(2) + 2 * kMargin;
    // Each column brings its cell and the margin to its right, after one margin at the left edge:
    // three 480-wide columns make 8 + 3 * 488 = 1472 pixels.
    hostkit::Image grid(kMargin + columns * (cell.width + kMargin), headerHeight + rows * (cell.height + labelHeight + kMargin));
    fillCheckerboard(grid);
    char header[160];
    std::snprintf(header, sizeof header, "%s at %s", pluginName(*plugin).c_str(), timeText(options.atSeconds).c_str());
    // The smaller scale is tried first; only a header still too wide at that scale is cut.
    const int headerScale = textWidth(header, 2) <= grid.width - 2 * kMargin ? 2 : 1;
    drawText(grid, kMargin, kMargin, fitted(header, grid.width - 2 * kMargin, headerScale), headerScale,
             kHeaderColour);

    Progress progress(cellCount * (warmUp + 1), "sweep");
    long framesDone = 0;
    for (long index = 0; index < cellCount; ++index) {
        // Checked between cells only. The picture is written after the loop, so stopping here
        // leaves no partial output.
        if (interruptRequested())
            throw std::runtime_error("interrupted; nothing was written");
        // Which value of each axis: the first changes fastest (across).
        std::vector<size_t> choice(axes.size());
        long rest = index;
        for (size_t a = 0; a < axes.size(); ++a) {
            choice[a] = static_cast<size_t>(rest % static_cast<long>(axes[a].values.size()));
            rest /= static_cast<long>(axes[a].values.size());
        }

        EffectChain chain(*plugin, cell.width, cell.height, 1);
        // Opened anew for each cell, so that a moving input starts from the same point every time.
        std::unique_ptr<InputFeed> input =
            openInput(source, InputRequest{options.rate, options.fromSeconds, cell, cell, false});
        // Runs at the end of each pass, also on a throw, while the GL context is still alive. It
        // is declared after input and chain so that both still exist when it runs.
        OnExit releaseGL([&] {
            input->release();
            chain.release();
        });
        const ParameterCatalog catalog(*plugin, chain.firstInstance());
        const AppliedParameters parameters = applyParameters(catalog, chain, options.parameters);
        // Swept values go in after the fixed parameters, so for a parameter named in both, the
        // swept value is set last.
        for (size_t a = 0; a < axes.size(); ++a)
            chain.apply(axes[a].values[choice[a]], axes[a].name + "=" + axes[a].texts[choice[a]]);
        input->create();
        const hostkit::HostFramebuffer* output = nullptr;
        for (long frame = 0; frame <= warmUp; ++frame) {
            const HostTick tick = clock.tick(frame);
            // Only a failure on the first frame is an error. An input that ends later in the
            // warm-up does not stop the cell, which goes on rendering from the input's texture.
            if (!input->advance(static_cast<int>(frame), tick.seconds) && frame == 0)
                throw std::runtime_error("cannot read input " + options.input + ": it has no frames");
            chain.animate(parameters.animations, tick.seconds);
            output = &chain.render(input->texture(), tick, frame);
            progress.update(++framesDone);
        }
        // Only the last frame is read back; the earlier ones just build up the effect's state.
        // This must happen before the guard above releases the chain that owns the output.
        const hostkit::Image picture =
            hostkit::readFramebuffer(output->framebuffer(), cell.width, cell.height, hostkit::RowOrder::TopDown);

        // The column equals the first axis's choice, because columns is that axis's length; the
        // quotient numbers the combinations of the others.
        const int column = static_cast<int>(index % columns);
        const int row = static_cast<int>(index / columns);
        const int left = kMargin + column * (cell.width + kMargin);
        const int top = headerHeight + row * (cell.height + labelHeight + kMargin);
        blendOver(grid, left, top, picture);
        drawText(grid, left, top + cell.height + 4, fitted(labels[static_cast<size_t>(index)], cell.width, labelScale),
                 labelScale, kLabelColour);
    }

    // The PNG is written under a temporary name and committed only when complete, so a failed
    // write does not leave half a picture at the output path.
    const std::string temporary = temporarySibling(options.output);
    try {
        prepareOutputLocation(options.output);
        writePng(temporary, grid, options.output);
        commitFile(temporary, options.output);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    progress.finish("swept " + std::to_string(cellCount) + " cells (" + std::to_string(columns) + " x " +
                    std::to_string(rows) + ") of " + std::to_string(cell.width) + "x" + std::to_string(cell.height) +
                    " at host time " + timeText(options.atSeconds) + " -> " + options.output);
    return 0;
}

}  // namespace tevhost
