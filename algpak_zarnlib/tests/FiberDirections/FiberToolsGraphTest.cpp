// The fibre-direction and feature-image tools run by name in a processing
// graph (LoadImage -> RunTool -> SaveImage), as a batch host runs them.
#include <gtest/gtest.h>

#include "FiberTestUtil.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

using namespace TELV;
using fibretest::Get;

TEST(FiberToolsGraph, FiberDirectionsAttachTheirResultToTheImage) {
    telvtest::TempDir dir;
    CImageIO::Save(dir.File("fibres.pexa").c_str(), *fibretest::Cylinders(CSize(40, 40, 40), 2.0));
    auto params = std::make_unique<CValueMap>();
    params->SetEntry(CValue_Key("fiber_radius"), new CValueDouble(2.0));
    auto graph = telvtest::RunToolGraph("algpak_zarnlib::LocalFiberDirections", dir.File("fibres.pexa"),
                                        dir.File("out.pexa"), std::move(params));
    // Slot 2 of the graph's stack holds the image after the tool has run. No direction maps were
    // asked for, so the result is looked for in that image's attributes. Keep the graph alive
    // while reading it.
    const CImage* passed = telvtest::GraphImage(*graph, 2);
    ASSERT_NE(passed, nullptr);
    const CValue* field = Get(passed->Attributes(), "Features/FiberDirections/Field/Mean fiber direction");
    ASSERT_NE(field, nullptr);
    // For a unit vector, (x + y) * 0.7071 is the cosine of the angle to (1, 1, 0); the bound again
    // allows 3 degrees, in either sense of the axis.
    const double along = (Get(*field->Map(), "x")->Double() + Get(*field->Map(), "y")->Double()) * M_SQRT1_2;
    EXPECT_GT(std::abs(along), std::cos(3 * M_PI / 180));

    // A radius the tool refuses stops the graph with the tool's message.
    auto bad = std::make_unique<CValueMap>();
    bad->SetEntry(CValue_Key("fiber_radius"), new CValueDouble(-1.0));
    try {
        telvtest::RunToolGraph("algpak_zarnlib::LocalFiberDirections", dir.File("fibres.pexa"), "", std::move(bad));
        ADD_FAILURE() << "no error";
    } catch (const CException& e) {
        // Searches the text instead of comparing it whole, so the graph is free to put words of
        // its own around the tool's message.
        EXPECT_NE(std::string(e.FormattedWhat()).find("Fiber radius must be strictly positive."), std::string::npos)
            << e.FormattedWhat();
    }
}

TEST(FiberToolsGraph, FeatureImageOfAStoredObjectMap) {
    telvtest::TempDir dir;
    CImage labels(IMAGE_GREY_32, CSize(4, 4, 4));
    auto* objects = new CValueMap();
    objects->SetEntry(CValue_Key("maximum label"), new CValueLong(2));
    objects->SetEntry(CValue_Key("no. of objects"), new CValueLong(2));
    for (int label : {1, 2}) {
        auto* o = new CValueMap();
        o->SetEntry(CValue_Key("object"), new CValueString(std::to_string(label).c_str()));
        o->SetEntry(CValue_Key("status"), new CValueString("ok"));
        o->SetEntry(CValue_Key("no. of voxels"), new CValueLong(7 * label));
        objects->SetEntry(CValue_Key(("object " + std::to_string(label)).c_str(), true, true), o);
    }
    // The features have to be on the image before it is copied onto the stack below, as the graph
    // works on that copy. The attributes take over the map, so it must not be deleted here.
    labels.Attributes().SetEntry(CValue_Key("Features/objects"), objects);
    // PEXA files keep no feature maps: the labelled image is put on the
    // graph's stack as a measurement tool before it would leave it.
    auto graph = std::make_unique<CPGraph>(3);
    graph->PreInit(3, 0);
    graph->Datastack().SetEntry(CValue_Key(1), new CValueOwnedPointer<CImage>(new CImage(labels)));
    CValueMap run;
    run.SetEntry(CValue_Key("tool"), new CValueString("algpak_zarnlib::FeatureToImage"));
    run.SetEntry(CValue_Key("label"), new CValueString("labels"));
    // Slot numbers link the nodes: the tool reads slot 1, filled by hand above, and writes slot 2,
    // which the save node reads.
    run.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
    run.SetEntry(CValue_Key("StackOut"), new CValueLong(2));
    graph->AddNode(0, telvtest::GraphNodeByName("korlib2image::RunTool"), &run);
    CValueMap save;
    save.SetEntry(CValue_Key("name"), new CValueString(dir.File("features.pexa").c_str()));
    save.SetEntry(CValue_Key("StackIn"), new CValueLong(2));
    graph->AddNode(1, telvtest::GraphNodeByName("korlib2image::SaveImage"), &save);
    // Puts the tool before the save node, which needs slot 2 to be filled already.
    graph->AddEdge(0, 1);
    CValueMap own;
    graph->PostInit(own);
    graph->Run(-1);
    const CImage* image = telvtest::GraphImage(*graph, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Type(), IMAGE_GREY_F);
    // Width 3 is one more than the "maximum label" of 2. The pixel (2, 0) checked at the end is 2,
    // the number in the second object's "object" text, and cannot be mistaken for its voxel count,
    // 14.
    EXPECT_EQ(image->Size()[0], 3);
    std::unique_ptr<CImage> saved(CImageIO::Load(dir.File("features.pexa").c_str()));
    EXPECT_EQ(saved->Size()[0], image->Size()[0]);
    EXPECT_EQ(saved->Size()[1], image->Size()[1]);
    EXPECT_EQ(telvtest::At<float>(*saved, 2, 0), 2.0f);
}
