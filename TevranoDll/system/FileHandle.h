#pragma once

// An open file or folder descriptor that closes itself; -1 holds none.
class FileHandle
{
public:
    explicit FileHandle(int fd = -1)
        : fd(fd)
    {
    }
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    // Gives the descriptor up without closing it.
    int release();

private:
    int fd;
};
