// What the link sweep after an unpack costs on trees made to cost it the most.
//   - "top": N links at the top of a file Depth folders deep, each a walk all the way down and up again to the
//     next one (201 links, 815 deep: some 27 KB of link text).
//   - "zip": a zip of links deep in the tree ("d/" x 400 + "F<i>" -> "q"), unpacked by the zip extractor,
//     with and without a chain of 20 links at the top that makes each pass of the sweep remove only one link
//     (x -> w/w2/w3, w/x -> w2/w3, K0 -> K-1/x/../.., Kj -> K(j-1)/x/../..). Goal: the chain costs at most
//     twice the CPU of the same zip without it.
//   - "walk": the same links and chain left on disk 800 folders deep, as the maker's archiver leaves them, and
//     swept by the walk over the folder.
//   - "long texts": links into a chain of 39 links (C0 -> q, Cj -> C(j-1), L<i> -> C38), through the zip
//     extractor, once with plain texts and once with each chain link's text padded by some 4 KB of "./", which the
//     system reads for every link that passes. Goal: the long texts cost at most twice the CPU of the plain ones,
//     or the unpack fails closed within its budget.
//   - "stop": the zip with the chain, stopped once its unpack has used a little CPU (0.05 s), the sweep over the
//     walk stopped halfway through judging its links, and the walk over many folders stopped once it has used a
//     little CPU.
//     Goal: the answer to the stop, removing every link left, well under a second of CPU.
//   bench_linksweep [most links, default 100000]
#include "install/ArchiveException.h"
#include "install/UnpackPathGuard.h"
#include "install/ZipExtractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
constexpr int ChainLinks = 18; // K0..K17, with x and w/x twenty links
// A chain as long as the system follows, with the link into it: 40 links in all.
constexpr int LongChainLinks = 39;

// A temporary folder removed by rm, which goes by handles: QDir's removal by paths costs depth squared.
class TreeFolder
{
public:
    TreeFolder() { dir.setAutoRemove(false); }
    ~TreeFolder()
    {
        const pid_t child = fork();
        if (child == 0) {
            execlp("rm", "rm", "-rf", "--", QFile::encodeName(dir.path()).constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
    }
    TreeFolder(const TreeFolder&) = delete;
    TreeFolder& operator=(const TreeFolder&) = delete;

    QString filePath(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

using Links = std::vector<std::pair<QByteArray, QByteArray>>; // path -> target

Links deepLinks(int count, int depth, bool chain)
{
    Links links;
    const QByteArray down = QByteArray("d/").repeated(depth);
    for (int i = 0; i < count; ++i)
        links.emplace_back(down + 'F' + QByteArray::number(i), "q");
    if (chain) {
        links.emplace_back("x", "w/w2/w3");
        links.emplace_back("w/x", "w2/w3");
        for (int j = 0; j < ChainLinks; ++j)
            links.emplace_back('K' + QByteArray::number(j), 'K' + QByteArray::number(j - 1) + "/x/../..");
    }
    return links;
}

// count links into a chain of LongChainLinks, each chain link's text padded with "./" when padded.
Links chainedLinks(int count, bool padded)
{
    Links links;
    const QByteArray pad = padded ? QByteArray("./").repeated(2000) : QByteArray();
    links.emplace_back("C0", pad + "q");
    for (int j = 1; j < LongChainLinks; ++j)
        links.emplace_back('C' + QByteArray::number(j), pad + 'C' + QByteArray::number(j - 1));
    const QByteArray last = 'C' + QByteArray::number(LongChainLinks - 1);
    for (int i = 0; i < count; ++i)
        links.emplace_back('L' + QByteArray::number(i), last);
    return links;
}

// count folders, each with a link in it.
Links linkedFolders(int count)
{
    Links links;
    for (int i = 0; i < count; ++i)
        links.emplace_back('f' + QByteArray::number(i) + "/l", "x");
    return links;
}

// The stop requests of the walk over the tree of links: one before each folder it reads and each name in it.
int walkAsks(const Links& links)
{
    QSet<QByteArray> folders {QByteArray()};
    for (const auto& link : links) {
        for (int slash = link.first.indexOf('/'); slash >= 0; slash = link.first.indexOf('/', slash + 1))
            folders.insert(link.first.left(slash));
    }
    return folders.size() + (folders.size() - 1) + int(links.size());
}

bool writeZip(const QString& path, const Links& links)
{
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK
        && archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const auto& link : links) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, link.first.constData());
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, link.second.constData());
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_size(entry, 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// Makes the links below root, each folder on the way too.
bool makeTree(const QString& root, const Links& links)
{
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    if (rootFd < 0)
        return false;
    bool ok = true;
    // The folder of the last link stays open for the next one in it.
    QByteArray lastFolder;
    int here = -1;
    for (const auto& link : links) {
        const int slash = link.first.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray() : link.first.left(slash);
        if (here < 0 || folder != lastFolder) {
            if (here >= 0)
                ::close(here);
            // Folder by folder from the top: a deep path is longer than the system takes at once.
            here = dup(rootFd);
            const QList<QByteArray> names = folder.isEmpty() ? QList<QByteArray>() : folder.split('/');
            for (int i = 0; ok && i < names.size(); ++i) {
                mkdirat(here, names.at(i).constData(), 0755);
                const int next = openat(here, names.at(i).constData(), O_RDONLY | O_DIRECTORY);
                ::close(here);
                here = next;
                ok = here >= 0;
            }
            lastFolder = folder;
        }
        ok = ok && symlinkat(link.second.constData(), here, link.first.mid(slash + 1).constData()) == 0;
        if (!ok)
            break;
    }
    if (here >= 0)
        ::close(here);
    ::close(rootFd);
    return ok;
}

int linksFound = 0;

int countLink(const char*, const struct stat*, int type, FTW*)
{
    linksFound += type == FTW_SL ? 1 : 0;
    return 0;
}

int linksLeft(const QString& root)
{
    linksFound = 0;
    nftw(QFile::encodeName(root).constData(), countLink, 16, FTW_PHYS);
    return linksFound;
}

void printSweep(const UnpackPathGuard::LinkSweep& sweep, const QString& root)
{
    std::printf("    removed %d, failures %d, steps %lld, links left %d\n", int(sweep.removed.size()),
        int(sweep.failures.size()), static_cast<long long>(sweep.steps), linksLeft(root));
    for (int i = 0; i < sweep.failures.size() && i < 3; ++i)
        std::printf("    %s\n", qPrintable(sweep.failures.at(i).left(160)));
}

// The top links, each a walk down and up again to the next one.
void topLinks(int links, int depth)
{
    TreeFolder dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QByteArray down = QByteArray("d/").repeated(depth);
    Links tree {{down + "f", "x"}};
    const QByteArray up = QByteArray("../").repeated(depth);
    for (int j = 0; j < links; ++j)
        tree.emplace_back('L' + QByteArray::number(j), down + up + 'L' + QByteArray::number(j + 1));
    if (!QDir().mkpath(root) || !makeTree(root, tree)) {
        std::printf("top: cannot make the tree\n");
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = cpuSeconds();
    const UnpackPathGuard::LinkSweep sweep = UnpackPathGuard::removeEscapingLinks(root);
    const double cpu = cpuSeconds() - cpuStarted;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("top: %d links, %d deep: %.3f s wall, %.3f s CPU\n", links, depth, wall, cpu);
    printSweep(sweep, root);
}

// The zip's unpack CPU; stopAfterCpu > 0 stops it once the unpack has used that much CPU.
double unpackZip(const Links& links, const char* label, double stopAfterCpu = 0)
{
    TreeFolder dir;
    const QString zip = dir.filePath(QStringLiteral("links.zip"));
    if (!writeZip(zip, links)) {
        std::printf("%s: cannot write the zip\n", label);
        return 0;
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    ZipExtractor extractor;
    double stoppedAt = 0;
    const double cpuStarted = cpuSeconds();
    if (stopAfterCpu > 0) {
        extractor.setProgressInterval(0);
        extractor.setProgressCallback([&](quint64) {
            if (stoppedAt == 0 && cpuSeconds() - cpuStarted >= stopAfterCpu)
                stoppedAt = cpuSeconds();
            return stoppedAt == 0;
        });
    }
    QString failure;
    const auto started = std::chrono::steady_clock::now();
    try {
        extractor.extract(zip, out);
    } catch (const ArchiveException& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    const double ended = cpuSeconds();
    const double cpu = ended - cpuStarted;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %.3f s CPU, %.3f s wall (zip %.1f MB)", label, cpu, wall, double(QFileInfo(zip).size()) / 1e6);
    if (stopAfterCpu > 0)
        std::printf(", stop raised at %.3f s, answered %.3f s CPU later", stoppedAt - cpuStarted,
            stoppedAt > 0 ? ended - stoppedAt : 0.0);
    std::printf(
        "\n    %s; links left %d\n", failure.isEmpty() ? "unpacked" : qPrintable(failure.left(120)), linksLeft(out));
    return stopAfterCpu > 0 && stoppedAt > 0 ? ended - stoppedAt : cpu;
}

// The sweep over the folder, as after the maker's archiver; stopAt > 0 stops it at that ask, stopAfterCpu > 0 at the
// first ask once the sweep has used that much CPU.
double walkTree(const Links& links, const char* label, int stopAt = 0, double stopAfterCpu = 0)
{
    TreeFolder dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    if (!QDir().mkpath(root) || !makeTree(root, links)) {
        std::printf("%s: cannot make the tree\n", label);
        return 0;
    }
    int asks = 0;
    double stoppedAt = 0;
    const double cpuStarted = cpuSeconds();
    const UnpackPathGuard::LinkSweep sweep = UnpackPathGuard::removeEscapingLinks(root, [&] {
        ++asks;
        if (stoppedAt == 0
            && ((stopAt > 0 && asks == stopAt) || (stopAfterCpu > 0 && cpuSeconds() - cpuStarted >= stopAfterCpu)))
            stoppedAt = cpuSeconds();
        return stoppedAt > 0;
    });
    const double ended = cpuSeconds();
    std::printf("%s: %.3f s CPU", label, ended - cpuStarted);
    const bool stopping = stopAt > 0 || stopAfterCpu > 0;
    if (stopping)
        std::printf(", stop raised at ask %d after %.3f s, answered %.3f s CPU later", asks,
            stoppedAt > 0 ? stoppedAt - cpuStarted : 0.0, stoppedAt > 0 ? ended - stoppedAt : 0.0);
    std::printf("\n");
    printSweep(sweep, root);
    return stopping && stoppedAt > 0 ? ended - stoppedAt : ended - cpuStarted;
}
} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int most = argc > 1 ? std::atoi(argv[1]) : 100000;
    topLinks(201, 815);
    // The same deep links swept with and without the chain; the chain should cost little beside them.
    const auto compare = [](const char* kind, int count, int depth, double (*sweep)(const Links&, const char*)) {
        char label[80];
        std::snprintf(label, sizeof(label), "%s, %d links %d deep, no chain", kind, count, depth);
        const double plain = sweep(deepLinks(count, depth, false), label);
        std::snprintf(label, sizeof(label), "%s, %d links %d deep, with the chain", kind, count, depth);
        const double chained = sweep(deepLinks(count, depth, true), label);
        std::printf("  %s, %d links: with the chain %.2fx the CPU without (goal: at most 2x)\n", kind, count,
            plain > 0 ? chained / plain : 0.0);
    };
    for (const int count : {1000, 5000}) {
        if (count > most)
            continue;
        compare("zip", count, 400, [](const Links& links, const char* label) { return unpackZip(links, label); });
        compare("walk", count, 800, [](const Links& links, const char* label) { return walkTree(links, label); });
    }
    // Links into a long chain, with and without long texts: a text read again for every link that passes costs
    // its length.
    for (const int count : {20000, 100000}) {
        if (count > most)
            continue;
        char label[80];
        std::snprintf(
            label, sizeof(label), "long texts, zip, %d links into a chain of %d, short texts", count, LongChainLinks);
        const double plain = unpackZip(chainedLinks(count, false), label);
        std::snprintf(
            label, sizeof(label), "long texts, zip, %d links into a chain of %d, 4 KB texts", count, LongChainLinks);
        const double padded = unpackZip(chainedLinks(count, true), label);
        std::printf("  long texts, %d links: %.2fx the CPU of short ones (goal: at most 2x, or failed closed)\n", count,
            plain > 0 ? padded / plain : 0.0);
    }
    const int stopLinks = most < 5000 ? most : 5000;
    char label[80];
    std::snprintf(label, sizeof(label), "stop, zip, %d links 400 deep with the chain", stopLinks);
    unpackZip(deepLinks(stopLinks, 400, true), label, 0.05);
    std::snprintf(label, sizeof(label), "stop, walk, %d links 800 deep with the chain", stopLinks);
    const Links stopped = deepLinks(stopLinks, 800, true);
    walkTree(stopped, label, walkAsks(stopped) + int(stopped.size()) / 2);
    const int stopFolders = most < 100000 ? most : 100000;
    std::snprintf(label, sizeof(label), "stop, walk, %d folders with a link each", stopFolders);
    walkTree(linkedFolders(stopFolders), label, 0, 0.05);
    return 0;
}
