#pragma once

// The simulated machine's own parts (its store, journal, program map and the classes behind the
// Windows calls) are for the stand-in layer and its tests only. Production code sees the Windows
// calls of the public headers and nothing else, so that a Windows build can replace standin/.
#ifndef WINSIM_INTERNAL
#error "WinSim internal header: production code may include only the public headers that mirror Windows calls"
#endif
