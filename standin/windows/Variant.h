#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

#include <QJsonValue>

namespace WinSim {
// VARIANT type tags, with the Windows values.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_ARRAY = 0x2000;

// A WMI property value as WMI hands it over: a type tag and the member that tag names.
// Arrays (VT_ARRAY | element type) keep their elements in parray.
struct VARIANT
{
    VARTYPE vt = VT_EMPTY;
    std::int16_t iVal = 0; // VT_I2
    std::int32_t lVal = 0; // VT_I4
    std::uint8_t bVal = 0; // VT_UI1
    std::uint16_t uiVal = 0; // VT_UI2
    std::uint32_t ulVal = 0; // VT_UI4
    std::int64_t llVal = 0; // VT_I8
    std::uint64_t ullVal = 0; // VT_UI8
    double dblVal = 0; // VT_R8
    double date = 0; // VT_DATE: days since 1899-12-30, fraction = time of day
    VARIANT_BOOL boolVal = 0; // VT_BOOL: -1 true, 0 false
    std::wstring bstrVal; // VT_BSTR
    std::vector<VARIANT> parray; // VT_ARRAY | element type
};

struct SYSTEMTIME
{
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
// Nonzero on success; fails for dates outside the years 100 to 9999.
int VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime);
int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime);

// How the machine file writes WMI values:
//   "text" -> VT_BSTR (64-bit values are decimal strings, as WMI gives them)
//   true/false -> VT_BOOL
//   null -> VT_NULL
//   whole number -> VT_I4; values from 2^31 to 2^32-1 wrap to negative, as WMI hands uint32
//   other number -> VT_R8
//   [ ... ] -> VT_ARRAY | VT_BSTR (or | VT_I4 when the elements are numbers)
//   {"vt": "VT_UI2" | "VT_UI4" | "VT_UI8" | "VT_I8" | "VT_I4" | "VT_UI1" | "VT_I2" | "VT_BOOL" |
//          "VT_BSTR" | "VT_DATE" | "VT_R8" | "VT_NULL" | "VT_EMPTY", "value": ...}
//     explicit type; VT_UI8/VT_I8 values may be numbers or decimal strings; VT_DATE values are
//     "yyyy-MM-ddTHH:mm:ss[.zzz]" texts.
VARIANT variantFromJson(const QJsonValue& value);
// The reverse, for writing values back (explicit form for the types plain JSON cannot tell).
QJsonValue variantToJson(const VARIANT& value);
} // namespace WinSim
