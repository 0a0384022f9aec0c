/*
 * Small helpers over the simulated Windows calls: the processor architecture, a named mutex, and
 * pure functions that split a command line, sum bytes and compare floats. Only isMutexExist keeps
 * state, which is the handles it holds until the process exits.
 */
#include "platform/SystemHelper.h"

#include "Mutex.h"
#include "SystemInfo.h"
#include "WinError.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
constexpr unsigned kByteMask = 0xFFu;
constexpr int kBitsPerByte = 8;
constexpr int kBytesPerUnsigned = 4;
} // namespace

namespace SystemHelper {
bool is64BitSystem()
{
    WinSim::SYSTEM_INFO info;
    WinSim::GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == WinSim::PROCESSOR_ARCHITECTURE_AMD64
        || info.wProcessorArchitecture == WinSim::PROCESSOR_ARCHITECTURE_IA64;
}

char** commandLineToArgv(const char* cmdLine, int* argc)
{
    const char* line = cmdLine ? cmdLine : "";
    const std::size_t length = std::strlen(line);
    // At most one argument per two characters, plus the closing null pointer.
    const std::size_t pointerBytes = ((length + 2) / 2 + 1) * sizeof(char*);
    auto* argv = static_cast<char**>(std::malloc(pointerBytes + length + 2));
    if (!argv) {
        if (argc)
            *argc = 0;
        return nullptr;
    }
    char* text = reinterpret_cast<char*>(argv) + pointerBytes;

    int count = 0;
    std::size_t out = 0;
    bool inQuotes = false;
    bool inText = false;
    // A new argument starts at the first non-blank after a blank. Quoted and unquoted pieces that
    // touch are joined: a "b c"d gives the arguments a and b cd. Backslashes are ordinary
    // characters.
    bool betweenArguments = true;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"')
                inQuotes = false;
            else
                text[out++] = c;
            continue;
        }
        switch (c) {
        case '"':
            inQuotes = true;
            inText = true;
            if (betweenArguments)
                argv[count++] = text + out;
            betweenArguments = false;
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            // Only the first blank after an argument writes its terminator, so a run of blanks
            // adds nothing.
            if (inText)
                text[out++] = '\0';
            inText = false;
            betweenArguments = true;
            break;
        default:
            inText = true;
            if (betweenArguments)
                argv[count++] = text + out;
            text[out++] = c;
            betweenArguments = false;
            break;
        }
    }
    // Closes the last argument. For an empty or null line this writes only the terminator, and the
    // count is 0.
    text[out] = '\0';
    argv[count] = nullptr;
    if (argc)
        *argc = count;
    return argv;
}

bool isMutexExist(const std::wstring& name)
{
    WinSim::HANDLE handle = WinSim::CreateMutexW(nullptr, 0, name.c_str());
    if (!handle)
        return false;
    // When the name already exists the handle is given back, so this process does not also hold
    // the name.
    if (WinSim::GetLastError() == WinSim::ERROR_ALREADY_EXISTS) {
        WinSim::CloseHandle(handle);
        return true;
    }
    // The new handle stays open until the process ends, so that the process keeps the name; the
    // list is never destroyed, so the handles stay reachable through exit.
    static std::mutex heldLock;
    static auto* held = new std::vector<WinSim::HANDLE>;
    const std::lock_guard<std::mutex> lock(heldLock);
    held->push_back(handle);
    return false;
}

int byteSum(unsigned value)
{
    // Adds the four bytes from low to high: 0x01020304 gives 4 + 3 + 2 + 1 = 10.
    int sum = 0;
    for (int i = 0; i < kBytesPerUnsigned; ++i) {
        sum += int(value & kByteMask);
        value >>= kBitsPerByte;
    }
    return sum;
}

bool floatEqual(float a, float b, float epsilon)
{
    // The test is strictly less-than, so a difference equal to epsilon counts as different, and an
    // epsilon of 0 never matches.
    return std::fabs(a - b) < epsilon;
}
} // namespace SystemHelper
