/*
 * Opens the simulated WMI: it loads the machine file, honours the "ConnectServer" failure switch
 * and accepts only the ROOT\CIMV2 namespace, then returns a new WbemServices. Credentials, locale,
 * authority and context are ignored.
 */
#include "WbemLocator.h"

#include "ComApi.h"
#include "ComSupport.h"
#include "Machine.h"
#include "VariantJson.h"
#include "WbemServices.h"

namespace WinSim {
HRESULT WbemLocator::ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password, const BSTR locale,
    long securityFlags, const BSTR authority, IWbemContext* context, IWbemServices** services)
{
    Q_UNUSED(user)
    Q_UNUSED(password)
    Q_UNUSED(locale)
    Q_UNUSED(securityFlags)
    Q_UNUSED(authority)
    Q_UNUSED(context)
    if (!services)
        return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    QJsonObject root;
    if (!Machine::load(root))
        return HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE);
    if (const int failure = Machine::failureFor(root, QStringLiteral("ConnectServer")))
        return failureAsHresult(failure);
    QString ns = bstrText(networkResource);
    // A local path may name the machine: \\.\ROOT\CIMV2 or \\<name>\ROOT\CIMV2.
    if (ns.startsWith(QLatin1String("\\\\"))) {
        // The machine part is stripped without checking its name, so "\\.\ROOT\CIMV2" and
        // "\\HOST\root\cimv2" both become the bare namespace; a path with no further backslash
        // leaves nothing and is rejected.
        const int slash = ns.indexOf(QLatin1Char('\\'), 2);
        ns = slash < 0 ? QString() : ns.mid(slash + 1);
    }
    if (ns.compare(QLatin1String("ROOT\\CIMV2"), Qt::CaseInsensitive) != 0)
        return WBEM_E_INVALID_NAMESPACE;
    *services = new WbemServices;
    return WBEM_S_NO_ERROR;
}
} // namespace WinSim
