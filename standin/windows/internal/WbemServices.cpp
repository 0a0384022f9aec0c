/*
 * Runs WQL queries and the two Win32_Printer methods over the machine file. ExecQuery parses the
 * query and loads instances through WmiRepository. It rejects properties the class lacks, wraps
 * each matching instance in a WbemClassObject that shares one WbemClassInfo, and hands them to a
 * WbemEnumerator. ExecMethod changes the printer's job list inside one Machine::modify, journals
 * only a written change and leaves error text for GetErrorInfo on each failed return through
 * failCall.
 */
#include "WbemServices.h"

#include "ComSupport.h"
#include "Journal.h"
#include "Machine.h"
#include "VariantJson.h"
#include "WbemClassObject.h"
#include "WbemEnumerator.h"
#include "WinError.h"
#include "WinErrorText.h"
#include "WmiRepository.h"
#include "WqlQuery.h"

#include <QJsonArray>
#include <QSet>

namespace WinSim {
namespace {
const QString kCancelAllJobs = QStringLiteral("CancelAllJobs");
const QString kPrintTestPage = QStringLiteral("PrintTestPage");
// The document name given to the job PrintTestPage queues.
const QString kTestPageDocument = QStringLiteral("测试页");

// The description WMI's error object gives for a failure.
QString describe(HRESULT hr)
{
    switch (hr) {
    case WBEM_E_FAILED:
        return QStringLiteral("Generic failure ");
    case WBEM_E_NOT_FOUND:
        return QStringLiteral("Not found ");
    case WBEM_E_ACCESS_DENIED:
        return QStringLiteral("Access denied ");
    case WBEM_E_INVALID_METHOD:
        return QStringLiteral("Invalid method ");
    case WBEM_E_INVALID_OBJECT_PATH:
        return QStringLiteral("Invalid object path ");
    default:
        break;
    }
    // Facility-Win32 HRESULTs (0x8007xxxx) are described by the text of their Win32 code, e.g.
    // 0x80070005 by the text of error 5; any other code prints as eight hex digits.
    if ((static_cast<DWORD>(hr) & 0xFFFF0000u) == 0x80070000u)
        return systemErrorText(static_cast<DWORD>(hr) & 0xFFFFu).trimmed();
    return QStringLiteral("0x%1").arg(static_cast<DWORD>(hr), 8, 16, QLatin1Char('0'));
}

HRESULT failCall(HRESULT hr)
{
    SetErrorInfoText(describe(hr));
    return hr;
}

// A query may name only properties of its class (any of them, when the class has no object to
// tell by). System properties always exist.
bool knowsProperty(const QVector<QJsonObject>& instances, const QStringList& properties, const QString& property)
{
    // With no instances there is nothing to tell the class's properties by, so any name passes.
    if (instances.isEmpty() || property.startsWith(QLatin1String("__")))
        return true;
    for (const QString& known : properties) {
        if (known.compare(property, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int nextJobId(const QJsonArray& jobs)
{
    // The new id is one above the highest, so an empty queue starts at 1 and gaps are never
    // reused; a missing or non-numeric JobId counts as 0.
    int highest = 0;
    for (const QJsonValue& job : jobs)
        highest = qMax(highest, job.toObject().value(QStringLiteral("JobId")).toInt());
    return highest + 1;
}
} // namespace

HRESULT WbemServices::ExecQuery(
    const BSTR language, const BSTR query, long flags, IWbemContext* context, IEnumWbemClassObject** enumerator)
{
    Q_UNUSED(flags)
    Q_UNUSED(context)
    if (!enumerator)
        return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    if (bstrText(language).compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
        return WBEM_E_INVALID_QUERY_TYPE;
    WqlQuery wql;
    // The query is parsed before the machine is loaded, so a malformed query reports
    // WBEM_E_INVALID_QUERY even when the machine file is unreadable.
    if (!wql.parse(bstrText(query)))
        return WBEM_E_INVALID_QUERY;
    QJsonObject root;
    if (!Machine::load(root))
        return HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE);
    QVector<QJsonObject> instances;
    QString className;
    if (!WmiRepository::rawInstances(root, wql.className(), instances, &className))
        return WBEM_E_INVALID_CLASS;
    // The switch is checked once the class is resolved, so it can target one class, and an unknown
    // class still reports WBEM_E_INVALID_CLASS.
    if (const int failure = Machine::failureFor(root, QStringLiteral("ExecQuery"), className))
        return failureAsHresult(failure);
    const QStringList properties = WmiRepository::propertyNames(instances);
    for (const QString& property : wql.referencedProperties()) {
        if (!knowsProperty(instances, properties, property))
            return WBEM_E_INVALID_QUERY;
    }
    // One WbemClassInfo is shared through shared_ptr by every object of this result.
    auto classInfo = std::make_shared<WbemClassInfo>();
    classInfo->computerName = WmiRepository::computerName(root);
    classInfo->properties = properties;
    const QStringList selected = wql.selectedProperties();
    QVector<IWbemClassObject*> objects;
    for (const QJsonObject& instance : instances) {
        if (wql.matches(instance))
            objects.append(new WbemClassObject(className, instance, selected, classInfo));
    }
    *enumerator = new WbemEnumerator(objects);
    return WBEM_S_NO_ERROR;
}

HRESULT WbemServices::ExecMethod(const BSTR objectPath, const BSTR method, long flags, IWbemContext* context,
    IWbemClassObject* inParams, IWbemClassObject** outParams, IWbemCallResult** callResult)
{
    Q_UNUSED(flags)
    Q_UNUSED(context)
    Q_UNUSED(inParams)
    if (callResult)
        *callResult = nullptr;
    if (outParams)
        *outParams = nullptr;
    QString className;
    QString keyName;
    QString keyValue;
    // keyName is parsed but not used; only keyValue selects the printer.
    if (!WmiRepository::parseObjectPath(bstrText(objectPath), className, keyName, keyValue))
        return failCall(WBEM_E_INVALID_OBJECT_PATH);
    const QString methodName = bstrText(method);
    if (className.compare(QLatin1String("Win32_Printer"), Qt::CaseInsensitive) != 0)
        return failCall(WBEM_E_INVALID_METHOD);
    const bool cancel = methodName.compare(kCancelAllJobs, Qt::CaseInsensitive) == 0;
    const bool testPage = methodName.compare(kPrintTestPage, Qt::CaseInsensitive) == 0;
    if (!cancel && !testPage)
        return failCall(WBEM_E_INVALID_METHOD);
    // The canonical spelling is what the failure switch, the printer's own failures and the
    // journal see, so "canceLalljobs" acts as CancelAllJobs.
    const QString canonicalMethod = cancel ? kCancelAllJobs : kPrintTestPage;

    HRESULT result = WBEM_S_NO_ERROR;
    int returnValue = 0;
    QString printerName;
    // Returning false from the lambda leaves the machine file unchanged; result and returnValue
    // tell the reasons apart afterwards.
    const bool written = Machine::modify([&](QJsonObject& root) {
        if (const int failure = Machine::failureFor(root, QStringLiteral("ExecMethod"), canonicalMethod)) {
            result = failureAsHresult(failure);
            return false;
        }
        const int index = WmiRepository::findPrinter(root, keyValue);
        if (index < 0) {
            result = WBEM_E_NOT_FOUND;
            return false;
        }
        QJsonArray printers = root.value(QStringLiteral("printers")).toArray();
        QJsonObject printer = printers.at(index).toObject();
        printerName = printer.value(QStringLiteral("Name")).toString();
        // A non-zero ReturnValue from the printer's own failures stops before any change, yet the
        // call itself still succeeds with that ReturnValue.
        returnValue = Machine::objectFailure(printer, canonicalMethod);
        if (returnValue != 0)
            return false;
        QJsonArray jobs = printer.value(QStringLiteral("jobs")).toArray();
        if (cancel) {
            jobs = QJsonArray();
            // Cancelling also drops the printer's "extraJobs".
            printer.remove(QStringLiteral("extraJobs"));
        } else {
            const QString user
                = root.value(QStringLiteral("system")).toObject().value(QStringLiteral("userName")).toString();
            // The test-page job gets the machine's system.userName, empty when it is missing.
            jobs.append(QJsonObject {{QStringLiteral("JobId"), nextJobId(jobs)},
                {QStringLiteral("Document"), kTestPageDocument}, {QStringLiteral("UserName"), user},
                {QStringLiteral("Status"), 0}, {QStringLiteral("TotalPages"), 1}});
        }
        printer.insert(QStringLiteral("jobs"), jobs);
        // QJsonArray and QJsonObject hold values, not references, so the changed printer must be
        // put back into printers and printers back into root.
        printers.replace(index, printer);
        root.insert(QStringLiteral("printers"), printers);
        return true;
    });
    if (!written && result == WBEM_S_NO_ERROR && returnValue == 0)
        result = HRESULT_FROM_WIN32(ERROR_RPC_S_SERVER_UNAVAILABLE);
    if (FAILED(result))
        return failCall(result);
    if (written) {
        // Only a written change is journaled; a printer ReturnValue failure changes nothing and
        // logs nothing.
        Journal::append(QStringLiteral("wmi.method"),
            {{QStringLiteral("class"), QStringLiteral("Win32_Printer")}, {QStringLiteral("method"), canonicalMethod},
                {QStringLiteral("printer"), printerName}});
    }
    if (outParams) {
        // The out-parameters object has no class info, so Get finds exactly ReturnValue in it: 0,
        // or the printer's failure code.
        const QJsonObject out {{QStringLiteral("ReturnValue"), returnValue}};
        *outParams = new WbemClassObject(QStringLiteral("__PARAMETERS"), out);
    }
    return WBEM_S_NO_ERROR;
}
} // namespace WinSim
