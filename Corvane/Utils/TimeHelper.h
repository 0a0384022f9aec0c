#pragma once

#include <cstdint>
#include <string>

// Conversions between the current time (seconds since 1970 UTC), local dates and texts.
class TimeHelper
{
public:
    static int64_t now();
    static int64_t todayStart();
    // The local date of t as the number YYYYMMDD.
    static int dateNumber(int64_t t);
    // Local midnight of the date YYYYMMDD (eight digits).
    static int64_t fromDateNumber(unsigned int date);
    // t as local time, written with a strftime-style format.
    static std::string timeText(int64_t t, const char* format);
    static std::wstring timeText(int64_t t, const wchar_t* format);
    static std::string nowText(const char* format);
    static std::wstring nowText(const wchar_t* format);
};
