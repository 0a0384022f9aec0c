#pragma once

#include <QString>

#include <functional>

class ZipDirectory;

// Unpacks a zip archive into a folder. Failures are thrown as ArchiveException, the way the unpacking
// code expects of its archive library. The whole archive is checked before anything is written: an
// entry that would land outside the folder (absolute names, drive letters, ".."), a name holding a
// NUL, a device node, an encrypted entry or two entries of one name fail the extraction. Names are
// read as ZipNameCodec says. An entry whose own header names another packing method than the
// directory, or whose decoder would need more memory than real packages ever ask for, fails when it
// is reached. Links are made last and must really lead to a place inside the folder; whatever ends
// the extraction, none that leads out stays. Nothing is written through a link. Entries are written
// by several threads at once when the archive is large enough; the callbacks run on the calling
// thread only.
class ZipExtractor
{
public:
    // Returning false stops the extraction before anything is written (thrown as a failure).
    using TotalCallback = std::function<bool(quint64 total)>;
    // Returning false stops the extraction (thrown as a failure).
    using ProgressCallback = std::function<bool(quint64 done)>;

    static constexpr int DefaultProgressIntervalMs = 100;

    // Called once with the unpacked size the archive declares, before anything is written.
    void setTotalCallback(TotalCallback callback) { totalCallback = std::move(callback); }
    // Called with the bytes written so far, at most once an interval and once at the end; while folders are
    // made, with none yet.
    void setProgressCallback(ProgressCallback callback) { progressCallback = std::move(callback); }
    void setProgressInterval(int ms) { progressIntervalMs = ms; }
    // Off by default: an entry whose file is already there fails the extraction. On: a file or link
    // there is replaced, and of two entries of one name the later one is kept.
    void setOverwrite(bool overwrite) { overwriteExisting = overwrite; }
    // How many threads write entries; 0 (the default) chooses by the archive's size and the machine.
    void setThreadCount(int count) { threadCount = count; }

    // Paths may be written with '\' or '/'. The folder is created when missing.
    void extract(const QString& archive, const QString& folder) const;
    // The same for an archive whose directory has been read already.
    void extract(const ZipDirectory& directory, const QString& folder) const;

private:
    TotalCallback totalCallback;
    ProgressCallback progressCallback;
    int progressIntervalMs = DefaultProgressIntervalMs;
    bool overwriteExisting = false;
    int threadCount = 0;
};
