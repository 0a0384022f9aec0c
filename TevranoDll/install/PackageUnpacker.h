#pragma once

#include <QString>

#include <functional>

// The one way a driver package is unpacked, whichever unpacker serves it: the zip library in the
// process, the 7-Zip program or the maker's archiver program. In that order it
//  - reads the unpacked size the package declares and fails, before anything is written, when it
//    does not fit the free space where the folder is to be made;
//  - creates the folder with a marker saying that this program unpacked into it, which stays its own
//    whatever the package holds;
//  - unpacks, ending on the task's stop request or the programs' time limit; a package 7-Zip read
//    as an archive fails when 7-Zip reports an error (an entry already there, damaged data), while
//    an executable that is no archive leaves nothing to find, as before;
//  - holds the programs' output to the zip library's rules: names 7-Zip left as raw GBK bytes get
//    their readable form, and then no link that leads outside stays (a stop may leave links unjudged in
//    the folders not yet walked; the unpack then fails as stopped).
class PackageUnpacker
{
public:
    enum Method { ZipLibrary, SevenZipProgram, ArchiverProgram };

    struct Result
    {
        bool ok = false;
        bool stopped = false; // ended on the stop request
        QString error; // why it failed, for the log
        quint64 declaredSize = 0; // 0 when the package declares none
        bool mayHoldLinks = true; // false: what was unpacked holds no link (the zip library made none)
    };

    // Marks a folder as one this program unpacked into, so a later run may remove it. No entry of a package
    // may take its name.
    static const char* const MarkerName;
    // Writes the marker into the folder anew, in place of whatever a package left there under its name (a
    // folder goes with all it holds); false, with why in error, when that cannot be done. A link in the folder's
    // own place is no folder to mark.
    static bool claimMarker(const QString& folder, QString* error);
    // A bound for the programs: large packages take minutes, a hung one must not hold a worker for ever.
    static constexpr int DefaultProgramTimeoutMs = 10 * 60 * 1000;

    // stopRequested is asked while unpacking; empty: never stopped.
    explicit PackageUnpacker(std::function<bool()> stopRequested = {});

    void setProgramTimeout(int ms) { programTimeoutMs = ms; }
    // The maker's archiver program, for ArchiverProgram.
    void setArchiverProgram(const QString& path) { archiverProgram = path; }
    // The 7-Zip program, for SevenZipProgram; by default the one beside this program.
    void setSevenZipProgram(const QString& path) { sevenZipProgram = path; }

    // No failure leaves it as an exception, an allocation failure included.
    Result unpack(Method method, const QString& package, const QString& folder);

private:
    void unpackPackage(Method method, const QString& package, const QString& folder, Result& result);
    // The unpacked size the package declares; listed tells whether 7-Zip read it as an archive.
    quint64 declaredSize(Method method, const QString& package, bool& listed) const;
    bool unpackWithProgram(
        Method method, const QString& package, const QString& folder, bool listed, Result& result);
    bool stopAsked() const { return stopRequested && stopRequested(); }

    std::function<bool()> stopRequested;
    int programTimeoutMs = DefaultProgramTimeoutMs;
    QString sevenZipProgram;
    QString archiverProgram;
};
