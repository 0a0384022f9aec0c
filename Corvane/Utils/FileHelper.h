#pragma once

#include <string>

// File and folder operations on standard strings, each in a narrow (system code page) and a wide form.
// Only the backslash separates folders when a path is taken apart.
class FileHelper
{
public:
    static bool deleteFile(const std::string& path);
    static bool deleteFile(const std::wstring& path);
    // Removes the folder with its files and its folders without the system attribute; true only when the
    // folder itself is gone. Nothing outside the folder is touched, whatever its entries are named.
    static bool removeDirectory(const std::string& path);
    static bool removeDirectory(const std::wstring& path);
    static bool makeDirectory(const std::string& path);
    static bool makeDirectory(const std::wstring& path);
    static bool exists(const std::string& path);
    static bool exists(const std::wstring& path);
    static std::string fileName(const std::string& path);
    static std::wstring fileName(const std::wstring& path);
    static bool hasExtension(const std::string& path);
    static bool hasExtension(const std::wstring& path);
    static std::string extension(const std::string& path);
    static std::wstring extension(const std::wstring& path);
    static std::string suffix(const std::string& path);
    static std::wstring suffix(const std::wstring& path);
    static std::string fullPath(const std::string& path);
    static std::wstring fullPath(const std::wstring& path);
    static std::string directoryOf(const std::string& path);
    static std::wstring directoryOf(const std::wstring& path);
    static bool setHiddenSystem(const std::string& path);
    static bool setHiddenSystem(const std::wstring& path);
    static bool createEmptyFile(const std::string& path);
    static bool createEmptyFile(const std::wstring& path);
    static int moveFile(const std::string& source, const std::string& target);
    static int moveFile(const std::wstring& source, const std::wstring& target);
    static bool copyFile(const std::string& source, const std::string& target, bool overwrite);
    static bool copyFile(const std::wstring& source, const std::wstring& target, bool overwrite);
    static bool changeDirectory(const std::string& path);
    static bool changeDirectory(const std::wstring& path);
    static bool readFile(const std::string& path, std::string& content);
    static bool readFile(const std::wstring& path, std::string& content);
    static bool writeFile(const std::string& path, const std::string& content);
    static bool writeFile(const std::wstring& path, const std::string& content);
    static bool writeFile(const std::string& path, const unsigned char* data, int length);
    static bool writeFile(const std::wstring& path, const unsigned char* data, int length);

    // Windows file attribute bits kept beside the file.
    static constexpr unsigned kAttributeHidden = 2;
    static constexpr unsigned kAttributeSystem = 4;
    // Reads the attribute bits; false when they cannot be read.
    static bool attributes(const std::wstring& path, unsigned* value);
};
