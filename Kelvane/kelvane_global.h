/*
 * Exports the class when building the library, imports it otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(KELVANE_LIBRARY)
#define KELVANE_EXPORT Q_DECL_EXPORT
#else
#define KELVANE_EXPORT Q_DECL_IMPORT
#endif
