#pragma once

#include "ComObject.h"

#include <string>

namespace WinSim {
// The error information a failed call leaves on its thread (GetErrorInfo).
class IErrorInfo : public ComObject
{
public:
    explicit IErrorInfo(const std::wstring& description);
    HRESULT GetDescription(std::wstring* description);

private:
    std::wstring m_description;
};
} // namespace WinSim
