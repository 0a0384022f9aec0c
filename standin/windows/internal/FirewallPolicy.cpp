/*
 * Implements the INetFwPolicy2 calls over the firewall section of the machine's JSON store. Both
 * queries load the store, check the call's failure switch and the MpsSvc service, find the rule
 * group by name and test its per-profile flags. EnableRuleGroup does the same checks inside
 * Machine::modify, rewrites the flags and journals only a successful change. registerFirewall
 * offers a new FirewallPolicy to CoCreateInstance for the policy's interface id.
 */
#include "FirewallPolicy.h"

#include "ComSupport.h"
#include "Journal.h"
#include "Machine.h"
#include "VariantJson.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace WinSim {
const CLSID CLSID_NetFwPolicy2(QStringLiteral("{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}"));
const IID IID_INetFwPolicy2(QStringLiteral("{98325047-C671-4174-8D81-DEFCD3F03186}"));

namespace {
const HRESULT kServiceStopped = HRESULT_FROM_WIN32(EPT_S_NOT_REGISTERED);
const QString kFirewall = QStringLiteral("firewall");
const QString kRuleGroups = QStringLiteral("ruleGroups");

struct ProfileKey
{
    long bit;
    const char* key;
};
// Maps each profile bit to the key of a group object that holds that profile's enabled flag.
const ProfileKey kProfiles[] = {
    {NET_FW_PROFILE2_DOMAIN, "Domain"},
    {NET_FW_PROFILE2_PRIVATE, "Private"},
    {NET_FW_PROFILE2_PUBLIC, "Public"},
};

// Group names compare case-insensitively, and the first match wins.
int findGroup(const QJsonArray& groups, const QString& name)
{
    for (int i = 0; i < groups.size(); ++i) {
        if (groups.at(i).toObject().value(QStringLiteral("Name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Only the first service named MpsSvc counts; a machine without that service is treated as
// running.
bool firewallServiceStopped(const QJsonObject& root)
{
    const QJsonArray services = root.value(QStringLiteral("services")).toArray();
    for (const QJsonValue& value : services) {
        const QJsonObject service = value.toObject();
        if (service.value(QStringLiteral("Name")).toString().compare(QLatin1String("MpsSvc"), Qt::CaseInsensitive) == 0)
            return service.value(QStringLiteral("State"))
                       .toString()
                       .compare(QLatin1String("Running"), Qt::CaseInsensitive)
                != 0;
    }
    return false;
}

// The reason a call must fail before it looks at any group, or S_OK.
HRESULT callFailure(const QJsonObject& root, const QString& op)
{
    // A set failure switch wins over a stopped service; a code up to 0xFFFF becomes
    // HRESULT_FROM_WIN32 of it.
    if (const int code = Machine::failureFor(root, op))
        return failureAsHresult(code);
    if (firewallServiceStopped(root))
        return kServiceStopped;
    return S_OK;
}

// Every profile named by mask must be enabled, and a mask with none of the three bits yields
// false. Example: mask 3 (Domain and Private) on a Private-only group fails at Domain and gives
// false.
bool enabledIn(const QJsonObject& group, long mask)
{
    bool any = false;
    for (const ProfileKey& profile : kProfiles) {
        if (!(mask & profile.bit))
            continue;
        any = true;
        if (!group.value(QLatin1String(profile.key)).toBool())
            return false;
    }
    return any;
}

HRESULT query(long mask, BSTR group, VARIANT_BOOL* enabled, bool currentProfiles)
{
    if (!enabled)
        return E_POINTER;
    QJsonObject root;
    if (!Machine::load(root))
        return kServiceStopped;
    if (const HRESULT hr = callFailure(root, QStringLiteral("IsRuleGroupEnabled")))
        return hr;
    const QJsonObject firewall = root.value(kFirewall).toObject();
    // For the current-profile query the mask comes from "currentProfiles"; when that is absent or
    // not a number, the private profile is used.
    if (currentProfiles)
        mask = static_cast<long>(firewall.value(QStringLiteral("currentProfiles")).toDouble(NET_FW_PROFILE2_PRIVATE));
    const QJsonArray groups = firewall.value(kRuleGroups).toArray();
    const int index = findGroup(groups, bstrText(group));
    // An unknown group fails with ERROR_FILE_NOT_FOUND and leaves *enabled untouched.
    if (index < 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *enabled = enabledIn(groups.at(index).toObject(), mask) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

} // namespace

// After every library's statics exist: the class registry is built with other areas' ids.
Q_COREAPP_STARTUP_FUNCTION(registerFirewall)

HRESULT FirewallPolicy::IsRuleGroupEnabled(long profileTypesBitmask, BSTR group, VARIANT_BOOL* enabled)
{
    return query(profileTypesBitmask, group, enabled, false);
}

HRESULT FirewallPolicy::get_IsRuleGroupCurrentlyEnabled(BSTR group, VARIANT_BOOL* enabled)
{
    return query(0, group, enabled, true);
}

HRESULT FirewallPolicy::EnableRuleGroup(long profileTypesBitmask, BSTR group, VARIANT_BOOL enable)
{
    const QString name = bstrText(group);
    // Starts as the stopped-service code, so the call reports that if the callback is never run.
    HRESULT result = kServiceStopped;
    Machine::modify([&](QJsonObject& root) {
        if ((result = callFailure(root, QStringLiteral("EnableRuleGroup"))) != S_OK)
            return false;
        QJsonObject firewall = root.value(kFirewall).toObject();
        QJsonArray groups = firewall.value(kRuleGroups).toArray();
        const int index = findGroup(groups, name);
        if (index < 0) {
            result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            return false;
        }
        QJsonObject entry = groups.at(index).toObject();
        // Only profiles named in the mask are rewritten and the others keep their flags; a mask
        // without any profile bit changes nothing but still succeeds.
        for (const ProfileKey& profile : kProfiles) {
            if (profileTypesBitmask & profile.bit)
                entry.insert(QLatin1String(profile.key), enable != VARIANT_FALSE);
        }
        // QJson values are copies, so the edited group, array and firewall object must be put back
        // level by level into root.
        groups.replace(index, entry);
        firewall.insert(kRuleGroups, groups);
        root.insert(kFirewall, firewall);
        result = S_OK;
        return true;
    });
    // The journal records the caller's mask as given, not just the bits that were applied.
    if (result == S_OK) {
        Journal::append(QStringLiteral("firewall.enableRuleGroup"),
            {{QStringLiteral("group"), name}, {QStringLiteral("profiles"), static_cast<qint64>(profileTypesBitmask)},
                {QStringLiteral("enable"), enable != VARIANT_FALSE}});
    }
    return result;
}

void registerFirewall()
{
    registerComClass(CLSID_NetFwPolicy2, [](REFIID iid) -> void* {
        return iid == IID_INetFwPolicy2 ? static_cast<INetFwPolicy2*>(new FirewallPolicy) : nullptr;
    });
}
} // namespace WinSim
