#pragma once
// Ctrl-C and SIGTERM during a render, as ffmpeg users expect them: the first
// one asks the render to stop after the frame in progress and to finish the
// output with the frames done so far, a valid shorter file; the second one
// aborts: the child processes are killed at once and the unfinished output
// is removed.
//
// The handlers are installed without SA_RESTART, so a blocking wait of the
// main thread returns with EINTR and can look at the request.

#include <sys/types.h>

namespace tevhost {

// Installs the handlers for SIGINT and SIGTERM.
void installInterruptHandlers();
// True once SIGINT or SIGTERM arrived: stop and finish.
bool interruptRequested();
// True once a second one arrived: abort.
bool abortRequested();
// The signal that asked to stop (SIGINT or SIGTERM), 0 for none.
int interruptSignal();

// Child processes that the second signal kills at once (the handler itself
// sends SIGKILL). A child is registered while it may still be running.
void registerChild(pid_t pid);
void unregisterChild(pid_t pid);

}  // namespace tevhost
