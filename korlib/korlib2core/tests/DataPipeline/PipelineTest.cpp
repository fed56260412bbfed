// The data pipeline: direction rule, ownership of stages, failure handling,
// and round trips through every combination of the real stages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CBase32Stage.h"
#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2core/DataPipeline/CCryptBfStage.h"
#include "korlib2core/DataPipeline/CCryptRsaStage.h"
#include "korlib2core/DataPipeline/CCryptXteaStage.h"
#include "korlib2core/DataPipeline/CDataPipeline.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "telvtest/Bytes.h"

using namespace TELV;

namespace {

CBuffer MakeBuffer(const std::vector<unsigned char>& bytes) {
    CBuffer b(bytes.size());
    if (!bytes.empty()) std::memcpy(b.Ptr(), bytes.data(), bytes.size());
    return b;
}

std::vector<unsigned char> Bytes(const CBuffer& b) { return std::vector<unsigned char>(b.Ptr(), b.Ptr() + b.Size()); }

// A stage that records its calls and can be told to fail.
struct StLog {
    std::string calls;
    int destroyed = 0;
};

class CRecordingStage : public IPipelineStage {
public:
    CRecordingStage(char id, StLog& log, bool fail = false) : m_id(id), m_log(log), m_fail(fail) {}
    ~CRecordingStage() override { ++m_log.destroyed; }
    void Encode(CBuffer* buffer) override { Step(buffer, 'E'); }
    void Decode(CBuffer* buffer) override { Step(buffer, 'D'); }

private:
    void Step(CBuffer* buffer, char dir) {
        m_log.calls += dir;
        m_log.calls += m_id;
        if (m_fail) throw CExIo(TELV_EXLOC0("CRecordingStage::Step"), "stage failed");
        // Append the id so the order shows in the bytes as well.
        const size_t n = buffer->Size();
        buffer->ResizePreserving(n + 1);
        buffer->Ptr()[n] = static_cast<unsigned char>(m_id);
    }
    char m_id;
    StLog& m_log;
    bool m_fail;
};

const unsigned char kKey16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct StStageKind {
    const char* name;
    std::function<IPipelineStage*()> make;
};

CCryptRsaStage& SharedRsaKey() {
    static CCryptRsaStage stage(1024);
    return stage;
}

std::vector<StStageKind> StageKinds() {
    return {
        {"base32", [] { return new CBase32Stage(); }},
        {"base64", [] { return new CBase64Stage(false); }},
        {"base64wrap", [] { return new CBase64Stage(true); }},
        {"zlib", [] { return new CCompressStage(); }},
        {"zlib0", [] { return new CCompressStage(CCompressStage::CL_NONE); }},
        {"xtea", [] { return new CCryptXteaStage(kKey16); }},
        {"blowfish", [] { return new CCryptBfStage(kKey16, 16, false); }},
        {"blowfishAuth", [] { return new CCryptBfStage(kKey16, 16, true); }},
    };
}

}  // namespace

TEST(PipelineTest, EmptyPipelineLeavesTheBufferAlone) {
    CDataPipeline pipeline;
    EXPECT_EQ(pipeline.Size(), 0u);
    const auto data = telvtest::RandomByteVector(33, 1);
    CBuffer b = MakeBuffer(data);
    EXPECT_EQ(pipeline.Run(true, &b), &b);
    EXPECT_EQ(Bytes(b), data);
    EXPECT_EQ(pipeline.Run(false, &b), &b);
    EXPECT_EQ(Bytes(b), data);
}

TEST(PipelineTest, EncodesInOrderAndDecodesInReverse) {
    StLog log;
    {
        CDataPipeline pipeline(new CRecordingStage('1', log), nullptr, new CRecordingStage('2', log));
        pipeline.AddStage(new CRecordingStage('3', log));
        EXPECT_EQ(pipeline.Size(), 3u);
        CBuffer b;
        pipeline.Run(true, &b);
        EXPECT_EQ(log.calls, "E1E2E3");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Ptr()), b.Size()), "123");
        log.calls.clear();
        pipeline.Run(false, &b);
        EXPECT_EQ(log.calls, "D3D2D1");
    }
    EXPECT_EQ(log.destroyed, 3);
}

TEST(PipelineTest, ConstructorSkipsNullStagesAndClearDeletesEachOnce) {
    StLog log;
    CDataPipeline pipeline(new CRecordingStage('a', log), nullptr, nullptr, new CRecordingStage('b', log));
    EXPECT_EQ(pipeline.Size(), 2u);
    pipeline.Clear();
    EXPECT_EQ(pipeline.Size(), 0u);
    EXPECT_EQ(log.destroyed, 2);
    pipeline.AddStage(new CRecordingStage('c', log));
    EXPECT_EQ(pipeline.Size(), 1u);
}

TEST(PipelineTest, NullArgumentsAreRefused) {
    StLog log;
    CDataPipeline empty;
    CDataPipeline full(new CRecordingStage('x', log));
    for (CDataPipeline* p : {&empty, &full}) {
        for (bool encode : {true, false}) {
            try {
                p->Run(encode, nullptr);
                ADD_FAILURE() << "no exception";
            } catch (const CExBadParam& e) {
                EXPECT_STREQ(e.what(), "Buffer pointer must not be NULL!");
            }
        }
    }
    EXPECT_TRUE(log.calls.empty());
    EXPECT_THROW(full.AddStage(nullptr), CExBadParam);
    EXPECT_EQ(full.Size(), 1u);
}

TEST(PipelineTest, AFailingStageStopsTheRun) {
    StLog log;
    CDataPipeline pipeline(new CRecordingStage('1', log), new CRecordingStage('2', log, true),
                           new CRecordingStage('3', log));
    CBuffer b;
    EXPECT_THROW(pipeline.Run(true, &b), CExIo);
    EXPECT_EQ(log.calls, "E1E2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Ptr()), b.Size()), "1");
    log.calls.clear();
    EXPECT_THROW(pipeline.Run(false, &b), CExIo);
    EXPECT_EQ(log.calls, "D3D2");
}

// Every ordered pair and a few longer chains of the real stages restore the
// bytes they started from.
TEST(PipelineTest, EveryCombinationOfStagesRoundTrips) {
    const auto kinds = StageKinds();
    const std::vector<size_t> lengths = {0, 1, 7, 8, 59, 60, 61, 300, 5000};
    for (size_t i = 0; i < kinds.size(); ++i) {
        for (size_t j = 0; j < kinds.size(); ++j) {
            for (size_t n : lengths) {
                SCOPED_TRACE(std::string(kinds[i].name) + " + " + kinds[j].name + " n=" + std::to_string(n));
                CDataPipeline pipeline(kinds[i].make(), kinds[j].make());
                const auto data = telvtest::RandomByteVector(n, static_cast<unsigned>(i * 100 + j * 10 + n));
                CBuffer b = MakeBuffer(data);
                pipeline.Run(true, &b);
                if (n > 0) {
                    EXPECT_NE(Bytes(b), data);
                }
                pipeline.Run(false, &b);
                EXPECT_EQ(Bytes(b), data);
            }
        }
    }
    // The image attribute and registry chains, and all four at once.
    for (size_t n : lengths) {
        CDataPipeline pipeline(new CCompressStage(), new CCryptBfStage(kKey16, 16, true), new CBase64Stage(true),
                               new CCryptXteaStage(kKey16));
        const auto data = telvtest::RandomByteVector(n, static_cast<unsigned>(n + 7));
        CBuffer b = MakeBuffer(data);
        pipeline.Run(true, &b);
        pipeline.Run(false, &b);
        EXPECT_EQ(Bytes(b), data) << n;
    }
}

TEST(PipelineTest, RsaStageRoundTripsShortMessagesInAChain) {
    CBuffer privateKey;
    SharedRsaKey().GetPrivateKey(privateKey);
    for (const auto& kind : StageKinds()) {
        SCOPED_TRACE(kind.name);
        auto* rsa = new CCryptRsaStage(1024);
        rsa->SetKey(privateKey);
        // The RSA stage first: its input is the short message itself.
        CDataPipeline pipeline(rsa, kind.make());
        const auto data = telvtest::RandomByteVector(40, 3);
        CBuffer b = MakeBuffer(data);
        pipeline.Run(true, &b);
        pipeline.Run(false, &b);
        EXPECT_EQ(Bytes(b), data);
    }
}

TEST(PipelineTest, CompressionThenBase64GivesPrintableText) {
    const std::string text(2000, 'q');
    CBuffer b(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size());
    CDataPipeline pipeline(new CCompressStage(), new CBase64Stage(true));
    pipeline.Run(true, &b);
    for (size_t i = 0; i < b.Size(); ++i) {
        const unsigned char c = b.Ptr()[i];
        EXPECT_TRUE(c == '\n' || std::isalnum(c) || c == '+' || c == '/' || c == '=') << int(c);
    }
    pipeline.Run(false, &b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Ptr()), b.Size()), text);

    // The other order compresses the Base64 text: the length field counts its characters.
    CBuffer c(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size());
    CDataPipeline reversed(new CBase64Stage(false), new CCompressStage());
    reversed.Run(true, &c);
    const unsigned length = c.Ptr()[0] | (c.Ptr()[1] << 8) | (c.Ptr()[2] << 16) | (unsigned(c.Ptr()[3]) << 24);
    EXPECT_EQ(length, (text.size() + 2) / 3 * 4);
    reversed.Run(false, &c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Ptr()), c.Size()), text);
}

TEST(PipelineTest, EmptyBufferPassesEveryStageUnchanged) {
    auto kinds = StageKinds();
    kinds.push_back({"rsa", [] { return new CCryptRsaStage(1024); }});
    for (const auto& kind : kinds) {
        std::unique_ptr<IPipelineStage> stage(kind.make());
        CBuffer b;
        stage->Encode(&b);
        EXPECT_TRUE(b.IsEmpty()) << kind.name;
        stage->Decode(&b);
        EXPECT_TRUE(b.IsEmpty()) << kind.name;
    }
}
