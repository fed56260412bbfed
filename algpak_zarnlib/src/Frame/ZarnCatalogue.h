// The catalogue of this tool library (Frame/ZarnCatalogue.cpp): the one table
// of its 24 tool names, from which its only export CreatePluginInstanceEx is
// generated, and the library's globals.
#pragma once

#include "korlib2core/System/CString.h"

namespace zarn {

// The catalogue's names in table order, for the tests of the library.
int ZarnCatalogueSize();
const char* ZarnCatalogueName(int index);

// The key of the granulometry results in an image's attributes,
// "Features/Granulometry", made when the library is loaded.
const TELV::CString& GranulometryFeatureKey();

}  // namespace zarn
