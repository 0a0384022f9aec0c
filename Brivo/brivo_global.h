/*
 * Export when BRIVO_LIBRARY is defined at build time, import otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(BRIVO_LIBRARY)
#define BRIVO_EXPORT Q_DECL_EXPORT
#else
#define BRIVO_EXPORT Q_DECL_IMPORT
#endif
