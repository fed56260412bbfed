// The Base64 and Base32 text stages: RFC 4648 vectors, the line-feed rule
// checked against python's base64 module, the tolerant decoders and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CBase32Stage.h"
#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "telvtest/TestUtil.h"
#include "telvtest/Bytes.h"

using namespace TELV;

namespace {

// The stage rewrites the buffer in place, so the helper works on a buffer of its own and the
// caller's string stays available for comparison.
std::string Encode(IPipelineStage& stage, const std::string& s) {
    CBuffer b = telvtest::BufferOf(s);
    stage.Encode(&b);
    return telvtest::BytesOf(b);
}

std::string Decode(IPipelineStage& stage, const std::string& s) {
    CBuffer b = telvtest::BufferOf(s);
    stage.Decode(&b);
    return telvtest::BytesOf(b);
}

// Expects the call to raise the given kind with the given message.
template <class Ex, class F>
void ExpectThrowText(F&& f, const char* text) {
    // Catches Ex and kinds derived from it; an unrelated exception passes through to the test
    // framework, which reports it as a failure.
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Ex& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

}  // namespace

TEST(Base64Test, Rfc4648Vectors) {
    CBase64Stage b64(false);
    CBase32Stage b32;
    const struct {
        const char* plain;
        const char* base64;
        const char* base32;
    } cases[] = {
        {"f", "Zg==", "MY======"},          {"fo", "Zm8=", "MZXQ===="},         {"foo", "Zm9v", "MZXW6==="},
        {"foob", "Zm9vYg==", "MZXW6YQ="}, {"fooba", "Zm9vYmE=", "MZXW6YTB"}, {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
    };
    // Both directions run on the same two stage objects, so a stage that carried state from one
    // call to the next would show up in a later vector.
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(b64, c.plain), c.base64);
        EXPECT_EQ(Decode(b64, c.base64), c.plain);
        EXPECT_EQ(Encode(b32, c.plain), c.base32);
        EXPECT_EQ(Decode(b32, c.base32), c.plain);
    }
    EXPECT_EQ(std::string(CBase64Stage::EncodeToString(telvtest::BufferOf("Man"))), "TWFu");
    CBuffer out;
    CBase64Stage::DecodeFromString(out, CString("TWFu"));
    EXPECT_EQ(telvtest::BytesOf(out), "Man");
}

// Python's base64 gives the characters; the line feeds are placed by an
// independent statement of the rule: one after every 80 characters of full
// groups, none after the padded group.
TEST(Base64Test, EncodingMatchesPythonWithTheLineFeedRule) {
    TELV_REQUIRE_PYTHON("base64");
    std::vector<std::string> inputs;
    // Sizes 1 to 130 cover each remainder of the 3-byte and 5-byte groups and cross the first line
    // ends, at 60 bytes for Base64 and 50 for Base32. The size doubles as the seed, so a failing
    // size can be repeated.
    for (size_t n = 1; n <= 130; ++n) inputs.push_back(telvtest::RandomBytes(n, static_cast<unsigned>(n)));
    // 180 is three full Base64 lines of 60 bytes, and 600 fills whole lines in both encodings (10
    // of 60 bytes, 12 of 50); the neighbours fall one byte short or one byte over.
    for (size_t n : {179, 180, 181, 599, 600, 601, 1000, 4096}) inputs.push_back(telvtest::RandomBytes(n, static_cast<unsigned>(n)));

    telvtest::TempDir dir;
    std::string lines;
    // One hex line per input, in the order of inputs: the loop below pairs the script's output
    // with the inputs by position alone.
    for (const auto& s : inputs) lines += telvtest::Hex(s) + "\n";
    telvtest::WriteFile(dir.File("in.txt"), lines);
    // wrap cuts only the full groups into lines and appends the padded rest unbroken. 59 bytes
    // have 19 full groups, 76 characters, so the padded group brings the text to 80 without a
    // feed; 60 bytes have 20 full groups, exactly 80 characters, and get one.
    const char* script = R"(
import base64, sys
def wrap(enc, group, n_full):
    full = enc[:group * n_full]
    out = b''
    for i in range(0, len(full), 80):
        chunk = full[i:i + 80]
        out += chunk
        if len(chunk) == 80:
            out += b'\n'
    return out + enc[len(full):]
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    b64 = base64.b64encode(data)
    b32 = base64.b32encode(data)
    print(b64.hex(), wrap(b64, 4, len(data) // 3).hex(), wrap(b32, 8, len(data) // 5).hex())
)";
    const auto r = telvtest::RunPython(script, {dir.File("in.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream expected(r.output);
    CBase64Stage plain(false), wrapped(true);
    CBase32Stage b32;
    for (const auto& s : inputs) {
        std::string e64, e64w, e32;
        // Reads three words per input: plain Base64, wrapped Base64, wrapped Base32. Stopping here
        // on short output keeps the later inputs from being compared with empty strings.
        ASSERT_TRUE(bool(expected >> e64 >> e64w >> e32));
        EXPECT_EQ(telvtest::Hex(Encode(plain, s)), e64) << s.size();
        EXPECT_EQ(telvtest::Hex(Encode(wrapped, s)), e64w) << s.size();
        EXPECT_EQ(telvtest::Hex(Encode(b32, s)), e32) << s.size();
        // The stage that writes no feeds must still read text that has them.
        EXPECT_EQ(Decode(plain, Encode(wrapped, s)), s) << s.size();
        EXPECT_EQ(Decode(b32, Encode(b32, s)), s) << s.size();
    }
}

TEST(Base64Test, LineFeedPlacement) {
    CBase64Stage wrapped(true), plain(false);
    CBase32Stage b32;
    const std::string s60 = telvtest::RandomBytes(60, 1), s59 = telvtest::RandomBytes(59, 2);
    const std::string w60 = Encode(wrapped, s60);
    // 60 bytes make 20 groups of 4 characters, and the feed follows the 80th even though no text
    // comes after it.
    ASSERT_EQ(w60.size(), 81u);
    EXPECT_EQ(w60.back(), '\n');
    EXPECT_EQ(Encode(plain, s60).size(), 80u);
    const std::string w59 = Encode(wrapped, s59);
    // 59 bytes also give 80 characters, but the last group is padded, so the text ends in '=' and
    // not in a feed.
    ASSERT_EQ(w59.size(), 80u);
    EXPECT_EQ(w59.back(), '=');

    const std::string e50 = Encode(b32, telvtest::RandomBytes(50, 3));
    // 50 bytes are 10 groups of 8 characters plus the feed.
    ASSERT_EQ(e50.size(), 81u);
    EXPECT_EQ(e50[80], '\n');
    const std::string e52 = Encode(b32, telvtest::RandomBytes(52, 4));
    // 80 characters, the feed, then one group for the 2 bytes left: four characters at 81 to 84
    // and four '=' from 85.
    ASSERT_EQ(e52.size(), 89u);
    EXPECT_EQ(e52[80], '\n');
    EXPECT_EQ(e52.substr(85), "====");
    const std::string e47 = Encode(b32, telvtest::RandomBytes(47, 5));
    // 9 full groups give 72 characters and the padded group 8 more: 80 characters, yet no feed.
    EXPECT_EQ(e47.size(), 80u);
    EXPECT_EQ(e47.find('\n'), std::string::npos);
}

TEST(Base64Test, DecodersSkipLineBreaksAndForeignBytes) {
    CBase64Stage b64(false);
    CBase32Stage b32;
    const std::string data = telvtest::RandomBytes(600, 9);
    // CR LF after every 80 characters, as a Windows editor would keep it.
    std::string lf = Encode(b64, data), crlf;
    // The plain stage wrote 800 characters without breaks, so this makes ten lines of 80.
    for (size_t i = 0; i < lf.size(); i += 80) crlf += lf.substr(i, 80) + "\r\n";
    EXPECT_EQ(Decode(b64, crlf), data);
    std::string b32lf = Encode(b32, data), b32crlf;
    // The Base32 stage already placed its feeds; each is widened to CR LF where it stands.
    for (char c : b32lf) b32crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Decode(b32, b32crlf), data);

    // Tabs, blanks and URL-safe characters are skipped like every byte outside the alphabet.
    EXPECT_EQ(Decode(b64, "T\tW -F_u"), "Man");
    // Lower-case Base32 letters are outside the alphabet; '=' ends Base32 decoding.
    EXPECT_EQ(Decode(b32, "mzxw6ytboi======"), "");
    // The second group is valid Base32 but comes after the padding, so it adds nothing to the
    // result.
    EXPECT_EQ(Decode(b32, "MZXW6===MZXW6YTB"), "foo");
}

TEST(Base64Test, DecodesPythonMimeText) {
    TELV_REQUIRE_PYTHON("base64");
    const std::string data = telvtest::RandomBytes(1234, 11);
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("data.bin"), data);
    // encodebytes breaks after 76 characters, not 80, so this checks that decoding does not depend
    // on the stage's own line width. 1234 bytes leave one byte over, so the text also ends in a
    // padded group.
    const auto r = telvtest::RunPython(
        "import base64, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "open(sys.argv[2], 'wb').write(base64.encodebytes(d).replace(b'\\n', b'\\r\\n'))\n",
        {dir.File("data.bin"), dir.File("mime.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    CBase64Stage b64(true);
    EXPECT_EQ(Decode(b64, telvtest::ReadFile(dir.File("mime.txt"))), data);
}

TEST(Base64Test, DecoderErrorsKeepTheBuffer) {
    CBase64Stage b64(false);
    CBase32Stage b32;
    // Three of these stop inside a group of four; "TW=u=" has a character after its first '='.
    for (const char* bad : {"TWF", "TWFuT", "TW=u=", "A"}) {
        CBuffer b = telvtest::BufferOf(bad);
        ExpectThrowText<CException>([&] { b64.Decode(&b); }, "Invalid BASE64 character!");
        EXPECT_EQ(telvtest::BytesOf(b), bad);
    }
    // A break after the first 80 characters promises one break per 81 bytes;
    // a text with fewer breaks later holds more characters than estimated.
    const std::string dense = std::string(80, 'A') + "\n" + std::string(160, 'A');
    CBuffer b = telvtest::BufferOf(dense);
    ExpectThrowText<CException>([&] { b64.Decode(&b); }, "Output buffer too small?!");
    EXPECT_EQ(telvtest::BytesOf(b), dense);
    // 320 characters are 40 whole Base32 groups, so the text is valid and it is the room for the
    // 200 decoded bytes that runs out.
    std::string dense32 = std::string(80, 'A') + "\n" + std::string(240, 'A');
    CBuffer c = telvtest::BufferOf(dense32);
    ExpectThrowText<CException>([&] { b32.Decode(&c); }, "Output buffer too small?!");
    EXPECT_EQ(telvtest::BytesOf(c), dense32);
}

TEST(Base64Test, NullAndEmptyBuffers) {
    CBase64Stage b64(true);
    CBase32Stage b32;
    // The two stages word the null error differently; callers may see either text, so both are
    // pinned.
    ExpectThrowText<CExBadParam>([&] { b64.Encode(nullptr); }, "Parameter 'pInBuf' is missing!");
    ExpectThrowText<CExBadParam>([&] { b64.Decode(nullptr); }, "Parameter 'pInBuf' is missing!");
    ExpectThrowText<CExBadParam>([&] { b32.Encode(nullptr); }, "Buffer pointer is NULL!");
    ExpectThrowText<CExBadParam>([&] { b32.Decode(nullptr); }, "Buffer pointer is NULL!");
    for (IPipelineStage* s : std::initializer_list<IPipelineStage*>{&b64, &b32}) {
        CBuffer e;
        s->Encode(&e);
        // An empty buffer gets no padding group and no feed, so the same buffer can go straight on
        // to Decode.
        EXPECT_TRUE(e.IsEmpty());
        s->Decode(&e);
        EXPECT_TRUE(e.IsEmpty());
    }
}
