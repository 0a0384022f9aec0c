#pragma once

// Everything the programs use of the common library.
#include "CGlobal.h"
#include "HRequest.h"
#include "JsonReader.h"
#include "JsonValue.h"
#include "QCommonMethod.h"
#include "QCustomUI.h"
#include "QDtaProduct.h"
#include "QHttpClient.h"
#include "QUIScale.h"
#include "QUser.h"
#include "QUserHelp.h"
#include "ZorvikLoggerCore.h"
