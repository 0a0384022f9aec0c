#pragma once

#include <cstdint>
#include <string>

namespace Zorvik {

// One log record; built by the logging front end and handed to the sink through a shared pointer.
struct LogInfo
{
    int32_t level = 0;
    int32_t line = 0;
    // Seconds since 1970-01-01 UTC.
    int64_t time = 0;
    std::string file;
    std::wstring message;
};

} // namespace Zorvik
