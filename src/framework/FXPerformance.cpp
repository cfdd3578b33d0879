// Two measurement facilities for tuning effects on real hosts, both silent
// unless switched on:
//  - the performance log: per instance, frame rate, CPU time of onRender and
//    GPU time of the frame over five-second windows, one line per window
//    appended to "perf.log" in the user's TevFX folder. On while "FX_PERF" is
//    set or a "perf_on" marker file sits in a candidate folder; both are
//    looked at again every 3 s, so logging starts and stops with the host
//    running.
//  - the pass times: the time of each pipeline stage averaged over 30
//    frames, one line on the standard error stream. On for the whole process
//    when "FX_PASS_TIMES" is set at load (PassTimes.h).
//
// Index:
// [SECTION] Clock and candidate folders
// [SECTION] Performance log
// [SECTION] Pass times

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "framework/FXBase.h"
#include "framework/PassTimes.h"
#include "framework/PerfLog.h"
#include "host/PluginDescriptor.h"
#include "platform/Platform.h"

namespace {

constexpr double kSwitchCheckInterval = 3.0;
constexpr double kWindowLength = 5.0;
// A global check time this far ahead means the clock went back.
constexpr double kClockWentBack = 10.0;
constexpr int kPerfSlots = 4;
constexpr const char kMarkerName[] = "perf_on";
constexpr const char kLogName[] = "perf.log";

double (*testClock)() = nullptr;

double steadySeconds()
{
    using namespace std::chrono;
    const auto nanoseconds = duration_cast<std::chrono::nanoseconds>(steady_clock::now().time_since_epoch());
    return static_cast<double>(nanoseconds.count()) / 1e9;
}

// The log switch as last looked up for the whole process; instances take it
// over at their own checks.
bool perfEnabledShared = false;
double perfNextGlobalCheck = 0.0;

std::string& perfFolderShared()
{
    static std::string folder;
    return folder;
}

}  // namespace

// [SECTION] Clock and candidate folders

namespace fx {

double monotonicSeconds()
{
    return testClock ? testClock() : steadySeconds();
}

void setMonotonicClockForTesting(double (*clock)())
{
    testClock = clock;
}

const std::vector<std::string>& candidatePerfFolders()
{
    static std::vector<std::string> folders;
    if (!folders.empty())
        return folders;
    constexpr char sep = platform::pathSeparator;
    const std::string documents = platform::documentsFolder();
    if (!documents.empty())
        folders.push_back(documents + sep + "TevFX" + sep);
    for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        if (const char* value = std::getenv(variable))
            folders.push_back(std::string(value) + sep + "Documents" + sep + "TevFX" + sep);
    }
    return folders;
}

}  // namespace fx

// [SECTION] Performance log

namespace {

// The marker's path in each candidate folder, made with the list; a check
// while frames run then builds no text.
const std::vector<std::string>& markerPaths(const std::vector<std::string>& candidates)
{
    static std::vector<std::string> paths;
    if (paths.size() != candidates.size()) {
        paths.clear();
        for (const std::string& candidate : candidates)
            paths.push_back(candidate + kMarkerName);
    }
    return paths;
}

// Looks up "FX_PERF" and the marker files for the whole process.
void checkPerfSwitches(double now)
{
    perfNextGlobalCheck = now + kSwitchCheckInterval;
    perfEnabledShared = std::getenv("FX_PERF") != nullptr;
    std::string& folder = perfFolderShared();
    folder.clear();
    const std::vector<std::string>& candidates = fx::candidatePerfFolders();
    const std::vector<std::string>& markers = markerPaths(candidates);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (platform::fileExists(markers[i])) {
            perfEnabledShared = true;
            folder = candidates[i];
            break;
        }
    }
    if (perfEnabledShared && folder.empty() && !candidates.empty())
        folder = candidates.front();
}

std::string pluginName()
{
    char name[17] = {};
    if (const PluginDescriptor* descriptor = registeredDescriptor())
        std::copy(std::begin(descriptor->info.PluginName), std::end(descriptor->info.PluginName), name);
    return name;
}

std::string localTimeStamp()
{
    char stamp[32] = {};
    std::tm local{};
    if (platform::localTimeNow(local))
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

}  // namespace

void FXBase::beginPerfFrame()
{
    const double now = fx::monotonicSeconds();
    if (now >= perfNextCheck) {
        perfNextCheck = now + kSwitchCheckInterval;
        if (now >= perfNextGlobalCheck || perfNextGlobalCheck > now + kClockWentBack)
            checkPerfSwitches(now);
        perfFolder = perfFolderShared();
        if (!perfEnabledShared) {
            perfActive = false;
            return;
        }
        if (!perfActive) {
            perfFrames = 0;
            perfGpuSamples = 0;
            perfNextWrite = now + kWindowLength;
            perfWindowStart = now;
            perfCpuTotal = perfCpuMax = 0.0;
            perfGpuTotal = perfGpuMax = 0.0;
            perfActive = true;
        }
    } else if (!perfActive) {
        return;
    }

    perfFrameStart = now;
    if (!perfQueriesCreated) {
        glGenQueries(static_cast<GLsizei>(perfQueries.size()), perfQueries.data());
        perfQueriesCreated = true;
        perfPending.fill(false);
        perfSlot = 0;
    }

    // Results of earlier frames, without waiting for the GPU: a slot whose
    // end is not available yet stays pending and keeps its queries busy.
    for (int slot = 0; slot < kPerfSlots; ++slot) {
        if (!perfPending[slot])
            continue;
        GLint available = 0;
        glGetQueryObjectiv(perfQueries[2 * slot + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(perfQueries[2 * slot], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(perfQueries[2 * slot + 1], GL_QUERY_RESULT, &end);
        perfPending[slot] = false;
        if (start < end) {
            const double ms = static_cast<double>(end - start) / 1e6;
            perfGpuTotal += ms;
            perfGpuMax = std::max(perfGpuMax, ms);
            ++perfGpuSamples;
        }
    }
    if (!perfPending[perfSlot])
        glQueryCounter(perfQueries[2 * perfSlot], GL_TIMESTAMP);
}

void FXBase::endPerfFrame(int width, int height, float scale)
{
    if (!perfActive)
        return;
    const double now = fx::monotonicSeconds();

    // With four frames in flight and the slot still pending, this frame goes
    // without a GPU measurement.
    if (!perfPending[perfSlot]) {
        glQueryCounter(perfQueries[2 * perfSlot + 1], GL_TIMESTAMP);
        perfPending[perfSlot] = true;
        perfSlot = (perfSlot + 1) % kPerfSlots;
    }

    const double cpu = (now - perfFrameStart) * 1000.0;
    perfFrames += 1;
    perfCpuTotal += cpu;
    perfCpuMax = std::max(perfCpuMax, cpu);
    if (now < perfNextWrite)
        return;

    const double elapsed = std::max(now - perfWindowStart, 0.001);
    const double gpuAverage = perfGpuSamples > 0 ? perfGpuTotal / perfGpuSamples : -1.0;
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
                  localTimeStamp().c_str(), pluginName().c_str(), width, height, scale * 100.0f, perfFrames / elapsed,
                  gpuAverage, perfGpuMax, perfCpuTotal / std::max(perfFrames, 1), perfCpuMax);
    // A line that cannot be written is lost; the folder is never created.
    platform::appendToFile(perfFolder + kLogName, line);

    perfFrames = 0;
    perfGpuSamples = 0;
    perfNextWrite = now + kWindowLength;
    perfWindowStart = now;
    perfCpuTotal = perfCpuMax = 0.0;
    perfGpuTotal = perfGpuMax = 0.0;
}

void FXBase::deletePerfQueries()
{
    if (perfQueriesCreated) {
        glDeleteQueries(static_cast<GLsizei>(perfQueries.size()), perfQueries.data());
        perfQueries.fill(0);
        perfQueriesCreated = false;
    }
    perfPending.fill(false);
}

// [SECTION] Pass times

namespace {

constexpr int kPassFramesPerLine = 30;

// Read once, when the library is loaded.
const bool passTimesOn = std::getenv("FX_PASS_TIMES") != nullptr;

std::array<double, fx::kPassCount> passSumMs{};
int passFrameCount = 0;

// Set when the list of records is destroyed; a host that deinstantiates
// from its own static destructors at exit may come after that. Never
// destroyed itself.
bool passTimeRecordsGone = false;

// One record per GL context in use. The records are freed when their last
// reference goes, so the list is empty by the time the library unloads.
struct PassTimeRecordList {
    std::vector<fx::PassTimeRecord*> records;
    ~PassTimeRecordList() { passTimeRecordsGone = true; }
};
PassTimeRecordList passTimeList;
std::vector<fx::PassTimeRecord*>& passTimeRecords = passTimeList.records;

// -1: take the renderer's word; 0 or 1: forced by a test.
int softwareOverride = -1;

bool softwareRenderer()
{
    if (softwareOverride >= 0)
        return softwareOverride == 1;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer)
        return false;
    for (const char* name : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"})
        if (std::strstr(renderer, name))
            return true;
    return false;
}

// Ends the open interval of the record.
void closeInterval(fx::PassTimeRecord& record)
{
    if (record.open < 0)
        return;
    if (record.software) {
        glFinish();
        record.wallMs[record.open] += (steadySeconds() - record.openedAt) * 1000.0;
    } else {
        glEndQuery(GL_TIME_ELAPSED);
    }
    record.open = -1;
}

}  // namespace

namespace fx {

bool passTimesEnabled()
{
    return passTimesOn;
}

void acquirePassTimeRecord(PassTimeRecord*& record)
{
    const platform::GLContextHandle context = platform::currentGLContext();
    if (record && record->context == context)
        return;
    releasePassTimeRecord(record);
    if (passTimeRecordsGone)
        return;  // the library is going away: no times
    for (PassTimeRecord* existing : passTimeRecords) {
        if (existing->context == context) {
            ++existing->refCount;
            record = existing;
            return;
        }
    }
    auto* made = new PassTimeRecord();
    made->context = context;
    made->refCount = 1;
    made->software = softwareRenderer();
    if (!made->software)
        glGenQueries(kPassCount, made->queries.data());
    passTimeRecords.push_back(made);
    record = made;
}

void releasePassTimeRecord(PassTimeRecord*& record)
{
    PassTimeRecord* released = record;
    record = nullptr;
    if (!released || --released->refCount > 0)
        return;
    if (!passTimeRecordsGone)
        passTimeRecords.erase(std::find(passTimeRecords.begin(), passTimeRecords.end(), released));
    if (released->open >= 0 && !released->software)
        glEndQuery(GL_TIME_ELAPSED);
    if (!released->software)
        glDeleteQueries(kPassCount, released->queries.data());
    delete released;
}

void beginPassInterval(PassTimeRecord& record, int index)
{
    if (!passTimesOn || index < 0 || index >= kPassCount)
        return;
    closeInterval(record);
    if (record.software) {
        // The first stage waits here for the work queued before the frame.
        if (index == 0)
            glFinish();
        record.openedAt = steadySeconds();
    } else {
        glBeginQuery(GL_TIME_ELAPSED, record.queries[index]);
    }
    record.issued[index] = true;
    record.open = index;
}

void reportPassTimes(PassTimeRecord& record)
{
    if (!passTimesOn)
        return;
    closeInterval(record);
    for (int i = 0; i < kPassCount; ++i) {
        if (!record.issued[i])
            continue;
        if (record.software) {
            passSumMs[i] += record.wallMs[i];
            record.wallMs[i] = 0.0;
        } else {
            // Waits for the GPU; acceptable only while tuning.
            GLuint64 nanoseconds = 0;
            glGetQueryObjectui64v(record.queries[i], GL_QUERY_RESULT, &nanoseconds);
            passSumMs[i] += static_cast<double>(nanoseconds) / 1e6;
        }
        record.issued[i] = false;
    }
    passFrameCount += 1;
    if (passFrameCount % kPassFramesPerLine != 0)
        return;
    const auto average = [](int i) { return passSumMs[i] / kPassFramesPerLine; };
    std::fprintf(stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 average(0), average(1), average(2), average(3), average(4), average(5), average(6), average(7));
    passSumMs.fill(0.0);
}

size_t passTimeRecordCount()
{
    return passTimeRecords.size();
}

void setPassTimesSoftwareForTesting(bool software)
{
    softwareOverride = software ? 1 : 0;
}

void clearPassTimesSoftwareForTesting()
{
    softwareOverride = -1;
}

}  // namespace fx
