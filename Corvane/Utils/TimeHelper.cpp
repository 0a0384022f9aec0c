/*
 * Converts between epoch seconds and local calendar time. localTime splits seconds into fields
 * with localtime_r, while todayStart and fromDateNumber build fields and hand them to mktime,
 * which reads them as local time. Dates travel as eight-digit numbers YYYYMMDD, and texts are
 * formatted with strftime-style codes in narrow or wide form.
 */
#include "Utils/TimeHelper.h"

#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace {
// Holds the output of %Y%m%d with room to spare.
constexpr size_t kDateBufferSize = 100;

std::tm localTime(int64_t t)
{
    const std::time_t value = static_cast<std::time_t>(t);
    // Zeroed so every field is defined even if the conversion fails.
    std::tm result {};
    localtime_r(&value, &result);
    return result;
}
} // namespace

int64_t TimeHelper::now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t TimeHelper::todayStart()
{
    // Taking today's local fields and zeroing the clock gives local midnight; mktime turns that
    // back into epoch seconds.
    std::tm local = localTime(now());
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    return static_cast<int64_t>(std::mktime(&local));
}

int TimeHelper::dateNumber(int64_t t)
{
    const std::tm local = localTime(t);
    char buffer[kDateBufferSize] = {};
    std::strftime(buffer, sizeof(buffer), "%Y%m%d", &local);
    // For a four-digit year strftime writes eight digits, which atoi reads as one number.
    return std::atoi(buffer);
}

int64_t TimeHelper::fromDateNumber(unsigned int date)
{
    const std::string digits = std::to_string(date);
    std::tm local {};
    // The digits are cut by position: four for the year, two for the month (0-based in tm), two
    // for the day, which is why the number must have eight digits.
    local.tm_year = std::stoi(digits.substr(0, 4), nullptr, 10) - 1900;
    local.tm_mon = std::stoi(digits.substr(4, 2), nullptr, 10) - 1;
    local.tm_mday = std::stoi(digits.substr(6, 2), nullptr, 10);
    local.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&local));
}

std::string TimeHelper::timeText(int64_t t, const char* format)
{
    const std::tm local = localTime(t);
    std::ostringstream out;
    out << std::put_time(&local, format);
    return out.str();
}

std::wstring TimeHelper::timeText(int64_t t, const wchar_t* format)
{
    const std::tm local = localTime(t);
    std::wostringstream out;
    out << std::put_time(&local, format);
    return out.str();
}

std::string TimeHelper::nowText(const char* format)
{
    return timeText(now(), format);
}
std::wstring TimeHelper::nowText(const wchar_t* format)
{
    return timeText(now(), format);
}
