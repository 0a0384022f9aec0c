/*
 * Holds the description of a failed call and hands it out on request as a newly allocated BSTR.
 */
#include "ErrorInfo.h"

#include "Bstr.h"

#include <string>

namespace WinSim {
ErrorInfo::ErrorInfo(const QString& description)
    : m_description(description)
{
}

HRESULT ErrorInfo::GetDescription(BSTR* description)
{
    if (!description)
        return E_POINTER;
    const std::wstring text = m_description.toStdWString();
    *description = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    // A null string from SysAllocStringLen is reported as E_OUTOFMEMORY.
    return *description ? S_OK : E_OUTOFMEMORY;
}
} // namespace WinSim
