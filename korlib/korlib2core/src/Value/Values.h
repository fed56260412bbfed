// All classes of the value model in one include.
#pragma once

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueContainerBase.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLink.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"
