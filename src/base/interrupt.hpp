// Interruption of a build by SIGINT, SIGTERM or SIGHUP: the handler only
// notes the signal; the build then stops starting scripts, passes the signal
// on to the scripts it runs, cleans up after them and dies by the same signal.
#pragma once

#include <signal.h>

namespace ombu {

// Catches the three signals, except those that were ignored when the process
// started (a shell's background job ignores SIGINT, and so must its builds).
// Blocking system calls are interrupted, not restarted, when one arrives.
void catch_interrupts();

// The signal that interrupted the process; 0 while none has.
int interrupt_signal();

// The three signals that interrupt a build, as a set to block: a wait blocks
// them from its last look at interrupt_signal() until the call that waits
// lets them in again atomically (ppoll), so that one arriving in between
// ends the wait instead of being noted only after it.
sigset_t interrupting_signals();

// "SIGINT", "SIGTERM" or "SIGHUP" for the signal that interrupted the
// process; null while none has.
const char* interrupt_signal_name();

// Dies by the signal that interrupted the process, as if it had not been
// caught, so that a calling shell or make sees it.
[[noreturn]] void die_by_interrupt();

// Notes a signal as if it had been caught (the outermost build has ended: a
// nested build stops as if it had been sent SIGTERM).
void note_interrupt(int signal_number);

}  // namespace ombu
