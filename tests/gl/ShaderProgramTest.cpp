// The shader program wrapper: sharing through the per-context program cache,
// the uniform-location cache, and what compile failures leave behind.

#include "gl/GlTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

#include "ffglex/ShaderProgram.h"

using ffglex::ShaderProgram;
using gltest::kQuadVertexText;
using gltest::kUVFragmentText;

namespace {

// Checks that wrappers compiled from equal texts in one context share a reference-counted program,
// and what a wrapper holds after recompiling, releasing or failing. Tests look into the cache
// through its size and through the entry each wrapper points to, then confirm with GL whether the
// program still exists. The cache outlives a single wrapper, so each test has to give back its
// references while the right context is current. The parameterised fixtures derive from this one
// and inherit its closing size check.
class ShaderProgramTest : public ::testing::Test {
protected:
    gltest::CurrentContext gl;
    // Tests count from this baseline, for example cacheSizeBefore + 1, and so do not depend on the
    // cache being empty at the start. Members are initialised in order, so the context comes
    // first.
    size_t cacheSizeBefore = ffglex::programCacheSize();

    // Runs after the test body and its local wrappers are gone, but before the fixture's context
    // is destroyed.
    void TearDown() override
    {
        // Every test releases what it built; a leftover entry is a leak.
        EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore);
    }
};

// Gives 0 for a wrapper without an entry, so callers need no null check.
int refCountOf(const ShaderProgram& program)
{
    const ffglex::ProgramCacheEntry* entry = program.cacheEntryForInspection();
    return entry ? entry->refCount : 0;
}

TEST_F(ShaderProgramTest, IdenticalTextsShareOneProgramUntilTheLastRelease)
{
    ShaderProgram first, second;
    ASSERT_TRUE(first.compile(kQuadVertexText, kUVFragmentText));
    // The string copies hold the same characters at other addresses, so sharing must rest on the
    // contents and not on the pointers.
    ASSERT_TRUE(second.compile(std::string(kQuadVertexText), std::string(kUVFragmentText)));

    const GLuint program = first.programId();
    EXPECT_NE(program, 0u);
    EXPECT_EQ(second.programId(), program);
    EXPECT_EQ(second.cacheEntryForInspection(), first.cacheEntryForInspection());
    EXPECT_EQ(refCountOf(first), 2);
    EXPECT_EQ(first.cacheEntryForInspection()->context, gl.context.handle());
    EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore + 1);

    first.release();
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(first.programId(), 0u);
    EXPECT_EQ(refCountOf(second), 1);
    // The first release only lowers the count from 2 to 1. The GL program goes with the second.
    EXPECT_TRUE(glIsProgram(program));

    second.release();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore);
}

TEST_F(ShaderProgramTest, TextsDifferingByOneBlankBuildSeparatePrograms)
{
    ShaderProgram plain, withBlank;
    ASSERT_TRUE(plain.compile(kQuadVertexText, kUVFragmentText));
    // A trailing blank changes nothing for the GLSL compiler, yet the texts are compared exactly
    // and the cache gains a second entry.
    ASSERT_TRUE(withBlank.compile(kQuadVertexText, std::string(kUVFragmentText) + " "));

    EXPECT_NE(plain.programId(), withBlank.programId());
    EXPECT_NE(plain.cacheEntryForInspection(), withBlank.cacheEntryForInspection());
    EXPECT_EQ(refCountOf(plain), 1);
    EXPECT_EQ(refCountOf(withBlank), 1);
    EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore + 2);

    plain.release();
    withBlank.release();
}

TEST_F(ShaderProgramTest, EachContextBuildsItsOwnProgram)
{
    hostkit::GLContext other;
    ShaderProgram here, there;
    ASSERT_TRUE(here.compile(kQuadVertexText, kUVFragmentText));

    // Give the other context a program of the same name, so only the
    // context tells the two apart.
    other.makeCurrent();
    std::vector<GLuint> placeholders;
    // Creates programs here until their names reach the one used in the first context. If that
    // name is 3 and this context hands out 1, 2, 3, the loop stops after the third. The limit of
    // 64 ends it if the names never get there.
    while (placeholders.size() < 64 && (placeholders.empty() || placeholders.back() < here.programId()))
        placeholders.push_back(glCreateProgram());
    // Confirms the collision: the first context's name is now valid here too, so asking GL whether
    // the program exists cannot keep the two entries apart.
    ASSERT_TRUE(glIsProgram(here.programId()));
    ASSERT_TRUE(there.compile(kQuadVertexText, kUVFragmentText));
    EXPECT_NE(there.cacheEntryForInspection(), here.cacheEntryForInspection());
    EXPECT_EQ(there.cacheEntryForInspection()->context, other.handle());
    EXPECT_EQ(refCountOf(here), 1);
    EXPECT_EQ(refCountOf(there), 1);
    EXPECT_TRUE(glIsProgram(there.programId()));
    EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore + 2);
    // Released before switching back, because GL deletes a program name in whichever context is
    // current.
    there.release();
    for (GLuint placeholder : placeholders)
        glDeleteProgram(placeholder);

    gl.context.makeCurrent();
    EXPECT_TRUE(glIsProgram(here.programId()));
    here.release();
}

TEST_F(ShaderProgramTest, EntryWhoseProgramVanishedIsSkippedAndStaysUntilReleased)
{
    ShaderProgram stale, fresh;
    ASSERT_TRUE(stale.compile(kQuadVertexText, kUVFragmentText));
    const ffglex::ProgramCacheEntry* staleEntry = stale.cacheEntryForInspection();
    // The program is not in use, so GL deletes it at once, while the entry and its count stay in
    // the cache.
    glDeleteProgram(stale.programId());  // behind the cache's back
    ASSERT_FALSE(glIsProgram(stale.programId()));

    ASSERT_TRUE(fresh.compile(kQuadVertexText, kUVFragmentText));
    // Entries are compared rather than program names, since GL may hand out the deleted name
    // again.
    EXPECT_NE(fresh.cacheEntryForInspection(), staleEntry);
    EXPECT_TRUE(glIsProgram(fresh.programId()));
    EXPECT_EQ(refCountOf(fresh), 1);
    EXPECT_EQ(staleEntry->refCount, 1);
    EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore + 2);

    fresh.release();
    EXPECT_EQ(ffglex::programCacheSize(), cacheSizeBefore + 1);
    // Releasing must remove the entry even though its program is already gone; the size check in
    // TearDown depends on it.
    stale.release();
}

// Counts the plug-in's location queries by standing in for GL's entry point.
struct LocationQueryCounter {
    // GL's entry point is a plain function pointer with no room for an object, so the counter and
    // the saved pointer are static. Only one counter can be active at a time.
    static inline int calls = 0;
    static inline PFNGLGETUNIFORMLOCATIONPROC real = nullptr;

    static GLint GLAPIENTRY count(GLuint program, const GLchar* name)
    {
        ++calls;
        return real(program, name);
    }

    LocationQueryCounter()
    {
        calls = 0;
        // The real pointer has to be saved before it is replaced; in the other order count would
        // call itself without end.
        real = __glewGetUniformLocation;
        __glewGetUniformLocation = &count;
    }
    // Restores the pointer when the test scope ends, including after a failed assertion.
    ~LocationQueryCounter() { __glewGetUniformLocation = real; }
};

TEST_F(ShaderProgramTest, UniformLocationsAreAskedOfGLOncePerName)
{
    ShaderProgram program;
    ASSERT_TRUE(program.compile(kQuadVertexText, kUVFragmentText));
    // Installed after the compile, so only the lookups below are counted.
    LocationQueryCounter counter;

    EXPECT_EQ(program.uniformLocation("notInTheProgram"), -1);
    EXPECT_EQ(program.uniformLocation("notInTheProgram"), -1);
    const GLint tint = program.uniformLocation("tint");
    EXPECT_GE(tint, 0);
    EXPECT_EQ(program.uniformLocation(std::string("tint")), tint);
    // Four lookups of two names reach GL twice. The answer -1 is cached like any other, so a
    // missing uniform is not asked for again.
    EXPECT_EQ(LocationQueryCounter::calls, 2);
    EXPECT_EQ(program.cachedLocationCount(), 2u);

    program.release();
    EXPECT_EQ(program.cachedLocationCount(), 0u);
}

TEST_F(ShaderProgramTest, CompileStartsWithAnEmptyLocationCache)
{
    // Compiling the same texts again: rebuilt when this wrapper held the last
    // reference, taken from the cache while another wrapper holds them.
    for (const bool otherHolder : {false, true}) {
        SCOPED_TRACE(otherHolder ? "taken from the cache" : "rebuilt");
        ShaderProgram holder, program;
        if (otherHolder) {
            ASSERT_TRUE(holder.compile(kQuadVertexText, kUVFragmentText));
        }
        ASSERT_TRUE(program.compile(kQuadVertexText, kUVFragmentText));
        // One name that exists and one that does not fill the cache with two entries for the
        // recompile to discard.
        program.uniformLocation("tint");
        program.uniformLocation("notInTheProgram");
        ASSERT_EQ(program.cachedLocationCount(), 2u);

        ASSERT_TRUE(program.compile(kQuadVertexText, kUVFragmentText));
        EXPECT_EQ(program.cachedLocationCount(), 0u);
        // With a holder the count is 2 before and after, as the wrapper gives up one reference and
        // takes another. Alone, it ends at 1 on a rebuilt program.
        EXPECT_EQ(refCountOf(program), otherHolder ? 2 : 1);
        if (otherHolder) {
            EXPECT_EQ(program.programId(), holder.programId());
        }
        program.release();
        holder.release();
    }
}

TEST_F(ShaderProgramTest, ReleaseIsHarmlessOnAnEmptyWrapper)
{
    ShaderProgram never, twice;
    ASSERT_TRUE(twice.compile(kQuadVertexText, kUVFragmentText));
    gltest::clearGLErrors();

    never.release();
    twice.release();
    twice.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(twice.isReady());
    EXPECT_EQ(twice.cacheEntryForInspection(), nullptr);
}

// The texts may be empty or null; name labels the case in test names and failure output.
struct MissingText {
    const char* name;
    const char* vertex;
    const char* fragment;
};

void PrintTo(const MissingText& value, std::ostream* os)
{
    *os << value.name;
}

class ShaderProgramMissingTextTest : public ShaderProgramTest,
                                     public ::testing::WithParamInterface<MissingText> {};

TEST_P(ShaderProgramMissingTextTest, AnswersFalseAndKeepsThePreviousProgram)
{
    ShaderProgram program;
    ASSERT_TRUE(program.compile(kQuadVertexText, kUVFragmentText));
    const GLuint before = program.programId();

    // A missing text is refused before the wrapper lets go of its program, unlike a failed build,
    // which leaves it empty.
    EXPECT_FALSE(program.compile(GetParam().vertex, GetParam().fragment));
    EXPECT_TRUE(program.isReady());
    EXPECT_EQ(program.programId(), before);
    EXPECT_EQ(refCountOf(program), 1);
    // Starts as GL_FALSE so that a query which writes nothing cannot pass as a linked program.
    GLint linked = GL_FALSE;
    glGetProgramiv(before, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    program.release();
}

INSTANTIATE_TEST_SUITE_P(Texts, ShaderProgramMissingTextTest,
                         ::testing::Values(MissingText{"EmptyFragment", kQuadVertexText, ""},
                                           MissingText{"EmptyVertex", "", kUVFragmentText},
                                           MissingText{"NullFragment", kQuadVertexText, nullptr},
                                           MissingText{"NullVertex", nullptr, kUVFragmentText}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failing build logs one line on standard output with the stage's prefix
// and leaves the wrapper empty, its previous program already released.
struct BuildFailure {
    const char* name;
    const char* vertex;
    const char* fragment;
    const char* expectedPrefix;
    // The other stage's prefix, which must not occur anywhere in the output.
    const char* absentPrefix;
    const char* mentioned;  // a word the compiler's or linker's text names
};

void PrintTo(const BuildFailure& value, std::ostream* os)
{
    *os << value.name;
}

class ShaderProgramBuildFailureTest : public ShaderProgramTest,
                                      public ::testing::WithParamInterface<BuildFailure> {};

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

TEST_P(ShaderProgramBuildFailureTest, LogsOneLineAndLeavesTheWrapperEmpty)
{
    const BuildFailure& failure = GetParam();
    ShaderProgram program;
    ASSERT_TRUE(program.compile(kQuadVertexText, kUVFragmentText));
    const GLuint previous = program.programId();

    ::testing::internal::CaptureStdout();
    // The result is stored and checked later because an assertion that returned here would leave
    // standard output captured.
    const bool built = program.compile(failure.vertex, failure.fragment);
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(built);
    EXPECT_FALSE(program.isReady());
    EXPECT_EQ(program.programId(), 0u);
    EXPECT_EQ(program.cacheEntryForInspection(), nullptr);
    // The wrapper held the only reference, so letting go of it also deletes the GL program.
    EXPECT_FALSE(glIsProgram(previous));

    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with the prefix.
    EXPECT_EQ(output.rfind(failure.expectedPrefix, 0), 0u) << output;
    EXPECT_EQ(occurrences(output, failure.expectedPrefix), 1u) << output;
    EXPECT_EQ(occurrences(output, failure.absentPrefix), 0u) << output;
    EXPECT_NE(output.find(failure.mentioned), std::string::npos) << output;
    // Stops the test on empty output, for which back() would be undefined.
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
}

constexpr const char kVertexMissingSemicolon[] =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "void main() { gl_Position = vPosition }\n";

constexpr const char kFragmentUnknownName[] =
    "#version 410 core\n"
    "out vec4 colour;\n"
    "void main() { colour = undeclaredColour; }\n";

// Compiles on its own but cannot link: the vertex stage writes "uv" as vec2.
// (Mesa links a fragment input that no vertex output feeds, so the varying's
// type is what breaks the link here.)
constexpr const char kFragmentMismatchedVarying[] =
    "#version 410 core\n"
    "in vec3 uv;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(uv, 1.0); }\n";

// The first case breaks both stages but expects only the vertex prefix, so the build must stop at
// the first failing stage. The link case has two stages that compile and expects the fragment
// prefix, with the mismatched type named in the log.
INSTANTIATE_TEST_SUITE_P(
    Failures, ShaderProgramBuildFailureTest,
    ::testing::Values(BuildFailure{"VertexSyntax", kVertexMissingSemicolon, kFragmentUnknownName,
                                   "Vertex Shader error: ", "Fragment Shader error: ", "error"},
                      BuildFailure{"FragmentCompile", kQuadVertexText, kFragmentUnknownName,
                                   "Fragment Shader error: ", "Vertex Shader error: ", "undeclaredColour"},
                      BuildFailure{"Link", kQuadVertexText, kFragmentMismatchedVarying, "Fragment Shader error: ",
                                   "Vertex Shader error: ", "vec3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
