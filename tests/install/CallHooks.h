#pragma once

#include <functional>

// The test program's own definitions of system calls the unpacking code makes (it reaches them through the
// dynamic linker, so these come first): each passes the call on unchanged, unless a test asks otherwise, so that a
// test can count the calls, act between them, or make one fail the way a busy or older machine would.
namespace CallHooks {
// The folder calls made on one thread while counting (mkdirat, openat, fstatat, openat2).
struct FolderCalls
{
    long mkdirat = 0;
    long openat = 0;
    long fstatat = 0;
    long openat2 = 0;

    long total() const { return mkdirat + openat + fstatat + openat2; }
};
// Counts the calling thread's folder calls from now on; stopCounting hands them back.
void startCounting();
FolderCalls stopCounting();

// Runs before every mkdirat and unlinkat of any thread, with the folder handle and the name; empty: nothing.
// The test sets and clears them while no other thread unpacks.
void setBeforeMkdirat(std::function<void(int folder, const char* name)> hook);
void setBeforeUnlinkat(std::function<void(int folder, const char* name)> hook);

// The calls setBeforeCall sees: unlinkat, renameat and renameat2 (their first name), openat that creates (O_CREAT),
// mkdirat or linkat (the name it makes), and any other openat.
enum class Call { Unlink, Rename, Create, Open };
// Runs before each such call of any thread with the folder handle and the name, and returns 0 for the call to be
// made, or the errno it fails with instead; empty: nothing. The calls the hook itself makes pass straight on, so it
// may make names. The test sets and clears it while no other thread unpacks.
void setBeforeCall(std::function<int(Call call, int folder, const char* name)> hook);

// As on a system without openat2 (ENOSYS) or behind a filter that refuses it (EPERM): the call fails with error;
// 0: it is made.
void setOpenat2Failure(int error);

// As on a file system that keeps no extended attributes (ENOTSUP): setxattr fails with error; 0: it is made.
void setXattrFailure(int error);

// As on a file system that makes no second names for a file (EPERM): linkat fails with error; 0: it is made.
void setLinkFailure(int error);

// Once a thread has been started from the calling thread, the next allocation with operator new there fails with
// std::bad_alloc, once; true from then on when that happened.
void failAllocationAfterNextThreadStart();
bool allocationFailed();
} // namespace CallHooks
