// Construction, GL set-up and release, the clock, the frame order, shader
// text generation and uniform binding.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "ffglex/ScopedBindings.h"
#include "ffglqs/ColorConversion.h"
#include "ffglqs/Plugin.h"
#include "ffglqs/ShaderTexts.h"

namespace ffglqs {

namespace {

// Nanoseconds since the system clock's epoch. The constructor keeps one reading as startTime, and
// updateClock only uses the difference to it.
int64_t systemClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Unbinds the program when a frame leaves early through an exception.
struct ProgramUnbindOnExit {
    ~ProgramUnbindOnExit() { glUseProgram(0); }
};

}  // namespace

// Looks the variable up once per process, and call_once makes competing first callers wait for
// that result. Only its presence counts, so a value of 0 also turns the demo clock on, and later
// changes to the environment have no effect.
bool demoClockEnabled()
{
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] { enabled = std::getenv("FX_DEMO_CLOCK") != nullptr; });
    return enabled;
}

// [SECTION] Construction and kinds

Plugin::Plugin(bool topLeftTextureSupported)
    : CFFGLPlugin(topLeftTextureSupported),
      startTime(systemClockNanoseconds()),
      fragmentShaderHeader(kPluginFragmentHeader)
{
}

Plugin::~Plugin() = default;

Effect::Effect(bool topLeftTextureSupported) : Plugin(topLeftTextureSupported)
{
    // Equal minimum and maximum ask the host for exactly one input, the one onRender samples.
    setMinInputs(1);
    setMaxInputs(1);
    // The additions must be in place before initGL, which builds the fragment source from this
    // header.
    fragmentShaderHeader += kEffectFragmentAddition;
    vertexShaderSource = kEffectVertexShader;
}

Source::Source(bool topLeftTextureSupported) : Plugin(topLeftTextureSupported)
{
    setMinInputs(0);
    setMaxInputs(0);
    fragmentShaderHeader += kSourceFragmentAddition;
    vertexShaderSource = kSourceVertexShader;
}

Mixer::Mixer(bool topLeftTextureSupported) : Plugin(topLeftTextureSupported)
{
    setMinInputs(2);
    setMaxInputs(2);
    fragmentShaderHeader += kMixerFragmentAddition;
    vertexShaderSource = kMixerVertexShader;
    // Added in the base constructor, so it takes index 0 and the parameters of a derived mixer
    // start at 1.
    addParam(Param::create("mixVal", 0.0f));
}

// [SECTION] GL set-up and release

FFResult Plugin::initGL(const FFGLViewportStruct* newViewport)
{
    // A viewport the context cannot hold would fail every frame (or worse,
    // ask the driver for targets it cannot make): refuse it before any GL
    // object exists.
    contextLimits = ffglex::ContextLimits::query();
    if (!contextLimits.accepts(newViewport->width, newViewport->height))
        return FF_FAIL;
    // The uniform declarations come from the parameters present now, so a parameter added after
    // this point has no uniform in the compiled program.
    const std::string fragmentSource = buildFragmentShaderSource(mainShaderBody());
    if (!mainShader.compile(vertexShaderSource, fragmentSource)) {
        // Each failure path goes through deInitGL, which also calls onClean. An onClean override
        // must therefore cope with an onInit that never ran or stopped halfway.
        deInitGL();
        return FF_FAIL;
    }
    if (!screenQuad.initialise()) {
        deInitGL();
        return FF_FAIL;
    }
    // Runs once the main shader and the quad exist, so an override can rely on both. The new
    // viewport is stored only after it succeeds.
    if (onInit() == FF_FAIL) {
        deInitGL();
        return FF_FAIL;
    }
    viewport = *newViewport;
    return FF_SUCCESS;
}

FFResult Plugin::resize(const FFGLViewportStruct* newViewport)
{
    // The limits are queried by initGL. While they are not known, the size check is skipped and
    // the base class alone decides.
    if (contextLimits.known() && !contextLimits.accepts(newViewport->width, newViewport->height))
        return FF_FAIL;
    return CFFGLPlugin::resize(newViewport);
}

FFResult Plugin::deInitGL()
{
    mainShader.release();
    screenQuad.release();
    onClean();
    return FF_SUCCESS;
}

// [SECTION] The frame

FFResult Plugin::processOpenGL(const ProcessOpenGLStruct* processStruct)
{
    // The clock moves first, so the program choice, the uniforms and onUpdate all work with this
    // frame's time.
    updateClock();
    ffglex::ShaderProgram& program = frameProgram();
    // glUniform calls act on the program in use, so it has to be bound before the two upload
    // steps.
    glUseProgram(program.programId());
    ProgramUnbindOnExit unbind;
    sendDefaultUniforms(program);
    sendParamUniforms(program);
    onUpdate();
    // The result is held back so that the triggers are cleared after the draw, even when it
    // returns FF_FAIL. A trigger is thus still set when the uniforms go out and is zero for the
    // next frame.
    const FFResult result = onRender(processStruct);
    resetTriggers();
    return result;
}

void Plugin::updateClock()
{
    frame += 1;
    if (!demoClockEnabled()) {
        const int64_t now = systemClockNanoseconds();
        // Nanoseconds become milliseconds, then seconds: 2,500,000,000 gives 2500, then 2.5.
        const float t = static_cast<float>(now - startTime) / 1000000.0f / 1000.0f;
        deltaTime = t - lastTime;
        time = t;
        lastTime = t;
    } else {
        // Host time modulo 4096 s keeps single precision fine-grained; steps
        // are limited so a jump or a wrap never lurches the animation.
        const float t = static_cast<float>(std::fmod(hostTime, 4096.0));
        // Only the step is limited; time itself still follows the host. Going from 10.0 to 10.5
        // reports 0.25, and wrapping from 4095.99 to 0.01 gives a negative step that becomes 0.
        // The negated comparison also turns a NaN step into 0.
        float d = t - lastTime;
        if (d > 0.25f)
            d = 0.25f;
        else if (!(d > 0.0f))
            d = 0.0f;
        time = t;
        deltaTime = d;
        lastTime = t;
    }
    // Runs under either clock, before onUpdate, so effects read this frame's spectra there.
    refreshSpectra();
}

FFResult Plugin::onRender(const ProcessOpenGLStruct*)
{
    ffglex::ScopedProgramBinding program(mainShader.programId());
    screenQuad.draw();
    return FF_SUCCESS;
}

namespace {

// Sends the share of the allocated texture that holds picture: 1920 used of 2048 gives 0.9375. The
// vertex shaders multiply vUV by it, so sampling ends at the picture's edge. The casts come before
// the division because an integer quotient would drop the fraction.
void sendMaxUV(ffglex::ShaderProgram& program, const char* name, const FFGLTextureStruct& texture)
{
    program.setUniform(name, static_cast<float>(texture.Width) / static_cast<float>(texture.HardwareWidth),
                       static_cast<float>(texture.Height) / static_cast<float>(texture.HardwareHeight));
}

}  // namespace

FFResult Effect::onRender(const ProcessOpenGLStruct* processStruct)
{
    // The count is tested before the array and the array before its entry, so nothing absent is
    // dereferenced.
    if (processStruct->numInputTextures == 0 || !processStruct->inputTextures ||
        !processStruct->inputTextures[0])
        return FF_FAIL;
    const FFGLTextureStruct& input = *processStruct->inputTextures[0];

    ffglex::ScopedProgramBinding program(mainShader.programId());
    // The unit is selected before the texture is bound, because a bind applies to the active unit.
    ffglex::ScopedTextureUnitActivation unit(0);
    ffglex::Scoped2DTextureBinding texture(input.Handle);
    // A sampler uniform takes the number of the texture unit, not the texture handle.
    mainShader.setUniformInt("inputTexture", 0);
    sendMaxUV(mainShader, "maxUV", input);
    screenQuad.draw();
    return FF_SUCCESS;
}

FFResult Mixer::onRender(const ProcessOpenGLStruct* processStruct)
{
    if (processStruct->numInputTextures < 2 || !processStruct->inputTextures ||
        !processStruct->inputTextures[0] || !processStruct->inputTextures[1])
        return FF_FAIL;
    const FFGLTextureStruct& dest = *processStruct->inputTextures[0];
    const FFGLTextureStruct& src = *processStruct->inputTextures[1];

    ffglex::ScopedProgramBinding program(mainShader.programId());
    ffglex::ScopedTextureUnitActivation unit0(0);
    ffglex::Scoped2DTextureBinding texture0(dest.Handle);
    // Guards end in reverse order, so the one for texture1 finishes before the one that selected
    // unit 1, and only then do those of unit 0.
    ffglex::ScopedTextureUnitActivation unit1(1);
    ffglex::Scoped2DTextureBinding texture1(src.Handle);
    mainShader.setUniformInt("textureDest", 0);
    sendMaxUV(mainShader, "maxUVDest", dest);
    mainShader.setUniformInt("textureSrc", 1);
    sendMaxUV(mainShader, "maxUVSrc", src);
    screenQuad.draw();
    return FF_SUCCESS;
}

// [SECTION] Shader text and uniforms

bool Plugin::isRGBColorGroup(size_t i) const
{
    // A group is recognised by three consecutive types, not by names. The size test comes first,
    // so a red parameter at the end of the list is never read past.
    return i + 2 < params.size() && params[i]->getType() == FF_TYPE_RED &&
           params[i + 1]->getType() == FF_TYPE_GREEN && params[i + 2]->getType() == FF_TYPE_BLUE;
}

bool Plugin::isHueColorGroup(size_t i) const
{
    // All four types are required in this order; a hue without its alpha is treated as separate
    // parameters.
    return i + 3 < params.size() && params[i]->getType() == FF_TYPE_HUE &&
           params[i + 1]->getType() == FF_TYPE_SATURATION && params[i + 2]->getType() == FF_TYPE_BRIGHTNESS &&
           params[i + 3]->getType() == FF_TYPE_ALPHA;
}

// Joins header, one declaration per parameter or colour group, and body. An amount followed by an
// RGB group called tint gives "uniform float amount;" and "uniform vec3 tint;". Names are inserted
// as they are, so they must be valid GLSL identifiers. The grouping and type cases must match
// those of sendParamUniforms, or an upload would not fit its declaration.
std::string Plugin::buildFragmentShaderSource(const std::string& body) const
{
    std::string text = fragmentShaderHeader;
    for (size_t i = 0; i < params.size();) {
        const std::string& name = params[i]->getName();
        if (isRGBColorGroup(i)) {
            text += "uniform vec3 " + name + ";\n";
            i += 3;
        } else if (isHueColorGroup(i)) {
            text += "uniform vec4 " + name + ";\n";
            i += 4;
        } else {
            switch (params[i]->getType()) {
            case FF_TYPE_BOOLEAN:
            case FF_TYPE_EVENT:
                text += "uniform bool " + name + ";\n";
                break;
            // Buffers get no declaration, and sendParamUniforms skips them as well.
            case FF_TYPE_BUFFER:
                break;
            default:
                text += "uniform float " + name + ";\n";
                break;
            }
            i += 1;
        }
    }
    text += body;
    return text;
}

namespace {

// Table 0 of a frame program: the default uniforms, then one location per
// parameter (a colour group's upload goes to its first member's).
constexpr const char* kDefaultUniformNames[] = {"time", "deltaTime", "frame", "resolution", "bpm", "phase"};
// Six names, whose order fixes the indices 0 to 5 used by sendDefaultUniforms.
constexpr size_t kDefaultUniforms = std::size(kDefaultUniformNames);
constexpr int kFrameUniformTable = 0;

}  // namespace

// Slots 0 to 5 belong to the default uniforms and slot 6 + i to parameter i, so parameter 2 is at
// slot 8. Buffers and later members of a colour group keep a slot too, which lets parameter
// indices be used without translation.
const GLint* Plugin::frameUniformLocations(ffglex::ShaderProgram& program) const
{
    return program.locationTable(kFrameUniformTable, kDefaultUniforms + params.size(), [this](size_t i) {
        return i < kDefaultUniforms ? kDefaultUniformNames[i] : params[i - kDefaultUniforms]->getName().c_str();
    });
}

void Plugin::sendDefaultUniforms(ffglex::ShaderProgram& program)
{
    const GLint* location = frameUniformLocations(program);
    // GL ignores an upload to location -1, so a default uniform that a shader does not use needs
    // no test here.
    glUniform1f(location[0], time);
    glUniform1f(location[1], deltaTime);
    glUniform1i(location[2], frame);
    glUniform2f(location[3], static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    glUniform1f(location[4], bpm);
    glUniform1f(location[5], barPhase);
}

void Plugin::sendParamUniforms(ffglex::ShaderProgram& program)
{
    // Stepping over the default uniforms makes location[i] belong to params[i].
    const GLint* location = frameUniformLocations(program) + kDefaultUniforms;
    for (size_t i = 0; i < params.size();) {
        if (isRGBColorGroup(i)) {
            glUniform3f(location[i], params[i]->getValue(), params[i + 1]->getValue(), params[i + 2]->getValue());
            i += 3;
        } else if (isHueColorGroup(i)) {
            // Hue 1 is a full turn and the same colour as 0, so it is folded to the start of the
            // wheel before conversion.
            float hue = params[i]->getValue();
            if (hue == 1.0f)
                hue = 0.0f;
            const auto rgb = hsvToRgb(hue, params[i + 1]->getValue(), params[i + 2]->getValue());
            // Alpha bypasses the colour conversion and becomes the fourth component of the group's
            // vec4.
            glUniform4f(location[i], rgb[0], rgb[1], rgb[2], params[i + 3]->getValue());
            i += 4;
        } else {
            switch (params[i]->getType()) {
            case FF_TYPE_BOOLEAN:
            case FF_TYPE_EVENT:
                // A bool uniform may be set through glUniform1i; any nonzero value, such as 0.3,
                // counts as true.
                glUniform1i(location[i], params[i]->getValue() != 0.0f ? 1 : 0);
                break;
            case FF_TYPE_BUFFER:
                break;
            default:
                glUniform1f(location[i], params[i]->getValue());
                break;
            }
            i += 1;
        }
    }
}

}  // namespace ffglqs
