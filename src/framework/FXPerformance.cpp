// Performance log and pass times. Work in progress: both stay off.

#include "framework/FXBase.h"

void FXBase::beginPerfFrame() {}
void FXBase::endPerfFrame(int, int, float) {}

void FXBase::deletePerfQueries()
{
    if (perfQueriesCreated) {
        glDeleteQueries(static_cast<GLsizei>(perfQueries.size()), perfQueries.data());
        perfQueries.fill(0);
        perfQueriesCreated = false;
    }
    perfPending.fill(false);
}

namespace fx {
bool passTimesEnabled()
{
    return false;
}
void beginPassInterval(int) {}
void reportPassTimes() {}
}  // namespace fx
