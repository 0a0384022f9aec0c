/*
 * Reads a zip archive's central directory into a ZipDirectory. findEnd scans the file's tail
 * backward for the end record; when a Zip64 locator precedes that record, it takes the count, size
 * and offset from the Zip64 record instead. read then works out any prefix and walks the central
 * headers in order. For each header, readExtras replaces saturated fields, the name and the time,
 * kindOf classifies the entry, and DosTimes fills in a time still missing. Every failure is thrown
 * as ArchiveException through fail.
 */
#include "install/ZipDirectory.h"

#include "install/ArchiveException.h"
#include "install/ArchiveFile.h"
#include "install/ZipNameCodec.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include <sys/stat.h>
#include <zlib.h>

namespace {
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr qint64 EndSize = 22;
constexpr qint64 MaxCommentSize = 0xFFFF;
constexpr qint64 Zip64LocatorSize = 20;
constexpr qint64 Zip64EndSize = 56;
constexpr qint64 CentralSize = 46;
constexpr qint64 LocalHeaderSize = 30;
constexpr quint32 Saturated32 = 0xFFFFFFFF;
constexpr quint16 Saturated16 = 0xFFFF;
constexpr quint16 Utf8Flag = 0x0800;
constexpr quint16 Zip64ExtraId = 0x0001;
constexpr quint16 TimestampExtraId = 0x5455;
constexpr quint16 UnicodePathExtraId = 0x7075;
// Packers on these hosts keep a Unix mode in the upper half of the external attributes.
constexpr int HostUnix = 3;
constexpr int HostMacOs = 19;
constexpr quint32 DosFolderAttribute = 0x10;

// Callers rely on this never returning; each parse error leaves as an ArchiveException with the
// message in local 8-bit encoding.
[[noreturn]] void fail(const QString& message)
{
    throw ArchiveException(message.toLocal8Bit().toStdString());
}

constexpr auto le16 = &ArchiveFile::le16;
constexpr auto le32 = &ArchiveFile::le32;
constexpr auto le64 = &ArchiveFile::le64;

// DOS date and time are local time; many entries share one, so each is converted once.
class DosTimes
{
public:
    // The date holds year-since-1980 in bits 9-15, month in 5-8 and day in 0-4; the time holds
    // hour in 11-15, minute in 5-10 and halved seconds in 0-4. Example: time 0x6C2F gives
    // 13:33:30. Out-of-range fields such as month 0 make the moment invalid, and -1 is cached for
    // them.
    qint64 toEpoch(quint16 date, quint16 time)
    {
        const quint32 key = quint32(date) << 16 | time;
        const auto found = cache.constFind(key);
        if (found != cache.constEnd())
            return found.value();
        const QDate day(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
        const QTime clock((time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
        const QDateTime moment(day, clock, Qt::LocalTime);
        const qint64 seconds = moment.isValid() ? moment.toSecsSinceEpoch() : -1;
        cache.insert(key, seconds);
        return seconds;
    }

private:
    QHash<quint32, qint64> cache;
};

struct EndRecord
{
    qint64 position = 0; // of the record that declares the directory (the Zip64 one when present)
    quint64 entries = 0;
    quint64 directorySize = 0;
    quint64 directoryOffset = 0;
};

EndRecord findEnd(const ArchiveFile& file)
{
    if (file.size() < EndSize)
        fail(QStringLiteral("cannot open archive %1: not a zip archive").arg(file.path()));
    // The end record is 22 bytes plus a comment of at most 65535, so only the last 65557 bytes can
    // hold it.
    const qint64 tailSize = qMin(file.size(), EndSize + MaxCommentSize);
    const qint64 tailStart = file.size() - tailSize;
    const QByteArray tail = file.read(tailStart, tailSize);
    qint64 at = -1;
    // Scanning backward takes the record nearest the end first. A candidate counts only if its
    // declared comment would fit before the file's end.
    for (qint64 i = tailSize - EndSize; i >= 0; --i) {
        const char* p = tail.constData() + i;
        if (le32(p) == EndSignature && i + EndSize + le16(p + 20) <= tailSize) {
            at = i;
            break;
        }
    }
    if (at < 0)
        fail(QStringLiteral("cannot open archive %1: not a zip archive").arg(file.path()));
    const char* end = tail.constData() + at;
    EndRecord record;
    record.position = tailStart + at;
    // Offsets in the end record are 4 for this disk, 6 for the directory's disk, 10 for the total
    // entry count, 12 for the directory size, 16 for the directory offset and 20 for the comment
    // length.
    record.entries = le16(end + 10);
    record.directorySize = le32(end + 12);
    record.directoryOffset = le32(end + 16);
    const quint16 disk = le16(end + 4);
    const quint16 directoryDisk = le16(end + 6);

    // A Zip64 locator, when present, is the 20 bytes right before the end record.
    const qint64 locatorAt = record.position - Zip64LocatorSize;
    if (locatorAt >= 0) {
        const QByteArray locator = file.read(locatorAt, Zip64LocatorSize);
        if (le32(locator.constData()) == Zip64LocatorSignature) {
            // Right before the locator as a rule; else where the locator says (both after any prefix).
            qint64 zip64At = locatorAt - Zip64EndSize;
            if (zip64At < 0 || le32(file.read(zip64At, 4).constData()) != Zip64EndSignature)
                zip64At = qint64(le64(locator.constData() + 8));
            const QByteArray zip64 = file.read(zip64At, Zip64EndSize);
            if (le32(zip64.constData()) != Zip64EndSignature)
                fail(QStringLiteral("cannot open archive %1: damaged Zip64 directory").arg(file.path()));
            // Offsets 16 and 20 of the Zip64 record are this disk's number and the directory's
            // disk; any nonzero value means a split archive.
            if (le32(zip64.constData() + 16) != 0 || le32(zip64.constData() + 20) != 0)
                fail(QStringLiteral("cannot open archive %1: split archives are not supported").arg(file.path()));
            // From here on, position is the Zip64 record's start, so read takes the directory as
            // ending there.
            record.position = zip64At;
            record.entries = le64(zip64.constData() + 32);
            record.directorySize = le64(zip64.constData() + 40);
            record.directoryOffset = le64(zip64.constData() + 48);
            return record;
        }
    }
    // Disk numbers are checked only when there is no Zip64 record; 0xFFFF is let through like 0.
    if ((disk != 0 && disk != Saturated16) || (directoryDisk != 0 && directoryDisk != Saturated16))
        fail(QStringLiteral("cannot open archive %1: split archives are not supported").arg(file.path()));
    return record;
}

// Walks the extra field's blocks, each a 2-byte id, a 2-byte size and its data; a block running
// past the field ends the walk silently. The Zip64 block holds only the values whose 32-bit field
// is saturated, in the order size, compressed size, offset. Each flag that is set takes the next 8
// bytes, so with only the offset saturated, the offset is the block's first 8 bytes.
void readExtras(ZipDirectory::Entry& entry, const char* extra, qint64 length, bool sizeSaturated,
    bool compressedSaturated, bool offsetSaturated, const QString& path)
{
    qint64 at = 0;
    while (at + 4 <= length) {
        const quint16 id = le16(extra + at);
        const qint64 size = le16(extra + at + 2);
        const char* data = extra + at + 4;
        if (at + 4 + size > length)
            break;
        if (id == Zip64ExtraId) {
            qint64 field = 0;
            const auto next = [&](quint64& value) {
                if (field + 8 > size)
                    fail(QStringLiteral("cannot read archive %1: damaged Zip64 entry").arg(path));
                value = le64(data + field);
                field += 8;
            };
            if (sizeSaturated)
                next(entry.size);
            if (compressedSaturated)
                next(entry.compressedSize);
            if (offsetSaturated)
                next(entry.localHeaderOffset);
        } else if (id == UnicodePathExtraId && size > 5 && quint8(data[0]) == 1) {
            const quint32 nameCrc = le32(data + 1);
            if (nameCrc
                == quint32(
                    crc32(0, reinterpret_cast<const Bytef*>(entry.rawName.constData()), uInt(entry.rawName.size())))) {
                entry.name = QString::fromUtf8(data + 5, int(size - 5));
                entry.utf8 = true;
            }
        } else if (id == TimestampExtraId && size >= 5 && (quint8(data[0]) & 1)) {
            entry.modified = qint32(le32(data + 1));
        }
        at += 4 + size;
    }
}

// A trailing slash or backslash on the raw name makes a folder, whatever the attributes say.
// Otherwise, for Unix or macOS hosts with a nonzero mode, the upper 16 bits decide: mode 0120777
// gives Link with permissions 0777, and file type 0 counts as a plain file. Without a mode, DOS
// attribute bit 0x10 picks Folder.
ZipDirectory::Kind kindOf(const ZipDirectory::Entry& entry, int host, quint32 external, quint32& permissions)
{
    const quint32 mode = external >> 16;
    const bool hasMode = (host == HostUnix || host == HostMacOs) && mode != 0;
    permissions = hasMode ? (mode & 0777) : 0;
    const char last = entry.rawName.isEmpty() ? '\0' : entry.rawName.at(entry.rawName.size() - 1);
    if (last == '/' || last == '\\')
        return ZipDirectory::Folder;
    if (hasMode) {
        switch (mode & S_IFMT) {
        case S_IFDIR:
            return ZipDirectory::Folder;
        case S_IFLNK:
            return ZipDirectory::Link;
        case S_IFREG:
        case 0:
            return ZipDirectory::File;
        default:
            return ZipDirectory::Special;
        }
    }
    return (external & DosFolderAttribute) ? ZipDirectory::Folder : ZipDirectory::File;
}
} // namespace

ZipDirectory ZipDirectory::read(const QString& path)
{
    const ArchiveFile file(path);
    const EndRecord end = findEnd(file);
    // The directory has to fit before the record that declares it.
    if (end.directorySize > quint64(end.position))
        fail(QStringLiteral("cannot open archive %1: directory outside the file").arg(path));
    // Example: a 1000-byte directory declared by a record at 5000 starts at 4000; if it claims
    // offset 3500, the prefix is 500 bytes. A negative prefix means the claimed offset lies past
    // the directory's real start.
    const qint64 directoryStart = end.position - qint64(end.directorySize);
    // Bytes before the archive proper (a self-extracting stub) shift every offset it records.
    const qint64 prefix = directoryStart - qint64(end.directoryOffset);
    if (prefix < 0)
        fail(QStringLiteral("cannot open archive %1: directory outside the file").arg(path));
    const QByteArray directory = file.read(directoryStart, qint64(end.directorySize));

    ZipDirectory result;
    result.archivePath = path;
    result.fileSize = file.size();
    // Entries' data may not reach past the directory's start; EntryDecoder bounds its reads by
    // dataEnd.
    result.dataLimit = directoryStart;
    // The reservation is capped by how many 46-byte headers the bytes read could hold, so a huge
    // declared count cannot force a huge allocation.
    result.list.reserve(int(qMin<quint64>(end.entries, quint64(directory.size()) / CentralSize)));
    DosTimes dosTimes;
    const char* base = directory.constData();
    const qint64 length = directory.size();
    qint64 at = 0;
    // The walk stops at the first bytes that are not a central header; the count check after the
    // loop catches a directory that ends short.
    while (at + CentralSize <= length && le32(base + at) == CentralSignature) {
        const char* h = base + at;
        const qint64 nameLength = le16(h + 28);
        const qint64 extraLength = le16(h + 30);
        const qint64 commentLength = le16(h + 32);
        if (at + CentralSize + nameLength + extraLength + commentLength > length)
            fail(QStringLiteral("cannot read archive %1: damaged directory").arg(path));
        Entry entry;
        // The high byte of the version-made-by field names the host system, which kindOf needs to
        // know whether the external attributes hold a Unix mode.
        const int host = le16(h + 4) >> 8;
        entry.flags = le16(h + 8);
        entry.method = le16(h + 10);
        entry.crc = le32(h + 16);
        entry.compressedSize = le32(h + 20);
        entry.size = le32(h + 24);
        entry.localHeaderOffset = le32(h + 42);
        entry.rawName = QByteArray(h + CentralSize, int(nameLength));
        entry.utf8 = entry.flags & Utf8Flag;
        // Only fields read as 0xFFFFFFFF are taken from the Zip64 block.
        readExtras(entry, h + CentralSize + nameLength, extraLength, entry.size == Saturated32,
            entry.compressedSize == Saturated32, entry.localHeaderOffset == Saturated32, path);
        // The raw bytes are decoded only when no matching Unicode path block has set the name.
        if (entry.name.isEmpty())
            entry.name = ZipNameCodec::decode(entry.rawName, entry.utf8);
        // Offsets 12 and 14 hold the DOS time and date, used only when no timestamp block gave a
        // time.
        if (entry.modified < 0)
            entry.modified = dosTimes.toEpoch(le16(h + 14), le16(h + 12));
        entry.kind = kindOf(entry, host, le32(h + 38), entry.permissions);
        // Recorded offsets leave out the prefix; adding it makes localHeaderOffset a position in
        // the file.
        entry.localHeaderOffset += quint64(prefix);
        // This is a coarse bound: the local header must start before the directory, and the
        // compressed size cannot exceed it. EntryDecoder checks the exact data range later.
        if (entry.localHeaderOffset + LocalHeaderSize > quint64(directoryStart)
            || entry.compressedSize > quint64(directoryStart))
            fail(QStringLiteral("cannot read archive %1: entry %2 lies outside the file").arg(path, entry.name));
        // Folders add nothing to the total; files and links add their declared size.
        if (entry.kind != Folder)
            result.total += entry.size;
        result.list.append(std::move(entry));
        at += CentralSize + nameLength + extraLength + commentLength;
    }
    // Packers that count past 65535 without Zip64 wrap the count or saturate it.
    if (quint64(result.list.size()) < end.entries && end.entries != Saturated16)
        fail(QStringLiteral("cannot read archive %1: damaged directory").arg(path));
    return result;
}
