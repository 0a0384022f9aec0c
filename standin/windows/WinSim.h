#pragma once

// The simulated Windows machine in one include.
#include "ComApi.h"
#include "IEnumWbemClassObject.h"
#include "IErrorInfo.h"
#include "IWbemClassObject.h"
#include "IWbemLocator.h"
#include "IWbemServices.h"
#include "Journal.h"
#include "Machine.h"
#include "SetupApi.h"
#include "Spooler.h"
#include "Variant.h"
#include "WinError.h"
#include "WinTypes.h"
