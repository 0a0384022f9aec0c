#pragma once

#include <string>

// The private-profile INI functions the program was written against, over a UTF-8 file.
// Section and key names compare without regard to letter case, as on Windows.
class PrivateProfile
{
public:
    // Copies the value (or the default when the file, section or key is missing) into buffer,
    // cut to size - 1 characters; returns the number of characters copied.
    static unsigned long getString(const std::wstring& section, const std::wstring& key,
        const std::wstring& defaultValue, wchar_t* buffer, unsigned long size, const std::wstring& path);
    // Writes key=value into the section, creating the file and section when missing.
    static bool writeString(
        const std::wstring& section, const std::wstring& key, const std::wstring& value, const std::wstring& path);
};
