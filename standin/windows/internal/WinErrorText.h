#pragma once

#include "InternalOnly.h"

#include "WinTypes.h"

#include <QString>

namespace WinSim {
// What FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, ...) gives for a code on the simulated
// (Chinese) system, line break included; empty when the system has no text for the code.
QString systemErrorText(DWORD code);
} // namespace WinSim
