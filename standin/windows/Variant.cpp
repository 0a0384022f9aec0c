/*
 * Implements the VARIANT and one-dimensional SAFEARRAY calls of OLE automation over plain heap
 * memory, plus conversion between OLE dates and SYSTEMTIME. Each array lives inside an ArrayBlock
 * that keeps its element type just before it, so blockOf recovers the type from the SAFEARRAY
 * pointer alone. VariantClear and SafeArrayDestroy call each other for arrays of VARIANTs, as
 * VariantCopy and SafeArrayCopy do when copying. Access and unaccess count locks, and a locked
 * array is not destroyed.
 */
#include "Variant.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <QDate>

namespace WinSim {
namespace {
// OLE automation dates count days from this day.
const QDate kVariantEpoch(1899, 12, 30);
// VariantTimeToSystemTime accepts the years 100 to 9999.
constexpr double kMinVariantTime = -657434.0;
// A time at or past this bound, below kMinVariantTime, or NaN is rejected before any date
// arithmetic.
constexpr double kMaxVariantTime = 2958466.0;
constexpr qint64 kSecondsPerDay = 86400;
// Set in fFeatures for arrays of BSTR and of VARIANT elements respectively.
constexpr USHORT FADF_BSTR = 0x100;
constexpr USHORT FADF_VARIANT = 0x800;

// The array with its element type in front, as Windows keeps it (FADF_HAVEVARTYPE).
struct ArrayBlock
{
    VARTYPE vt;
    SAFEARRAY array;
};

ArrayBlock* blockOf(SAFEARRAY* array)
{
    // Steps back from the embedded array to the start of its block; the pointer must come from
    // SafeArrayCreateVector, which is the only place a block is made.
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(array) - offsetof(ArrayBlock, array));
}

ULONG elementSize(VARTYPE vt)
{
    // Bytes per element for the supported types; 0 marks a type SafeArrayCreateVector refuses.
    switch (vt) {
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
        return 4;
    case VT_R8:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}
} // namespace

void VariantInit(VARIANT* value)
{
    if (value)
        *value = VARIANT();
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    // Only texts and arrays own storage; any other tag is reset without freeing anything.
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    else if ((value->vt & VT_ARRAY) && value->parray)
        SafeArrayDestroy(value->parray);
    *value = VARIANT();
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    // Without this check, clearing the destination would free the very text or array being copied.
    if (destination == source)
        return S_OK;
    // The copy is completed before the destination is cleared, so on an allocation failure the
    // destination keeps its old value.
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if ((source->vt & VT_ARRAY) && source->parray) {
        const HRESULT copied = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(copied))
            return copied;
    }
    VariantClear(destination);
    *destination = copy;
    return S_OK;
}

int VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime)
{
    if (!systemTime || std::isnan(variantTime) || variantTime < kMinVariantTime || variantTime >= kMaxVariantTime)
        return 0;
    // The whole part counts days (also below zero); the fraction is the time of that day.
    qint64 day = static_cast<qint64>(std::trunc(variantTime));
    qint64 seconds = std::llround(std::fabs(variantTime - static_cast<double>(day)) * kSecondsPerDay);
    // Rounding to whole seconds can reach a full day, as 0.999999999 gives 86400; that rolls over
    // to midnight of the next day.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        day += 1;
    }
    const QDate date = kVariantEpoch.addDays(day);
    if (!date.isValid())
        return 0;
    systemTime->wYear = static_cast<WORD>(date.year());
    systemTime->wMonth = static_cast<WORD>(date.month());
    systemTime->wDay = static_cast<WORD>(date.day());
    // QDate numbers Monday 1 to Sunday 7; % 7 makes Sunday 0 as SYSTEMTIME counts.
    systemTime->wDayOfWeek = static_cast<WORD>(date.dayOfWeek() % 7);
    systemTime->wHour = static_cast<WORD>(seconds / 3600);
    systemTime->wMinute = static_cast<WORD>((seconds / 60) % 60);
    systemTime->wSecond = static_cast<WORD>(seconds % 60);
    systemTime->wMilliseconds = 0;
    return 1;
}

int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime)
{
    if (!systemTime || !variantTime)
        return 0;
    const QDate date(systemTime->wYear, systemTime->wMonth, systemTime->wDay);
    // QDate accepts years below 100, which the variant range does not, so they are rejected here;
    // milliseconds are not read.
    if (!date.isValid() || systemTime->wYear < 100 || systemTime->wHour > 23 || systemTime->wMinute > 59
        || systemTime->wSecond > 59)
        return 0;
    const double days = static_cast<double>(kVariantEpoch.daysTo(date));
    const double fraction
        = (systemTime->wHour * 3600.0 + systemTime->wMinute * 60.0 + systemTime->wSecond) / kSecondsPerDay;
    *variantTime = days < 0 ? days - fraction : days + fraction;
    return 1;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    const ULONG size = elementSize(vt);
    if (size == 0)
        return nullptr;
    auto* block = new (std::nothrow) ArrayBlock;
    if (!block)
        return nullptr;
    block->vt = vt;
    SAFEARRAY& array = block->array;
    array.cDims = 1;
    array.fFeatures = vt == VT_BSTR ? FADF_BSTR : (vt == VT_VARIANT ? FADF_VARIANT : 0);
    array.cbElements = size;
    array.cLocks = 0;
    array.rgsabound[0].cElements = elements;
    array.rgsabound[0].lLbound = lowerBound;
    // An empty array still gets a one-element allocation, so pvData is never null on success;
    // calloc zeroes numbers and leaves every BSTR null.
    array.pvData = std::calloc(elements == 0 ? 1 : elements, size);
    if (!array.pvData) {
        delete block;
        return nullptr;
    }
    if (vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(array.pvData);
        for (ULONG i = 0; i < elements; ++i)
            new (&items[i]) VARIANT();
    }
    // Callers hold the inner SAFEARRAY; SafeArrayDestroy later deletes the whole block through
    // blockOf.
    return &array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // An array between SafeArrayAccessData and SafeArrayUnaccessData is refused and left intact.
    if (array->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    ArrayBlock* block = blockOf(array);
    const ULONG count = array->rgsabound[0].cElements;
    if (block->vt == VT_BSTR) {
        auto* items = static_cast<BSTR*>(array->pvData);
        for (ULONG i = 0; i < count; ++i)
            SysFreeString(items[i]);
    } else if (block->vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(array->pvData);
        for (ULONG i = 0; i < count; ++i)
            VariantClear(&items[i]);
    }
    std::free(array->pvData);
    delete block;
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt)
        return E_INVALIDARG;
    *vt = blockOf(array)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dimension != 1)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dimension != 1)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    // Each access must be matched by one unaccess before the array can be destroyed; the data
    // pointer stays the same for the array's life.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    // An unaccess without a matching access fails and leaves the count at 0.
    if (array->cLocks == 0)
        return E_FAIL;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy)
{
    if (!source || !copy)
        return E_INVALIDARG;
    const VARTYPE vt = blockOf(source)->vt;
    const ULONG count = source->rgsabound[0].cElements;
    SAFEARRAY* made = SafeArrayCreateVector(vt, source->rgsabound[0].lLbound, count);
    if (!made)
        return E_OUTOFMEMORY;
    if (vt == VT_BSTR) {
        auto* from = static_cast<BSTR*>(source->pvData);
        auto* to = static_cast<BSTR*>(made->pvData);
        // Texts and nested values are copied deeply so the two arrays own separate storage; plain
        // numbers are copied byte for byte.
        for (ULONG i = 0; i < count; ++i)
            to[i] = from[i] ? SysAllocStringLen(from[i], SysStringLen(from[i])) : nullptr;
    } else if (vt == VT_VARIANT) {
        auto* from = static_cast<VARIANT*>(source->pvData);
        auto* to = static_cast<VARIANT*>(made->pvData);
        for (ULONG i = 0; i < count; ++i)
            VariantCopy(&to[i], &from[i]);
    } else {
        std::memcpy(made->pvData, source->pvData, std::size_t(count) * source->cbElements);
    }
    *copy = made;
    return S_OK;
}
} // namespace WinSim
