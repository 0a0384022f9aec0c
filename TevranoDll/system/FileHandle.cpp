/*
 * Owns one POSIX descriptor and closes it on destruction; moving transfers it and leaves the
 * moved-from side holding -1.
 */
#include "system/FileHandle.h"

#include <unistd.h>

#include <utility>

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd(std::exchange(other.fd, -1))
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Swapping hands this object's old descriptor to other, which closes it when other is
    // destroyed.
    std::swap(fd, other.fd);
    return *this;
}

FileHandle::~FileHandle()
{
    if (fd >= 0)
        ::close(fd);
}

int FileHandle::release()
{
    return std::exchange(fd, -1);
}
