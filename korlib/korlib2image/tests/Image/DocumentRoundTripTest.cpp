// A document holding a volume travels through the binary value format with
// compression and Base64 stages and comes back equal.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CValueImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;
using ZH = CZarnHeaderTools;

// Builds a document, encodes it, decodes the bytes with a second serializer and compares the
// result piece by piece with the first document, which therefore has to stay alive to the end.
TEST(DocumentRoundTrip, VolumeWithAttributesThroughCompressionAndBase64) {
    // A 3-D 16-bit volume made through the process-wide factory.
    std::unique_ptr<IImage> made(CKorImageFactory::Obj().Create(IMAGE_GREY_16, CSize(37, 21, 9)));
    // A second, non-owning pointer to the same image; made keeps the ownership until the document
    // takes over.
    auto* img = dynamic_cast<CImage*>(made.get());
    ASSERT_NE(img, nullptr);
    {
        // The access object is scoped so that it is gone before the image gets its attributes and
        // is handed to the document.
        std::unique_ptr<CImage::CAccess> a(img->CreateAccess(true));
        const CSize& n = a->Size();
        const CSize& s = a->Stride();
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y)
                for (std::int64_t x = 0; x < n.x; ++x) {
                    // Strides count bytes, so each voxel is addressed through them. The largest
                    // value, at (36, 20, 8), is 4716 + 1420 + 8072 = 14208, so the modulo cuts
                    // nothing at this size.
                    const auto v = static_cast<std::uint16_t>((x * 131 + y * 71 + z * 1009) % 65536);
                    std::memcpy(a->Ptr() + x * s.x + y * s.y + z * s.z, &v, 2);
                }
    }
    ZH::SetSpacing(*img, 2.5e-6, 2.5e-6, 5e-6);
    ZH::AddToHistory(*img, "Loaded");
    ZH::AddToHistory(*img, "Median");
    ZH::SetMetaInfo(*img, ZH::c_sMetaMinMax, CValueVector(new CValueDouble(0), new CValueDouble(65535)));

    CValueMap doc;
    doc.SetEntry(CValue_Key("label"), new CValueString("sample volume"));
    // Until the release that follows, both made and the document own the image, and leaving the
    // function in between would delete it twice. img stays usable afterwards because doc lives to
    // the end of the test.
    doc.SetEntry(CValue_Key("content"), new CValueOwnedImage(img));
    made.release();  // the document owns the image now
    doc.SetEntry(CValue_Key("is_saved/image"), new CValueBool(true));

    CBinarySerializer writer;
    writer.AddPipelineStage(new CCompressStage());
    // Base64 has to be the last stage on writing, or the output would not be the text that the
    // loop below expects.
    writer.AddPipelineStage(new CBase64Stage(true));
    CBuffer encoded;
    ASSERT_TRUE(writer.Serialize(&doc, encoded));
    ASSERT_GT(encoded.Size(), 0u);
    // The Base64 stage's output is text.
    for (size_t i = 0; i < encoded.Size(); ++i) {
        const unsigned char c = encoded.Ptr()[i];
        ASSERT_TRUE(std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '\n') << int(c);
    }

    CBinarySerializer reader;
    // The reader gets its stages in the writer's order; undoing them from last to first is left to
    // the serializer.
    reader.AddPipelineStage(new CCompressStage());
    reader.AddPipelineStage(new CBase64Stage(true));
    CValue* read = nullptr;
    ASSERT_TRUE(reader.Deserialize(encoded.Ptr(), encoded.Size(), read));
    // Deserialize hands the result back as a raw pointer, and the caller has to delete it.
    std::unique_ptr<CValue> back(read);
    ASSERT_NE(back, nullptr);
    const CValueMap* m = back->Map();

    EXPECT_EQ(m->EntryString(CValue_Key("label")), "sample volume");
    EXPECT_TRUE(m->Entry(CValue_Key("is_saved/image"))->Bool());
    const CValue* content = m->Entry(CValue_Key("content"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->Pointer()->IsOwned());
    const CImage* r = UnwrapPointer<CImage>(content);
    ASSERT_NE(r, nullptr);
    // A different address shows that the image was rebuilt from the bytes and not passed on as a
    // pointer.
    EXPECT_NE(r, img);
    EXPECT_EQ(r->Type(), IMAGE_GREY_16);
    EXPECT_EQ(r->Size(), img->Size());
    EXPECT_EQ(r->Stride(), img->Stride());
    ASSERT_EQ(r->Buffer().Size(), img->Buffer().Size());
    EXPECT_EQ(std::memcmp(r->Buffer().Ptr(), img->Buffer().Ptr(), img->Buffer().Size()), 0);
    EXPECT_TRUE(r->Attributes().Equal(img->Attributes()));

    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(ZH::GetSpacing(*r, sx, sy, sz));
    EXPECT_EQ(sx, 2.5e-6);
    EXPECT_EQ(sz, 5e-6);
    std::string history;
    ASSERT_TRUE(ZH::GetHistory(*r, history));
    EXPECT_EQ(history, "Loaded Median");
    CValueVector minmax;
    ASSERT_TRUE(ZH::GetMetaInfo(*r, "MINMAX", minmax));
    // Keys of the vector count from 0, so 1 is the upper limit.
    EXPECT_EQ(minmax.Entry(CValue_Key(1))->Double(), 65535.0);

    // The whole document compares equal apart from the image objects themselves.
    EXPECT_EQ(m->Size(), doc.Size());
}
