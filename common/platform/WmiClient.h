#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Variant.h"

namespace WinSim
{
class IWbemLocator;
class IWbemServices;
} // namespace WinSim

// The program's one door to WMI (ROOT\CIMV2): a connection owned by the thread that made it, a few
// fixed query shapes and the rules that turn property values into text.
class WmiClient
{
public:
    using Texts = std::vector<std::wstring>;
    using Row = std::vector<std::wstring>;
    // One object's values by the list rule; no value where the list rule gives none (NULL, missing).
    using ValueRow = std::vector<std::optional<std::wstring>>;

    struct PnpIdAndName
    {
        int number = 0;
        std::wstring pnpDeviceId;
        std::wstring name;
    };

    WmiClient();
    ~WmiClient();
    WmiClient(const WmiClient&) = delete;
    WmiClient& operator=(const WmiClient&) = delete;

    bool connect();
    void disconnect();

    // Every query returns false when not connected or when the query cannot run, and only appends to out.
    bool queryColumn(const wchar_t* query, const wchar_t* property, Texts& out);
    bool queryColumns(const wchar_t* query, const std::vector<std::wstring>& properties, Texts& out);
    bool queryRows(const wchar_t* query, const std::vector<std::wstring>& properties, std::vector<Row>& out);
    // One row per object with the list rule's text of each property, so callers pair values per object
    // and a missing value never moves another object's values.
    bool queryListRows(const wchar_t* query, const std::vector<std::wstring>& properties,
                       std::vector<ValueRow>& out);
    bool execMethod(const wchar_t* query, const wchar_t* method, Texts& out);
    bool queryPnpIdAndName(const wchar_t* query, std::vector<PnpIdAndName>& out);

    // Row rule: always one text (empty for NULL and for types it does not render).
    static void variantToText(WinSim::VARIANT value, std::wstring& text);
    // List rule: appends the value's text, or nothing for NULL and for types it does not render.
    static void appendVariantText(WinSim::VARIANT value, Texts& out);

private:
    template<typename Visit>
    bool forEachObject(const wchar_t* query, Visit visit);

    WinSim::IWbemServices* services = nullptr;
    WinSim::IWbemLocator* locator = nullptr;
    bool comInitialized = false;
};
