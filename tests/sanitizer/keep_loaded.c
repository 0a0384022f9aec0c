/* Preloaded into every process of the sanitizer build's tests: a library stays loaded to the end of the process.
 * The leak check runs at exit, and a block that a library unloaded earlier still points to from its static data
 * (mesa's software driver, unloaded with Qt's GLX integration on some CPUs) is then reachable from nowhere and
 * named by no module or function, so no suppression can match it. Kept loaded, such a block stays reachable and a
 * real leak in a library names that library. */
#include <stddef.h>

int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
