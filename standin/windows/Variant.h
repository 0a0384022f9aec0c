#pragma once

#include "Bstr.h"
#include "WinTypes.h"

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
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_ARRAY = 0x2000;

using DATE = double;

struct SAFEARRAYBOUND
{
    ULONG cElements;
    LONG lLbound;
};

// A one-dimensional array of one element type, made by SafeArrayCreateVector.
struct SAFEARRAY
{
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// A WMI property value as WMI hands it over: a type tag and the member that tag names. The
// members share their storage, as in Windows; a VT_BSTR owns its text and a VT_ARRAY its array
// until VariantClear.
struct VARIANT
{
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0;
    WORD wReserved2 = 0;
    WORD wReserved3 = 0;
    union {
        LONGLONG llVal = 0; // VT_I8
        LONG lVal; // VT_I4
        BYTE bVal; // VT_UI1
        SHORT iVal; // VT_I2
        double dblVal; // VT_R8
        VARIANT_BOOL boolVal; // VT_BOOL: -1 true, 0 false
        DATE date; // VT_DATE: days since 1899-12-30, fraction = time of day
        BSTR bstrVal; // VT_BSTR
        SAFEARRAY* parray; // VT_ARRAY | element type
        USHORT uiVal; // VT_UI2
        ULONG ulVal; // VT_UI4
        ULONGLONG ullVal; // VT_UI8
    };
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
// Frees what the value owns (its text or array) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* value);
// destination is cleared first, then gets its own copy of source's text or array.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Nonzero on success; fails for dates outside the years 100 to 9999.
int VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime);
int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime);

// Arrays of VT_I2, VT_I4, VT_R8, VT_DATE, VT_BSTR, VT_BOOL, VT_VARIANT, VT_UI1, VT_UI2, VT_UI4,
// VT_I8 or VT_UI8 elements, zeroed (null texts).
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Frees the array with what its elements own.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
} // namespace WinSim
