#pragma once

#include <stdexcept>
#include <string>

// A failed extraction: an archive that does not open, a hostile entry or a write error.
class ArchiveException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
