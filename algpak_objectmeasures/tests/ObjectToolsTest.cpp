// The object tools end to end: "ObjectFeatures" measures a label image, whose
// features scipy's bincount and find_objects confirm (the centre the
// measurement stores is the middle of the bounding box, in whole voxels);
// "ObjectSize" filters it, and its output equals skimage's relabel_sequential
// of numpy's keep mask. Also the tools' checks, label counts and answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "algpak_objectmeasures/ObjectFeaturesPlugin.h"
#include "algpak_objectmeasures/ObjectSizePlugin.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/DirectToolRun.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;

// Wraps the shared run fixture so that a test names only its image. The label is "labels" unless
// another is given; SizeToolChecksAndParameters passes nullptr to get a document without one.
struct StDirect : telvtest::StDirectRun {
    explicit StDirect(CImage* image, const char* label = "labels") : StDirectRun(image, label) {}
};

// Labelled boxes, some cut by the image border, some touching each other.
template <class T>
std::vector<T> Boxes(const CSize& size, int count, unsigned seed) {
    // Zero is the background. Voxels lie with x fastest, then y, then z, the order that the
    // reshape(30, 36, 40) of the Python script relies on.
    std::vector<T> v(size.x * size.y * size.z, 0);
    std::mt19937 rng(seed);
    // Labels are painted in rising order, so a later box overwrites the voxels it shares with an
    // earlier one. A label can therefore lose some or all of its voxels, and the values present
    // may have gaps.
    for (int l = 1; l <= count; ++l) {
        const std::int64_t w = 1 + rng() % 6, h = 1 + rng() % 6, d = 1 + rng() % 6;
        // The origin runs from -2 to size - 3, so boxes can stick out on either side. For size.x =
        // 40 it is -2 to 37. The cast makes the draw signed, so a draw of 0 gives -2.
        const std::int64_t x0 = static_cast<std::int64_t>(rng() % size.x) - 2;
        const std::int64_t y0 = static_cast<std::int64_t>(rng() % size.y) - 2;
        const std::int64_t z0 = static_cast<std::int64_t>(rng() % size.z) - 2;
        // Clips the box to the image. A box with x0 = -2 and w = 5 fills x = 0 to 2; with w = 2 it
        // fills nothing and the label stays absent.
        for (std::int64_t z = std::max<std::int64_t>(z0, 0); z < std::min(z0 + d, size.z); ++z)
            for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min(y0 + h, size.y); ++y)
                for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min(x0 + w, size.x); ++x)
                    v[(z * size.y + y) * size.x + x] = static_cast<T>(l);
    }
    return v;
}

// Collects the per-object entries of the measured features, keyed by label. The pointers are plain
// and nothing here frees them, so callers keep the image alive while they use the result.
std::map<std::uint32_t, const CValueMap*> Objects(const CImage& image) {
    std::map<std::uint32_t, const CValueMap*> objects;
    const CValueMap* features = image.Attributes().Entry(CValue_Path("Features/Object Features"), true)->Map();
    for (auto it = features->begin(); it != features->end(); ++it) {
        const std::string key = it.Key().ToString();
        // The entry map also holds keys that are no objects, such as "maximum label". The size
        // test comes before key[7] is read, and the cast keeps isdigit defined for negative chars.
        // "object 0012" passes and stoul reads it as decimal 12.
        if (key.rfind("object ", 0) == 0 && key.size() > 7 && std::isdigit(static_cast<unsigned char>(key[7])))
            objects[std::stoul(key.substr(7))] = it.Value()->Map();
    }
    return objects;
}

// Measuring has to come first: the filter run further down works on the features that the first
// run leaves in the image's attributes. The Python script computes both expectations from the same
// raw voxels, so one run of it serves the measurement and the filter.
TEST(ObjectTools, FeaturesAndFilterAgainstScipy) {
    TELV_REQUIRE_PYTHON("numpy,scipy,skimage");
    const CSize size(40, 36, 30);
    const std::vector<std::uint16_t> values = Boxes<std::uint16_t>(size, 120, 5);
    auto image = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, size, values);
    StDirect measure(image.get());
    zarn::CObjectFeaturesPlugin features;
    ASSERT_TRUE(measure.Run(features));
    const auto objects = Objects(*image);

    telvtest::TempDir dir;
    // Two bytes per voxel in native byte order, without a header; np.fromfile reads them back the
    // same way.
    telvtest::WriteFile(dir.File("l.raw"), std::string(reinterpret_cast<const char*>(values.data()), values.size() * 2));
    // Prints one line per label present: label, voxel count, box offset, box size and centre, then
    // a last line starting with "kept". A box from 3 to 8 has the centre 11 // 2 = 5. Labels
    // without voxels have no box and are skipped. The mask keeps objects of exactly 20 and exactly
    // 150 voxels too, and drops those touching any of the six faces. relabel_sequential closes the
    // gaps in order: kept labels 3, 7 and 9 become 1, 2 and 3.
    const telvtest::CommandResult r = telvtest::RunPython(R"(
import sys, warnings, numpy as np, scipy.ndimage as ndi
warnings.filterwarnings("ignore")
from skimage.segmentation import relabel_sequential
d = sys.argv[1]
L = np.fromfile(d + '/l.raw', dtype=np.uint16).reshape(30, 36, 40)
count = np.bincount(L.ravel())
boxes = ndi.find_objects(L)
border = np.zeros(len(count), bool)
for l in range(1, len(count)):
    b = boxes[l - 1]
    if b is None:
        continue
    z, y, x = b
    print(l, count[l], x.start, y.start, z.start, x.stop - x.start, y.stop - y.start, z.stop - z.start,
          (x.start + x.stop) // 2, (y.start + y.stop) // 2, (z.start + z.stop) // 2)
    border[l] = (x.start == 0 or y.start == 0 or z.start == 0 or x.stop == 40 or y.stop == 36 or z.stop == 30)
keep = (count >= 20) & (count <= 150) & ~border
keep[0] = False
out = relabel_sequential(np.where(keep[L], L, 0))[0].astype(np.uint16)
out.tofile(d + '/expected.raw')
print('kept', int(keep.sum()), 'objects', int((count[1:] > 0).sum()))
)", {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::string word;
    // If the script never prints its last line, kept stays -1 and the assertion after the loop
    // fails.
    int checked = 0, kept = -1, total = -1;
    while (lines >> word) {
        if (word == "kept") {
            // The second read into word swallows the text "objects" between the two numbers.
            lines >> kept >> word >> total;
            break;
        }
        const std::uint32_t l = std::stoul(word);
        long n, ox, oy, oz, sx, sy, sz;
        double cx, cy, cz;
        lines >> n >> ox >> oy >> oz >> sx >> sy >> sz >> cx >> cy >> cz;
        // Must be fatal, because objects.at(l) would throw for a label that was not measured.
        ASSERT_TRUE(objects.count(l)) << l;
        const CValueMap& o = *objects.at(l);
        EXPECT_EQ(o.Entry(CValue_Key("no. of voxels", true, true))->Long(), n) << l;
        EXPECT_EQ(o.Entry(CValue_Path("offset/x"))->Long(), ox) << l;
        EXPECT_EQ(o.Entry(CValue_Path("offset/y"))->Long(), oy) << l;
        EXPECT_EQ(o.Entry(CValue_Path("offset/z"))->Long(), oz) << l;
        EXPECT_EQ(o.Entry(CValue_Path("size/x"))->Long(), sx) << l;
        EXPECT_EQ(o.Entry(CValue_Path("size/y"))->Long(), sy) << l;
        EXPECT_EQ(o.Entry(CValue_Path("size/z"))->Long(), sz) << l;
        EXPECT_NEAR(o.Entry(CValue_Path("center/x"))->Double(), cx, 1e-9) << l;
        EXPECT_NEAR(o.Entry(CValue_Path("center/y"))->Double(), cy, 1e-9) << l;
        EXPECT_NEAR(o.Entry(CValue_Path("center/z"))->Double(), cz, 1e-9) << l;
        ++checked;
    }
    // Overwritten and clipped boxes leave fewer than 120 labels. This bound keeps the test from
    // passing on a handful of lines or none.
    EXPECT_GT(checked, 50);
    ASSERT_GT(kept, 0);

    // The filter: non-border objects of 20 to 150 voxels (sphericity open).
    StDirect filter(image.get(), "labels");
    filter.Parameters().SetEntry(CValue_Key("MinVolume"), new CValueLong(20));
    filter.Parameters().SetEntry(CValue_Key("MaxVolume"), new CValueLong(150));
    filter.Parameters().SetEntry(CValue_Key("ObjectType"), new CValueLong(2));
    // The default upper limit is 1. The numpy mask knows nothing of sphericity, so the limit is
    // raised until it cannot decide about an object.
    filter.Parameters().SetEntry(CValue_Key("MaxSphericity"), new CValueDouble(1e9));
    zarn::CObjectSizePlugin sizeTool;
    ASSERT_TRUE(filter.Run(sizeTool));
    // The tool hands its new document out through a pointer entry, and the unique_ptr makes this
    // test its owner. The image is reached through that document, so doc stays in scope for all
    // the checks on out.
    std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(filter.data.Entry("output/documents/add/0")));
    const CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
    const std::string expected = telvtest::ReadFile(dir.File("expected.raw"));
    const std::vector<std::uint16_t> got = telvtest::Pixels<std::uint16_t>(*out);
    // Comparing the sizes first keeps memcmp within both buffers: 40 * 36 * 30 = 43200 voxels make
    // 86400 bytes.
    ASSERT_EQ(expected.size(), got.size() * 2);
    EXPECT_EQ(std::memcmp(expected.data(), got.data(), expected.size()), 0);
    std::uint64_t labels = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(*out, labels));
    // The label count includes the background, so 30 kept objects give 31.
    EXPECT_EQ(labels, static_cast<std::uint64_t>(kept) + 1);
    std::string history;
    CZarnHeaderTools::GetHistory(*out, history);
    // The number in angle brackets is the new label count, background included. Type 2 is written
    // as "non-border", and 1e9 takes the short form 1e+09.
    const std::string line = "objectFilter<" + std::to_string(kept + 1) + ">(vol=[20,150),type=non-border,spher=[0,1e+09))";
    EXPECT_NE(history.find(line), std::string::npos) << history;
    EXPECT_EQ(doc->EntryString(CValue_Key("label")), CString("labels"));
    // The features were measured under the old labels, which the filter has renumbered, so the
    // output must not carry them.
    EXPECT_FALSE(out->Attributes().HasEntry(CValue_Key("Features")));
    // The focused image is unchanged.
    EXPECT_EQ(telvtest::Pixels<std::uint16_t>(*image), values);
}

TEST(ObjectTools, FeatureToolChecksAndLabelCounts) {
    zarn::CObjectFeaturesPlugin tool;
    // The rows sit on the limits: with two dimensions a y extent of 2 is enough and 1 is not,
    // while with three dimensions an extent of 2 in x or z is refused and 3 in z passes.
    // One-dimensional and floating-point images are refused at a size or type that differs from an
    // accepted row.
    const struct {
        CSize size;
        const IImage::CType* type;
        bool accepted;
    } cases[] = {
        {CSize(8, 1), &IMAGE_GREY_8, false},   {CSize(8, 2), &IMAGE_GREY_8, true},
        {CSize(8, 8, 2), &IMAGE_GREY_8, false}, {CSize(8, 8, 3), &IMAGE_GREY_8, true},
        {CSize(8), &IMAGE_GREY_8, false},      {CSize(8, 8, 3), &IMAGE_GREY_F, false},
        {CSize(2, 8, 3), &IMAGE_GREY_8, false}, {CSize(8, 8, 3), &IMAGE_BINARY_FG, true},
        {CSize(8, 8, 3), &IMAGE_GREY_32, true},
    };
    for (const auto& c : cases) {
        CImage image(*c.type, c.size);
        // Without any object in the image, the answer can depend only on its size and type.
        image.Buffer().Set(0);
        // The temporary run lives until the end of the full expression, so its data is still valid
        // during the call.
        EXPECT_EQ(tool.TestParameters(StDirect(&image).data), c.accepted) << c.size.ToString() << c.type->ToString();
    }
    // Not marked: the largest value plus one; marked: the stored count, and
    // the image's own entries stay as they were.
    auto plain = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(8, 8, 3), {0, 255});
    // Measuring must not add a label count to an image that had none, which the HasEntry check
    // below confirms.
    ASSERT_TRUE(StDirect(plain.get()).Run(tool));
    EXPECT_EQ(plain->Attributes().Entry(CValue_Path("Features/Object Features/maximum label"))->Long(), 255);
    EXPECT_FALSE(plain->Attributes().HasEntry(CValue_Path("Image/No. of Labels")));
    auto marked = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(8, 8, 3), {0, 1, 2});
    CZarnHeaderTools::SetNumberOfLabels(*marked, 5);
    ASSERT_TRUE(StDirect(marked.get()).Run(tool));
    // The stored count wins over the pixels: they reach only 2, but a count of 5 means labels 0 to
    // 4.
    EXPECT_EQ(marked->Attributes().Entry(CValue_Path("Features/Object Features/maximum label"))->Long(), 4);
    std::uint64_t count = 0;
    CZarnHeaderTools::GetNumberOfLabels(*marked, count);
    EXPECT_EQ(count, 5u);
    // A stored count the pixels cannot hold is refused before measuring.
    CZarnHeaderTools::SetNumberOfLabels(*marked, 100000);
    {
        telvtest::StreamCapture err(std::cerr);
        StDirect run(marked.get());
        EXPECT_THROW(run.Run(tool), CException);
        EXPECT_NE(err.Text().find("CObjectFeaturesPlugin catches an TELV::CException \""), std::string::npos);
    }
    // A 32-bit image whose largest value is 4294967295 cannot be counted.
    auto full = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(8, 8, 3), {0, 4294967295u});
    {
        telvtest::StreamCapture err(std::cerr);
        StDirect run(full.get());
        EXPECT_THROW(run.Run(tool), CException);
    }
    // "useStatistics" persists until a run map changes it.
    StDirect stats(plain.get());
    stats.Parameters().SetEntry(CValue_Key("useStatistics"), new CValueBool(true));
    tool.UpdateParameters(stats.data);
    StDirect none(plain.get());
    tool.UpdateParameters(none.data);
    EXPECT_TRUE(tool.UseStatistics());
}

TEST(ObjectTools, SizeToolChecksAndParameters) {
    auto labels = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(10, 10, 10), Boxes<std::uint8_t>(CSize(10, 10, 10), 6, 3));
    zarn::CObjectSizePlugin tool;
    // The same image is tested before and after measuring, so the features are the only difference
    // between the two answers.
    EXPECT_FALSE(tool.TestParameters(StDirect(labels.get()).data));  // no object features yet
    zarn::CObjectFeaturesPlugin features;
    ASSERT_TRUE(StDirect(labels.get()).Run(features));
    EXPECT_TRUE(tool.TestParameters(StDirect(labels.get()).data));
    auto flat = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(10, 10), {1});
    // With a features entry in place, its absence cannot be the reason for the refusal.
    flat->Attributes().SetEntry(CValue_Path("Features/Object Features"), new CValueMap());
    EXPECT_FALSE(tool.TestParameters(StDirect(flat.get()).data));

    // Only "MinVolume": the others take their defaults.
    StDirect five(labels.get());
    five.Parameters().SetEntry(CValue_Key("MinVolume"), new CValueLong(5));
    tool.UpdateParameters(five.data);
    EXPECT_EQ(tool.Limits().MinVolume, 5u);
    EXPECT_EQ(tool.Limits().MaxVolume, 4294967295u);
    // A document without an image keeps the parameters.
    CValueMap bare;
    CValueMap data;
    // The focused document is an empty map, so the 9 that comes with it must not replace the 5 set
    // before.
    data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&bare));
    data.SetEntry(CValue_Path("parameters/MinVolume"), new CValueLong(9));
    tool.UpdateParameters(data);
    EXPECT_EQ(tool.Limits().MinVolume, 5u);

    // Nothing passes: an empty image with one label; no label gives the
    // default document label.
    zarn::CObjectSizePlugin none;
    StDirect run(labels.get(), nullptr);
    // 7 is no known object type. The run still succeeds, but no object matches, and the history
    // names the type "invalid id".
    run.Parameters().SetEntry(CValue_Key("ObjectType"), new CValueLong(7));
    ASSERT_TRUE(run.Run(none));
    std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(run.data.Entry("output/documents/add/0")));
    EXPECT_EQ(doc->EntryString(CValue_Key("label")), CString("ObjectSizeFilter"));
    const CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(*out)) ASSERT_EQ(v, 0);
    std::string history;
    CZarnHeaderTools::GetHistory(*out, history);
    EXPECT_NE(history.find("objectFilter<1>(vol=[0,4294967295),type=invalid id,spher=[0,1))"), std::string::npos);

    // Features that do not belong to the image (a label beyond them): refused.
    labels->Attributes().SetEntry(CValue_Path("Features/Object Features/maximum label"), new CValueLong(2));
    telvtest::StreamCapture err(std::cerr);
    StDirect wrong(labels.get());
    EXPECT_THROW(wrong.Run(none), std::exception);
}

// Names must match exactly: other capitals, a trailing space and the bare prefix all throw.
TEST(ObjectTools, TableNames) {
    for (const char* name : {"ObjectFeatures", "ObjectSize"})
        EXPECT_NO_THROW(xelotest::CPluginRunner::ByName(std::string("algpak_objectmeasures::") + name)) << name;
    for (const char* name : {"objectfeatures", "ObjectFeatures ", ""})
        EXPECT_THROW(xelotest::CPluginRunner::ByName(std::string("algpak_objectmeasures::") + name), CException) << name;
}

}  // namespace

// The answer of the object-size dialog is written through the tool's
// declarations: exactly the five keys with the kinds the tool reads, and the
// tool takes back the limits it was written from. A later map replaces all
// five (missing keys default); a whole number given as a double is the value
// model's error, a sphericity given as a long its number.
TEST(ObjectTools, SizeToolReadsWhatItsDialogAnswers) {
    auto labels = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(6, 6, 6), {1, 2});
    zarn::StObjectSizeParameters limits;
    limits.MinVolume = 3;
    limits.MaxVolume = 70;
    limits.ObjectType = 2;
    limits.MinSphericity = 0.25;
    limits.MaxSphericity = 0.75;
    std::unique_ptr<CValueMap> answer(zarn::CObjectSizePlugin::ParametersOf(limits));
    std::unique_ptr<CValueMap> form(limits.ToMap());
    // Equal sizes, together with every key of the form being found in the answer, prove that both
    // have the same keys and the answer no extra one.
    ASSERT_EQ(answer->Size(), form->Size());
    for (auto it = form->begin(); it != form->end(); ++it) {
        const CValue* mine = answer->Entry(it.Key());
        ASSERT_NE(mine, nullptr) << it.Key().ToString();
        EXPECT_EQ(mine->GenericType(), it.Value()->GenericType()) << it.Key().ToString();
    }

    zarn::CObjectSizePlugin tool;
    StDirect run(labels.get());
    // The run's data takes the map over and answer is null from here on, so the comparison above
    // has to come first.
    run.data.SetEntry(CValue_Key("parameters"), answer.release());
    tool.UpdateParameters(run.data);
    // The text contains all five limits, so one comparison covers them.
    EXPECT_EQ(tool.Limits().ToText(), limits.ToText());

    StDirect later(labels.get());
    later.Parameters().SetEntry(CValue_Key("MaxSphericity"), new CValueLong(1));
    tool.UpdateParameters(later.data);
    // MinVolume 3, MaxVolume 70 and type 2 are gone, although this map did not mention them.
    EXPECT_EQ(tool.Limits().ToText(), "vol=[0,4294967295),type=all,spher=[0,1)");

    StDirect wrong(labels.get());
    // 4.0 is a whole number, but the kind of the value decides, not its amount.
    wrong.Parameters().SetEntry(CValue_Key("MinVolume"), new CValueDouble(4.0));
    EXPECT_THROW(tool.UpdateParameters(wrong.data), CExBadType);
}
