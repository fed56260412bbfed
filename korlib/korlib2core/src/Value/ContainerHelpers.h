// Steps that the keyed and the indexed container share, and the key order
// of a map that the text writers use.
#pragma once

#include <utility>
#include <vector>

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

class CValueContainerBase;
class CValueMap;

namespace Impl {

// HasEntry of the key's text taken as a path; a walk that fails answers false.
bool HasEntryAtPath(const CValueContainerBase& container, const CValue_Key& key);

// One entry of a deep merge into the container: where the key has an entry,
// two maps or two vectors merge recursively and any other entry is replaced
// by a clone of the value only with overwrite; a missing entry is added.
void MergeEntry(CValueContainerBase& container, const CValue_Key& key, const CValue& value, CValue::EnTfOwnership mode,
                bool overwrite);

// The entries of a map in key order, whatever the map's own iteration order
// (entries with equal keys keep their iteration order).
std::vector<std::pair<CValue_Key, const CValue*>> EntriesInKeyOrder(const CValueMap& map);

}  // namespace Impl

}  // namespace TELV
