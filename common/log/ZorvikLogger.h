#pragma once

#include "ZorvikLoggerCore.h"

#include <ctime>
#include <memory>
#include <string>

// The logging call of the programs:
//     Zorvik::logger::write(Zorvik::logger::Info, __FILE__, __LINE__, L"found %s", name.c_str());
// Arguments are ints, bools or wide texts (std::wstring::c_str()). Without arguments the format text is logged
// as it is, so a "%" in it is not interpreted.
namespace Zorvik {
namespace logger {

template <typename... Args>
inline void write(int level, const char* file, int line, const std::wstring& format, Args... args)
{
    // An unwanted record costs two flag reads: no allocation, no formatting.
    if (!m_bDebug && level >= Debug)
        return;
    if (!m_callback)
        return;
    auto record = std::make_shared<LogInfo>();
    record->level = level;
    record->line = line;
    if constexpr (sizeof...(Args) > 0)
        record->message = _format(format.c_str(), args...);
    else
        record->message = format;
    record->file = file ? file : "";
    record->time = static_cast<int64_t>(std::time(nullptr));
    m_callback(record);
}

} // namespace logger
} // namespace Zorvik
