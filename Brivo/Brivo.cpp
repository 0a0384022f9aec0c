/*
 * Stateless Brivo: the default constructor, and assignments that change nothing and return the
 * object itself.
 */
#include "Brivo.h"

Brivo::Brivo() = default;

Brivo& Brivo::operator=(const Brivo&)
{
    return *this;
}

Brivo& Brivo::operator=(Brivo&&)
{
    return *this;
}
