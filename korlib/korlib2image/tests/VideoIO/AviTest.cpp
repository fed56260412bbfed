// The AVI writers: the byte layout of the library's own writer, the stream
// rules of the second writer, compressors (a test double and the codec
// manager's stand-in), refusals, and what ffprobe and ffmpeg read from the
// files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/VideoIO/CVideoCompressorVcm.h"
#include "korlib2image/VideoIO/CVideoEncoderAviKor.h"
#include "korlib2image/VideoIO/CVideoEncoderVfw.h"
#include "korlib2image/VideoIO/IVideoCompressor.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// A format whose image size is w * h * whole bytes per pixel, without row padding: 3 x 1 at 8 bits
// gives 3 bytes, 8 x 4 at 24 bits gives 96. The writers take the length of the stored format block
// from biSize, so a test changes `size` to move what follows it.
StBitmapInfo Format(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t size = 44) {
    StBitmapInfo info{};
    info.bmiHeader.biSize = size;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = gBI_RGB;
    info.bmiHeader.biSizeImage = static_cast<std::uint32_t>(w * h * ((bits + 7) / 8));
    return info;
}

// Copies the bytes instead of casting the pointer, because a field may lie at any alignment. The
// value is in the machine's byte order, which matches the file on little-endian machines. The
// caller must make sure that four bytes exist at `at`.
std::uint32_t Le32(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
// Signed, as the coordinates of the stream header's frame rectangle are 16-bit signed values.
std::int16_t Le16(const std::string& s, size_t at) {
    std::int16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}
std::string Tag(const std::string& s, size_t at) {
    return s.substr(at, 4);
}

// A frame whose byte i of row r is r * 16 + i.
std::vector<unsigned char> Frame(int rowBytes, int rows, int seed) {
    std::vector<unsigned char> f(static_cast<size_t>(rowBytes * rows));
    // The seed is added to every byte and the sum wraps at 256, so frames with different seeds
    // differ throughout. With 16-byte rows, row 1 continues where row 0 ended, which makes swapped
    // rows visible.
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < rowBytes; ++i) f[static_cast<size_t>(r * rowBytes + i)] = static_cast<unsigned char>(seed + r * 16 + i);
    return f;
}

// A compressor double: keeps every second byte, key frames on even frames,
// its own format block and codec code.
class CHalvingCompressor : public IVideoCompressor {
public:
    // The format is fixed to 4 x 2 at 32 bits with a 40-byte block, whatever the input is. The 40
    // differs from the 44 of the source format, so a test can tell which of the two blocks was
    // written.
    explicit CHalvingCompressor(bool* deleted = nullptr) : m_deleted(deleted) {
        m_format = Format(4, 2, 32, 40);
        m_format.bmiHeader.biCompression = MakeFourCC('H', 'A', 'L', 'F');
    }
    // Reports the destruction through the caller's flag, which outlives the object; this is how
    // the ownership tests see who deleted it.
    ~CHalvingCompressor() override {
        if (m_deleted) *m_deleted = true;
    }
    // Must come before CompressFrame, which takes the number of bytes to read from the image size
    // stored here.
    void StartCompression(const StBitmapInfo* in) override {
        started = true;
        m_frameBytes = in->bmiHeader.biSizeImage;
    }
    void CompressFrame(const void* bits) override {
        const auto* p = static_cast<const unsigned char*>(bits);
        m_data.clear();
        // A 32-byte frame becomes 16 bytes: those at offsets 0, 2, 4 and so on.
        for (std::uint32_t i = 0; i < m_frameBytes; i += 2) m_data.push_back(p[i]);
        // Counting from 0, frames 0 and 2 are key frames and frame 1 is not, so the index flags of
        // a three-frame movie must alternate.
        m_key = m_count++ % 2 == 0;
    }
    void FinishCompression() override { finished = true; }
    // Lower case here and upper case in the format's biCompression, so that a writer that mixes up
    // the two fields is noticed.
    std::uint32_t FccHandler() const override { return MakeFourCC('h', 'a', 'l', 'f'); }
    const StBitmapInfo* StreamFormat() const override { return &m_format; }
    // The pointer refers to the buffer that the next CompressFrame refills, so the frame has to be
    // written before then.
    const void* FrameData() const override { return m_data.data(); }
    std::uint32_t FrameSize() const override { return static_cast<std::uint32_t>(m_data.size()); }
    bool IsKeyFrame() const override { return m_key; }

    bool started = false, finished = false;

private:
    bool* m_deleted;
    StBitmapInfo m_format;
    std::uint32_t m_frameBytes = 0;
    std::vector<unsigned char> m_data;
    bool m_key = false;
    int m_count = 0;
};

class AviTest : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

// Checks the file byte by byte. The headers fill 2048 bytes, three frame chunks of 8 + 32 bytes
// follow, then the index of 8 + 3 * 16 bytes: 2048 + 120 + 56 = 2224. Frames of 4 x 2 pixels at 32
// bits have rows of 16 bytes.
TEST_F(AviTest, LayoutOfThreeUncompressedFrames) {
    const StBitmapInfo info = Format(4, 2, 32);
    std::vector<std::vector<unsigned char>> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(Frame(16, 2, i * 50));
    const std::string path = dir.File("m.avi");
    {
        CVideoEncoderAviKor avi;
        avi.StartEncoding(path.c_str(), &info, 100000);
        for (const auto& f : frames) avi.AddFrame(f.data());
        EXPECT_EQ(avi.FrameCount(), 3u);
        // Three chunks of 40 bytes. The chunk headers count, but not the list header or its type
        // word, so the list size in the file is 4 higher.
        EXPECT_EQ(avi.MovieDataSize(), 120u);
        avi.FinishEncoding();
    }
    const std::string s = ReadFile(path);
    ASSERT_EQ(s.size(), 2224u);
    EXPECT_EQ(Tag(s, 0), "RIFF");
    EXPECT_EQ(Le32(s, 4), 2216u);
    EXPECT_EQ(Tag(s, 8), "AVI ");
    EXPECT_EQ(Tag(s, 12), "LIST");
    // The list runs from offset 20 to the JUNK chunk at 216, which is 196 bytes: the 44-byte
    // format block and 152 bytes of fixed headers.
    EXPECT_EQ(Le32(s, 16), 44u + 152);
    EXPECT_EQ(Tag(s, 20), "hdrl");
    EXPECT_EQ(Tag(s, 24), "avih");
    // Main header: size word, period, bytes per second, padding, flags, frames,
    // initial frames, streams, buffer, width, height, reserved.
    const std::uint32_t main[] = {56, 100000, 320, 0, 0x810, 3, 0, 1, 32, 4, 2, 0, 0, 0, 0};
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(Le32(s, 28 + 4 * i), main[i]) << "main header field " << i;
    EXPECT_EQ(Tag(s, 88), "LIST");
    // The inner list runs from 96 to the same end at 216, so its size is 120.
    EXPECT_EQ(Le32(s, 92), 44u + 76);
    EXPECT_EQ(Tag(s, 96), "strl");
    EXPECT_EQ(Tag(s, 100), "strh");
    EXPECT_EQ(Le32(s, 104), 56u);
    EXPECT_EQ(Tag(s, 108), "vids");
    EXPECT_EQ(Tag(s, 112), "DIB ");
    EXPECT_EQ(Le32(s, 116), 0u);     // flags
    EXPECT_EQ(Le32(s, 124), 0u);     // initial frames
    EXPECT_EQ(Le32(s, 128), 1u);     // scale: 100000 / 1000000 = 1 / 10
    EXPECT_EQ(Le32(s, 132), 10u);    // rate
    EXPECT_EQ(Le32(s, 140), 3u);     // length
    EXPECT_EQ(Le32(s, 144), 32u);    // buffer
    EXPECT_EQ(Le16(s, 160), 4);      // frame rectangle right
    EXPECT_EQ(Le16(s, 162), 2);      // bottom
    EXPECT_EQ(Tag(s, 164), "strf");
    EXPECT_EQ(Le32(s, 168), 44u);
    EXPECT_EQ(s.substr(172, 44), std::string(reinterpret_cast<const char*>(&info), 44));
    EXPECT_EQ(Tag(s, 216), "JUNK");
    // The filler takes up what the format block leaves, so that the movie list's 12-byte header
    // ends at 2048 for any accepted format: 2048 - 12 - 224 = 1812.
    EXPECT_EQ(Le32(s, 220), 1812u);
    EXPECT_EQ(s.substr(224, 1812), std::string(1812, '\0'));
    EXPECT_EQ(Tag(s, 2036), "LIST");
    EXPECT_EQ(Le32(s, 2040), 124u);
    EXPECT_EQ(Tag(s, 2044), "movi");
    for (int i = 0; i < 3; ++i) {
        const size_t at = 2048 + 40 * static_cast<size_t>(i);
        EXPECT_EQ(Tag(s, at), "00db");
        EXPECT_EQ(Le32(s, at + 4), 32u);
        // Rows bottom-up: the file's first row is the frame's last.
        const auto& f = frames[static_cast<size_t>(i)];
        EXPECT_EQ(s.substr(at + 8, 16), std::string(f.begin() + 16, f.end()));
        EXPECT_EQ(s.substr(at + 24, 16), std::string(f.begin(), f.begin() + 16));
    }
    EXPECT_EQ(Tag(s, 2168), "idx1");
    EXPECT_EQ(Le32(s, 2172), 48u);
    for (int i = 0; i < 3; ++i) {
        const size_t e = 2176 + 16 * static_cast<size_t>(i);
        EXPECT_EQ(Tag(s, e), "00db");
        EXPECT_EQ(Le32(s, e + 4), 0x10u);
        // Offsets count from the start of the file and point at the chunk's header, not at its
        // data: 2048, 2088 and 2128.
        EXPECT_EQ(Le32(s, e + 8), 2048u + 40 * i);
        EXPECT_EQ(Le32(s, e + 12), 32u);
    }
}

// The period in microseconds over 1000000 is reduced to lowest terms: 40000 gives 1 / 25 and 250
// gives 1 / 4000, while 33333 shares no factor with 1000000 and stays as it is.
TEST_F(AviTest, StreamRateFollowsTheFramePeriod) {
    struct Case {
        std::uint32_t period, scale, rate;
    } cases[] = {{40000, 1, 25}, {33333, 33333, 1000000}, {1000000, 1, 1}, {250, 1, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const StBitmapInfo info = Format(2, 2, 8);
        CVideoEncoderAviKor avi;
        avi.StartEncoding(dir.File("r.avi").c_str(), &info, c.period);
        // Finishing without a frame is allowed. The file is then 2048 bytes of headers and an
        // 8-byte index header, and the movie list holds just its type word, hence the size of 4.
        avi.FinishEncoding();
        const std::string s = ReadFile(dir.File("r.avi"));
        ASSERT_EQ(s.size(), 2056u);  // no frames: the header area and an empty index
        EXPECT_EQ(Le32(s, 32), c.period);
        EXPECT_EQ(Le32(s, 128), c.scale);
        EXPECT_EQ(Le32(s, 132), c.rate);
        EXPECT_EQ(Tag(s, 2048), "idx1");
        EXPECT_EQ(Le32(s, 2052), 0u);
        EXPECT_EQ(Le32(s, 2040), 4u);
    }
}

TEST_F(AviTest, OddSizedFramesArePaddedToEvenOffsets) {
    const StBitmapInfo info = Format(3, 1, 8);  // 3 bytes per frame
    CVideoEncoderAviKor avi;
    avi.StartEncoding(dir.File("odd.avi").c_str(), &info, 40000);
    const auto f = Frame(3, 1, 7);
    avi.AddFrame(f.data());
    avi.AddFrame(f.data());
    // A chunk takes 8 + 3 bytes and one pad byte. The pad counts in the movie's size, but not in
    // the chunk's own size field or in the index.
    EXPECT_EQ(avi.MovieDataSize(), 2u * 12);
    avi.FinishEncoding();
    const std::string s = ReadFile(dir.File("odd.avi"));
    EXPECT_EQ(Tag(s, 2048), "00db");
    EXPECT_EQ(Le32(s, 2052), 3u);
    EXPECT_EQ(s[2059], '\0');
    EXPECT_EQ(Tag(s, 2060), "00db");
    EXPECT_EQ(Tag(s, 2072), "idx1");
    // Skips the index header (8) and the first entry (16); the offset is the third word of an
    // entry. The second chunk starts at 2048 + 12 = 2060, which is right only if the pad was
    // counted.
    EXPECT_EQ(Le32(s, 2072 + 8 + 16 + 8), 2060u);  // second entry's offset
    EXPECT_EQ(Le32(s, 2072 + 8 + 16 + 12), 3u);     // its data size, without the pad
    EXPECT_EQ(Le32(s, 2040), 28u);
    EXPECT_EQ(Le32(s, 4), s.size() - 8);
}

TEST_F(AviTest, CompressedFramesAndTheCompressorsFormat) {
    bool deleted = false;
    const StBitmapInfo info = Format(4, 2, 32);
    {
        CVideoEncoderAviKor avi;
        auto* c = new CHalvingCompressor(&deleted);
        // With `true` the encoder takes over the compressor. The raw pointer stays usable until
        // the encoder is destroyed, which the checks in this block rely on.
        avi.SetCompressor(c, true);
        avi.StartEncoding(dir.File("c.avi").c_str(), &info, 40000);
        EXPECT_TRUE(c->started);
        for (int i = 0; i < 3; ++i) avi.AddFrame(Frame(16, 2, i).data());
        avi.FinishEncoding();
        EXPECT_TRUE(c->finished);
        // Finishing the movie ends the compression but keeps the object; the deletion comes with
        // the encoder's destructor.
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);  // the owning encoder deletes its compressor
    const std::string s = ReadFile(dir.File("c.avi"));
    EXPECT_EQ(Tag(s, 112), "half");
    EXPECT_EQ(Le32(s, 16), 40u + 152);            // the compressor's 40-byte format block
    // The format block starts at 172, and biCompression lies 16 bytes into it, after the size,
    // width, height, planes and bit count.
    EXPECT_EQ(Tag(s, 172 + 16), "HALF");          // its biCompression
    EXPECT_EQ(Tag(s, 2048), "00dc");
    EXPECT_EQ(Le32(s, 2052), 16u);
    // Three chunks of 8 + 16 bytes and the index header lie before the first entry. The flags word
    // is the second of an entry's four words.
    const size_t index = 2048 + 3 * 24 + 8;
    EXPECT_EQ(Le32(s, index + 4), 0x10u);
    EXPECT_EQ(Le32(s, index + 16 + 4), 0u);
    EXPECT_EQ(Le32(s, index + 32 + 4), 0x10u);

    // A compressor the caller keeps is not deleted.
    bool kept = false;
    {
        // Declared before the encoder and so destroyed after it. An encoder that deleted this
        // object would call delete on a local variable.
        CHalvingCompressor mine(&kept);
        CVideoEncoderAviKor avi;
        avi.SetCompressor(&mine, false);
        avi.SetCompressor(nullptr, false);
    }
    EXPECT_TRUE(kept);  // destroyed only by its own scope
}

TEST_F(AviTest, RefusalsAndUnfinishedMovies) {
    // One byte more than fits: the format block starts at 172, and an 8-byte JUNK header and the
    // 12-byte movie list header must follow before 2048, which leaves 1856.
    StBitmapInfo tooLong = Format(4, 2, 32, 1857);
    const StBitmapInfo info = Format(4, 2, 32);
    // The file exists before the refused starts, so that a writer which opens its target before
    // checking its parameters would be found out.
    WriteFile(dir.File("keep.avi"), "precious");
    telvtest::ExpectExceptionTable({
        {"format block", [&] { CVideoEncoderAviKor().StartEncoding(dir.File("keep.avi").c_str(), &tooLong, 40000); },
         {telvtest::ExKind::BadParam, "The format block does not fit the header area!"}},
        {"period", [&] { CVideoEncoderAviKor().StartEncoding(dir.File("keep.avi").c_str(), &info, 0); },
         {telvtest::ExKind::BadParam, "Invalid frame period!"}},
        {"no file", [&] { CVideoEncoderAviKor().StartEncoding(dir.File("no/dir.avi").c_str(), &info, 40000); },
         {telvtest::ExKind::Generic, "Could not open file!", "TELV::CVideoEncoderAviKor::StartEncoding"}},
    });
    EXPECT_EQ(ReadFile(dir.File("keep.avi")), "precious");
    {
        // The encoder is destroyed without FinishEncoding. The file then has its one 40-byte frame
        // chunk, but the 2048 header bytes are still zero and there is no index: the headers are
        // filled in when the movie is finished.
        CVideoEncoderAviKor avi;
        avi.StartEncoding(dir.File("cut.avi").c_str(), &info, 40000);
        avi.AddFrame(Frame(16, 2, 0).data());
    }
    const std::string s = ReadFile(dir.File("cut.avi"));
    EXPECT_EQ(s.size(), 2048u + 40);
    EXPECT_EQ(s.substr(0, 2048), std::string(2048, '\0'));
    // A format block of exactly 1856 bytes leaves an empty JUNK chunk.
    std::vector<unsigned char> big(1856, 0);
    // The buffer is as long as biSize claims, because the writer copies that many bytes from the
    // pointer it is given. The struct alone would be too short.
    std::memcpy(big.data(), &info, sizeof info);
    reinterpret_cast<StBitmapInfo*>(big.data())->bmiHeader.biSize = 1856;
    CVideoEncoderAviKor avi;
    avi.StartEncoding(dir.File("big.avi").c_str(), reinterpret_cast<const StBitmapInfo*>(big.data()), 40000);
    avi.FinishEncoding();
    const std::string b = ReadFile(dir.File("big.avi"));
    EXPECT_EQ(Tag(b, 172 + 1856), "JUNK");
    EXPECT_EQ(Le32(b, 176 + 1856), 0u);
    EXPECT_EQ(Tag(b, 2036), "LIST");
}

// A movie replaces the file of its name only once it is finished: killed
// half way or stopped by a full disk, it leaves the old file as it was; a
// FIFO or device of that name is refused before anything is written.
TEST_F(AviTest, AMovieThatFailsOrIsKilledLeavesTheOldFile) {
    const StBitmapInfo info = Format(64, 64, 32);
    const auto frame = Frame(256, 64, 3);
    // 200 frames of 16 KiB.
    const auto movie = [&](const std::string& path, bool second = false) {
        // Returns the exception's text, or an empty string for a finished movie. The encoder lives
        // inside the try block, so it is already destroyed when the caller looks at the files.
        try {
            std::unique_ptr<IVideoEncoderAvi> avi;
            if (second) avi = std::make_unique<CVideoEncoderVfw>();
            else avi = std::make_unique<CVideoEncoderAviKor>();
            avi->StartEncoding(path.c_str(), &info, 40000);
            for (int i = 0; i < 200; ++i) avi->AddFrame(frame.data());
            avi->FinishEncoding();
        } catch (const CException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // A folder of its own, so that listing it later shows any temporary file that a failed movie
    // left behind.
    std::filesystem::create_directory(dir.File("kill"));
    const std::string target = dir.File("kill/m.avi");
    WriteFile(target, "old movie");
    telvtest::ExpectKilledSavesKeepTheOldFile(target, [&] { return movie(target); });
    // The last run completes and replaces the old file: headers, 200 chunks of 16384 + 8 bytes,
    // the index header and 200 entries of 16 bytes.
    EXPECT_EQ(ReadFile(target).size(), 2048u + 200 * (16384 + 8) + 8 + 200 * 16);

    // The failure names its file and cause, as every saver does.
    const auto failed = [](const char* text, const std::string& path, const char* reason) {
        return std::string(text) + " (Error writing file '" + path + "' (" + reason + ")!)";
    };
    WriteFile(target, "old movie");
    {
        // The limit falls inside the movie: five frames end at 84008 bytes and the sixth would end
        // at 100400. The write therefore fails after data has gone out, not at the start.
        telvtest::ScopedFileSizeLimit limit(100000);
        EXPECT_EQ(movie(target), failed("Error writing the AVI file!", target, "File too large"));
        EXPECT_EQ(ReadFile(target), "old movie");
        EXPECT_EQ(movie(target, true), failed("Error while adding frame to avi!", target, "File too large"));
    }
    EXPECT_EQ(ReadFile(target), "old movie");
    EXPECT_EQ(telvtest::NamesIn(dir.File("kill")), std::vector<std::string>{"m.avi"});
    telvtest::SmallDisk disk;
    if (disk.Mounted()) {
        WriteFile(disk.File("m.avi"), "old movie");
        disk.Fill(8192);
        EXPECT_EQ(movie(disk.File("m.avi")),
                  failed("Error writing the AVI file!", disk.File("m.avi"), "No space left on device"));
        EXPECT_EQ(movie(disk.File("m.avi"), true),
                  failed("Error while adding frame to avi!", disk.File("m.avi"), "No space left on device"));
        disk.Unfill();
        EXPECT_EQ(ReadFile(disk.File("m.avi")), "old movie");
        EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"m.avi"});
    } else {
        // Prints a note and goes on, since the FIFO checks below do not need the small disk;
        // GTEST_SKIP would leave the test here.
        std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
    }

    ASSERT_EQ(::mkfifo(dir.File("fifo.avi").c_str(), 0600), 0);
    for (const std::string& path : {dir.File("fifo.avi"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // Opening a FIFO for writing can block until a reader comes, so the call runs under a time
        // limit. Path and format are captured by copy, because a call that hangs may outlast this
        // turn of the loop.
        const auto started = telvtest::WithinTime([path, info] {
            try {
                CVideoEncoderAviKor().StartEncoding(path.c_str(), &info, 40000);
            } catch (const CException& e) {
                return std::string(e.what());
            }
            return std::string("started");
        });
        ASSERT_TRUE(started.has_value()) << "hangs";
        EXPECT_EQ(*started, "Could not open file!");
    }
}

// One encoder, several movies: each failure names the file of its own
// movie and its cause, never one of an earlier movie, and a movie after
// failed ones (or after a start that could not make its file) is written
// whole and raises nothing.
TEST_F(AviTest, AReusedEncoderReportsEachMoviesOwnFile) {
    const StBitmapInfo info = Format(64, 64, 32);
    const auto frame = Frame(256, 64, 3);
    // Takes the encoder by reference, so whatever state one movie leaves in it is carried into the
    // next.
    const auto movie = [&](IVideoEncoderAvi& avi, const std::string& path) {
        try {
            avi.StartEncoding(path.c_str(), &info, 40000);
            for (int i = 0; i < 20; ++i) avi.AddFrame(frame.data());
            avi.FinishEncoding();
        } catch (const CException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const auto failed = [](const char* text, const std::string& path) {
        return std::string(text) + " (Error writing file '" + path + "' (File too large)!)";
    };
    // What differs between the two writers: how to make one, and the texts with which it reports a
    // failed write and a file it cannot create.
    struct Writer {
        const char* name;
        std::function<std::unique_ptr<IVideoEncoderAvi>()> make;
        const char* writeFailure;
        const char* openFailure;
    };
    const Writer writers[] = {
        {"own", [] { return std::make_unique<CVideoEncoderAviKor>(); }, "Error writing the AVI file!",
         "Could not open file!"},
        {"second", [] { return std::make_unique<CVideoEncoderVfw>(); }, "Error while adding frame to avi!",
         "Can't create AVI file!"},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string first = dir.File(std::string(w.name) + "-first.avi");
        const std::string second = dir.File(std::string(w.name) + "-second.avi");
        const std::string third = dir.File(std::string(w.name) + "-third.avi");
        const auto avi = w.make();
        {
            // The limit covers the first two movies and ends with this block; the third must have
            // room to be written whole.
            telvtest::ScopedFileSizeLimit limit(100000);  // 20 frames take 328 KiB
            EXPECT_EQ(movie(*avi, first), failed(w.writeFailure, first));
            EXPECT_EQ(movie(*avi, second), failed(w.writeFailure, second));
        }
        // This failure comes from the start, so the text has no file name or cause appended. A
        // detail left over from the second movie would show up here.
        EXPECT_EQ(movie(*avi, dir.File("no/such/folder.avi")), w.openFailure);
        EXPECT_EQ(movie(*avi, third), "");
        EXPECT_EQ(ReadFile(third).size(), 2048u + 20 * (16384 + 8) + 8 + 20 * 16);
        // No file of these names existed before, so a failed movie must leave nothing at all under
        // its name.
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_FALSE(std::filesystem::exists(second));
    }
}

TEST_F(AviTest, SecondWriterStreamRules) {
    const StBitmapInfo info = Format(8, 4, 24);
    {
        CVideoEncoderVfw vfw;
        vfw.StartEncoding(dir.File("v.avi").c_str(), &info, 40000);
        vfw.AddFrame(Frame(24, 4, 1).data());
        vfw.AddFrame(Frame(24, 4, 2).data());
        vfw.FinishEncoding();
    }
    const std::string s = ReadFile(dir.File("v.avi"));
    // The rate is fixed at 1000 and the scale is the period in milliseconds, so 40000 gives 40 /
    // 1000, where the first writer would store 1 / 25.
    EXPECT_EQ(Le32(s, 128), 40u);    // scale: whole milliseconds
    EXPECT_EQ(Le32(s, 132), 1000u);  // rate
    EXPECT_EQ(Le16(s, 160), 8);
    EXPECT_EQ(Le16(s, 162), 4);
    EXPECT_EQ(Le32(s, 32), 40000u);  // main header period
    EXPECT_EQ(Le32(s, 168), 44u);    // header size + 4 x colours used (0)
    EXPECT_EQ(Le32(s, 2052), 96u);
    const auto f = Frame(24, 4, 1);
    // This writer stores rows bottom-up too: the first 24 data bytes are the frame's last row.
    EXPECT_EQ(s.substr(2056, 24), std::string(f.end() - 24, f.end()));

    StBitmapInfo palette = Format(8, 4, 8);
    palette.bmiHeader.biClrUsed = 256;
    palette.bmiHeader.biSize = 40;
    // The colour table follows the 40-byte header in memory, 256 entries of 4 bytes. The writer
    // reads it through the same pointer, so header and table need one buffer.
    std::vector<unsigned char> withColours(40 + 1024, 0);
    std::memcpy(withColours.data(), &palette, 40);
    {
        CVideoEncoderVfw vfw;
        vfw.StartEncoding(dir.File("p.avi").c_str(), reinterpret_cast<const StBitmapInfo*>(withColours.data()), 100000);
        vfw.FinishEncoding();
    }
    EXPECT_EQ(Le32(ReadFile(dir.File("p.avi")), 168), 40u + 1024);

    StBitmapInfo tooMany = palette;
    // 40 + 4 * 1000 = 4040 bytes, more than the header area can take. In the case before it, a
    // period of 999 comes to zero whole milliseconds and gives no usable scale.
    tooMany.bmiHeader.biClrUsed = 1000;
    telvtest::ExpectExceptionTable({
        {"no file", [&] { CVideoEncoderVfw().StartEncoding(dir.File("no/v.avi").c_str(), &info, 40000); },
         {telvtest::ExKind::Generic, "Can't create AVI file!", "TELV::CVideoEncoderVfw::StartEncoding"}},
        {"sub-millisecond period", [&] { CVideoEncoderVfw().StartEncoding(dir.File("x.avi").c_str(), &info, 999); },
         {telvtest::ExKind::Generic, "Error creating AVI stream!"}},
        {"format too long", [&] { CVideoEncoderVfw().StartEncoding(dir.File("x.avi").c_str(), &tooMany, 40000); },
         {telvtest::ExKind::Generic, "Error setting stream format!"}},
    });
    // The failure is wrapped: its first cause travels as the root.
    try {
        CVideoEncoderVfw().StartEncoding(dir.File("no/v.avi").c_str(), &info, 40000);
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_TRUE(e.HasEntry(CValue_Key("Root")));
    }
}

TEST_F(AviTest, CodecManagerIsNotAvailableHere) {
    // The compressor hands out this very pointer as its stream format, as the check below shows,
    // so `out` has to outlive it.
    StBitmapInfo out = Format(4, 2, 24, 40);
    StCompVars vars;
    vars.fccHandler = MakeFourCC('c', 'v', 'i', 'd');
    vars.lpbiOut = &out;
    CVideoCompressorVcm vcm(&vars);
    EXPECT_FALSE(CVideoCompressorVcm::IsAvailable());
    EXPECT_EQ(vcm.FccHandler(), MakeFourCC('c', 'v', 'i', 'd'));
    EXPECT_EQ(vcm.StreamFormat(), &out);
    EXPECT_EQ(vcm.FrameSize(), 0u);
    // The expected text is a regular expression here (the last argument), as the message continues
    // with the cause on its second line.
    EXPECT_TRUE(telvtest::Raises([&] { vcm.StartCompression(&out); },
                                 {telvtest::ExKind::Generic,
                                  "Failed to initialize compressor!\n.*not available on this platform.*", "", true}));
    EXPECT_TRUE(telvtest::Raises([&] { vcm.CompressFrame(nullptr); },
                                 {telvtest::ExKind::Generic, "Failed to compress frame!\n.*", "", true}));
    CVideoEncoderAviKor avi;
    avi.SetCompressor(&vcm, false);
    const StBitmapInfo info = Format(4, 2, 24);
    // The encoder starts its compressor as part of StartEncoding, so the compressor's failure
    // reaches the caller instead of yielding a movie without frames.
    EXPECT_ANY_THROW(avi.StartEncoding(dir.File("vcm.avi").c_str(), &info, 40000));
}

TEST_F(AviTest, FfprobeAndFfmpegReadOurMovies) {
    TELV_REQUIRE_PROGRAM("ffprobe");
    TELV_REQUIRE_PROGRAM("ffmpeg");
    struct Case {
        std::uint16_t bits;
        const char* pixfmt;
        std::uint32_t period;
        const char* rate;
        bool second;
    } cases[] = {{32, "bgra", 40000, "25/1", false}, {24, "bgr24", 100000, "10/1", false}, {24, "bgr24", 40000, "25/1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixfmt);
        // Eight pixels make rows of 32 or 24 bytes, both multiples of four as rows of a Windows
        // bitmap must be, so the frames need no padding and can be compared as they are.
        const int w = 8, h = 6, bytes = c.bits / 8;
        const StBitmapInfo info = Format(w, h, c.bits);
        std::vector<std::vector<unsigned char>> frames;
        for (int i = 0; i < 5; ++i) frames.push_back(Frame(w * bytes, h, i * 37));
        const std::string path = dir.File("probe.avi");
        std::unique_ptr<IVideoEncoderAvi> enc;
        if (c.second) enc = std::make_unique<CVideoEncoderVfw>();
        else enc = std::make_unique<CVideoEncoderAviKor>();
        enc->StartEncoding(path.c_str(), &info, c.period);
        for (const auto& f : frames) enc->AddFrame(f.data());
        enc->FinishEncoding();

        // With -count_frames ffprobe decodes the stream and counts what it gets, so nb_read_frames
        // does not just repeat the header's frame count.
        auto r = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of default=nw=1 " +
                            ShellQuote(path));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("codec_name=rawvideo"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("width=8"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("height=6"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("nb_read_frames=5"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << r.output;

        // The pixel format is the stored one, so that nothing is converted. Messages are thrown
        // away to keep them out of the pixel bytes, and -nostdin stops ffmpeg from reading the
        // test's input.
        r = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f rawvideo -pix_fmt " + c.pixfmt + " - 2>/dev/null");
        ASSERT_EQ(r.exitCode, 0);
        std::string expected;
        for (const auto& f : frames) expected.append(f.begin(), f.end());
        EXPECT_EQ(r.output.size(), expected.size());
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary strings on a
        // mismatch; the sizes are checked on their own just before.
        EXPECT_TRUE(r.output == expected) << "decoded frames differ from the frames written (top row first)";
    }
}
