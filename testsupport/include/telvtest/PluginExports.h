// The exports of a plug-in library, checked by name.
//
//   telvtest::ExpectExportsExactly(CreatePluginInstanceEx, CreatePluginInstance,
//                                  {{"TextView", true}, {"textview", false}, {"", false}});
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korlib2core/PluginSdk/IPluginObject.h"

namespace telvtest {

struct StExportName {
    const char* name;
    bool made;  // whether the name makes a plug-in
};

// The named export makes a plug-in for exactly the names marked so; the
// unnamed export makes none.
inline void ExpectExportsExactly(TELV::IPluginObject* (*named)(const char*), TELV::IPluginObject* (*unnamed)(),
                                 const std::vector<StExportName>& names) {
    for (const StExportName& n : names) {
        std::unique_ptr<TELV::IPluginObject> made(named(n.name));
        EXPECT_EQ(made != nullptr, n.made) << n.name;
    }
    std::unique_ptr<TELV::IPluginObject> plain(unnamed());
    EXPECT_EQ(plain, nullptr);
}

}  // namespace telvtest
