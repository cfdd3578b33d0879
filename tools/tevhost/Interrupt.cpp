#include "tools/tevhost/Interrupt.h"

#include <csignal>

namespace tevhost {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void noteInterrupt(int) {
    gInterrupted = 1;
}

}  // namespace

void installInterruptHandlers() {
    std::signal(SIGINT, noteInterrupt);
    std::signal(SIGTERM, noteInterrupt);
}

bool interruptRequested() {
    return gInterrupted != 0;
}

}  // namespace tevhost
