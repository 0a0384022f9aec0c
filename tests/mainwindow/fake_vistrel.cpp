// Stands in for the companion program when the main window starts it: what it writes on standard output
// is chosen by FAKE_VISTREL_MODE, and each start is recorded (process id, folder, arguments) in the file
// FAKE_VISTREL_RECORD.
//   marker       other output with the show marker inside, then runs on
//   split        the marker in two writes half a second apart, then runs on
//   silent       output without the marker, then runs on
//   markerexit   the marker, then ends at once
//   exit         (also without a mode) ends at once with nothing written
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char kMarker[] = "corvane_show_{617F7BE8-2E28-47A4-A7A6-250B93280ACC}";
constexpr unsigned kSplitPauseUs = 500000;

void record(int argc, char* argv[])
{
    const char* path = std::getenv("FAKE_VISTREL_RECORD");
    if (!path || !*path)
        return;
    FILE* file = std::fopen(path, "a");
    if (!file)
        return;
    char folder[4096] = {};
    if (!getcwd(folder, sizeof(folder)))
        folder[0] = '\0';
    std::fprintf(file, "%ld\t%s", static_cast<long>(getpid()), folder);
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "\t%s", argv[i]);
    std::fprintf(file, "\n");
    std::fclose(file);
}

void write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void runOn()
{
    for (;;)
        pause();
}
} // namespace

int main(int argc, char* argv[])
{
    record(argc, argv);
    const char* env = std::getenv("FAKE_VISTREL_MODE");
    const std::string mode = env ? env : "";
    const std::string marker = kMarker;
    if (mode == "marker") {
        write("page loaded\nsize asked ");
        write(marker + " window shown\n");
        runOn();
    }
    if (mode == "split") {
        const std::size_t half = marker.size() / 2;
        write("page loaded\n" + marker.substr(0, half));
        usleep(kSplitPauseUs);
        write(marker.substr(half) + "\n");
        runOn();
    }
    if (mode == "silent") {
        write("page loaded\ncorvane_show_ but no window\n");
        runOn();
    }
    if (mode == "markerexit") {
        write(marker + "\n");
        return 0;
    }
    return 0;
}
