#pragma once

#include <string>

// The steps of the main program's start-up and exit, in the order the entry routine calls them.

// Registers the types that cross threads in queued signals.
void registerMetaTypes();
// Starts libcurl, the common library, the task pool and both HTTP clients.
void initLibraries();
// Builds the settings object (reads the settings file) and announces the product to the common library.
void initProductIdentity();
// Stops what initLibraries() started (libcurl's global clean-up is left to the HTTP layer's manager).
void releaseLibraries();

// Not called in the program's flows.
void setScaleFactorFromDpi();
void addLibraryPath(const std::wstring& path);
void printerInstallSample();
