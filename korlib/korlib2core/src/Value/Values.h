// All classes of the value model in one include.
#pragma once

#include "Value/CValue.h"
#include "Value/CValueBool.h"
#include "Value/CValueContainerBase.h"
#include "Value/CValueDouble.h"
#include "Value/CValueLink.h"
#include "Value/CValueLong.h"
#include "Value/CValueMap.h"
#include "Value/CValueNull.h"
#include "Value/CValuePointer.h"
#include "Value/CValueString.h"
#include "Value/CValueVector.h"
#include "Value/CValue_Key.h"
#include "Value/CValue_Path.h"
