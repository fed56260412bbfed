/*
 * Gives graph builders empty PreInit and PostInit hooks, so overriding them is optional.
 */
#include "korlib2core/PluginSdk/IPGraphBuilder.h"

namespace TELV {

IPGraphBuilder::~IPGraphBuilder() = default;

void IPGraphBuilder::PreInit(std::int32_t, std::int32_t) {}

void IPGraphBuilder::PostInit(const CValueMap&) {}

}  // namespace TELV
