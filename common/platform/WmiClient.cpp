/*
 * Wraps one WMI connection and turns query results into text. connect sets up COM, the locator and
 * the services proxy. Every query then goes through forEachObject, which runs WQL and hands each
 * result object to a visitor for its query shape. The visitors read properties with getProperty
 * and render them by one of two rules: variantToText gives one text per property, and
 * appendVariantText gives zero or one. disconnect, also run by the destructor, releases the
 * objects in reverse order and balances CoInitialize.
 */
#include "platform/WmiClient.h"

#include <cwchar>
#include <memory>

#include <QDebug>
#include <QString>

#include "Bstr.h"
#include "ComApi.h"
#include "core/StringHelper.h"
#include "IEnumWbemClassObject.h"
#include "IErrorInfo.h"
#include "IWbemClassObject.h"
#include "IWbemLocator.h"
#include "IWbemServices.h"

using namespace WinSim;

namespace
{
constexpr size_t kNumberBufferSize = 50;
// Results arrive as they are produced, and the enumerator can be walked only once, which
// forEachObject does.
const long kQueryFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;

template<typename T>
std::wstring formatNumber(const wchar_t* format, T value)
{
    // 50 wide characters hold any 64-bit number, and swprintf cuts a longer result rather than
    // overrunning the buffer.
    wchar_t buffer[kNumberBufferSize] = {};
    std::swprintf(buffer, kNumberBufferSize, format, value);
    return buffer;
}

// Gives a COM reference back when it goes out of scope, also when a query is left by an exception.
struct Releaser
{
    template<typename T>
    void operator()(T* object) const
    {
        // unique_ptr never calls its deleter for null, so a call that gave back no object can be
        // wrapped without a check.
        object->Release();
    }
};
template<typename T>
using Held = std::unique_ptr<T, Releaser>;

// Reads one property into an empty VARIANT; false when Get failed (the value stays empty).
bool getProperty(IWbemClassObject* object, const std::wstring& name, VARIANT& value)
{
    // Initialising first means that on failure the value is a valid empty VARIANT, which both text
    // rules render as nothing and can clear.
    VariantInit(&value);
    return SUCCEEDED(object->Get(name.c_str(), 0, &value, nullptr, nullptr));
}
} // namespace

WmiClient::WmiClient() = default;

WmiClient::~WmiClient()
{
    disconnect();
}

bool WmiClient::connect()
{
    try {
        const HRESULT init = CoInitialize(nullptr);
        if (FAILED(init))
            return false;
        // The flag is set as soon as COM starts, so disconnect still calls CoUninitialize when a
        // later step fails. Any locator or services already obtained are also left for disconnect
        // to release.
        comInitialized = true;

        // Process-wide and settled by the first caller; a later RPC_E_TOO_LATE is expected.
        CoInitializeSecurity(nullptr, RPC_C_AUTHN_DEFAULT, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);

        if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(&locator))))
            return false;

        if (FAILED(locator->ConnectServer(_bstr_t(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                          &services)))
            return false;

        // The blanket is set on the services proxy, so the queries and method calls made through
        // it use impersonation.
        if (FAILED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
            return false;
        return true;
    } catch (...) {
        return false;
    }
}

void WmiClient::disconnect()
{
    // Each pointer is nulled after release, so a second disconnect, or the destructor after an
    // explicit call, does nothing.
    if (services) {
        services->Release();
        services = nullptr;
    }
    if (locator) {
        locator->Release();
        locator = nullptr;
    }
    if (comInitialized) {
        CoUninitialize();
        comInitialized = false;
    }
}

template<typename Visit>
bool WmiClient::forEachObject(const wchar_t* query, Visit visit)
{
    if (!services)
        return false;
    IEnumWbemClassObject* rawEnumerator = nullptr;
    const HRESULT executed
        = services->ExecQuery(_bstr_t(L"WQL"), _bstr_t(query), kQueryFlags, nullptr, &rawEnumerator);
    // The enumerator is wrapped before the failure check, so one handed back together with a
    // failing result is still released.
    const Held<IEnumWbemClassObject> enumerator(rawEnumerator);
    if (FAILED(executed) || !enumerator)
        return false;
    for (;;) {
        IWbemClassObject* rawObject = nullptr;
        ULONG returned = 0;
        // Waits without a limit for each object. The loop ends when Next returns no object, so a
        // query with no results still returns true and appends nothing.
        enumerator->Next(WBEM_INFINITE, 1, &rawObject, &returned);
        const Held<IWbemClassObject> object(rawObject);
        if (returned == 0 || !object)
            break;
        visit(object.get());
    }
    return true;
}

bool WmiClient::queryColumn(const wchar_t* query, const wchar_t* property, Texts& out)
{
    try {
        const std::wstring name = property;
        return forEachObject(query, [&](IWbemClassObject* object) {
            // A failed Get leaves the value empty, which the list rule skips, so an object whose
            // property does not render adds no entry.
            VARIANT value;
            getProperty(object, name, value);
            appendVariantText(value, out);
        });
    } catch (...) {
        return false;
    }
}

bool WmiClient::queryColumns(const wchar_t* query, const std::vector<std::wstring>& properties, Texts& out)
{
    // All objects' values go into one flat list, object by object in property order. Two objects
    // with properties A and B give A1, B1, A2, B2, and a value that renders nothing leaves no gap.
    return forEachObject(query, [&](IWbemClassObject* object) {
        for (const auto& name : properties) {
            VARIANT value;
            if (getProperty(object, name, value))
                appendVariantText(value, out);
        }
    });
}

bool WmiClient::queryRows(const wchar_t* query, const std::vector<std::wstring>& properties,
                          std::vector<Row>& out)
{
    return forEachObject(query, [&](IWbemClassObject* object) {
        Row row;
        // Each row has exactly one text per property, empty when Get fails or the type is not
        // rendered, so columns line up by index.
        row.reserve(properties.size());
        for (const auto& name : properties) {
            std::wstring text;
            VARIANT value;
            if (getProperty(object, name, value))
                variantToText(value, text);
            row.push_back(text);
        }
        out.push_back(std::move(row));
    });
}

bool WmiClient::queryListRows(const wchar_t* query, const std::vector<std::wstring>& properties,
                              std::vector<ValueRow>& out)
{
    return forEachObject(query, [&](IWbemClassObject* object) {
        ValueRow row;
        row.reserve(properties.size());
        for (const auto& name : properties) {
            Texts texts;
            VARIANT value;
            if (getProperty(object, name, value))
                appendVariantText(value, texts);
            // The list rule adds at most one text, so front() is the whole value, and an empty
            // result becomes nullopt.
            row.push_back(texts.empty() ? std::nullopt : std::optional<std::wstring>(texts.front()));
        }
        out.push_back(std::move(row));
    });
}

bool WmiClient::execMethod(const wchar_t* query, const wchar_t* method, Texts& out)
{
    const std::wstring methodName = method;
    return forEachObject(query, [&](IWbemClassObject* object) {
        std::wstring path;
        VARIANT pathValue;
        // The object's __PATH names it for ExecMethod; if it cannot be read, the path stays empty.
        if (getProperty(object, L"__PATH", pathValue))
            variantToText(pathValue, path);

        IWbemClassObject* rawOutParams = nullptr;
        // The method is called with no input parameters.
        const HRESULT called = services->ExecMethod(_bstr_t(path.c_str()), _bstr_t(methodName.c_str()), 0, nullptr,
                                                    nullptr, &rawOutParams, nullptr);
        const Held<IWbemClassObject> outParams(rawOutParams);
        if (SUCCEEDED(called)) {
            VARIANT returnValue;
            // A ReturnValue whose type the list rule does not render appends nothing. When there
            // are no out-parameters or no ReturnValue, an empty entry is added instead.
            if (outParams && getProperty(outParams.get(), L"ReturnValue", returnValue))
                appendVariantText(returnValue, out);
            else
                out.emplace_back();
        } else {
            IErrorInfo* rawErrorInfo = nullptr;
            const bool gotInfo = GetErrorInfo(0, &rawErrorInfo) == S_OK;
            const Held<IErrorInfo> errorInfo(rawErrorInfo);
            // If GetDescription leaves the text null, its length is 0 and only the fixed prefix is
            // logged. The text is freed after logging, and the failed call still adds an empty
            // entry.
            if (gotInfo && errorInfo) {
                BSTR description = nullptr;
                errorInfo->GetDescription(&description);
                const int length = static_cast<int>(SysStringLen(description));
                qDebug().noquote() << QStringLiteral("clear printer jobs fail: ")
                                          + QString::fromWCharArray(description, length);
                SysFreeString(description);
            }
            out.emplace_back();
        }
    });
}

bool WmiClient::queryPnpIdAndName(const wchar_t* query, std::vector<PnpIdAndName>& out)
{
    return forEachObject(query, [&](IWbemClassObject* object) {
        PnpIdAndName record;
        VARIANT id;
        if (getProperty(object, L"PNPDeviceID", id))
            variantToText(id, record.pnpDeviceId);
        VARIANT name;
        if (getProperty(object, L"Name", name))
            variantToText(name, record.name);
        // The number is the last character of Name parsed by StringHelper::toInt, so a name ending
        // in 3 gives 3. An empty name gives 0.
        record.number = record.name.empty() ? 0 : StringHelper::toInt(record.name.substr(record.name.size() - 1));
        out.push_back(std::move(record));
    });
}

void WmiClient::variantToText(VARIANT value, std::wstring& text)
{
    // The VARIANT is a by-value copy that is cleared at the end, so this call releases what it
    // holds, such as a BSTR. The caller must not clear it again.
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        text.clear();
        break;
    case VT_I4:
        // The row rule prints VT_I4 as signed: an lVal of -1 gives "-1", while appendVariantText
        // gives "4294967295".
        text = formatNumber(L"%ld", static_cast<long>(value.lVal));
        break;
    case VT_UI2:
        text = formatNumber(L"%u", static_cast<unsigned int>(value.uiVal));
        break;
    case VT_UI4:
        text = formatNumber(L"%lu", static_cast<unsigned long>(value.ulVal));
        break;
    case VT_UI8:
        text = formatNumber(L"%llu", static_cast<unsigned long long>(value.ullVal));
        break;
    case VT_BOOL:
        // Prints the raw boolVal number, not a true or false word.
        text = formatNumber(L"%d", static_cast<int>(value.boolVal));
        break;
    case VT_BSTR:
        text.assign(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
        break;
    case VT_DATE: {
        SYSTEMTIME time;
        // A failed conversion, like any unlisted type, leaves text as it was. The callers here
        // pass an empty string, so it stays empty.
        if (VariantTimeToSystemTime(value.date, &time)) {
            wchar_t buffer[kNumberBufferSize] = {};
            std::swprintf(buffer, kNumberBufferSize, L"%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth,
                          time.wDay, time.wHour, time.wMinute, time.wSecond);
            text = buffer;
        }
        break;
    }
    default:
        break;
    }
    VariantClear(&value);
}

void WmiClient::appendVariantText(VARIANT value, Texts& out)
{
    switch (value.vt) {
    case VT_I4:
        // WMI hands uint32 over as VT_I4; reading the bits unsigned keeps values above 2^31 right.
        out.push_back(formatNumber(L"%u", static_cast<unsigned int>(value.lVal)));
        break;
    case VT_I8:
        out.push_back(formatNumber(L"%lld", static_cast<long long>(value.llVal)));
        break;
    case VT_BSTR:
        // A null BSTR has length 0 and still appends one empty entry; it is not skipped.
        out.emplace_back(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
        break;
    default:
        break;
    }
    VariantClear(&value);
}
