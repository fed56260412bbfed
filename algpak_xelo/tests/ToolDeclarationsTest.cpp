// What a generated parameter dialog reads of the Xelo tools' declarations
// through the core's tool frame alone: keys, kinds, defaults, ranges, texts
// and which entries a "parameters" map must hold.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CConstantImagePlugin.h"
#include "algpak_xelo/CPaddingPlugin.h"
#include "algpak_xelo/CSpreadingPlugin.h"
#include "algpak_xelo/XeloCatalogue.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/Value/CValue.h"

namespace {

using TELV::CToolParamBase;
using TELV::CToolPlugin;

// "key:kind=default" with "!" for a required entry, "[min,max]" for a range
// and "{a|b}" for texts, in declaration order.
std::vector<std::string> Describe(const CToolPlugin& tool) {
    std::vector<std::string> rows;
    for (const CToolParamBase* p : tool.Parameters()) {
        std::string row = p->Key() + ":" + TELV::ToolParamKindName(p->Kind()) + "=" + p->DefaultText().c_str();
        if (p->Required()) row += "!";
        if (p->HasRange())
            row += "[" + std::to_string(static_cast<int>(p->Range().min)) + "," +
                   std::to_string(static_cast<int>(p->Range().max)) + "]";
        if (!p->Choices().empty()) {
            row += "{";
            for (std::size_t i = 0; i < p->Choices().size(); ++i) row += (i ? "|" : "") + p->Choices()[i];
            row += "}";
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ToolDeclarations, ReadThroughTheToolFrame) {
    Xelo::CSpreadingPlugin spreading;
    EXPECT_EQ(Describe(spreading), (std::vector<std::string>{"OutputType:text=!", "Characteristic:text=Linear",
                                                             "use_min_max:bool=false", "min:double=0",
                                                             "max:double=0"}));
    EXPECT_EQ(spreading.Parameter("OutputType")->MaxLength(), 20u);
    EXPECT_TRUE(spreading.Parameter("min")->Converts());

    Xelo::CConstantImagePlugin constant;
    EXPECT_EQ(Describe(constant),
              (std::vector<std::string>{"dim:int=3[2,3]", "sizex:int=1", "sizey:int=1", "sizez:int=1",
                                        "type:text={mono|gray8|gray16|gray32|grayf|complex}", "value:text="}));

    Xelo::CPaddingPlugin padding;
    EXPECT_EQ(Describe(padding),
              (std::vector<std::string>{"LowerX:int=0!", "UpperX:int=0!", "LowerY:int=0!", "UpperY:int=0!",
                                        "LowerZ:int=0!", "UpperZ:int=0!", "Value:double=0!"}));
}

// Every tool of the catalogue: keys are unique, and each default is a value
// its own declaration takes.
TEST(ToolDeclarations, EveryToolOfTheCatalogue) {
    int tools = 0;
    for (int i = 0; i < Xelo::XeloCatalogueSize(); ++i) {
        const std::string name = std::string("algpak_xelo::") + Xelo::XeloCatalogueName(i);
        std::unique_ptr<xelotest::CPluginRunner> run;
        try {
            run = std::make_unique<xelotest::CPluginRunner>(xelotest::CPluginRunner::ByName(name));
        } catch (...) {
            continue;  // a tool still pending has no instance (the catalogue test covers creation)
        }
        const auto* tool = dynamic_cast<const CToolPlugin*>(&run->Plugin());
        if (tool == nullptr) continue;
        ++tools;
        std::set<std::string> keys;
        for (const CToolParamBase* p : tool->Parameters()) {
            EXPECT_TRUE(keys.insert(p->Key()).second) << name << " declares '" << p->Key() << "' twice";
            const std::unique_ptr<TELV::CValue> value(p->NewDefaultValue());
            EXPECT_TRUE(p->Fits(*value)) << name << " " << p->Key();
            EXPECT_EQ(tool->Parameter(p->Key().c_str()), p) << name;
        }
    }
    EXPECT_GT(tools, 30);
}

}  // namespace
