// The names of the library's catalogue in the order CreatePluginInstanceEx
// compares them (the tests check every one of them through the core's loader).
#pragma once

namespace Xelo {
int XeloCatalogueSize();
const char* XeloCatalogueName(int index);
}  // namespace Xelo
