#pragma once

#include <string>

// Small system tests, answered by the (simulated) Windows machine.
namespace SystemHelper {
// True on an x64 or Itanium system.
bool is64BitSystem();
// Splits a command line into arguments: blanks (space, tab, CR, LF) outside
// double quotes separate them and quotes are dropped. The result is one block
// (pointer array ending in a null pointer, then the texts) that the caller
// frees with std::free. argc receives the count. A null line gives no
// arguments.
char** commandLineToArgv(const char* cmdLine, int* argc);
// Creates the named mutex. True (and the handle is closed) when it already
// existed; otherwise the new handle stays open, so this process now holds the
// name.
bool isMutexExist(const std::wstring& name);
// Sum of the four bytes of value.
int byteSum(unsigned value);
bool floatEqual(float a, float b, float epsilon);
} // namespace SystemHelper
