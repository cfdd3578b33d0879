#pragma once
// One linked GLSL program. Programs built from the same texts in the same GL
// context are linked once and shared through a process-wide cache.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <GL/glew.h>

#include "platform/Platform.h"

namespace ffglex {

struct ProgramCacheEntry {
    platform::GLContextHandle context = nullptr;
    std::string key;
    GLuint program = 0;
    int32_t refCount = 0;
};

class ShaderProgram {
public:
    // Builds (or takes from the cache) the program for the two texts in the
    // current context. Empty texts answer false and keep the previous program.
    bool compile(const char* vertexText, const char* fragmentText);
    bool compile(const std::string& vertexText, const std::string& fragmentText);

    // Drops this wrapper's program; the last user of a cached program deletes
    // it. Harmless on an empty wrapper.
    void release();

    bool isReady() const { return program != 0; }
    GLuint programId() const { return program; }

    // Cached per name, also when the answer is -1.
    GLint uniformLocation(const char* name);
    GLint uniformLocation(const std::string& name) { return uniformLocation(name.c_str()); }

    // Locations of a caller's fixed list of names, asked of GL on the first
    // call after each compile and kept with the program: a per-frame caller
    // then sets uniforms by index, with no look-up by name. `table` keeps the
    // lists of two callers of one program apart (kLocationTables at most).
    static constexpr int kLocationTables = 2;
    template <class NameAt>
    const GLint* locationTable(int table, size_t count, NameAt&& nameAt)
    {
        std::vector<GLint>& locations = locationTables[static_cast<size_t>(table)];
        if (locations.size() != count || locationsProgram[static_cast<size_t>(table)] != program) {
            locations.resize(count);
            for (size_t i = 0; i < count; ++i)
                locations[i] = program ? glGetUniformLocation(program, nameAt(i)) : -1;
            locationsProgram[static_cast<size_t>(table)] = program;
        }
        return locations.data();
    }
    template <size_t N>
    const GLint* locationTable(int table, const char* const (&names)[N])
    {
        return locationTable(table, N, [&](size_t i) { return names[i]; });
    }

    // These act on the program current in GL; bind this one first.
    void setUniform(const char* name, float x);
    void setUniform(const char* name, float x, float y);
    void setUniform(const char* name, float x, float y, float z);
    void setUniform(const char* name, float x, float y, float z, float w);
    void setUniformInt(const char* name, int value);

    const ProgramCacheEntry* cacheEntryForInspection() const { return cacheEntry; }
    size_t cachedLocationCount() const { return uniformLocations.size(); }

private:
    bool buildProgram(const char* vertexText, const char* fragmentText);
    bool compileStage(GLenum type, const char* text, const char* errorPrefix, GLuint& shader);

    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    std::unordered_map<std::string, GLint> uniformLocations;
    ProgramCacheEntry* cacheEntry = nullptr;
    std::array<std::vector<GLint>, kLocationTables> locationTables;
    std::array<GLuint, kLocationTables> locationsProgram{};
};

// Number of live cache entries; for tests and diagnostics.
size_t programCacheSize();

}  // namespace ffglex
