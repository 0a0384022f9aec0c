// Stand-in for Orrisk: takes the application name and the mapping name, reads the crashing process's
// block (process id, thread id, exception-record address) and journals what it found.
#include <cstdint>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Journal.h"
#include "Processes.h"
#include "WinError.h"

namespace {
constexpr size_t kBlockSize = 1024;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QJsonObject fields {{QStringLiteral("args"), QJsonArray::fromStringList(args)}};
    if (args.size() >= 2) {
        // The mapping lives in this session's namespace, where the crashing program made it; without a session
        // there is no namespace to look in.
        WinSim::DWORD session = 0;
        int fd = -1;
        if (WinSim::ProcessIdToSessionId(static_cast<WinSim::DWORD>(::getpid()), &session)) {
            const QByteArray name = "/Sessions_" + QByteArray::number(session) + "_" + QFile::encodeName(args.at(1));
            fd = ::shm_open(name.constData(), O_RDONLY, 0);
        } else {
            fields.insert(QStringLiteral("sessionError"), double(WinSim::GetLastError()));
        }
        if (fd >= 0) {
            void* block = ::mmap(nullptr, kBlockSize, PROT_READ, MAP_SHARED, fd, 0);
            if (block != MAP_FAILED) {
                uint32_t values[3] = {};
                std::memcpy(values, block, sizeof(values));
                fields.insert(QStringLiteral("processId"), double(values[0]));
                fields.insert(QStringLiteral("threadId"), double(values[1]));
                fields.insert(QStringLiteral("record"), double(values[2]));
                ::munmap(block, kBlockSize);
            }
            ::close(fd);
        }
    }
    WinSim::Journal::append(QStringLiteral("orrisk"), fields);
    return 0;
}
