#pragma once

#include <QString>

#include <functional>

// Unpacks a zip archive into a folder through libarchive. Failures are thrown as ArchiveException,
// the way the unpacking code expects of its archive library. Entries that would land outside the
// folder (absolute names, drive letters, "..", links leading out, device nodes) fail the extraction.
class ZipExtractor
{
public:
    using TotalCallback = std::function<void(quint64 total)>;
    using ProgressCallback = std::function<bool(quint64 done)>;

    void setTotalCallback(TotalCallback callback) { totalCallback = std::move(callback); }
    // Returning false stops the extraction (thrown as a failure).
    void setProgressCallback(ProgressCallback callback) { progressCallback = std::move(callback); }
    // Off by default: an entry whose file is already there fails the extraction.
    void setOverwrite(bool overwrite) { overwriteExisting = overwrite; }

    // Paths may be written with '\' or '/'. The folder is created when missing.
    void extract(const QString& archive, const QString& folder) const;

private:
    quint64 totalSize(const QString& archive) const;

    TotalCallback totalCallback;
    ProgressCallback progressCallback;
    bool overwriteExisting = false;
};
