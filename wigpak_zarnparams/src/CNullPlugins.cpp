/*
 * Enables one tool by the shared test for an available image.
 */
#include "wigpak_zarnparams/CNullPlugins.h"

#include "wigpak_zarnparams/DialogCommon.h"

namespace zarn {

bool CNullPluginImageAvailable::TestParameters(const TELV::CValueMap& params) { return IsImageAvailable(params); }

}  // namespace zarn
