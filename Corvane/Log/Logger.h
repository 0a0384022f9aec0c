#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>

namespace Zorvik {
// One log record.
struct LogInfo
{
    int level = 0;
    int line = 0;
    int64_t time = 0;
    std::string file;
    std::wstring message;
};

// The program's logger: the front end hands records to a callback; one writer thread appends them
// as UTF-16LE lines to a file in the log folder.
class logger
{
public:
    using Callback = std::function<void(const std::shared_ptr<LogInfo>&)>;

    logger();
    explicit logger(const std::wstring& folder);
    virtual ~logger();

    // Wide formats follow the Windows rule: %s takes a wide text.
    template <typename... Args>
    static void write(int level, const char* file, int line, const std::wstring& format, Args... args)
    {
        if ((!m_bDebug && level >= kDebugLevel) || !m_callback)
            return;
        auto record = std::make_shared<LogInfo>();
        record->level = level;
        record->line = line;
        record->message = _format(format.c_str(), args...);
        record->file = file ? file : "";
        record->time = static_cast<int64_t>(::time(nullptr));
        m_callback(record);
    }

    static std::wstring _format(const wchar_t* format, ...);
    static logger& instance();
    static void setDebug(bool on);

    void init(const std::wstring& folder);
    void push(const std::shared_ptr<LogInfo>& record);
    void stop();

    static std::wstring levelText(int level);
    static std::wstring formatTime(int64_t t, const wchar_t* format);
    static std::wstring acpToWide(const std::string& text);

    static bool m_bDebug;
    static Callback m_callback;

private:
    static constexpr int kDebugLevel = 4;

    void run();
    void writeRecord(const std::shared_ptr<LogInfo>& record);

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_signal;
    std::queue<std::shared_ptr<LogInfo>> m_queue;
    FILE* m_file = nullptr;
    std::wstring m_folder;
    std::atomic<bool> m_running {false};
};
} // namespace Zorvik
