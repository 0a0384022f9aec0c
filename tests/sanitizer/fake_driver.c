/* Stands in for a driver that a library loads and unloads again before exit: it keeps a block of memory in its
 * own static data, as mesa's software driver keeps its CPU-cache mask. Built without instrumentation, like the
 * system's libraries. */
#include <stdlib.h>
#include <string.h>

void* fake_driver_cache;

void fake_driver_start(void)
{
    fake_driver_cache = realloc(fake_driver_cache, 128);
    if (fake_driver_cache)
        memset(fake_driver_cache, 1, 128);
}
