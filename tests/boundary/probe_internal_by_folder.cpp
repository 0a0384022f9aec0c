// Production code reaching for the machine store by its folder: refused by the header itself.
#include "internal/Machine.h"

bool probeInternalByFolder()
{
    return WinSim::Machine::isAvailable();
}
