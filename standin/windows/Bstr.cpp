/*
 * Allocates length-prefixed wide strings: each block holds a 32-bit byte count, the characters and
 * a terminator, and callers get a pointer just past the count. The length queries and
 * SysFreeString step back to that count through prefixOf, and _bstr_t owns one such string,
 * copying it by length.
 */
#include "Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace WinSim {
namespace {
// The byte count sits just before the text, as on Windows.
using Prefix = std::uint32_t;

Prefix* prefixOf(BSTR text)
{
    return reinterpret_cast<Prefix*>(text) - 1;
}
} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    const std::size_t bytes = std::size_t(length) * sizeof(OLECHAR);
    // Refuses lengths whose byte count plus prefix and terminator would not fit the 32-bit count.
    if (bytes > std::numeric_limits<Prefix>::max() - sizeof(Prefix) - sizeof(OLECHAR))
        return nullptr;
    // The text starts right after the 4-byte prefix, which keeps it aligned for wchar_t here.
    auto* block = static_cast<Prefix*>(std::malloc(sizeof(Prefix) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    *block = static_cast<Prefix>(bytes);
    auto* out = reinterpret_cast<OLECHAR*>(block + 1);
    if (text)
        std::memcpy(out, text, bytes);
    out[length] = L'\0';
    return out;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(prefixOf(text));
}

UINT SysStringLen(BSTR text)
{
    // The prefix holds bytes, so a length-3 string stores 3 * sizeof(OLECHAR) and this gives back
    // 3.
    return text ? *prefixOf(text) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR text)
{
    return text ? *prefixOf(text) : 0;
}

_bstr_t::_bstr_t(const wchar_t* text)
    : m_text(SysAllocString(text))
{
    if (text && !m_text)
        throw std::bad_alloc();
}

_bstr_t::_bstr_t(const _bstr_t& other)
    : m_text(other.m_text ? SysAllocStringLen(other.m_text, other.length()) : nullptr)
{
    if (other.m_text && !m_text)
        throw std::bad_alloc();
}

_bstr_t& _bstr_t::operator=(const _bstr_t& other)
{
    if (this != &other) {
        // Copy then swap: the old text is freed along with copy, and a failed copy throws before
        // this object changes.
        _bstr_t copy(other);
        std::swap(m_text, copy.m_text);
    }
    return *this;
}

_bstr_t::~_bstr_t()
{
    SysFreeString(m_text);
}
} // namespace WinSim
