/*
 * Builds exceptions for a failed condition. Each constructor turns the GBK-encoded expression and
 * file name into wide text and keeps an optional message that is already wide; describe assembles
 * them into a CR LF report.
 */
#include "core/UException.h"

#include "core/codecvt_gbk.h"

// Both narrow texts pass through codecvt_gbk::toWide, so bytes that are not valid GBK make
// construction itself throw std::range_error.
UException::UException(const std::string& expression, const std::string& file, int line)
    : m_expression(codecvt_gbk::toWide(expression))
    , m_file(codecvt_gbk::toWide(file))
    , m_line(line)
{
}

UException::UException(const std::string& expression, const std::wstring& message, const std::string& file, int line)
    : m_expression(codecvt_gbk::toWide(expression))
    , m_file(codecvt_gbk::toWide(file))
    , m_message(message)
    , m_line(line)
{
}

UException::UException(const std::string& expression, const QString& message, const std::string& file, int line)
    : m_expression(codecvt_gbk::toWide(expression))
    , m_file(codecvt_gbk::toWide(file))
    , m_message(message.toStdWString())
    , m_line(line)
{
}

UException::~UException() = default;

const std::wstring& UException::getFile() const
{
    return m_file;
}

const std::wstring& UException::getMessage() const
{
    return m_message;
}

int UException::getLine() const
{
    return m_line;
}

std::wstring UException::describe() const
{
    std::wstring report = L"exception\r\n";
    report += L"file: " + m_file + L"(" + std::to_wstring(m_line) + L")\r\n";
    report += L"express: " + m_expression + L"\r\n";
    // The message line is left out entirely when no message was given.
    if (!m_message.empty())
        report += L"message: " + m_message + L"\r\n";
    return report;
}
