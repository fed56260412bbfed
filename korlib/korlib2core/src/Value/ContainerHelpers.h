// Steps that the keyed and the indexed container share.
#pragma once

#include "korlib2core/Value/CValue.h"

namespace TELV {

class CValueContainerBase;
class CValue_Key;

namespace Impl {

// HasEntry of the key's text taken as a path; a walk that fails answers false.
bool HasEntryAtPath(const CValueContainerBase& container, const CValue_Key& key);

// One entry of a deep merge into the container: where the key has an entry,
// two maps or two vectors merge recursively and any other entry is replaced
// by a clone of the value only with overwrite; a missing entry is added.
void MergeEntry(CValueContainerBase& container, const CValue_Key& key, const CValue& value, CValue::EnTfOwnership mode,
                bool overwrite);

}  // namespace Impl

}  // namespace TELV
