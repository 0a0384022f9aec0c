#include "install/ZipExtractor.h"

#include "install/ArchiveException.h"
#include "install/ArchiveFile.h"
#include "install/UnpackFolder.h"
#include "install/UnpackPathGuard.h"
#include "install/ZipDirectory.h"
#include "install/ZipNameCodec.h"

#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr quint32 LocalSignature = 0x04034b50;
constexpr qint64 LocalHeaderSize = 30;
constexpr size_t ChunkSize = 1 << 20;
// Entries up to this size are decoded in one piece (libdeflate, much faster than zlib's stream);
// larger ones stream through zlib in chunks.
constexpr quint64 WholeEntryLimit = 8 << 20;
// Room read past an entry's name for the extra field of its own header, so that one read usually
// brings header and data.
constexpr qint64 LocalExtraAllowance = 64;
constexpr int MaxThreads = 8;
// Below this much work per thread another thread costs more than it brings.
constexpr quint64 BytesPerThread = 4 << 20;
constexpr int EntriesPerThread = 64;
constexpr qint64 MaxLinkTargetSize = 4096;
// What one decoder of a method other than stored and deflated may take, which LZMA and XZ data choose for
// themselves (a 140-byte entry can ask for 4 GiB). The packers of driver packages need at most 64 MiB there
// (LZMA and XZ at their highest levels), and 7-Zip's PPMd at its highest level 192 MiB; the PPMd model is at
// most 256 MiB by its format and bzip2 needs under 4 MiB, so those two always stay within it.
constexpr quint64 DecoderMemoryLimit = quint64(256) << 20;
// The LZMA data of a zip entry: the packer's version (2 bytes), the size of the properties (2 bytes) and the
// properties themselves.
constexpr qint64 LzmaHeaderSize = 9;
constexpr int LzmaPropertiesSize = 5;
// Where an entry's own header names its packing method.
constexpr int LocalMethodAt = 8;

using Entry = ZipDirectory::Entry;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const QString& message)
{
    throw ArchiveException(message.toLocal8Bit().toStdString());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

[[noreturn]] void failOnMemory(const QString& name, quint64 needed)
{
    constexpr quint64 MiB = 1 << 20;
    fail(QStringLiteral("cannot unpack %1: decoding it needs %2 MiB of memory, more than the %3 MiB allowed")
             .arg(name)
             .arg((needed + MiB - 1) / MiB)
             .arg(DecoderMemoryLimit / MiB));
}

constexpr auto le16 = &ArchiveFile::le16;
constexpr auto le32 = &ArchiveFile::le32;

void writeAll(int fd, const char* data, size_t length, const QString& name)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("cannot write %1: %2").arg(name, systemError(n < 0 ? errno : ENOSPC)));
        data += n;
        length -= size_t(n);
    }
}

class FileCloser
{
public:
    FileCloser(int fd, const QString& name)
        : fd(fd)
        , name(name)
    {
    }
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now, so that a late write error is not lost.
    void close()
    {
        const int result = ::close(fd);
        fd = -1;
        if (result != 0)
            fail(QStringLiteral("cannot write %1: %2").arg(name, systemError(errno)));
    }

private:
    int fd;
    const QString& name;
};

// Decodes entries' data on one thread: stored and deflated entries directly, other methods through
// libarchive. Checks that the data has the declared size and check sum.
class EntryDecoder
{
public:
    using Sink = std::function<void(const char* data, size_t length)>;

    EntryDecoder(const ArchiveFile& archive, qint64 dataEnd, const std::atomic<bool>& aborted)
        : archive(archive)
        , dataEnd(dataEnd)
        , aborted(aborted)
    {
    }
    ~EntryDecoder()
    {
        if (inflating)
            inflateEnd(&stream);
        if (decompressor)
            libdeflate_free_decompressor(decompressor);
    }
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    void decode(const Entry& entry, const Sink& sink)
    {
        quint32 crc = 0;
        quint64 produced = 0;
        const Sink checked = [&](const char* data, size_t length) {
            produced += length;
            if (produced > entry.size)
                fail(QStringLiteral("damaged entry %1: more data than declared").arg(entry.name));
            crc = libdeflate_crc32(crc, data, length);
            sink(data, length);
            if (aborted)
                throw Aborted();
        };
        const bool small = entry.size <= WholeEntryLimit && entry.compressedSize <= WholeEntryLimit;
        if (small && (entry.method == ZipDirectory::Stored || entry.method == ZipDirectory::Deflated))
            decodeWhole(entry, checked);
        else if (entry.method == ZipDirectory::Stored)
            copyStored(entry, dataStart(entry), checked);
        else if (entry.method == ZipDirectory::Deflated)
            inflateEntry(entry, dataStart(entry), checked);
        else if (entry.method == ZipDirectory::Xz)
            decodeXz(entry, dataStart(entry), checked);
        else
            decodeWithLibrary(entry, checked);
        if (produced != entry.size)
            fail(QStringLiteral("damaged entry %1: less data than declared").arg(entry.name));
        if (crc != entry.crc)
            fail(QStringLiteral("damaged entry %1: check sum mismatch").arg(entry.name));
    }

    QByteArray decodeToBytes(const Entry& entry, qint64 limit)
    {
        if (qint64(entry.size) > limit)
            fail(QStringLiteral("entry %1 is too large").arg(entry.name));
        QByteArray data;
        decode(entry, [&](const char* piece, size_t length) { data.append(piece, int(length)); });
        return data;
    }

    // Thrown through the decoder when another thread failed; never reported itself.
    struct Aborted
    {
    };

private:
    // The entry's own header must agree with the directory on how its data is packed: the decoders go by that
    // header (libarchive reads nothing else), while the checks before them go by the directory.
    static void checkLocalHeader(const Entry& entry, const char* header)
    {
        if (le32(header) != LocalSignature)
            fail(QStringLiteral("damaged entry %1: no local header").arg(entry.name));
        const quint16 method = le16(header + LocalMethodAt);
        if (method != entry.method)
            fail(QStringLiteral("damaged entry %1: its header names packing method %2, the directory method %3")
                     .arg(entry.name)
                     .arg(method)
                     .arg(entry.method));
    }

    qint64 dataStart(const Entry& entry) const
    {
        char header[LocalHeaderSize];
        const qint64 offset = qint64(entry.localHeaderOffset);
        if (!archive.read(header, sizeof(header), offset))
            fail(QStringLiteral("damaged entry %1: no local header").arg(entry.name));
        checkLocalHeader(entry, header);
        const qint64 start = offset + LocalHeaderSize + le16(header + 26) + le16(header + 28);
        if (start > dataEnd || qint64(entry.compressedSize) > dataEnd - start)
            fail(QStringLiteral("damaged entry %1: data outside the archive").arg(entry.name));
        return start;
    }

    void copyStored(const Entry& entry, qint64 start, const Sink& sink)
    {
        if (entry.compressedSize != entry.size)
            fail(QStringLiteral("damaged entry %1: stored sizes differ").arg(entry.name));
        quint64 left = entry.size;
        qint64 at = start;
        while (left > 0) {
            const size_t length = size_t(qMin<quint64>(left, ChunkSize));
            if (!archive.read(input(), length, at))
                fail(QStringLiteral("damaged entry %1: data ends early").arg(entry.name));
            sink(input(), length);
            at += qint64(length);
            left -= length;
        }
    }

    // A small entry in one piece: its header and data in one read (the header's extra field is
    // guessed; a longer one costs a second read), then decoded whole.
    void decodeWhole(const Entry& entry, const Sink& sink)
    {
        const qint64 offset = qint64(entry.localHeaderOffset);
        const qint64 guess
            = LocalHeaderSize + entry.rawName.size() + LocalExtraAllowance + qint64(entry.compressedSize);
        const qint64 length = qMin(guess, dataEnd - offset);
        char* in = input(size_t(qMax(length, LocalHeaderSize)));
        if (length < LocalHeaderSize || !archive.read(in, size_t(length), offset))
            fail(QStringLiteral("damaged entry %1: no local header").arg(entry.name));
        checkLocalHeader(entry, in);
        const qint64 start = LocalHeaderSize + le16(in + 26) + le16(in + 28);
        if (start > dataEnd - offset || qint64(entry.compressedSize) > dataEnd - offset - start)
            fail(QStringLiteral("damaged entry %1: data outside the archive").arg(entry.name));
        const char* data = in + start;
        if (start + qint64(entry.compressedSize) > length) {
            in = input(size_t(entry.compressedSize));
            if (!archive.read(in, size_t(entry.compressedSize), offset + start))
                fail(QStringLiteral("damaged entry %1: data ends early").arg(entry.name));
            data = in;
        }
        if (entry.method == ZipDirectory::Stored) {
            if (entry.compressedSize != entry.size)
                fail(QStringLiteral("damaged entry %1: stored sizes differ").arg(entry.name));
            if (entry.size > 0)
                sink(data, size_t(entry.size));
            return;
        }
        if (!decompressor && !(decompressor = libdeflate_alloc_decompressor()))
            fail(QStringLiteral("cannot unpack %1: out of memory").arg(entry.name));
        char* out = output(size_t(entry.size));
        size_t made = 0;
        switch (libdeflate_deflate_decompress(
            decompressor, data, size_t(entry.compressedSize), out, size_t(entry.size), &made)) {
        case LIBDEFLATE_SUCCESS:
            break;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            fail(QStringLiteral("damaged entry %1: more data than declared").arg(entry.name));
        default:
            fail(QStringLiteral("damaged entry %1: bad data").arg(entry.name));
        }
        if (made > 0)
            sink(out, made);
    }

    // Runs a stream decoder (zlib's or liblzma's, which share the shape) over an entry's compressed bytes, a chunk
    // at a time. step decodes what the stream holds (moreToRead: input follows beyond it) and returns true at the
    // end of the data.
    template <typename Stream, typename Step>
    void decodeStream(Stream& stream, const Entry& entry, qint64 start, const Sink& sink, const Step& step)
    {
        quint64 left = entry.compressedSize;
        qint64 at = start;
        stream.avail_in = 0;
        for (;;) {
            if (stream.avail_in == 0 && left > 0) {
                const size_t length = size_t(qMin<quint64>(left, ChunkSize));
                if (!archive.read(input(), length, at))
                    fail(QStringLiteral("damaged entry %1: data ends early").arg(entry.name));
                stream.next_in = reinterpret_cast<decltype(stream.next_in)>(input());
                stream.avail_in = decltype(stream.avail_in)(length);
                at += qint64(length);
                left -= length;
            }
            stream.next_out = reinterpret_cast<decltype(stream.next_out)>(output());
            stream.avail_out = decltype(stream.avail_out)(ChunkSize);
            const bool ended = step(left > 0);
            const size_t made = ChunkSize - stream.avail_out;
            if (made > 0)
                sink(output(), made);
            if (ended)
                return;
        }
    }

    void inflateEntry(const Entry& entry, qint64 start, const Sink& sink)
    {
        if (!inflating) {
            std::memset(&stream, 0, sizeof(stream));
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                fail(QStringLiteral("cannot unpack %1: out of memory").arg(entry.name));
            inflating = true;
        } else {
            inflateReset(&stream);
        }
        decodeStream(stream, entry, start, sink, [&](bool moreToRead) {
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                return true;
            if (result == Z_BUF_ERROR && stream.avail_in == 0 && !moreToRead)
                fail(QStringLiteral("damaged entry %1: data ends early").arg(entry.name));
            if (result != Z_OK && result != Z_BUF_ERROR)
                fail(QStringLiteral("damaged entry %1: %2")
                         .arg(entry.name, QString::fromLatin1(stream.msg ? stream.msg : "bad data")));
            return false;
        });
    }

    // XZ data names its memory needs block by block, so only the decoder itself can hold them to the limit
    // (libarchive sets none).
    void decodeXz(const Entry& entry, qint64 start, const Sink& sink)
    {
        lzma_stream xz = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(&xz, DecoderMemoryLimit, 0) != LZMA_OK)
            fail(QStringLiteral("cannot unpack %1: out of memory").arg(entry.name));
        const std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> ending(&xz, lzma_end);
        decodeStream(xz, entry, start, sink, [&](bool moreToRead) {
            switch (lzma_code(&xz, moreToRead || xz.avail_in > 0 ? LZMA_RUN : LZMA_FINISH)) {
            case LZMA_STREAM_END:
                return true;
            case LZMA_OK:
                return false;
            case LZMA_MEMLIMIT_ERROR:
                failOnMemory(entry.name, lzma_memusage(&xz));
            case LZMA_BUF_ERROR:
                fail(QStringLiteral("damaged entry %1: data ends early").arg(entry.name));
            default:
                fail(QStringLiteral("damaged entry %1: bad data").arg(entry.name));
            }
        });
    }

    // LZMA data names its dictionary once, before the data; libarchive would take any size it names. The header
    // is read where libarchive reads it, right after the entry's own header, whatever size the directory gives
    // the data.
    void checkLzmaMemory(const Entry& entry, qint64 start)
    {
        char header[LzmaHeaderSize];
        if (start > dataEnd - LzmaHeaderSize || !archive.read(header, sizeof(header), start))
            fail(QStringLiteral("damaged entry %1: data ends early").arg(entry.name));
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (le16(header + 2) != LzmaPropertiesSize
            || lzma_properties_decode(
                   &filters[0], nullptr, reinterpret_cast<const uint8_t*>(header + 4), LzmaPropertiesSize)
                != LZMA_OK)
            fail(QStringLiteral("damaged entry %1: bad LZMA header").arg(entry.name));
        const quint64 needed = lzma_raw_decoder_memusage(filters);
        free(filters[0].options);
        if (needed > DecoderMemoryLimit)
            failOnMemory(entry.name, needed);
    }

    // Methods other than stored, deflated and XZ (bzip2, LZMA, PPMd): libarchive reads the entry from its
    // local header on.
    void decodeWithLibrary(const Entry& entry, const Sink& sink)
    {
        const qint64 start = dataStart(entry);
        if (entry.method == ZipDirectory::Lzma)
            checkLzmaMemory(entry, start);
        struct Source
        {
            const ArchiveFile* archive;
            qint64 at;
            qint64 end;
            char* buffer;
        } source {&archive, qint64(entry.localHeaderOffset), dataEnd, input()};
        const auto read = [](struct archive*, void* data, const void** block) -> la_ssize_t {
            auto* from = static_cast<Source*>(data);
            const size_t length = size_t(qMin<qint64>(from->end - from->at, qint64(ChunkSize)));
            if (length == 0)
                return 0;
            if (!from->archive->read(from->buffer, length, from->at))
                return -1;
            from->at += qint64(length);
            *block = from->buffer;
            return la_ssize_t(length);
        };
        std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), archive_read_free);
        archive_read_support_format_zip_streamable(reader.get());
        archive_entry* header = nullptr;
        if (archive_read_open(reader.get(), &source, nullptr, read, nullptr) != ARCHIVE_OK
            || archive_read_next_header(reader.get(), &header) < ARCHIVE_WARN)
            failWith(reader.get(), entry);
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), output(), ChunkSize);
            if (n == 0)
                return;
            if (n < 0)
                failWith(reader.get(), entry);
            sink(output(), size_t(n));
        }
    }

    [[noreturn]] static void failWith(struct archive* reader, const Entry& entry)
    {
        const char* text = archive_error_string(reader);
        fail(QStringLiteral("cannot unpack %1: %2")
                 .arg(entry.name, text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error")));
    }

    // Left uninitialised: a small entry touches only the first pages of a buffer.
    struct Buffer
    {
        std::unique_ptr<char[]> data;
        size_t size = 0;

        char* atLeast(size_t wanted)
        {
            if (size < wanted) {
                data.reset(new char[wanted]);
                size = wanted;
            }
            return data.get();
        }
    };

    char* input(size_t wanted = ChunkSize) { return inputBuffer.atLeast(qMax<size_t>(wanted, 1)); }
    char* output(size_t wanted = ChunkSize) { return outputBuffer.atLeast(qMax<size_t>(wanted, 1)); }

    const ArchiveFile& archive;
    const qint64 dataEnd;
    const std::atomic<bool>& aborted;
    Buffer inputBuffer;
    Buffer outputBuffer;
    z_stream stream;
    bool inflating = false;
    libdeflate_decompressor* decompressor = nullptr;
};

struct Job
{
    const Entry* entry;
    QString relative;
};

// What the whole archive will make, checked before anything is written.
struct Plan
{
    QStringList folders;
    std::vector<Job> files;
    std::vector<Job> links;
    quint64 fileBytes = 0;
};

// A name for a message: a long one keeps its two ends.
QString shortened(const QString& name)
{
    constexpr int Head = 60;
    constexpr int Tail = 40;
    if (name.size() <= Head + Tail + 1)
        return name;
    return name.left(Head) + QStringLiteral("\u2026") + name.right(Tail)
        + QStringLiteral(" (%1 characters)").arg(name.size());
}

// Refuses a name whose path cannot exist below the folder, whose own path takes folderBytes bytes: one
// the system would not take whole, or with a part it would not take. Checked before anything is made,
// so no part of it is.
void checkLength(const Entry& entry, const QString& relative, int folderBytes)
{
    const QByteArray path = QFile::encodeName(relative);
    if (qint64(folderBytes) + 1 + path.size() >= PATH_MAX)
        fail(QStringLiteral("entry name too long: %1 (%2 bytes below a folder of %3, at most %4 in all)")
                 .arg(shortened(entry.name))
                 .arg(path.size())
                 .arg(folderBytes)
                 .arg(PATH_MAX - 1));
    for (int start = 0; start < path.size();) {
        int end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        if (end - start > NAME_MAX)
            fail(QStringLiteral("entry name too long: %1 (a part of %2 bytes, at most %3)")
                     .arg(shortened(entry.name))
                     .arg(end - start)
                     .arg(NAME_MAX));
        start = end + 1;
    }
}

Plan makePlan(const ZipDirectory& directory, bool overwrite, int folderBytes)
{
    QHash<QString, int> lastOf; // relative path -> index of the entry that makes it
    const QVector<Entry>& entries = directory.entries();
    QVector<QString> relatives(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        // The name may come from the stored bytes or from a Unicode path field; a NUL in either would cut
        // the name the file gets.
        if (entry.rawName.contains('\0') || entry.name.contains(QChar::Null))
            fail(QStringLiteral("invalid entry name: %1")
                     .arg(shortened(QString(entry.name).replace(QChar::Null, QLatin1String("\\0")))));
        if (entry.kind == ZipDirectory::Special)
            fail(QStringLiteral("unsupported entry type: %1").arg(shortened(entry.name)));
        const QString relative = UnpackPathGuard::safeRelativePath(entry.name);
        if (relative.isEmpty()) {
            // A folder entry such as "./" names the folder itself, which is there already.
            QString name = entry.name;
            if (entry.kind == ZipDirectory::Folder
                && QDir::cleanPath(name.replace(QLatin1Char('\\'), QLatin1Char('/'))) == QLatin1String("."))
                continue;
            fail(QStringLiteral("entry leads outside the folder: %1").arg(shortened(entry.name)));
        }
        checkLength(entry, relative, folderBytes);
        if (entry.isEncrypted())
            fail(QStringLiteral("encrypted entry is not supported: %1").arg(entry.name));
        const auto earlier = lastOf.constFind(relative);
        if (earlier != lastOf.constEnd() && !overwrite
            && !(entry.kind == ZipDirectory::Folder && entries.at(earlier.value()).kind == ZipDirectory::Folder))
            fail(QStringLiteral("entry already exists: %1").arg(entry.name));
        lastOf.insert(relative, i);
        relatives[i] = relative;
    }

    Plan plan;
    QSet<QString> folders;
    for (int i = 0; i < entries.size(); ++i) {
        const QString& relative = relatives.at(i);
        if (relative.isEmpty() || lastOf.value(relative) != i)
            continue;
        const Entry& entry = entries.at(i);
        if (entry.kind == ZipDirectory::Folder) {
            folders.insert(relative);
            continue;
        }
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            folders.insert(relative.left(slash));
        if (entry.kind == ZipDirectory::Link) {
            plan.links.push_back({&entry, relative});
        } else {
            plan.files.push_back({&entry, relative});
            plan.fileBytes += entry.size;
        }
    }
    plan.folders = QStringList(folders.cbegin(), folders.cend());
    plan.folders.sort();
    // The largest first, so that no thread is left with a large entry at the end.
    std::stable_sort(plan.files.begin(), plan.files.end(),
        [](const Job& a, const Job& b) { return a.entry->compressedSize > b.entry->compressedSize; });
    return plan;
}

int threadsFor(const Plan& plan, int requested)
{
    int threads = requested;
    if (threads <= 0) {
        const quint64 byBytes = plan.fileBytes / BytesPerThread;
        const quint64 byCount = plan.files.size() / EntriesPerThread;
        threads = int(qMin<quint64>(qMax(byBytes, byCount), MaxThreads));
        threads = qMin(threads, QThread::idealThreadCount());
    }
    return qBound(1, qMin(threads, int(plan.files.size())), MaxThreads);
}

// One extraction: the entries are shared out between the calling thread and its helpers; only the
// calling thread reports progress.
class Extraction
{
public:
    Extraction(const ZipDirectory& directory, const ArchiveFile& archive, UnpackFolder& folder, bool overwrite,
        const ZipExtractor::ProgressCallback& progress, int intervalMs)
        : directory(directory)
        , archive(archive)
        , folder(folder)
        , overwrite(overwrite)
        , progress(progress)
        , interval(std::chrono::milliseconds(qMax(intervalMs, 0)))
        , lastReport(Clock::now())
    {
    }

    // A package may hold nothing but folders, tens of thousands of them: a stop is heard among them too.
    void makeFolders(const QStringList& folders)
    {
        for (const QString& relative : folders) {
            report(false);
            if (aborted)
                fail(error);
            folder.makeFolder(relative);
        }
    }

    void writeFiles(const std::vector<Job>& files, int threads)
    {
        jobs = &files;
        std::vector<std::thread> helpers;
        helpers.reserve(size_t(qMax(threads - 1, 0)));
        for (int i = 1; i < threads; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++running;
            }
            try {
                helpers.emplace_back([this] { work(false); });
            } catch (const std::exception&) {
                std::lock_guard<std::mutex> lock(mutex);
                --running;
                break; // fewer threads then
            }
        }
        work(true);
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (running > 0) {
                helperEnded.wait_for(
                    lock, interval > Clock::duration::zero() ? interval : std::chrono::milliseconds(10));
                lock.unlock();
                report(false);
                lock.lock();
            }
        }
        for (std::thread& helper : helpers)
            helper.join();
        if (aborted)
            fail(error);
    }

    void writeLinks(const std::vector<Job>& links)
    {
        if (links.empty())
            return;
        EntryDecoder decoder(archive, directory.dataEnd(), aborted);
        QStringList made;
        bool stopped = false;
        try {
            for (const Job& job : links) {
                // A stop is heard between links, as while they are judged.
                report(false);
                if (aborted) {
                    stopped = true;
                    break;
                }
                const QByteArray raw = decoder.decodeToBytes(*job.entry, MaxLinkTargetSize);
                const QString target = ZipNameCodec::decode(raw, job.entry->utf8);
                if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1Char('\\'))
                    || (target.size() >= 2 && target.at(1) == QLatin1Char(':')))
                    fail(QStringLiteral("link leads outside the folder: %1 -> %2").arg(job.entry->name, target));
                folder.makeLink(job.relative, QFile::encodeName(target), overwrite);
                done += quint64(raw.size());
                made << job.relative;
            }
        } catch (...) {
            // Whatever ends the links, none made so far may stay leading out.
            UnpackPathGuard::removeEscapingLinks(folder.handle(), made);
            throw;
        }
        if (stopped) {
            // Not judged, so not kept: a sweep stopped at once removes them all.
            UnpackPathGuard::removeEscapingLinks(folder.handle(), made, [] { return true; });
            fail(error);
        }
        // Judged once all are there: where a link leads may depend on another one. A stop is heard between links.
        const UnpackPathGuard::LinkSweep sweep = UnpackPathGuard::removeEscapingLinks(folder.handle(), made, [this] {
            report(false);
            return aborted.load();
        });
        if (sweep.stopped)
            fail(error);
        if (!sweep.clean())
            fail(sweep.errorString(QStringLiteral("link leads outside the folder: ")));
    }

    // The last report, with everything written (a stop asked for now comes too late to matter).
    void finish()
    {
        if (progress)
            progress(done);
    }

private:
    void work(bool reporter)
    {
        try {
            EntryDecoder decoder(archive, directory.dataEnd(), aborted);
            while (!aborted) {
                const size_t index = next++;
                if (index >= jobs->size())
                    break;
                writeFile(jobs->at(index), decoder, reporter);
            }
        } catch (const EntryDecoder::Aborted&) {
        } catch (const std::exception& failure) {
            setError(QString::fromLocal8Bit(failure.what()));
        } catch (...) {
            // Nothing may leave a helper thread: it would end the process.
            setError(QStringLiteral("extraction failed"));
        }
        if (!reporter) {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            helperEnded.notify_all();
        }
    }

    void writeFile(const Job& job, EntryDecoder& decoder, bool reporter)
    {
        const Entry& entry = *job.entry;
        const int fd = folder.createFile(job.relative, entry.permissions, overwrite);
        FileCloser closer(fd, entry.name);
        decoder.decode(entry, [&](const char* data, size_t length) {
            writeAll(fd, data, length, entry.name);
            done += length;
            if (reporter)
                report(false);
        });
        if (entry.modified >= 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, {time_t(entry.modified), 0}};
            futimens(fd, times);
        }
        closer.close();
        if (reporter)
            report(false);
    }

    void report(bool force)
    {
        if (!progress || aborted)
            return;
        const Clock::time_point now = Clock::now();
        if (!force && now - lastReport < interval)
            return;
        lastReport = now;
        if (!progress(done))
            setError(QStringLiteral("extraction cancelled"));
    }

    void setError(const QString& message)
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!aborted) {
            error = message;
            aborted = true;
        }
    }

    const ZipDirectory& directory;
    const ArchiveFile& archive;
    UnpackFolder& folder;
    const bool overwrite;
    const ZipExtractor::ProgressCallback& progress;
    const Clock::duration interval;
    Clock::time_point lastReport;

    const std::vector<Job>* jobs = nullptr;
    std::atomic<size_t> next {0};
    std::atomic<quint64> done {0};
    std::atomic<bool> aborted {false};
    std::mutex errorMutex;
    QString error;
    std::mutex mutex;
    std::condition_variable helperEnded;
    int running = 0;
};
} // namespace

void ZipExtractor::extract(const QString& archive, const QString& folder) const
{
    extract(ZipDirectory::read(QString(archive).replace(QLatin1Char('\\'), QLatin1Char('/'))), folder);
}

void ZipExtractor::extract(const ZipDirectory& directory, const QString& folderPath) const
{
    const QString folderName = QString(folderPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int folderBytes = QFile::encodeName(QDir::cleanPath(QDir(folderName).absolutePath())).size();
    const Plan plan = makePlan(directory, overwriteExisting, folderBytes);
    if (totalCallback && !totalCallback(directory.totalSize()))
        fail(QStringLiteral("extraction stopped before writing"));

    UnpackFolder folder(folderName);
    const ArchiveFile archive(directory.path());
    Extraction extraction(directory, archive, folder, overwriteExisting, progressCallback, progressIntervalMs);
    extraction.makeFolders(plan.folders);
    extraction.writeFiles(plan.files, threadsFor(plan, threadCount));
    extraction.writeLinks(plan.links);
    extraction.finish();
}
