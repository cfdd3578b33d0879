#pragma once
// Pass times: the time of each of the eight pipeline stages, averaged over 30
// frames and printed as one line on the standard error stream, while
// "FX_PASS_TIMES" was set when the library was loaded.
//
// GL query objects belong to the context that generated them, so the timer
// queries live in one record per GL context, shared by that context's
// instances and deleted with the last one's release (like the shared
// targets). The sums and the frame count are process-wide: with several
// instances a line averages over 30 frames of all of them.
//
// On a software renderer the timer queries miss most of the rasterising,
// which runs on worker threads outside the span they time; there each
// interval is wall time instead, with glFinish at every stage boundary.

#include <array>
#include <cstddef>
#include <cstdint>

#include <GL/glew.h>

#include "platform/Platform.h"

namespace fx {

constexpr int kPassCount = 8;

struct PassTimeRecord {
    platform::GLContextHandle context = nullptr;
    int32_t refCount = 0;
    bool software = false;  // wall time with glFinish instead of timer queries
    std::array<GLuint, kPassCount> queries{};
    std::array<bool, kPassCount> issued{};  // a query of this frame waits to be read
    std::array<double, kPassCount> wallMs{};  // software: this frame's intervals
    int open = -1;                          // the stage whose interval is open
    double openedAt = 0.0;                  // software: steady seconds
};

// "FX_PASS_TIMES" was set at load.
bool passTimesEnabled();

// Points `record` at the current context's record, creating it (with its
// queries) on first use in that context. Keeps a record that already belongs
// to the current context.
void acquirePassTimeRecord(PassTimeRecord*& record);

// Drops the reference and empties `record`; the last reference deletes the
// queries in the current context (the record's own). Safe on null.
void releasePassTimeRecord(PassTimeRecord*& record);

// Closes the open interval and opens the one of stage `index` (0 to 7).
void beginPassInterval(PassTimeRecord& record, int index);

// Closes the frame's last interval, adds the frame's stage times to the sums
// and writes the line after every 30th frame.
void reportPassTimes(PassTimeRecord& record);

// Number of live records; for tests.
size_t passTimeRecordCount();

// Makes records created from now on use timer queries (false) or wall time
// (true) whatever the renderer; for tests of the path the renderer does not
// take. Records that exist keep their way.
void setPassTimesSoftwareForTesting(bool software);
void clearPassTimesSoftwareForTesting();

}  // namespace fx
