/*
 * Simulates the COM runtime with per-thread state (an initialisation counter and pending error
 * information) plus a process-wide security flag and class registry. CoCreateInstance needs a
 * prior CoInitialize on the same thread, consults the machine's failure switches, then builds
 * objects through factories looked up by class id. SetErrorInfoText parks error information that
 * GetErrorInfo hands over once, and CoUninitialize drops it when the count returns to zero.
 */
#include "ComApi.h"

#include "ComSupport.h"
#include "ErrorInfo.h"
#include "Machine.h"
#include "WbemLocator.h"

#include <atomic>
#include <mutex>

#include <QHash>

namespace WinSim {
const CLSID CLSID_WbemLocator(QStringLiteral("{4590F811-1D3A-11D0-891F-00AA004B2E24}"));
const IID IID_IWbemLocator(QStringLiteral("{DC12A687-737F-11CF-884D-00AA004B2E24}"));

namespace {
thread_local int t_comInitCount = 0;
// The thread's pending error information; given back when the thread ends.
struct ErrorInfoSlot
{
    IErrorInfo* info = nullptr;
    ~ErrorInfoSlot()
    {
        if (info)
            info->Release();
    }
};
// Destroyed when its thread ends, releasing any error information GetErrorInfo never took.
thread_local ErrorInfoSlot t_errorInfo;
std::atomic<bool> g_securityInitialised {false};

using Factory = std::function<void*(REFIID iid)>;

// Built on first use with the WbemLocator factory; registerComClass adds or replaces factories
// under the same mutex.
struct ClassRegistry
{
    std::mutex mutex;
    QHash<QUuid, Factory> factories;
    ClassRegistry()
    {
        factories.insert(CLSID_WbemLocator, [](REFIID iid) -> void* {
            return iid == IID_IWbemLocator ? static_cast<IWbemLocator*>(new WbemLocator) : nullptr;
        });
    }
};

ClassRegistry& registry()
{
    static ClassRegistry instance;
    return instance;
}

} // namespace

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    Q_UNUSED(reserved)
    Q_UNUSED(coInit)
    if (const int failure = Machine::failureFor(QStringLiteral("CoInitialize")))
        return failureAsHresult(failure);
    // A failure switch leaves the count unchanged; otherwise the first call on a thread gives S_OK
    // (count 0 to 1) and later ones S_FALSE (1 to 2, and so on).
    return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_comInitCount > 0)
        --t_comInitCount;
    if (t_comInitCount == 0)
        ClearErrorInfo();
}

bool CoIsInitialized()
{
    return t_comInitCount > 0;
}

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*)
{
    bool expected = false;
    // Only the first caller in the process flips the flag from false to true; every later call
    // sees true and gets RPC_E_TOO_LATE.
    return g_securityInitialised.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, LPVOID* object)
{
    Q_UNUSED(outer)
    Q_UNUSED(clsContext)
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (t_comInitCount == 0)
        return CO_E_NOTINITIALIZED;
    if (const int failure = Machine::failureFor(QStringLiteral("CoCreateInstance")))
        return failureAsHresult(failure);
    // The factory is copied out under the lock and called after it is released, so the mutex is
    // not held while the object is built.
    Factory factory;
    {
        std::lock_guard<std::mutex> locker(registry().mutex);
        factory = registry().factories.value(clsid);
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    void* made = factory(iid);
    if (!made)
        return E_NOINTERFACE;
    *object = made;
    return S_OK;
}

void registerComClass(REFCLSID clsid, const std::function<void*(REFIID iid)>& factory)
{
    std::lock_guard<std::mutex> locker(registry().mutex);
    registry().factories.insert(clsid, factory);
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD)
{
    if (!proxy)
        return E_INVALIDARG;
    if (const int failure = Machine::failureFor(QStringLiteral("CoSetProxyBlanket")))
        return failureAsHresult(failure);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** errorInfo)
{
    Q_UNUSED(reserved)
    if (!errorInfo)
        return E_POINTER;
    *errorInfo = t_errorInfo.info;
    // The reference moves to the caller, so a second call without new information gives S_FALSE.
    t_errorInfo.info = nullptr;
    return *errorInfo ? S_OK : S_FALSE;
}

void SetErrorInfoText(const QString& description)
{
    ClearErrorInfo();
    t_errorInfo.info = new ErrorInfo(description);
}

void ClearErrorInfo()
{
    if (t_errorInfo.info) {
        t_errorInfo.info->Release();
        t_errorInfo.info = nullptr;
    }
}
} // namespace WinSim
