#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <QString>

// Where a failed condition was found (file and line), its text and an optional message.
// The narrow texts are GBK; a text that is not valid GBK makes the constructor raise
// std::range_error("bad conversion").
class UException : public std::exception
{
public:
    UException(const std::string& expression, const std::string& file, int line);
    UException(const std::string& expression, const std::wstring& message, const std::string& file, int line);
    UException(const std::string& expression, const QString& message, const std::string& file, int line);
    ~UException() override;

    const std::wstring& getFile() const;
    const std::wstring& getMessage() const;
    int getLine() const;
    // "exception", "file: <file>(<line>)", "express: <expression>" and, with a message,
    // "message: <message>", each line ending in CR LF.
    std::wstring describe() const;

private:
    std::wstring m_expression;
    std::wstring m_file;
    std::wstring m_message;
    std::int32_t m_line = 0;
};
