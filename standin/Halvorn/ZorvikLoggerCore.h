#pragma once

#include "ZorvikLogInfo.h"

#include <functional>
#include <memory>
#include <string>

// What the library provides to the logging front end (ZorvikLogger.h of the programs): the debug switch, the
// sink and the formatter. The program only reads the switch and the sink.
namespace Zorvik {
namespace logger {

enum Level { None = 0, Error = 1, Warning = 2, Info = 3, Debug = 4, Exception = 5 };

using Callback = std::function<void(const std::shared_ptr<LogInfo>&)>;

// Levels 4 and above are dropped unless this is on.
extern bool m_bDebug;
// The sink; empty means records are not built at all. Must accept calls from several threads at once.
extern Callback m_callback;

// printf-style formatting of wide text, with the Windows meaning of the conversions: %s and %c take wide text
// (they are turned into glibc's %ls and %lc here), %d takes an int (a bool is passed as one).
std::wstring _format(const wchar_t* fmt, ...);

} // namespace logger
} // namespace Zorvik
