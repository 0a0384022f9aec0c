#pragma once

#include "InternalOnly.h"

#include "ComObject.h"
#include "IErrorInfo.h"

#include <QString>

namespace WinSim {
// The error information a failed WMI call leaves on its thread.
class ErrorInfo final : public ComObject<IErrorInfo>
{
public:
    explicit ErrorInfo(const QString& description);
    HRESULT GetDescription(BSTR* description) override;

private:
    QString m_description;
};
} // namespace WinSim
