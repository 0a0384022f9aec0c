#pragma once

#include "brivo_global.h"

// The library's class export; it carries no state.
class BRIVO_EXPORT Brivo
{
public:
    Brivo();
    Brivo(const Brivo&) = default;
    Brivo(Brivo&&) = default;
    Brivo& operator=(const Brivo& other);
    Brivo& operator=(Brivo&& other);
};
