/*
 * Stores a description at construction and copies it out on request, E_POINTER for a null target.
 */
#include "IErrorInfo.h"

namespace WinSim {
IErrorInfo::IErrorInfo(const std::wstring& description)
    : m_description(description)
{
}

HRESULT IErrorInfo::GetDescription(std::wstring* description)
{
    if (!description)
        return E_POINTER;
    *description = m_description;
    return S_OK;
}
} // namespace WinSim
