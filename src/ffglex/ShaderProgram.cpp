#include "ffglex/ShaderProgram.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "host/Log.h"

namespace ffglex {

namespace {

// Set when the cache is destroyed. A host may still deinstantiate after
// that: one that keeps its instances in a static object and releases them
// from its destructor at exit, when the cache (made on first use, after the
// host's statics) has gone first. Never destroyed itself.
bool programCacheGone = false;

// The only structure of the plug-in with a lock. It guards the list and every
// entry's count; no GL work happens while it is held, except the
// glIsProgram test of a matching entry.
struct ProgramCache {
    std::mutex mutex;
    std::vector<ProgramCacheEntry*> entries;
    ~ProgramCache() { programCacheGone = true; }
};

// Destroyed when the library is unloaded or the process exits. On an unload
// every instance has been deinstantiated, so the list is empty and no GL
// object is left behind. Not to be touched once programCacheGone is set.
ProgramCache& programCache()
{
    // A function-local static is constructed on first use, and the language makes that
    // construction thread-safe.
    static ProgramCache cache;
    return cache;
}

std::string cacheKey(const char* vertexText, const char* fragmentText)
{
    // 0x01 never occurs in GLSL text, so the pair is unambiguous.
    std::string key(vertexText);
    // Without a separator the pairs "ab" + "c" and "a" + "bc" would give the same key and share
    // one program.
    key += '\x01';
    key += fragmentText;
    key += '\x01';
    return key;
}

}  // namespace

size_t programCacheSize()
{
    if (programCacheGone)
        return 0;
    ProgramCache& cache = programCache();
    std::lock_guard lock(cache.mutex);
    return cache.entries.size();
}

bool ShaderProgram::compile(const std::string& vertexText, const std::string& fragmentText)
{
    return compile(vertexText.c_str(), fragmentText.c_str());
}

bool ShaderProgram::compile(const char* vertexText, const char* fragmentText)
{
    if (!vertexText || !*vertexText || !fragmentText || !*fragmentText)
        return false;

    release();
    if (programCacheGone)
        return false;  // the library is going away

    const platform::GLContextHandle context = platform::currentGLContext();
    std::string key = cacheKey(vertexText, fragmentText);

    ProgramCache& cache = programCache();
    {
        std::lock_guard lock(cache.mutex);
        for (ProgramCacheEntry* entry : cache.entries) {
            if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
                ++entry->refCount;
                cacheEntry = entry;
                program = entry->program;
                uniformLocations.clear();
                return true;
            }
        }
    }

    if (!buildProgram(vertexText, fragmentText))
        return false;

    for (GLuint* shader : {&vertexShader, &fragmentShader}) {
        if (*shader) {
            glDetachShader(program, *shader);
            glDeleteShader(*shader);
            *shader = 0;
        }
    }

    auto entry = std::make_unique<ProgramCacheEntry>();
    entry->context = context;
    entry->key = std::move(key);
    entry->program = program;
    entry->refCount = 1;
    {
        std::lock_guard lock(cache.mutex);
        cache.entries.push_back(entry.get());
    }
    cacheEntry = entry.release();
    return true;
}

bool ShaderProgram::compileStage(GLenum type, const char* text, const char* errorPrefix, GLuint& shader)
{
    // The name goes straight into the wrapper's member, so the release() in buildProgram also
    // frees a shader that failed to compile.
    shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;

    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The extra byte keeps the buffer non-empty when GL reports a length of 0, and c_str() below
    // cuts the text at its terminator.
    std::string log(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    logMessage(std::string(errorPrefix) + log.c_str());
    return false;
}

bool ShaderProgram::buildProgram(const char* vertexText, const char* fragmentText)
{
    // A failed vertex stage skips the fragment stage, whose name then stays 0.
    bool ok = compileStage(GL_VERTEX_SHADER, vertexText, "Vertex Shader error: ", vertexShader) &&
              compileStage(GL_FRAGMENT_SHADER, fragmentText, "Fragment Shader error: ", fragmentShader);
    if (ok) {
        uniformLocations.clear();
        program = glCreateProgram();
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glLinkProgram(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE) {
            char log[1024];
            GLsizei length = 0;
            glGetProgramInfoLog(program, 1023, &length, log);
            // The clamp keeps the terminator inside the 1024-byte array whatever length GL
            // reports.
            log[std::clamp<GLsizei>(length, 0, 1023)] = '\0';
            logMessage(std::string("Fragment Shader error: ") + log);
            ok = false;
        }
    }
    // No cache entry exists yet, so this deletes the program and shaders directly.
    if (!ok)
        release();
    return ok;
}

void ShaderProgram::release()
{
    if (ProgramCacheEntry* entry = cacheEntry) {
        cacheEntry = nullptr;
        bool last = false;
        if (programCacheGone) {
            // Only the entry's own count is left to keep.
            last = --entry->refCount <= 0;
        } else {
            ProgramCache& cache = programCache();
            std::lock_guard lock(cache.mutex);
            if (--entry->refCount <= 0) {
                last = true;
                auto it = std::find(cache.entries.begin(), cache.entries.end(), entry);
                if (it != cache.entries.end())
                    cache.entries.erase(it);
            }
        }
        if (last) {
            if (glIsProgram(entry->program))
                glDeleteProgram(entry->program);
            delete entry;
        }
        program = 0;  // it belonged to the entry
    }
    if (vertexShader) {
        glDeleteShader(vertexShader);
        vertexShader = 0;
    }
    if (fragmentShader) {
        glDeleteShader(fragmentShader);
        fragmentShader = 0;
    }
    if (program) {
        glDeleteProgram(program);
        program = 0;
    }
    uniformLocations.clear();
    for (std::vector<GLint>& table : locationTables)
        table.clear();
    locationsProgram.fill(0);
}

GLint ShaderProgram::uniformLocation(const char* name)
{
    // GL silently ignores uploads to location -1, so setters given a null or unknown name have no
    // effect.
    if (!name)
        return -1;
    auto found = uniformLocations.find(name);
    if (found != uniformLocations.end())
        return found->second;
    const GLint location = glGetUniformLocation(program, name);
    uniformLocations.emplace(name, location);
    return location;
}

void ShaderProgram::setUniform(const char* name, float x)
{
    glUniform1f(uniformLocation(name), x);
}

void ShaderProgram::setUniform(const char* name, float x, float y)
{
    glUniform2f(uniformLocation(name), x, y);
}

void ShaderProgram::setUniform(const char* name, float x, float y, float z)
{
    glUniform3f(uniformLocation(name), x, y, z);
}

void ShaderProgram::setUniform(const char* name, float x, float y, float z, float w)
{
    glUniform4f(uniformLocation(name), x, y, z, w);
}

void ShaderProgram::setUniformInt(const char* name, int value)
{
    glUniform1i(uniformLocation(name), value);
}

}  // namespace ffglex
