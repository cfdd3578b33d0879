// Release of every GL object the framework created. Runs from deInitGL with
// the instance's context current, possibly twice and on a half-initialised
// instance: every step is harmless when its object does not exist.

#include "framework/FXBase.h"

// Returns the instance to its unbuilt state: GL objects are released, and the sizes, failure
// flags, timestamps and indices kept beside them go back to starting values, so a later
// initialisation inherits nothing stale. Most objects belong to this instance, but the shared
// targets and the pass time record are reference counted and may outlive the call. A new GL member
// needs its release here, together with a reset of whatever state describes it.
void FXBase::onClean()
{
    for (ffglex::ShaderProgram& variant : mainVariants)
        variant.release();
    mainVariantFailed.fill(false);
    stillProgram.release();
    stillProgramFailed = false;
    frameMain = nullptr;

    maskProgram.release();
    blurProgram.release();
    blurSmoothProgram.release();
    maskRaw.release();
    blurTemp.release();

    maskMotionProgram.release();
    maskMotionOutputs[0].release();
    maskMotionOutputs[1].release();
    motionField[0].release();
    motionField[1].release();

    physProgram.release();
    debrisSimProgram.release();
    stabProgram.release();
    stabScaledProgram.release();
    histProgram.release();

    stabTex[0].release();
    maskField[0].release();
    histTex[0].release();
    stabTex[1].release();
    maskField[1].release();
    histTex[1].release();
    stabWidth = 0;
    stabHeight = 0;

    debrisRenderProgram.release();
    for (ffglex::ShaderProgram& program : debrisRowPrograms)
        program.release();
    debrisRowFailed.fill(false);
    debrisShadowProgram.release();
    for (ffglex::ShaderProgram& program : debrisTilePrograms)
        program.release();
    // Gives up one reference only: with two holders the count drops from 2 to 1 and the texture
    // stays for the other instance, while the last holder takes it to 0 and deletes it. The handle
    // is emptied first, so a second run returns at once.
    fx::releaseSharedTarget(debrisTarget);

    blitProgram.release();
    fx::releaseSharedTarget(scaledTarget);
    scaledTargetW = 0;
    scaledTargetH = 0;

    deletePerfQueries();
    fx::releasePassTimeRecord(passTimes);

    // The textures behind both stages were released above, so neither may stay marked active.
    stabActive = false;
    histActive = false;

    stateProgram.release();
    echoCopyProgram.release();
    for (ffglex::RenderTarget& echo : echoTex)
        echo.release();
    echoWidth = 0;
    echoHeight = 0;
    echoWriteIndex = 0;
    // Negative because 0.0 could be a genuine time.
    echoLastCapture = -1.0;

    stateTex[0].release();
    stateTex[1].release();
    stateLastTime = -1.0;
    stateWidth = 0;
    stateHeight = 0;

    preProgram.release();
    preTarget.release();
    preWidth = 0;
    preHeight = 0;

    debrisAtlasProgram.release();
    releaseDebrisTargets();
    debrisSize = {0, 0};

    physOutputs[0].release();
    physOutputs[1].release();
    physTex[0].release();
    physVTex[0].release();
    physTex[1].release();
    physVTex[1].release();
    inertiaTarget.release();
    inertiaProgram.release();
    blockMarks.release();
    blockMarksProgram.release();
    physInputOutputs.release();
    physInput.release();
    physRing.release();
    physInputProgram.release();

    // A failure noted before the teardown would otherwise still stand after the instance is
    // initialised again.
    blitProgramFailed = false;
    // Field targets are 480 wide and at least 16 high, so 0 x 0 cannot be mistaken for a real
    // size.
    fieldWidth = 0;
    fieldHeight = 0;
    debrisUnavailable = false;
    histProgramFailed = false;
    stabScaledProgramFailed = false;
}
