// Production code reaching for the machine store by its name: not on a production include path.
#include "Machine.h"

bool probeInternalByName()
{
    return WinSim::Machine::isAvailable();
}
