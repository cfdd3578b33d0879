// Debris particles. Work in progress: until the simulation lands, debris is
// reported unavailable and frames take the normal output route.

#include "framework/FXBase.h"

bool FXBase::prepareDebris(int, int)
{
    return false;
}

void FXBase::renderDebris(const FrameContext&)
{
}

void FXBase::releaseDebrisTargets()
{
    for (auto& half : debrisState)
        for (ffglex::RenderTarget& stage : half)
            stage.release();
    debrisAtlas[0].release();
    debrisAtlas[1].release();
}
