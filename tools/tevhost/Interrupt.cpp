#include "tools/tevhost/Interrupt.h"

#include <signal.h>

#include <csignal>

namespace tevhost {
namespace {

volatile std::sig_atomic_t gInterrupts = 0;
volatile std::sig_atomic_t gSignal = 0;

// Few children run at once (a decoder, an encoder, a muxer).
constexpr int kMaxChildren = 16;
volatile std::sig_atomic_t gChildren[kMaxChildren] = {};

extern "C" void noteInterrupt(int signal) {
    if (gInterrupts < 2)
        gInterrupts = gInterrupts + 1;
    if (gSignal == 0)
        gSignal = signal;
    if (gInterrupts >= 2)
        for (int i = 0; i < kMaxChildren; ++i)
            if (gChildren[i] > 0)
                kill(static_cast<pid_t>(gChildren[i]), SIGKILL);
}

// Changes to the table must not be interrupted halfway by the handler.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() {
    return gInterrupts >= 1;
}

bool abortRequested() {
    return gInterrupts >= 2;
}

int interruptSignal() {
    return gSignal;
}

void registerChild(pid_t pid) {
    SignalsBlocked blocked;
    for (int i = 0; i < kMaxChildren; ++i)
        if (gChildren[i] == 0) {
            gChildren[i] = pid;
            break;
        }
    // Aborted while it was starting: it must not outlive the abort.
    if (gInterrupts >= 2)
        kill(pid, SIGKILL);
}

void unregisterChild(pid_t pid) {
    SignalsBlocked blocked;
    for (int i = 0; i < kMaxChildren; ++i)
        if (gChildren[i] == pid)
            gChildren[i] = 0;
}

}  // namespace tevhost
