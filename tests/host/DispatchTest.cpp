// The dispatcher's per-instance algorithms that the effect itself never
// exercises: draining parameter events, connection bookkeeping, and the
// single prototype behind initialise and deinitialise.

#include <gtest/gtest.h>

#include <vector>

#include "ffglqs/Plugin.h"
#include "host/PluginEntry.h"

namespace {

using namespace ffglqs;

// These tests build plug-in objects by hand and pass them to dispatchPlugMain as instance handles,
// so the dispatcher runs in the test process without a host. Events are raised on an object's own
// records and then counted or drained through FF_GET_PARAMETER_EVENTS. Connection tests read their
// results from a log kept outside the probe, because FF_DEINSTANTIATE_GL deletes the object it is
// given. The last test uses the effect registered in this process and watches its prototype come
// and go.
FFMixed pointerInput(void* p)
{
    FFMixed m;
    m.PointerValue = p;
    return m;
}

// Clearing the pointer member first zeroes the full width of the union, so no stray upper bytes go
// along with the 32-bit value.
FFMixed uintInput(FFUInt32 value)
{
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

// The parameter type turns a derived pointer into CFFGLPlugin* before the type is erased, which is
// the type a handle gets cast back to.
FFInstanceID handleOf(CFFGLPlugin* instance)
{
    return instance;
}

// Five plain parameters whose records can be given pending events.
struct EventSource : Plugin {
    EventSource() : Plugin(false)
    {
        for (const char* name : {"a", "b", "c", "d", "e"})
            addParam(ParamRange::create(name, 0.5f, {0.0f, 1.0f}));
    }
};

// A null array asks for the count alone. The 12345 is a marker that the dispatcher has to
// overwrite, even when nothing is pending. The count is of parameters with pending events, not of
// single flags.
FFUInt32 pendingCount(EventSource& source)
{
    GetParamEventsStruct request{12345, nullptr};
    EXPECT_EQ(dispatchPlugMain(FF_GET_PARAMETER_EVENTS, pointerInput(&request), handleOf(&source)).UIntValue,
              FF_SUCCESS);
    return request.numEvents;
}

struct Drained {
    FFUInt32 index;
    uint64_t bits;
    bool operator==(const Drained&) const = default;
};

std::vector<Drained> drain(EventSource& source, FFUInt32 capacity)
{
    // One guard slot more than the capacity, which must keep its 999. It also keeps the array
    // non-null at capacity 0, so that request remains a drain and not a count.
    std::vector<ParamEventStruct> entries(capacity + 1, ParamEventStruct{999, 999});
    GetParamEventsStruct request{capacity, entries.data()};
    EXPECT_EQ(dispatchPlugMain(FF_GET_PARAMETER_EVENTS, pointerInput(&request), handleOf(&source)).UIntValue,
              FF_SUCCESS);
    EXPECT_LE(request.numEvents, capacity);
    // Nothing is written past the capacity.
    EXPECT_EQ(entries[capacity].ParameterNumber, 999u);
    std::vector<Drained> written;
    for (FFUInt32 i = 0; i < request.numEvents; ++i)
        written.push_back({entries[i].ParameterNumber, entries[i].eventFlags});
    return written;
}

TEST(ParameterEvents, NullArrayCountsAndPartialDrainsLeaveTheRest)
{
    EventSource source;
    EXPECT_EQ(pendingCount(source), 0u);

    // Parameter 1 gets flag 1, parameter 3 gets flag 2 through its new display name, and parameter
    // 4 collects 8 and 2 into 10. Three parameters are pending after four events.
    source.raiseParamEvent(1, FF_EVENT_FLAG_VISIBILITY);
    source.setParamDisplayName(3, "renamed", true);
    source.raiseParamEvent(4, FF_EVENT_FLAG_ELEMENTS);
    source.raiseParamEvent(4, FF_EVENT_FLAG_DISPLAY_NAME);

    // Counting clears nothing.
    EXPECT_EQ(pendingCount(source), 3u);
    EXPECT_EQ(pendingCount(source), 3u);

    // A drain with no room delivers nothing and must also clear nothing.
    EXPECT_EQ(drain(source, 0), std::vector<Drained>{});
    EXPECT_EQ(pendingCount(source), 3u);

    // Entries come in parameter order, and only the delivered one is cleared, so 3 and 4 wait for
    // the next call.
    EXPECT_EQ(drain(source, 1), (std::vector<Drained>{{1, 1}}));
    EXPECT_EQ(pendingCount(source), 2u);

    EXPECT_EQ(drain(source, 5), (std::vector<Drained>{{3, 2}, {4, 10}}));
    EXPECT_EQ(pendingCount(source), 0u);
    EXPECT_EQ(drain(source, 5), std::vector<Drained>{});
}

TEST(ParameterEvents, EventsAreRecordedPerInstance)
{
    EventSource a, b;
    a.setParamDisplayName(0, "shown", true);
    EXPECT_EQ(pendingCount(a), 1u);
    EXPECT_EQ(pendingCount(b), 0u);
}

// Counts the calls the dispatcher makes; processOpenGL needs no GL here.
struct ConnectionProbe : Plugin {
    // Owned by the test and held by reference in the probe, so it can still be read after the
    // probe was deleted. It has to outlive every probe, as the destructor writes to it.
    struct Log {
        int connects = 0;
        int disconnects = 0;
        int frames = 0;
        bool destroyed = false;
    };

    explicit ConnectionProbe(Log& log, FFResult connectAnswer = FF_SUCCESS)
        : Plugin(false), log(log), connectAnswer(connectAnswer)
    {
    }
    ~ConnectionProbe() override { log.destroyed = true; }

    FFResult connect() override
    {
        // Counted even when the answer is a refusal.
        ++log.connects;
        return connectAnswer;
    }
    FFResult disconnect() override
    {
        ++log.disconnects;
        return FF_SUCCESS;
    }
    FFResult processOpenGL(const ProcessOpenGLStruct*) override
    {
        ++log.frames;
        return FF_SUCCESS;
    }
    // Lets the dispatcher tear the probe down without a GL context.
    FFResult deInitGL() override { return FF_SUCCESS; }

    Log& log;
    FFResult connectAnswer;
};

TEST(Connection, FirstFrameConnectsAndDeinstantiateDisconnectsOnce)
{
    ConnectionProbe::Log log;
    // On the heap because FF_DEINSTANTIATE_GL deletes it. The test must not delete it as well.
    auto* probe = new ConnectionProbe(log);
    ProcessOpenGLStruct frame{};

    // Nothing sends FF_CONNECT here: the first frame connects by itself and the second finds the
    // instance connected, giving two frames and one connect.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(dispatchPlugMain(FF_PROCESS_OPENGL, pointerInput(&frame), handleOf(probe)).UIntValue, FF_SUCCESS);
    EXPECT_EQ(log.frames, 2);
    EXPECT_EQ(log.connects, 1);
    EXPECT_TRUE(probe->connected);

    EXPECT_EQ(dispatchPlugMain(FF_DEINSTANTIATE_GL, uintInput(0), handleOf(probe)).UIntValue, FF_SUCCESS);
    EXPECT_EQ(log.disconnects, 1);
    EXPECT_TRUE(log.destroyed);
}

// This instance never saw a frame or a connect, so it is deleted without a disconnect call.
TEST(Connection, UnconnectedInstanceIsNotDisconnected)
{
    ConnectionProbe::Log log;
    auto* probe = new ConnectionProbe(log);
    EXPECT_EQ(dispatchPlugMain(FF_DEINSTANTIATE_GL, uintInput(0), handleOf(probe)).UIntValue, FF_SUCCESS);
    EXPECT_EQ(log.disconnects, 0);
    EXPECT_TRUE(log.destroyed);
}

TEST(Connection, ConnectAndDisconnectFollowTheirAnswers)
{
    ConnectionProbe::Log log;
    // The refusal code 7 comes back unchanged and leaves the instance unconnected. Both probes
    // live on the stack, so neither may be sent FF_DEINSTANTIATE_GL.
    ConnectionProbe refusing(log, 7);
    EXPECT_EQ(dispatchPlugMain(FF_CONNECT, uintInput(0), handleOf(&refusing)).UIntValue, 7u);
    EXPECT_FALSE(refusing.connected);

    ConnectionProbe accepting(log);
    EXPECT_EQ(dispatchPlugMain(FF_CONNECT, uintInput(0), handleOf(&accepting)).UIntValue, FF_SUCCESS);
    EXPECT_TRUE(accepting.connected);
    EXPECT_EQ(dispatchPlugMain(FF_DISCONNECT, uintInput(0), handleOf(&accepting)).UIntValue, FF_SUCCESS);
    EXPECT_FALSE(accepting.connected);
    EXPECT_EQ(log.connects, 2);
    EXPECT_EQ(log.disconnects, 1);
}

TEST(Prototype, InitialiseCreatesOneAndDeinitialiseDropsIt)
{
    // Starts from a known state, whatever earlier tests left behind. Deinitialising succeeds
    // whether or not a prototype exists.
    EXPECT_EQ(dispatchPlugMain(FF_DEINITIALISE, uintInput(0), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(prototypeInstanceForInspection(), nullptr);

    EXPECT_EQ(dispatchPlugMain(FF_INITIALISE_V2, uintInput(0), nullptr).UIntValue, FF_SUCCESS);
    const CFFGLPlugin* first = prototypeInstanceForInspection();
    ASSERT_NE(first, nullptr);
    // A second initialise keeps the existing object, so the pointer stays the same.
    EXPECT_EQ(dispatchPlugMain(FF_INITIALISE_V2, uintInput(0), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(prototypeInstanceForInspection(), first);
    EXPECT_EQ(first->getNumParams(), 23u);

    // Deletes the object behind first, which is not used after this point.
    EXPECT_EQ(dispatchPlugMain(FF_DEINITIALISE, uintInput(0), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(prototypeInstanceForInspection(), nullptr);
    // The descriptor is read without one.
    EXPECT_NE(dispatchPlugMain(FF_GET_INFO, uintInput(0), nullptr).PointerValue, nullptr);
    EXPECT_NE(dispatchPlugMain(FF_GET_EXTENDED_INFO, uintInput(0), nullptr).PointerValue, nullptr);
    EXPECT_EQ(prototypeInstanceForInspection(), nullptr);
    // Any prototype question brings it back.
    EXPECT_EQ(dispatchPlugMain(FF_GET_PARAMETER_TYPE, uintInput(0), nullptr).UIntValue, FFUInt32{FF_TYPE_STANDARD});
    EXPECT_NE(prototypeInstanceForInspection(), nullptr);
}

}  // namespace
