/*
 * Turns a binary skeleton into an image of point classes and describes the classes found in its
 * attributes. The analyzer fills and classifies the result image and counts the points of each
 * class on the way; those counts decide which class names are stored. The input's attributes are
 * copied before the semantic information and history are written, so that the new entries stand on
 * top of them.
 */
#include "algpak_xelo/CSkeletonAnalyzerPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Transformation/SkeletonAnalyzer.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "CSkeletonAnalyzerPlugin";

// The index is the class number minus one and must follow the order of the analyzer's counters.
// The blank at the end is part of each stored text.
constexpr const char* c_classTexts[8] = {"isolated point ",
                                         "inner point of arc ",
                                         "edge point of arc ",
                                         "junction point of arcs ",
                                         "junction point of surface and arc ",
                                         "inner point of surface ",
                                         "edge point of surface ",
                                         "junction point of surfaces "};

}  // namespace

CSkeletonAnalyzerPlugin::CSkeletonAnalyzerPlugin() : CXeloToolFrame(c_sName) {}
CSkeletonAnalyzerPlugin::~CSkeletonAnalyzerPlugin() = default;

// This tool writes no setup.
void CSkeletonAnalyzerPlugin::GetPluginSetup(TELV::CValueMap&) {}

bool CSkeletonAnalyzerPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && image->Type() == TELV::IMAGE_BINARY_FG;
}

void CSkeletonAnalyzerPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    auto result = NewImage(TELV::IMAGE_GREY_8, input->Size(), TELV::CSize(0, 0, 0));
    CSkeletonAnalyzer analyzer;
    GuardedStep([&] {
        // Classify works in place on what Analyze wrote, so the order is fixed, and the counter is
        // read after both.
        analyzer.Analyze(*result, *input);
        analyzer.Classify(*result);
    });
    TELV::CZarnHeaderTools::SetAttributes(*result, input->Attributes());
    const CSkeletonAnalyzer::CPointCounter counter = analyzer.Counter();
    TELV::CValueMap semantic;
    std::uint64_t highest = 0;
    for (int c = 0; c < 8; ++c) {
        // Classes without a point get no entry: with points only at the indices 1 and 3, "class 2"
        // and "class 4" are stored and the highest is 4. With no points at all it stays 0.
        if (counter.m_nCount[c] == 0) continue;
        const std::string key = "class " + std::to_string(c + 1);
        semantic.SetEntry(TELV::CValue_Key(key.c_str()), new TELV::CValueString(c_classTexts[c]));
        highest = static_cast<std::uint64_t>(c + 1);
    }
    TELV::CZarnHeaderTools::SetSemanticInfo(*result, semantic, highest);
    TELV::CZarnHeaderTools::AddToHistory(*result, "SkeletonAnalyzer");
    const std::string label = document->Entry("label", true)->String().String();
    AddDocument(data, TELV::CString(label.c_str()), std::move(result));
}

}  // namespace Xelo
