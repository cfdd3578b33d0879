#pragma once
// Ctrl-C and SIGTERM during a render: instead of dying with half-written
// files, tevhost notes the request and the render loop stops at the next
// frame, which removes the unfinished output like any other failure.

namespace tevhost {

// Installs the handlers for SIGINT and SIGTERM.
void installInterruptHandlers();
// True once SIGINT or SIGTERM arrived.
bool interruptRequested();

}  // namespace tevhost
