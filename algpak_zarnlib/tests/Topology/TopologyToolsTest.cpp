// The eight topology tools as hosts run them: by name in a processing graph,
// and through the plug-in protocol (setup, which images they take, the
// parameters they read and ignore, labels, quiet refusals, the answer
// document, the table names of Init, the isotropy refusals).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "algpak_zarnlib/Topology/TopologyTools.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

namespace topologytoolstest {

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

// Thresholds a sum of three waves at 0.3, so the same size gives the same voxels each time and
// holds both foreground and background. At (0,0,0) the sum is 0 + 1 + 0 = 1, foreground; at
// (7,0,0) it is about -0.87 + 1 + 0 = 0.13, background. The term in z + y ties two axes together,
// so mixing up y and z would change the volume.
std::unique_ptr<CImage> Volume(const CSize& size) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0});
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double v = std::sin(0.6 * double(x)) + std::cos(0.5 * double(y)) + std::sin(0.4 * double(z + y));
                At<std::uint8_t>(*img, x, y, z) = v > 0.3 ? 1 : 0;
            }
    return img;
}

// Each label sits on the four corners of a square with gaps between them: label 1 at x and y of 0
// and 2, label 2 at x of 4 and 6 and y of 1 and 3. Making an object convex therefore has voxels to
// fill.
std::unique_ptr<CImage> Labels2d() {
    return telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(7, 5),
                                             {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 1, 0, 1, 0, 0, 0, 0,
                                              0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0});
}

// Collects the voxels in x, y, z order through their offsets, so the comparison does not depend on
// how the lines lie in the buffer. It serves images of one byte per voxel and float images, the
// kinds of answer compared here. An image that is not a CImage makes the cast throw std::bad_cast.
std::string Bytes(const IImage& image) {
    const auto& img = dynamic_cast<const CImage&>(image);
    const std::uint64_t bpp = img.Type() == IMAGE_GREY_F ? 4 : 1;
    std::string out;
    for (std::int64_t z = 0; z < img.Size().z; ++z)
        for (std::int64_t y = 0; y < img.Size().y; ++y)
            for (std::int64_t x = 0; x < img.Size().x; ++x)
                out.append(reinterpret_cast<const char*>(img.Buffer().Ptr() + telvtest::Offset(img, x, y, z)), bpp);
    return out;
}

std::string History(const IImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

// The length is compared first because the sizes are unsigned: without that check, a tail longer
// than the text would wrap the subtraction to a huge start position. Tests use this where entries
// may stand in the history before the tool's own.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A focused document over an image, in a data map as a host builds it.
struct StContext {
    // The context owns the image, while the document holds a plain pointer to it and the data map
    // a pointer to the document. A context must therefore stay in place and alive until the tool
    // has finished with it.
    std::unique_ptr<CImage> image;
    CValueMap document;
    CValueMap data;
    // Passing a null label leaves the entry out altogether, which is how a test reaches a tool's
    // own default label. The content entry uses the member, because the parameter is already moved
    // from by then.
    explicit StContext(std::unique_ptr<CImage> img, const char* label = "scan") : image(std::move(img)) {
        if (label != nullptr) document.SetEntry(CValue_Key("label"), new CValueString(label));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image.get()));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    }
    // Puts the value where a host would: the key "radius" ends up at "parameters/radius". It has
    // to be called before UpdateParameters for the tool to see it.
    void Param(const char* key, CValue* value) {
        data.SetEntry(CValue_Path((std::string("parameters/") + key).c_str()), value);
    }
};

// The answer of GetData: the document under "output/documents/add/0", owned here.
struct StAnswer {
    // Keeps the whole result map next to the document taken out of it, so a test can look at
    // either. The document is destroyed first, being declared last.
    CValueMap result;
    std::unique_ptr<CValueMap> document;
    // Gives null when the tool answered nothing. The pointer is into the document, so it is good
    // only while this answer lives.
    const CImage* Image() const {
        return document ? UnwrapPointer<CImage>(document->Entry(CValue_Key("content"), true)) : nullptr;
    }
    // The text "(none)" stands for a missing answer, so a label comparison fails with a readable
    // message instead of dereferencing null.
    std::string Label() const { return document ? document->GetString(CValue_Key("label")).Str() : "(none)"; }
};

// Runs a tool the way a host does: the parameters first, then the data. A tool that declines
// quietly leaves no "output" entry, and the answer comes back with a null document; exceptions
// from the tool pass through to the test.
std::unique_ptr<StAnswer> RunTool(CPluginBase& tool, StContext& c) {
    auto a = std::make_unique<StAnswer>();
    tool.UpdateParameters(c.data);
    tool.GetData(a->result);
    if (!a->result.HasEntry(CValue_Key("output"))) return a;
    const CValue* entry = a->result.Entry(CValue_Path("output/documents/add/0"));
    // The result map only points at the document, and the receiver has to delete it, so the
    // unique_ptr takes it over here. The cast is needed because Entry hands out a const value.
    if (entry != nullptr) a->document.reset(UnwrapPointer<CValueMap>(const_cast<CValue*>(entry)));
    return a;
}

// The last return serves "SphericalMorphology" and also any name not listed above it. A new tool
// needs its own line, or a test naming it would silently run the spherical morphology.
std::unique_ptr<CPluginBase> Make(const std::string& name) {
    if (name == "Skeleton") return std::make_unique<zarn::CTopologicalSkeletonPlugin>();
    if (name == "EuclideanSkeleton") return std::make_unique<zarn::CEuclideanSkeletonPlugin>();
    if (name == "ExactMedialAxis") return std::make_unique<zarn::CExactMedialAxisPlugin>();
    if (name == "ExactBisector") return std::make_unique<zarn::CExactBisectorPlugin>();
    if (name == "MarkSimplePoints") return std::make_unique<zarn::CMarkSimplePointsPlugin>();
    if (name == "LocalEulerNumber") return std::make_unique<zarn::CLocalEulerNumberPlugin>();
    if (name == "ConvexifyObjects") return std::make_unique<zarn::CConvexifyObjectsPlugin>();
    return std::make_unique<zarn::CSphericalMorphologyPlugin>();
}

// These are the tools that take nothing but binary 3-D images. The test of quiet refusals goes
// through this list, so a tool that accepts other images does not belong here.
const char* const c_binaryVolumeTools[] = {"Skeleton",         "EuclideanSkeleton", "ExactMedialAxis",
                                           "ExactBisector",    "MarkSimplePoints",  "LocalEulerNumber"};

}  // namespace

// Runs each tool in a graph from file to file and compares the answer with a direct call of its
// run function. The direct calls work on images loaded from the same files, so whatever saving and
// loading does to an image affects both sides alike.
TEST(TopologyTools, RunByNameInAGraph) {
    telvtest::StreamCapture quiet(std::cout);
    telvtest::TempDir dir;
    auto volume = Volume(CSize(14, 13, 12));
    CImageIO::Save(dir.File("volume.pexa").c_str(), *volume);
    CImageIO::Save(dir.File("labels.pexa").c_str(), *Labels2d());
    std::unique_ptr<CImage> loaded(CImageIO::Load(dir.File("volume.pexa").c_str()));
    std::unique_ptr<CImage> labels(CImageIO::Load(dir.File("labels.pexa").c_str()));
    // The expected image is computed by a function called in the loop, not while the table is
    // built. Parameters a case does not set show the defaults in its history: the bisector gets
    // only an angle and records r=0, and the spherical morphology gets only a radius and records
    // op=erosion.
    struct StCase {
        const char* name;
        const char* file;
        std::function<void(CValueMap&)> params;
        std::function<std::unique_ptr<CImage>()> expected;
        const char* history;
    } cases[] = {
        {"Skeleton", "volume.pexa",
         [](CValueMap& p) {
             p.SetEntry(CValue_Key("Neighborhood"), new CValueString("N26"));
             p.SetEntry(CValue_Key("minRadius"), new CValueLong(2));
             p.SetEntry(CValue_Key("minAngle"), new CValueDouble(0.5));
         },
         [&] { return zarn::RunTopologicalSkeleton(*loaded, "N26", 2, 0.5f); }, "skeleton(topol,N26,r=2,a=0.5)"},
        {"EuclideanSkeleton", "volume.pexa",
         [](CValueMap& p) { p.SetEntry(CValue_Key("Neighborhood"), new CValueString("N6")); },
         [&] { return zarn::RunEuclideanSkeleton(*loaded, "N6", 0, 0.0f); }, "skeleton(euclidean,N6,r=0,a=0)"},
        {"ExactMedialAxis", "volume.pexa", [](CValueMap& p) { p.SetEntry(CValue_Key("minRadius"), new CValueLong(1)); },
         [&] { return zarn::RunExactMedialAxis(*loaded, 1); }, "medialaxis(exact,r=1)"},
        {"ExactBisector", "volume.pexa", [](CValueMap& p) { p.SetEntry(CValue_Key("minAngle"), new CValueDouble(0.25)); },
         [&] { return zarn::RunExactBisector(*loaded, 0, 0.25f); }, "Bisector(exact,r=0,a=0.25)"},
        {"MarkSimplePoints", "volume.pexa",
         [](CValueMap& p) { p.SetEntry(CValue_Key("Neighborhood"), new CValueString("N14_2")); },
         [&] { return zarn::RunMarkSimplePoints(*loaded, "N14_2"); }, "simplepoints(N14_2)"},
        {"LocalEulerNumber", "volume.pexa",
         [](CValueMap& p) { p.SetEntry(CValue_Key("Neighborhood"), new CValueString("N26")); },
         [&] { return zarn::RunLocalEulerNumber(*loaded, "N26"); }, "localeulernumber(N26)"},
        {"ConvexifyObjects", "labels.pexa",
         [](CValueMap& p) { p.SetEntry(CValue_Key("method"), new CValueString("OverwriteOnlyBackground")); },
         [&] { return zarn::RunConvexifyObjects(*labels, "OverwriteOnlyBackground"); },
         "ConvexifyObjects<3>(OverwriteOnlyBackground)"},
        {"SphericalMorphology", "volume.pexa", [](CValueMap& p) { p.SetEntry(CValue_Key("radius"), new CValueLong(2)); },
         [&] { return zarn::RunSphericalMorphology(*loaded, "erosion", 2); }, "morph(spherical,op=erosion,r=2)"},
    };
    for (const StCase& c : cases) {
        // Each case fills a map of its own, because the graph takes it over by move.
        auto params = std::make_unique<CValueMap>();
        c.params(*params);
        const std::string out = dir.File(std::string(c.name) + ".pexa");
        std::unique_ptr<CPGraph> graph;
        // The graph is declared outside the macro so that it survives the statement. The answer
        // read below belongs to it and must not outlive it.
        ASSERT_NO_THROW(graph = telvtest::RunToolGraph(std::string("algpak_zarnlib::") + c.name, dir.File(c.file), out,
                                                       std::move(params)))
            << c.name;
        const CImage* answer = telvtest::GraphImage(*graph, 2);
        // This has to stop the test, since the lines below dereference the answer.
        ASSERT_NE(answer, nullptr) << c.name;
        const auto want = c.expected();
        EXPECT_EQ(answer->Type(), want->Type()) << c.name;
        EXPECT_EQ(Bytes(*answer), Bytes(*want)) << c.name;
        // Only the end is compared, so entries recorded before the tool ran do not matter. The
        // parameters in this text also show that the values reached the tool by their names.
        EXPECT_TRUE(EndsWith(History(*answer), c.history)) << c.name << ": " << History(*answer);
        EXPECT_TRUE(std::filesystem::exists(out)) << c.name;
    }
}

// Checks what a host asks before it runs a tool: the setup texts and whether the tool takes the
// focused image. A null plug-in name in the table means the setup must not have that entry at all,
// which is stricter than an empty text.
TEST(TopologyTools, SetupAndWhichImagesTheyTake) {
    struct StImage {
        const char* what;
        const IImage::CType& type;
        CSize size;
    } images[] = {{"binary 3-D", IMAGE_BINARY_FG, CSize(4, 4, 4)}, {"binary 2-D", IMAGE_BINARY_FG, CSize(4, 4)},
                  {"binary 1-D", IMAGE_BINARY_FG, CSize(4)},       {"8-bit 2-D", IMAGE_GREY_8, CSize(4, 4)},
                  {"32-bit 3-D", IMAGE_GREY_32, CSize(4, 4, 4)},  {"float 3-D", IMAGE_GREY_F, CSize(4, 4, 4)}};
    // Per tool: accepted images (in the order above) and the plug-in name.
    const std::tuple<const char*, std::vector<bool>, const char*> tools[] = {
        {"Skeleton", {1, 0, 0, 0, 0, 0}, "CTopologicalSkeletonPlugin"},
        {"EuclideanSkeleton", {1, 0, 0, 0, 0, 0}, "CEuclideanSkeletonPlugin"},
        {"ExactMedialAxis", {1, 0, 0, 0, 0, 0}, "CExactMedialAxisPlugin"},
        {"ExactBisector", {1, 0, 0, 0, 0, 0}, "CExactBisectorPlugin"},
        {"MarkSimplePoints", {1, 0, 0, 0, 0, 0}, "CMarkSimplePointsPlugin"},
        {"LocalEulerNumber", {1, 0, 0, 0, 0, 0}, "CLocalEulerNumberPlugin"},
        {"ConvexifyObjects", {1, 1, 0, 1, 1, 0}, nullptr},
        {"SphericalMorphology", {1, 1, 0, 0, 0, 0}, nullptr},
    };
    for (const auto& [name, accepted, pluginName] : tools) {
        // One instance is asked about all six images without UpdateParameters in between, so each
        // reply must come from the data passed in and not from an earlier question.
        auto tool = Make(name);
        CValueMap setup;
        tool->GetPluginSetup(setup);
        EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0")) << name;
        if (pluginName)
            EXPECT_EQ(setup.GetString(CValue_Key("PluginName")), CString(pluginName)) << name;
        else
            EXPECT_FALSE(setup.HasEntry(CValue_Key("PluginName"))) << name;
        for (std::size_t i = 0; i < std::size(images); ++i) {
            // Only the type and the dimensions of the image matter here. For example,
            // ConvexifyObjects takes the 8-bit plane and the 32-bit volume but neither the binary
            // line nor the float volume.
            StContext c(std::make_unique<CImage>(images[i].type, images[i].size));
            EXPECT_EQ(tool->TestParameters(c.data), bool(accepted[i])) << name << " " << images[i].what;
        }
        // A focused document without content, and a map without any document, must both give a
        // plain false. The same document makes GetData throw, as the next test shows, so a host
        // can ask first without catching anything.
        CValueMap noContent;
        CValueMap data;
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&noContent));
        EXPECT_FALSE(tool->TestParameters(data)) << name;
        EXPECT_FALSE(tool->TestParameters(CValueMap())) << name;
    }
}

TEST(TopologyTools, LabelsQuietRefusalsAndParameterKinds) {
    telvtest::StreamCapture quiet(std::cout);
    // Labels: the focused document's, else the tool's own.
    const std::pair<const char*, const char*> defaults[] = {
        {"Skeleton", "TopologicalSkeleton"}, {"EuclideanSkeleton", "EuclideanSkeleton"},
        {"ExactMedialAxis", "ExactMedialAxis"}, {"ExactBisector", "ExactBisector"},
        {"MarkSimplePoints", "MarkSimplePoints"}, {"LocalEulerNumber", "LocalEulerNumber"},
        {"SphericalMorphology", "unnamed"}};
    for (const auto& [name, label] : defaults) {
        auto tool = Make(name);
        // Both contexts go through the same tool, the labelled one first. If the tool kept "scan"
        // from the first run, the second run would show it in place of the default.
        StContext named(Volume(CSize(8, 8, 8))), unnamed(Volume(CSize(8, 8, 8)), nullptr);
        // Every tool gets the neighbourhood, including those that do not use it, which must pass
        // over the entry.
        for (StContext* c : {&named, &unnamed}) c->Param("Neighborhood", new CValueString("N26"));
        EXPECT_EQ(RunTool(*tool, named)->Label(), "scan") << name;
        EXPECT_EQ(RunTool(*tool, unnamed)->Label(), label) << name;
    }
    // ConvexifyObjects is checked only with a label, on an image of its own kind; it is not in the
    // table of defaults.
    StContext labelled(Labels2d());
    EXPECT_EQ(RunTool(*Make("ConvexifyObjects"), labelled)->Label(), "scan");

    // Grey images and null contents: no answer and no error from the binary-volume tools.
    for (const char* name : c_binaryVolumeTools) {
        auto tool = Make(name);
        // The image is 3-D like the accepted ones, so only its grey type can be the reason for the
        // missing answer.
        StContext grey(std::make_unique<CImage>(IMAGE_GREY_8, CSize(5, 5, 5)));
        grey.Param("Neighborhood", new CValueString("N26"));
        EXPECT_EQ(RunTool(*tool, grey)->document, nullptr) << name;
        CValueMap nullContent, data, result;
        // Here the content entry exists but its pointer is null. That counts as nothing to do,
        // unlike a missing entry, which throws further down.
        nullContent.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&nullContent));
        // A new instance is used because the one above still has the grey image from its own run.
        auto fresh = Make(name);
        fresh->UpdateParameters(data);
        EXPECT_NO_THROW(fresh->GetData(result)) << name;
        EXPECT_FALSE(result.HasEntry(CValue_Key("output"))) << name;
        // Nothing focused yet: nothing to do.
        CValueMap none;
        // This tool has never seen UpdateParameters, so GetData must cope with its initial state.
        EXPECT_NO_THROW(Make(name)->GetData(none)) << name;
        // A document without content is the value model's error.
        CValueMap empty, emptyData;
        emptyData.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&empty));
        auto t = Make(name);
        t->UpdateParameters(emptyData);
        EXPECT_TELV_THROW(t->GetData(result), NoData, "No entry found for key 'content'.") << name;
    }

    // Entries of another kind are passed over: the history shows the values kept.
    {
        // The kind of a value decides whether it is read: the radius 3.0 is a double where a long
        // is wanted, and the angle 1 a long where a double is wanted, so both stay at 0. In the
        // graph test the angle given as the double 0.25 does arrive.
        StContext c(Volume(CSize(9, 9, 9)));
        c.Param("minRadius", new CValueDouble(3.0));
        c.Param("minAngle", new CValueLong(1));
        // The answer is a temporary that lives to the end of the whole statement, so the image
        // pointer is still good while History reads it.
        EXPECT_TRUE(EndsWith(History(*RunTool(*Make("ExactBisector"), c)->Image()), "Bisector(exact,r=0,a=0)"));
        StContext s(Volume(CSize(9, 9, 9)));
        s.Param("radius", new CValueDouble(2.0));
        // The radius 2.0 is passed over as a double and the default 1 stays. The long 2 in the
        // graph test gives r=2.
        EXPECT_TRUE(EndsWith(History(*RunTool(*Make("SphericalMorphology"), s)->Image()), "morph(spherical,op=erosion,r=1)"));
        StContext m(Labels2d());
        m.Param("method", new CValueLong(4));
        // The whole history can be compared here, because the label image was made in memory with
        // no entries of its own. The empty parentheses show that the number 4 was not taken as a
        // method.
        EXPECT_EQ(History(*RunTool(*Make("ConvexifyObjects"), m)->Image()), "ConvexifyObjects<3>()");
    }
    // The Euclidean skeleton refuses a neighbourhood only in its last step.
    StContext e(Volume(CSize(9, 9, 9)));
    e.Param("Neighborhood", new CValueString("N6fwd"));
    auto euclidean = Make("EuclideanSkeleton");
    // The steps of RunTool are written out because the result map has to be looked at after the
    // exception, which would otherwise take the answer away with it.
    euclidean->UpdateParameters(e.data);
    CValueMap result;
    EXPECT_EQ(telvtest::WhatOf([&] { euclidean->GetData(result); }),
              "Invalid neighborhood N6fwd, only full neighborhoods supported.");
    // The refusal comes late in the work, so this makes sure that nothing was put into the result
    // before it.
    EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
}

TEST(TopologyTools, AnswersReplaceEarlierDocumentsAndRefuseAnisotropy) {
    telvtest::StreamCapture quiet(std::cout);
    for (const char* name : {"ConvexifyObjects", "SphericalMorphology"}) {
        StContext c(std::string(name) == "ConvexifyObjects" ? Labels2d() : Volume(CSize(6, 6, 6)));
        auto tool = Make(name);
        tool->UpdateParameters(c.data);
        CValueMap result;
        // Stands for an answer left in the map by an earlier run. The tool must remove the whole
        // "update" branch and put its own document under "add", so that a host does not see two
        // answers.
        result.SetEntry(CValue_Path("output/documents/update/0"), new CValueString("earlier"));
        tool->GetData(result);
        EXPECT_FALSE(result.HasEntry(CValue_Path("output/documents/update"))) << name;
        const CValue* added = result.Entry(CValue_Path("output/documents/add/0"));
        ASSERT_NE(added, nullptr) << name;
        // Nothing in the document is checked; the unique_ptr is there to delete it, as the result
        // map does not.
        std::unique_ptr<CValueMap> document(UnwrapPointer<CValueMap>(const_cast<CValue*>(added)));
    }
    // Builds a small binary image with the given spacing, a cube of 5 voxels a side unless a size
    // is passed.
    auto volume = [](double x, double y, double z, CSize size = CSize(5, 5, 5)) {
        auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0, 1});
        CZarnHeaderTools::SetSpacing(*img, x, y, z);
        return img;
    };
    const char* const function = "SphericalMorphologyPlugin";
    // Each case owns its image. The spacing message lists three numbers for a volume and two for a
    // plane, with six decimals each. The last case has equal spacing, so it gets past that check
    // and is refused for its operation name, which is compared with case: "erosion" is known,
    // "Erosion" is not.
    struct StCase {
        const char* what;
        std::unique_ptr<CImage> image;
        const char* operation;
        const char* message;
    } cases[] = {
        {"z spacing", volume(1, 1, 2), "erosion",
         "Only isotropic pixels are supported, but spacing is (1.000000,1.000000,2.000000)."},
        {"x spacing of a volume", volume(2, 1, 1), "erosion",
         "Only isotropic pixels are supported, but spacing is (2.000000,1.000000,1.000000)."},
        {"y spacing of a plane", volume(1, 2, 1, CSize(5, 5)), "erosion",
         "Only isotropic pixels are supported, but spacing is (1.000000,2.000000)."},
        {"capital letter", volume(1, 1, 1), "Erosion", "unknown spherical morphological operation 'Erosion'."},
    };
    // The loop variable is not const because the image is moved out of the case, so a case can run
    // only once.
    for (StCase& c : cases) {
        StContext ctx(std::move(c.image));
        ctx.Param("operation", new CValueString(c.operation));
        auto tool = Make("SphericalMorphology");
        tool->UpdateParameters(ctx.data);
        CValueMap result;
        // Compares the kind of the exception, its message and the function it names, so the right
        // text from another place would still fail.
        EXPECT_TRUE(telvtest::Raises([&] { tool->GetData(result); },
                                     {telvtest::ExKind::Generic, c.message, function}))
            << c.what;
        EXPECT_FALSE(result.HasEntry(CValue_Key("output"))) << c.what;
    }
}

TEST(TopologyTools, InitTakesTheTableNamesOfTheTool) {
    // The table names are shared by the whole process and Lut() gives access to the stored text
    // itself. They are copied here as values, because a reference would change together with them.
    const std::string ma = CExactMedialAxis::Lut(), bs = CExactBisector::Lut();
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("m.lut"), "0\n");
    telvtest::WriteFile(dir.File("b.lut"), "0\n");
    CValueMap map;
    map.SetEntry(CValue_Key("malut"), new CValueString(dir.File("m.lut").c_str()));
    map.SetEntry(CValue_Key("bslut"), new CValueString(dir.File("b.lut").c_str()));
    // The map offers both names, but the medial axis takes only its own and must leave the
    // bisector's as it was.
    Make("ExactMedialAxis")->Init(nullptr, map);
    EXPECT_EQ(CExactMedialAxis::Lut(), dir.File("m.lut"));
    EXPECT_EQ(CExactBisector::Lut(), bs);
    for (const char* name : {"Skeleton", "EuclideanSkeleton", "ExactBisector"}) {
        // Both names are put back before each tool, or the values set by the previous one would
        // make the checks pass even if Init did nothing.
        CExactMedialAxis::Lut() = ma;
        CExactBisector::Lut() = bs;
        Make(name)->Init(nullptr, map);
        EXPECT_EQ(CExactMedialAxis::Lut(), dir.File("m.lut")) << name;
        EXPECT_EQ(CExactBisector::Lut(), dir.File("b.lut")) << name;
    }
    // Later tests in the same process need the original tables, and the files named now disappear
    // with the temporary directory. The checks above use EXPECT, not ASSERT, so a failed one does
    // not skip this.
    CExactMedialAxis::Lut() = ma;
    CExactBisector::Lut() = bs;
}

}  // namespace topologytoolstest

namespace topologytoolstest {

// A volume without a background voxel: the topological skeleton and the
// bisector refuse it in the user's words before the library runs (which
// would stop at the first voxel without a nearest background point); the
// other tools run. One background voxel anywhere lets them run.
TEST(TopologyTools, VolumesWithoutBackgroundAreRefusedInPlainWords) {
    const std::string skeleton = "CTopologicalSkeletonPlugin: The image holds no background voxel, which the "
                                 "topological skeleton needs.";
    const std::string bisector =
        "CExactBisectorPlugin: The image holds no background voxel, which the bisector angle map needs.";
    // The one background voxel, if any, is the last or the first of a line.
    const int none = -1;
    // With 4 x 3 x 2 voxels, (3,2,1) is number 3 + 4 * (2 + 3 * 1) = 23, the very last of 24, and
    // (0,1,1) is number 16, the start of a line. A search that ended one voxel early would miss
    // the first of these and refuse the image wrongly.
    struct {
        const char* name;
        CSize size;
        int backgroundX, backgroundY, backgroundZ;
        std::string refusal;  // empty: an answer
    } cases[] = {
        {"Skeleton", CSize(1, 1, 1), none, 0, 0, skeleton},
        {"Skeleton", CSize(4, 3, 2), none, 0, 0, skeleton},
        {"Skeleton", CSize(4, 3, 2), 3, 2, 1, ""},
        {"Skeleton", CSize(4, 3, 2), 0, 1, 1, ""},
        {"ExactBisector", CSize(1, 1, 1), none, 0, 0, bisector},
        {"ExactBisector", CSize(4, 3, 2), none, 0, 0, bisector},
        {"ExactBisector", CSize(4, 3, 2), 3, 2, 1, ""},
        {"ExactBisector", CSize(4, 3, 2), 0, 1, 1, ""},
        {"EuclideanSkeleton", CSize(4, 3, 2), none, 0, 0, ""},
        {"ExactMedialAxis", CSize(1, 1, 1), none, 0, 0, ""},
        {"LocalEulerNumber", CSize(4, 3, 2), none, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const bool oneBackground = c.backgroundX != none;
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size.x) +
                     (oneBackground ? " background at x = " + std::to_string(c.backgroundX) : std::string()));
        StContext ctx(telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, c.size, {1}));
        if (oneBackground) At<std::uint8_t>(*ctx.image, c.backgroundX, c.backgroundY, c.backgroundZ) = 0;
        // Every tool gets both parameters and reads those it knows, so the table needs no column
        // for them.
        ctx.Param("Neighborhood", new CValueString("N26"));
        ctx.Param("minAngle", new CValueDouble(0.5));
        auto tool = Make(c.name);
        tool->UpdateParameters(ctx.data);
        CValueMap result;
        telvtest::StreamCapture quiet(std::cout);
        if (c.refusal.empty()) {
            // A tool that must answer also has to leave a document behind, not merely stay quiet.
            EXPECT_NO_THROW(tool->GetData(result));
            // The answered document is the caller's.
            const CValue* added = result.Entry(CValue_Path("output/documents/add/0"));
            EXPECT_NE(added, nullptr);
            // The check above does not end the test, so the null case has to be kept from the
            // unwrapping and the remaining cases still run.
            if (added != nullptr) {
                std::unique_ptr<CValueMap> document(UnwrapPointer<CValueMap>(const_cast<CValue*>(added)));
            }
            continue;
        }
        // The exception is caught by hand so that its full text can be compared. One of another
        // type is not caught here and fails the test through the framework.
        try {
            tool->GetData(result);
            ADD_FAILURE() << "no refusal";
        } catch (const TELV::CException& e) {
            EXPECT_EQ(std::string(e.FormattedWhat()), c.refusal);
        }
        EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
    }
}

}  // namespace topologytoolstest
