/*
 * Declares CIniFile, which keeps only the file path as a wide string; a UTF-8 char path is
 * converted on construction. It offers a write and a read for each of int, bool, string, float and
 * int64. Each read takes a default that is passed to the profile lookup as text. All reads share
 * one private text reader that is given a buffer size.
 */
#pragma once

#include <cstdint>
#include <string>

// Typed access to one INI file through the private-profile functions.
class CIniFile
{
public:
    explicit CIniFile(const char* utf8Path);
    explicit CIniFile(const std::wstring& path);
    virtual ~CIniFile();

    void writeInt(const std::wstring& section, const std::wstring& key, int value);
    void writeBool(const std::wstring& section, const std::wstring& key, bool value);
    void writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void writeFloat(const std::wstring& section, const std::wstring& key, float value);
    void writeInt64(const std::wstring& section, const std::wstring& key, int64_t value);

    int readInt(const std::wstring& section, const std::wstring& key, int defaultValue);
    bool readBool(const std::wstring& section, const std::wstring& key, bool defaultValue);
    float readFloat(const std::wstring& section, const std::wstring& key, float defaultValue);
    int64_t readInt64(const std::wstring& section, const std::wstring& key, int64_t defaultValue);
    std::wstring readString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue);

private:
    std::wstring readText(const std::wstring& section, const std::wstring& key, const std::wstring& defaultText,
        unsigned long bufferSize);

    std::wstring m_path;
};
