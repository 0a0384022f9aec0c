#pragma once

#include "WinTypes.h"

// Automation strings (BSTR): wide text behind a 32-bit byte count, made and freed only by these
// calls, as in OleAuto.h. A null BSTR is the empty text.
namespace WinSim {
BSTR SysAllocString(const OLECHAR* text);
// length characters of text (or uninitialised ones when text is null), plus a terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// The owning wrapper of comutil.h: makes its BSTR from wide text, frees it when it goes, and
// hands it to calls that take a BSTR. Throws std::bad_alloc when the text cannot be made.
class _bstr_t
{
public:
    _bstr_t() = default;
    _bstr_t(const wchar_t* text);
    _bstr_t(const _bstr_t& other);
    _bstr_t& operator=(const _bstr_t& other);
    ~_bstr_t();

    operator wchar_t*() const { return m_text; }
    operator const wchar_t*() const { return m_text; }
    UINT length() const { return SysStringLen(m_text); }

private:
    BSTR m_text = nullptr;
};
} // namespace WinSim
