#pragma once

// Gives the calling thread a signal stack for the crash hand-off, so that a stack overflow on it is handed off
// too; a thread that already has one (the sanitizers give every thread theirs) keeps it. The main thread gets one
// from installCrashHandler; every thread started through pthread_create gets one as it starts. Threads that the
// C library starts itself (the helpers of POSIX timers and asynchronous I/O) do not go through pthread_create and
// get none.
void installCrashStack();
