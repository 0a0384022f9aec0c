/*
 * Converts between the machine file's JSON values and COM VARIANTs in both directions.
 * variantFromJson picks a VARTYPE from the JSON type, or from an explicit {"vt", "value"} object,
 * and fills the union through typed, which narrows numbers by truncation. variantToJson gives
 * plain JSON for the types JSON can tell apart and the explicit form for the rest, so a value
 * written back reads in as the same type. typeNames is the one table both directions share.
 */
#include "VariantJson.h"

#include <cmath>
#include <string>

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace WinSim {
namespace {
// variantFromJson upper-cases the name before looking it up here, so "vt_ui4" is accepted as well.
const QHash<QString, VARTYPE>& typeNames()
{
    static const QHash<QString, VARTYPE> names = {
        {QStringLiteral("VT_EMPTY"), VT_EMPTY},
        {QStringLiteral("VT_NULL"), VT_NULL},
        {QStringLiteral("VT_I2"), VT_I2},
        {QStringLiteral("VT_I4"), VT_I4},
        {QStringLiteral("VT_R8"), VT_R8},
        {QStringLiteral("VT_DATE"), VT_DATE},
        {QStringLiteral("VT_BSTR"), VT_BSTR},
        {QStringLiteral("VT_BOOL"), VT_BOOL},
        {QStringLiteral("VT_UI1"), VT_UI1},
        {QStringLiteral("VT_UI2"), VT_UI2},
        {QStringLiteral("VT_UI4"), VT_UI4},
        {QStringLiteral("VT_I8"), VT_I8},
        {QStringLiteral("VT_UI8"), VT_UI8},
    };
    return names;
}

// A linear reverse search; a VARTYPE missing from the table gives an empty name, which then
// appears as "" in the explicit form.
QString typeName(VARTYPE vt)
{
    const auto& names = typeNames();
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.value() == vt)
            return it.key();
    }
    return QString();
}

// Whole numbers of a typed value may come as JSON numbers or decimal texts (64-bit values do
// not fit a JSON double exactly).
qint64 signedOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toLongLong();
    // A fractional number is truncated toward zero, e.g. 3.9 becomes 3.
    return static_cast<qint64>(value.toDouble());
}

quint64 unsignedOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toULongLong();
    const double d = value.toDouble();
    // A negative number wraps through the signed value, so -1 becomes 2^64-1.
    return d < 0 ? static_cast<quint64>(static_cast<qint64>(d)) : static_cast<quint64>(d);
}

double dateOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    // The form with milliseconds is tried first, then plain ISO; milliseconds never reach the
    // SYSTEMTIME.
    QDateTime when = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!when.isValid())
        return 0;
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(when.date().year());
    st.wMonth = static_cast<WORD>(when.date().month());
    st.wDay = static_cast<WORD>(when.date().day());
    st.wHour = static_cast<WORD>(when.time().hour());
    st.wMinute = static_cast<WORD>(when.time().minute());
    st.wSecond = static_cast<WORD>(when.time().second());
    double result = 0;
    SystemTimeToVariantTime(&st, &result);
    return result;
}

VARIANT typed(VARTYPE vt, const QJsonValue& value)
{
    // VT_NULL and VT_EMPTY have no case below because they carry no value; only the union member
    // that matches vt is set.
    VARIANT v;
    v.vt = vt;
    switch (vt) {
    case VT_I2:
        v.iVal = static_cast<std::int16_t>(signedOf(value));
        break;
    case VT_I4:
        // Going through uint32 makes the upper half wrap, e.g. 4294967295 becomes -1 and
        // 2147483648 becomes -2147483648, the way WMI hands uint32 values in a VT_I4.
        v.lVal = static_cast<std::int32_t>(static_cast<std::uint32_t>(signedOf(value)));
        break;
    case VT_UI1:
        v.bVal = static_cast<std::uint8_t>(unsignedOf(value));
        break;
    case VT_UI2:
        v.uiVal = static_cast<std::uint16_t>(unsignedOf(value));
        break;
    case VT_UI4:
        v.ulVal = static_cast<std::uint32_t>(unsignedOf(value));
        break;
    case VT_I8:
        v.llVal = signedOf(value);
        break;
    case VT_UI8:
        v.ullVal = unsignedOf(value);
        break;
    case VT_R8:
        v.dblVal = value.toDouble();
        break;
    case VT_DATE:
        v.date = dateOf(value);
        break;
    case VT_BOOL:
        v.boolVal = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_BSTR: {
        const std::wstring text = value.toString().toStdWString();
        // The BSTR is a new allocation owned by the VARIANT and freed by VariantClear.
        v.bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
        break;
    }
    default:
        break;
    }
    return v;
}
} // namespace

QString bstrText(BSTR text)
{
    return text ? QString::fromWCharArray(text, static_cast<int>(SysStringLen(text))) : QString();
}

VARIANT variantFromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return typed(VT_NULL, value);
    case QJsonValue::Undefined:
        return VARIANT();
    case QJsonValue::Bool:
        return typed(VT_BOOL, value);
    case QJsonValue::String:
        return typed(VT_BSTR, value);
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers from -2^31 to 2^32-1 become VT_I4 (typed wraps the upper half); 1.5 or 5e9
        // become VT_R8.
        if (std::trunc(d) == d && d >= -2147483648.0 && d <= 4294967295.0)
            return typed(VT_I4, value);
        return typed(VT_R8, value);
    }
    case QJsonValue::Array: {
        const QJsonArray items = value.toArray();
        // An empty array counts as text, so [] becomes an empty VT_ARRAY | VT_BSTR. One non-number
        // makes every element text, and in [1, "a"] the number becomes an empty string, since
        // QJsonValue::toString gives empty text for non-strings.
        bool numbers = !items.isEmpty();
        for (const QJsonValue& item : items)
            numbers = numbers && item.isDouble();
        const VARTYPE element = numbers ? VT_I4 : VT_BSTR;
        VARIANT v;
        // A one-dimensional array with lower bound 0; if it cannot be created the result is
        // VT_EMPTY.
        v.parray = SafeArrayCreateVector(element, 0, static_cast<ULONG>(items.size()));
        if (!v.parray)
            return VARIANT();
        v.vt = VT_ARRAY | element;
        for (int i = 0; i < items.size(); ++i) {
            VARIANT item = typed(element, items.at(i));
            // The element's BSTR moves into the array, which owns it from here on; item itself is
            // never cleared.
            if (element == VT_BSTR)
                static_cast<BSTR*>(v.parray->pvData)[i] = item.bstrVal;
            else
                static_cast<LONG*>(v.parray->pvData)[i] = item.lVal;
        }
        return v;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // An unknown or missing type name gives VT_EMPTY rather than an error.
        const QString name = object.value(QStringLiteral("vt")).toString().toUpper();
        const auto it = typeNames().constFind(name);
        if (it == typeNames().constEnd())
            return VARIANT();
        return typed(it.value(), object.value(QStringLiteral("value")));
    }
    }
    return VARIANT();
}

QJsonValue variantToJson(const VARIANT& value)
{
    // Only VT_BSTR and VT_I4 elements, the two kinds variantFromJson creates, are read back; other
    // element types are skipped and leave an empty array. Only the first dimension is counted.
    if (value.vt & VT_ARRAY) {
        QJsonArray items;
        const VARTYPE element = value.vt & ~VT_ARRAY;
        const ULONG count = value.parray ? value.parray->rgsabound[0].cElements : 0;
        for (ULONG i = 0; i < count; ++i) {
            // item borrows the array's BSTR without copying and is not cleared, so the array keeps
            // ownership.
            VARIANT item;
            item.vt = element;
            if (element == VT_BSTR)
                item.bstrVal = static_cast<BSTR*>(value.parray->pvData)[i];
            else if (element == VT_I4)
                item.lVal = static_cast<LONG*>(value.parray->pvData)[i];
            else
                continue;
            items.append(variantToJson(item));
        }
        return items;
    }
    // The explicit form carries the type name next to the value, e.g. a VT_UI2 of 5 becomes {"vt":
    // "VT_UI2", "value": 5}.
    auto explicitForm = [&](const QJsonValue& v) {
        return QJsonObject {{QStringLiteral("vt"), typeName(value.vt)}, {QStringLiteral("value"), v}};
    };
    switch (value.vt) {
    case VT_EMPTY:
        // Undefined maps back to an empty VARIANT in variantFromJson, so VT_EMPTY round-trips.
        return QJsonValue(QJsonValue::Undefined);
    case VT_NULL:
        return QJsonValue(QJsonValue::Null);
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE;
    case VT_BSTR:
        return bstrText(value.bstrVal);
    case VT_I4:
        // A uint32 stored wrapped reads back negative, e.g. -1, and goes in again as the same
        // VT_I4.
        return static_cast<qint64>(value.lVal);
    case VT_R8:
        return value.dblVal;
    case VT_I2:
        return explicitForm(static_cast<int>(value.iVal));
    case VT_UI1:
        return explicitForm(static_cast<int>(value.bVal));
    case VT_UI2:
        return explicitForm(static_cast<int>(value.uiVal));
    case VT_UI4:
        return explicitForm(static_cast<qint64>(value.ulVal));
    case VT_I8:
        // 64-bit values are written as decimal text because a JSON double loses precision above
        // 2^53; signedOf and unsignedOf read the text back.
        return explicitForm(QString::number(value.llVal));
    case VT_UI8:
        return explicitForm(QString::number(value.ullVal));
    case VT_DATE: {
        SYSTEMTIME st;
        // A date that cannot be converted keeps its raw double, which dateOf accepts as a number.
        if (!VariantTimeToSystemTime(value.date, &st))
            return explicitForm(value.date);
        const QDateTime when(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
        // Written without milliseconds, in the ISO form dateOf parses back.
        return explicitForm(when.toString(Qt::ISODate));
    }
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}
} // namespace WinSim
