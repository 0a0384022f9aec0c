#pragma once

#include "InternalOnly.h"

#include "Variant.h"

#include <QJsonValue>
#include <QString>

namespace WinSim {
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
// The caller owns the result (VariantClear, or a ScopedVariant).
VARIANT variantFromJson(const QJsonValue& value);
// The reverse, for writing values back (explicit form for the types plain JSON cannot tell).
QJsonValue variantToJson(const VARIANT& value);
// A BSTR as Qt text (a null BSTR is empty).
QString bstrText(BSTR text);

// A VARIANT cleared when it goes out of scope.
class ScopedVariant
{
public:
    explicit ScopedVariant(const VARIANT& value)
        : m_value(value)
    {
    }
    ~ScopedVariant() { VariantClear(&m_value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    const VARIANT& get() const { return m_value; }
    const VARIANT* operator->() const { return &m_value; }

private:
    VARIANT m_value;
};
} // namespace WinSim
