// One sweep over every volume loader: each valid fixture cut right after its
// header and at every eighth of its voxels, plain and compressed, and each
// numeric header field set to 0, -1, "nan", "12abc", "1e30", a number past
// 64 bits, an empty text and a value past the memory available. Every row
// must be refused with the loader's message naming the cause; none may
// answer a document.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>

#include "FilesTestUtil.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "wigpak_files/Common/VolumeIo.h"
#include "wigpak_files/Formats/RekHeader.h"

namespace volumesweep {

using namespace filestest;
using namespace TELV;

// Three different extents, so that swapped axes change a message or an expected size. They make
// 120 voxels, or 240 bytes at 16 bits, and both numbers come back in the messages further down.
constexpr std::int64_t c_nx = 6, c_ny = 5, c_nz = 4;
// The memory the loaders are told is available, and an extent whose volume
// is far beyond it.
constexpr std::uint64_t c_nAvailableKiB = 4096;
// 4096 KiB written out in bytes. This text, c_szPast and the number in Expected's helper "past"
// follow from c_nAvailableKiB and must change with it.
const std::string c_szAvailable = "(4194304 bytes)";
// Used as one extent, this number exceeds the limit once it is multiplied by the other two. It is
// also 64 * 65536, so its low 16 bits are zero, which decides what a 16-bit field makes of it.
const std::string c_szPast = "4194304";

using Fields = std::map<std::string, std::string>;

// Hands a value under test on as the text it is, so "12abc" or an empty text reaches the header
// unchanged. A field that is not set gets its valid default.
std::string Field(const Fields& f, const std::string& key, std::int64_t def) {
    const auto it = f.find(key);
    return it == f.end() ? std::to_string(def) : it->second;
}
// For binary headers only. std::stoll throws on "nan", on an empty text and on a number past 64
// bits, and would take the 12 out of "12abc"; Skipped keeps such values away from these formats.
std::int64_t Number(const Fields& f, const std::string& key, std::int64_t def) {
    return std::stoll(Field(f, key, def));
}

// Packs bytes into exactly one gzip member, with its own header, check sum and length. Members put
// one after the other by the caller form a valid file again. Level 0 stores the bytes without
// packing them.
std::string Gz(const std::string& bytes, int level = 6) {
    // compressBound counts on the shorter zlib wrapping. The extra 64 bytes leave room for the
    // gzip header and trailer, so a single deflate call can finish the stream.
    uLongf size = compressBound(static_cast<uLong>(bytes.size())) + 64;
    std::string out(size, '\0');
    z_stream z{};
    // 15 is the largest window, and adding 16 asks for a gzip wrapping in place of a zlib one.
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Drops the unused rest of the buffer. Left in place, it would lie behind the member as zeros
    // and shift the cuts, which are worked out from the file's length.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Bytes that do not compress, so that a cut of the compressed file falls
// among the voxels as a cut of the plain one does.
std::string Voxels(std::size_t n) {
    std::string v(n, '\0');
    // The fixed seed makes two calls with the same n give the same bytes. The several-member test
    // needs this, as it writes the plain and the compressed file in separate calls.
    std::uint32_t s = 12345;
    for (char& c : v) {
        s = s * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few
        // steps and would compress well.
        c = static_cast<char>(s >> 16);
    }
    return v;
}

// Writes v in the byte order of the machine and does not grow the string: offset + sizeof v must
// lie within bytes. The type of v sets the width of the field, so callers cast to it.
template <class T>
void Put(std::string& bytes, std::size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// The files of one volume: the path given to the loader, the file that holds
// the voxels (the one that is cut), the bytes in front of the voxels in it and
// the voxel bytes.
struct StFiles {
    // The same path when header and voxels share a file. With a header file of its own, load names
    // the header and data the file beside it.
    std::string load, data;
    // Both count unpacked bytes, even for a compressed file. before is 0 when the header has its
    // own file.
    std::uint64_t before = 0, voxels = 0;
};

struct StFormat {
    const char* name;
    const char* loader;
    // False for GVK and MRC; the sweeps then leave the compressed rows out and the writer ignores
    // its gz argument.
    bool compresses;
    // The numeric fields of the header.
    std::vector<std::string> fields;
    // Writes a complete volume into the directory. Fields that are missing from the map get valid
    // values, so an empty map gives the fixture that must load.
    std::function<StFiles(telvtest::TempDir&, const Fields&, bool gz)> write;
};

StFiles WriteData(telvtest::TempDir& dir, const std::string& name, const std::string& head, const std::string& voxels,
                  bool gz) {
    StFiles f;
    f.data = dir.File(gz ? name + ".gz" : name);
    // Header and voxels go into one stream, so a cut in the compressed file can also fall inside
    // the header.
    telvtest::WriteFile(f.data, gz ? Gz(head + voxels) : head + voxels);
    f.load = f.data;
    f.before = head.size();
    f.voxels = voxels.size();
    return f;
}

std::vector<StFormat> Formats() {
    std::vector<StFormat> formats;
    formats.push_back({"REK", "RekLoader", true, {"x", "y", "z", "bpp"}, [](telvtest::TempDir& dir, const Fields& f, bool gz) {
                           Rek::StRekHeader h = Rek::FreshHeader();
                           // Starts from a header that is valid throughout; the loop below then
                           // overwrites just the sizes, with the defaults unless a row sets one.
                           Rek::Fill(h, 16, c_nx, c_ny, c_nz, 1, 1);
                           std::string head(reinterpret_cast<const char*>(h.bytes), Rek::c_nHeaderSize);
                           const char* axes[] = {"x", "y", "z"};
                           // Each size is stored twice, with 16 bits at the front and with 32 bits
                           // further on, and both are set so that they agree. 4194304 becomes 0 in
                           // the short field; only the long one still holds it, and the expected
                           // message names a volume of that size.
                           const std::size_t image[] = {0, 2, 6}, recon[] = {568, 572, 576};
                           const std::int64_t sizes[] = {c_nx, c_ny, c_nz};
                           for (int a = 0; a < 3; ++a) {
                               const std::int64_t v = Number(f, axes[a], sizes[a]);
                               Put(head, recon[a], static_cast<std::int32_t>(v));
                               Put(head, image[a], static_cast<std::int16_t>(v));
                           }
                           // The field has 16 bits without a sign: -1 is stored as 65535 and
                           // 4194304 as 0.
                           Put(head, 4, static_cast<std::uint16_t>(Number(f, "bpp", 16)));
                           return WriteData(dir, "v.rek", head, Voxels(c_nx * c_ny * c_nz * 2), gz);
                       }});
    formats.push_back({"GVK", "GVKLoader", false, {"nx", "ny", "nz"}, [](telvtest::TempDir& dir, const Fields& f, bool) {
                           // The length is given because the text holds zero bytes, at which the
                           // string would otherwise end after four characters.
                           std::string head("gvk1\0\0\0\0", 8);
                           for (const char* key : {"nx", "ny", "nz"}) {
                               head.resize(head.size() + 4);
                               // Each size is appended as 32 bits without a sign, so -1 turns into
                               // 4294967295: a huge extent, not a negative one. Expected has a
                               // case of its own for this.
                               Put(head, head.size() - 4,
                                   static_cast<std::uint32_t>(Number(f, key, key[1] == 'x' ? c_nx : key[1] == 'y' ? c_ny : c_nz)));
                           }
                           // Every line of distinct voxels: one pair per voxel.
                           std::string pairs;
                           // i stays below 120 and so fits a char. The data is two bytes for each
                           // voxel, 240 in all, although the loaded image takes one byte a voxel.
                           for (int i = 0; i < c_nx * c_ny * c_nz; ++i) pairs += std::string{'\x01', static_cast<char>(i)};
                           return WriteData(dir, "v.gvk", head, pairs, false);
                       }});
    formats.push_back({"SVIF", "SvifLoader", true, {"extent.x", "extent.y", "extent.z", "bpp", "attributes.spacing.x"},
                       [](telvtest::TempDir& dir, const Fields& f, bool gz) {
                           // The spacing does not go through Field, whose default is a whole
                           // number. The header's length changes with the values put in, so
                           // WriteData measures it.
                           const std::string head =
                               "<svif><extent><x>" + Field(f, "extent.x", c_nx) + "</x><y>" + Field(f, "extent.y", c_ny) +
                               "</y><z>" + Field(f, "extent.z", c_nz) + "</z></extent><attributes><spacing><x>" +
                               (f.count("attributes.spacing.x") ? f.at("attributes.spacing.x") : "1e-06") +
                               "</x><y>1e-06</y><z>1e-06</z></spacing></attributes><bpp>" + Field(f, "bpp", 2) +
                               "</bpp><type>uint16</type></svif>";
                           return WriteData(dir, "v.svif", head, Voxels(c_nx * c_ny * c_nz * 2), gz);
                       }});
    formats.push_back({"AVS", "AVSLoader", true, {"dim1", "dim2", "dim3", "ndim", "skip", "#ResXY"},
                       [](telvtest::TempDir& dir, const Fields& f, bool gz) {
                           // The header names v.dat also when the file on disk is v.dat.gz; the
                           // loader has to find the compressed file by itself.
                           const std::string header = "# AVS\nndim=" + Field(f, "ndim", 3) + "\ndim1=" + Field(f, "dim1", c_nx) +
                                                      "\ndim2=" + Field(f, "dim2", c_ny) + "\ndim3=" + Field(f, "dim3", c_nz) +
                                                      "\ndata=short\n#ResXY=" +
                                                      (f.count("#ResXY") ? f.at("#ResXY") : std::string("2.5")) +
                                                      "\nvariable 1 file=v.dat filetype=binary skip=" + Field(f, "skip", 0) + "\n";
                           telvtest::WriteFile(dir.File("v.fld"), header);
                           StFiles files = WriteData(dir, "v.dat", "", Voxels(c_nx * c_ny * c_nz * 2), gz);
                           // WriteData points load at the voxels. The loader must be given the
                           // header, while the cuts keep going to data.
                           files.load = dir.File("v.fld");
                           return files;
                       }});
    formats.push_back({"ESRF", "EsrfLoader", true, {"NUM_X", "NUM_Y", "NUM_Z", "voxelSize"},
                       [](telvtest::TempDir& dir, const Fields& f, bool gz) {
                           const std::string info = "! PyHST_SLAVE VOLUME INFO FILE\nNUM_X = " + Field(f, "NUM_X", c_nx) +
                                                    "\nNUM_Y = " + Field(f, "NUM_Y", c_ny) + "\nNUM_Z = " + Field(f, "NUM_Z", c_nz) +
                                                    "\nvoxelSize = " +
                                                    (f.count("voxelSize") ? f.at("voxelSize") : std::string("0.75")) +
                                                    "\nBYTEORDER = LOWBYTEFIRST\n";
                           // The info file carries the whole name of the volume plus .info. It
                           // names no pixel type, which is why Load passes one as a parameter.
                           telvtest::WriteFile(dir.File("v.vol.info"), info);
                           StFiles files = WriteData(dir, "v.vol", "", Voxels(c_nx * c_ny * c_nz * 2), gz);
                           files.load = dir.File("v.vol.info");
                           return files;
                       }});
    formats.push_back({"VGI", "VgiLoader", true, {"size.x", "size.y", "size.z", "bitsperelement", "skipheader"},
                       [](telvtest::TempDir& dir, const Fields& f, bool gz) {
                           // skipheader comes before the first block to be a top-level key. The
                           // sizes are three fields here but share one line of the file, so an
                           // empty one leaves only two numbers in it.
                           const std::string vgi = "skipheader = " + Field(f, "skipheader", 0) +
                                                   "\n{volume1}\n[file1]\nfileformat = raw\nname = v.raw\nsize = " +
                                                   Field(f, "size.x", c_nx) + " " + Field(f, "size.y", c_ny) + " " +
                                                   Field(f, "size.z", c_nz) +
                                                   "\ndatatype = unsigned integer\nbitsperelement = " +
                                                   Field(f, "bitsperelement", 16) +
                                                   "\n{scene}\n[resolution]\nunit = mm\nresolution = 0.05\n";
                           telvtest::WriteFile(dir.File("v.vgi"), vgi);
                           StFiles files = WriteData(dir, "v.raw", "", Voxels(c_nx * c_ny * c_nz * 2), gz);
                           files.load = dir.File("v.vgi");
                           return files;
                       }});
    formats.push_back({"MRC", "MrcLoader", false, {"NX", "NY", "NZ", "MODE"}, [](telvtest::TempDir& dir, const Fields& f, bool) {
                           std::string head(1024, '\0');
                           Put(head, 0, static_cast<std::int32_t>(Number(f, "NX", c_nx)));
                           Put(head, 4, static_cast<std::int32_t>(Number(f, "NY", c_ny)));
                           Put(head, 8, static_cast<std::int32_t>(Number(f, "NZ", c_nz)));
                           Put(head, 12, static_cast<std::int32_t>(Number(f, "MODE", 0)));
                           for (std::size_t at : {28, 32, 36}) Put(head, at, std::int32_t(1));
                           for (std::size_t at : {40, 44, 48}) Put(head, at, 1.0f);
                           head[212] = 0x44;
                           // The default mode 0 has one byte a voxel, so 120 bytes follow the 1024
                           // of the header.
                           return WriteData(dir, "v.mrc", head, Voxels(c_nx * c_ny * c_nz), false);
                       }});
    return formats;
}

// Unlike LoadCapturing, this can add a parameter: ESRF is told uint16, to fit the two bytes a
// voxel of its fixture. The exception is caught while the output is being captured, so both
// captures are closed whether the loader answers or refuses.
StLoad Load(const StFormat& format, const std::string& path) {
    CValueMap params = Params(path);
    if (std::string(format.name) == "ESRF")
        params.SetEntry(CValue_Path("parameters/pixeltype"), new CValueString(std::string("uint16")));
    StLoad r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.raised = Catch([&] { r.loaded = RunLoader(format.loader, params); });
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// The cause as the loader words it, inside its own message.
std::string Wrapped(const StFormat& format, const std::string& path, const std::string& cause) {
    // Only SVIF puts the cause into a sentence with the path; the other loaders report a size
    // error as it is.
    const std::string name = format.name;
    if (name == "SVIF") return "Could not load image '" + path + "' (" + cause + ").";
    return cause;
}

struct CAvailable {
    // Sets the small limit and keeps the earlier one, which the destructor puts back. This also
    // works when an ASSERT leaves the test early, so later tests do not run with 4 MiB.
    CAvailable() : before(CInputFile::SetAvailableKiBForTest(c_nAvailableKiB)) {}
    ~CAvailable() { CInputFile::SetAvailableKiBForTest(before); }
    std::uint64_t before;
};

// The kind matters as much as the refusal: a failed allocation or another standard exception in
// place of a CException fails the row. Both checks are non-fatal, so the sweep goes on to the next
// row.
void ExpectRefused(const StLoad& r, const std::string& row) {
    EXPECT_FALSE(r.loaded) << row;
    EXPECT_EQ(r.raised.kind, "CException") << row << ": " << r.raised.what;
}

}  // namespace volumesweep

using namespace volumesweep;

TEST(VolumeSweep, EveryCutOfEveryVolumeIsRefusedNamingTheSizes) {
    CBoxes boxes;
    CAvailable available;
    for (const StFormat& format : Formats()) {
        for (const bool gz : {false, true}) {
            if (gz && !format.compresses) continue;
            telvtest::TempDir dir;
            const StFiles files = format.write(dir, {}, gz);
            // Kept in memory because each cut overwrites the file; all cuts are made from this
            // copy and not from one another.
            const std::string whole = telvtest::ReadFile(files.data);
            {
                // The fixture itself loads whole.
                const StLoad r = Load(format, files.load);
                // Without this check a fixture that is broken anyway would be refused at every cut
                // and prove nothing.
                ASSERT_TRUE(r.loaded) << format.name << (gz ? " gz: " : ": ") << r.raised.what << r.err;
            }
            std::vector<std::size_t> cuts;
            if (!gz) {
                // k stops at 7, as 8 would be the whole file. With 240 voxel bytes and no header
                // the cuts are 0, 30, 60 up to 210.
                for (int k = 0; k < 8; ++k) cuts.push_back(files.before + files.voxels * k / 8);
            } else {
                // After the 10 bytes of the gzip header, at every eighth of
                // the rest, and inside the closing check sum and length.
                const std::size_t rest = whole.size() - 10;
                // k = 0 leaves the bare 10 header bytes and no data behind them.
                for (int k = 0; k < 8; ++k) cuts.push_back(10 + rest * k / 8);
                // The last 8 bytes are the check sum and the length, 4 bytes each. This cut keeps
                // 3 bytes of the check sum; the next one loses only the last byte of the length.
                // All voxels are there in both cases, yet the file must be refused.
                cuts.push_back(whole.size() - 5);
                cuts.push_back(whole.size() - 1);
            }
            // Counted in unpacked bytes, also for a compressed file, because that is what the
            // messages name.
            const std::uint64_t required = files.before + files.voxels;
            for (const std::size_t cut : cuts) {
                const std::string row = std::string(format.name) + (gz ? " gz" : "") + " cut at " + std::to_string(cut);
                telvtest::WriteFile(files.data, whole.substr(0, cut));
                const StLoad r = Load(format, files.load);
                ExpectRefused(r, row);
                const std::string name = format.name;
                if (!gz) {
                    std::string cause = "Data file size too small, should be at least " + std::to_string(required) +
                                        " bytes, but is " + std::to_string(cut) + " bytes long.";
                    // The header takes 8 + 3 * 4 = 20 bytes, and each of the 6 * 5 lines needs at
                    // least one pair of 2 bytes, so less than 80 bytes cannot hold the lines. The
                    // cuts at 20 and 50 are refused for that; from 80 on the loader has to run out
                    // while filling lines.
                    if (name == "GVK")
                        cause = cut < files.before + 2 * c_nx * c_ny
                                    ? "Can't read data! (the file of " + std::to_string(cut) + " bytes cannot hold 6 x 5 lines of 4 voxels)"
                                    : "Can't read data! (the file of " + std::to_string(cut) + " bytes ends before all lines are filled)";
                    // An AVS data file of 0 bytes has its own message. ESRF and VGI, also cut down
                    // to 0, report the missing size.
                    if (name == "AVS" && cut == 0) cause = "Empty file.";
                    EXPECT_EQ(r.raised.what, Wrapped(format, files.load, cause)) << row;
                    continue;
                }
                // What a cut compressed stream held depends on where the
                // deflate blocks end: the message names the required bytes and
                // fewer held, or the damaged end mark.
                const std::regex small("Compressed data file too small, should hold at least " + std::to_string(required) +
                                       " bytes, but holds ([0-9]+) bytes\\.");
                // For the cuts near the end: all the bytes came out of the stream, but its check
                // sum or length is incomplete.
                const std::string damaged = "Compressed data file damaged: its stream of " + std::to_string(required) +
                                            " bytes does not end with a valid end mark.";
                std::string cause = r.raised.what;
                if (name == "SVIF") {
                    const std::string prefix = "Could not load image '" + files.load + "' (";
                    ASSERT_EQ(cause.compare(0, prefix.size(), prefix), 0) << row << ": " << cause;
                    // Takes off the prefix and the two closing characters ")." so that the bare
                    // cause can go through the same checks as for the other formats.
                    cause = cause.substr(prefix.size(), cause.size() - prefix.size() - 2);
                }
                std::smatch m;
                if (std::regex_match(cause, m, small)) {
                    // The exact count depends on how deflate splits its blocks, so it is only
                    // required to be less than the whole.
                    EXPECT_LT(std::stoull(m[1]), required) << row;
                } else if (name == "REK" && cause.find("is too short for an Ostrand raw volume header") != std::string::npos) {
                    // So little of the file yields fewer bytes than the header needs. Bounding the
                    // cut keeps this message from being accepted for a later cut that reaches the
                    // voxels.
                    EXPECT_LT(cut, 64u) << row << ": the header is almost all zeros";
                } else if (name == "SVIF" && cause == "Svif format mode '' not supported.") {
                    // With the header's end missing no mode is found, hence the empty name. This
                    // may happen only in the first half of the file.
                    EXPECT_LT(cut, whole.size() / 2) << row << ": the header never closed";
                } else if (name == "AVS" && cause == "Empty file.") {
                    // Nothing could be unpacked at all, which is possible only for a cut right
                    // behind the gzip header.
                    EXPECT_LT(cut, 24u) << row;
                } else {
                    // Whatever is left must be the damaged end mark, word for word; an unknown
                    // message fails here.
                    EXPECT_EQ(cause, damaged) << row;
                }
            }
        }
    }
}

namespace volumesweep {

// The values each numeric field is set to, and which of them a field takes
// as valid (those rows are left out).
const std::vector<std::string> c_values = {"0", "-1", "nan", "12abc", "1e30", "99999999999999999999", "", c_szPast};

// Decides which combinations are no test rows because the value is valid or cannot be written. A
// change here changes the number of rows counted at the end of the test, and each row let through
// needs a message in Expected.
bool Skipped(const std::string& format, const std::string& field, const std::string& value) {
    const bool binary = format == "REK" || format == "GVK" || format == "MRC";
    // Binary headers hold numbers only.
    if (binary && value != "0" && value != "-1" && value != c_szPast) return true;
    // No bytes to skip and the first pixel type are valid values; an empty
    // skipheader reads as none (the text format drops empty values).
    if ((field == "skip" || field == "skipheader" || field == "MODE") && value == "0") return true;
    if (field == "skipheader" && value.empty()) return true;
    // With 0 left out above as well, -1 is the one MODE row that remains, and the only one
    // Expected has a message for.
    if (field == "MODE" && value == c_szPast) return true;
    // Spacings take any finite number (0 and a negative voxel size excepted
    // below); an empty spacing text reads as the default.
    const bool spacing = field == "attributes.spacing.x" || field == "#ResXY" || field == "voxelSize";
    // Keeps "nan" and "12abc" for all three spacings, and -1 and the empty text for voxelSize
    // alone. 1e30 and the number past 64 bits are finite decimals and so are left out.
    if (spacing)
        return !(value == "nan" || value == "12abc" || (field == "voxelSize" && (value == "-1" || value.empty())));
    return false;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The extents a text field gives, as the loader reports them.
std::string Extents(const std::string& x, const std::string& y, const std::string& z) {
    return x + " x " + y + " x " + z;
}

// The message each row is refused with.
std::string Expected(const StFormat& format, const StFiles& files, const std::string& field, const std::string& v) {
    // Rebuilds the message from the row alone, so a loader that names a wrong field, value or size
    // fails. The order of the tests within a format matters: the special fields return first, and
    // what is left is an extent.
    const std::string name = format.name;
    // True for the three values that read as whole numbers; the others are refused for their text
    // before their size counts.
    const bool number = v == "0" || v == "-1" || v == c_szPast;
    // The voxel bytes with the field past memory: the other extents are
    // 6, 5, 4 (x, y, z), 2 bytes a voxel (1 for GVK and MRC).
    const auto past = [&](int axis, std::uint64_t bytesPerVoxel) {
        // For x at 2 bytes a voxel: 2 * 4194304 * 5 * 4 = 167772160 bytes. The extent under test
        // is left out of the product because 4194304 stands in for it.
        const std::uint64_t e[3] = {c_nx, c_ny, c_nz};
        std::uint64_t n = bytesPerVoxel * 4194304;
        for (int a = 0; a < 3; ++a)
            if (a != axis) n *= e[a];
        return "The volume of " + std::to_string(n) + " bytes is larger than the memory available " + c_szAvailable + ".";
    };
    // Goes by the last letter, which covers x, nx, NX, NUM_X, extent.x and size.x; only dim1 and
    // dim2 need naming. Everything else gives 2, so the answer means something for extents only.
    const auto axisOf = [&](const std::string& f) { return f.back() == 'x' || f.back() == 'X' || f == "dim1" ? 0 : f.back() == 'y' || f.back() == 'Y' || f == "dim2" ? 1 : 2; };
    const auto with = [&](std::string x, std::string y, std::string z) {
        // Replaces the one extent under test by its text: y set to -1 gives "6 x -1 x 4".
        const int a = axisOf(field);
        (a == 0 ? x : a == 1 ? y : z) = v;
        return Extents(x, y, z);
    };
    if (name == "REK") {
        // The 16-bit field gives 65535 for -1. For 4194304 it gives 0, so that row has the same
        // message as the row for 0.
        if (field == "bpp") return "Ostrand raw volume format bits per pixel " + std::string(v == "-1" ? "65535" : "0") + " not supported.";
        if (v == c_szPast) return "Ostrand raw volume too large: " + past(axisOf(field), 2);
        return "Ostrand raw volume size " + with("6", "5", "4") + " has an extent below 1.";
    }
    if (name == "GVK") {
        // Only 0 is below 1 here, since the sizes have no sign.
        if (v == "0") return "Can't read header! (the size " + with("6", "5", "4") + " has an extent below 1)";
        if (v == "-1") {
            const std::uint64_t e[3] = {c_nx, c_ny, c_nz};
            // What -1 reads as in 32 bits. For nx the volume is 4294967295 * 5 * 4 = 85899345900
            // bytes, so the memory limit refuses it and not the check of the extents.
            std::uint64_t n = 4294967295u;
            for (int a = 0; a < 3; ++a)
                if (a != axisOf(field)) n *= e[a];
            return "Can't read data! (The volume of " + std::to_string(n) + " bytes is larger than the memory available " +
                   c_szAvailable + ".)";
        }
        // One byte a voxel: the limit is held against the image in memory, not against the pairs
        // in the file.
        return "Can't read data! (" + past(axisOf(field), 1) + ")";
    }
    if (name == "MRC") {
        if (field == "MODE") return "Mrc format mode -1 not supported.";
        // 0 and -1 are refused at different places in this format and so have different messages.
        if (v == "0") return "Not a valid MRC file.";
        if (v == "-1") return "Cannot create an image with negative size!";
        return past(axisOf(field), 1);
    }
    if (name == "SVIF") {
        std::string cause;
        // The first case that fits wins. An empty bpp reads as 0, and 4194304 is a proper number
        // that fails only against the type, so both must come before the general cases.
        if (field == "attributes.spacing.x") cause = "Svif header value attributes.spacing.x = " + Quoted(v) + " is not a finite decimal number.";
        else if (v.empty() && field == "bpp") cause = "Svif bpp 0 does not fit the type 'uint16'.";
        else if (field == "bpp" && v == c_szPast) cause = "Svif bpp 4194304 does not fit the type 'uint16'.";
        else if (v == c_szPast) cause = "Svif volume too large: " + past(axisOf(field), 2);
        else if (number) cause = "Svif header value " + field + " = " + Quoted(v) + " is below 1.";
        else cause = "Svif header value " + field + " = " + Quoted(v) + " is not a whole number of 64 bits.";
        // Replaces the "not a whole number" text that the chain above picked for an empty extent.
        if (v.empty() && field != "bpp" && field != "attributes.spacing.x") {
            // An empty extent reads as the default, 0.
            std::string x = "6", y = "5", z = "4";
            (axisOf(field) == 0 ? x : axisOf(field) == 1 ? y : z) = "0";
            cause = "Svif extent " + Extents(x, y, z) + " has an extent below 1.";
        }
        return "Could not load image '" + files.load + "' (" + cause + ").";
    }
    if (name == "AVS") {
        if (field == "#ResXY") return "Malformed AVS header: #ResXY is " + Quoted(v) + ", not a finite decimal number.";
        // This message speaks of 32 bits where SVIF's speaks of 64; both "1e30" and the 20-digit
        // number end here.
        if (!number) return "Malformed AVS header: " + field + " is " + Quoted(v) + ", not a whole number of 32 bits.";
        if (field == "ndim") return "File must be 2- or 3-dimensional";
        // 4194304 skipped bytes and 240 of voxels make the 4194544 asked for. The memory limit
        // plays no part, as the volume itself stays small.
        if (field == "skip")
            return v == "-1" ? "Negative skip -1 in the header."
                             : "Data file size too small, should be at least 4194544 bytes, but is 240 bytes long.";
        if (v == c_szPast) return past(axisOf(field), 2);
        return "Image size " + with("6", "5", "4") + " has an extent below 1.";
    }
    if (name == "ESRF") {
        const std::string head = "Error while loading INFO file '" + files.load + "'.\nReason: ";
        std::string reason;
        const std::string line = field + " = " + v;
        // "12abc" starts like a number and is told apart from "nan" and the empty text, which hold
        // none. For the empty text the quoted line keeps the blank behind its equals sign.
        if (field == "voxelSize")
            reason = v == "-1" ? "voxelSize must be positive"
                               : "the line '" + line + "' holds no " + (v == "12abc" ? "decimal number" : "number");
        else if (v == c_szPast)
            return "ESRF volume '" + files.data + "' too large: " + past(axisOf(field), 2);
        else if (number)
            reason = std::string(field == "NUM_X" ? "numX" : field == "NUM_Y" ? "numY" : "numZ") + " too small";
        else
            reason = "the line '" + line + "' holds no whole number";
        // The past-memory row has returned before this point: its message names the data file and
        // lacks this head.
        return head + reason + ".";
    }
    // VGI
    const std::string reading = "Error while reading VGI file '" + files.load + "'.\n File key ";
    // Two beginnings: "reading" is for a key that is missing or has the wrong type, "loading" for
    // a value that was read but cannot be used.
    const std::string loading = "Error while loading VGI file '" + files.load + "'.\nReason: ";
    if (field == "bitsperelement") {
        // An empty value makes its block text unreadable: the block is lost.
        if (v.empty()) return reading + "'volume1/file1/fileformat' not found.";
        if (number) return "Unkown VGI file image format 'unsigned integer', bpp=" + v + " found.";
        return reading + "'volume1/file1/bitsperelement' has improper type.";
    }
    if (field == "skipheader") {
        if (v == "-1") return loading + "negative skipheader -1.";
        // As with the AVS skip: 4194304 + 240 bytes are asked for and 240 are there.
        if (v == c_szPast) return "Data file size too small, should be at least 4194544 bytes, but is 240 bytes long.";
        return reading + "'skipheader' has improper type.";
    }
    if (v == c_szPast) return loading + past(axisOf(field), 2);
    if (number) return loading + "the size " + with("6", "5", "4") + " has an extent below 1.";
    if (v.empty()) {
        // One number fewer: the last one reads as 0.
        std::string s[3] = {"6", "5", "4"};
        // With size.x empty the line holds "5 4", which reads as 5 x 4 x 0: the remaining numbers
        // move to the front and do not keep their axes.
        std::vector<std::string> left;
        for (int a = 0; a < 3; ++a)
            if (a != axisOf(field)) left.push_back(s[a]);
        return loading + "the size " + Extents(left[0], left[1], "0") + " has an extent below 1.";
    }
    return reading + "'volume1/file1/size' holds " + Quoted(v) + ", which is no whole number.";
}

}  // namespace volumesweep

TEST(VolumeSweep, EveryNumericHeaderFieldThatIsNoUsableNumberIsRefused) {
    CBoxes boxes;
    CAvailable available;
    std::size_t rows = 0;
    for (const StFormat& format : Formats()) {
        for (const std::string& field : format.fields) {
            for (const std::string& value : c_values) {
                if (Skipped(format.name, field, value)) continue;
                telvtest::TempDir dir;
                // One field is set and all others keep their valid defaults, so the refusal can
                // only come from this field. The returned paths are needed again for the expected
                // message.
                const StFiles files = format.write(dir, {{field, value}}, false);
                const std::string row = std::string(format.name) + " " + field + " = '" + value + "'";
                const StLoad r = Load(format, files.load);
                ExpectRefused(r, row);
                EXPECT_EQ(r.raised.what, Expected(format, files, field, value)) << row;
                ++rows;
            }
        }
    }
    // Guards against rows that drop out unnoticed. REK has 12 rows, GVK 9, SVIF 34, AVS 41, ESRF
    // 28, VGI 38 and MRC 10. A new field, value or exception in Skipped changes this sum.
    EXPECT_EQ(rows, 172u);
}

// The readers of header numbers take a number only when it is the whole text.
TEST(VolumeSweep, HeaderNumbersAreReadWhole) {
    // An empty optional means refused. The two columns differ for 2.5 and 1e30, which are decimals
    // only, and for the 20-digit number, which passes 64 bits but is a fine double. 1e999 is too
    // large even for a double. Blanks and line ends around a number are allowed, and so is one
    // plus sign.
    struct Row {
        const char* text;
        std::optional<std::int64_t> whole;
        std::optional<double> decimal;
    } rows[] = {
        {"12", 12, 12.0},        {" 12\r\n", 12, 12.0}, {"+12", 12, 12.0},   {"-3", -3, -3.0},
        {"12abc", {}, {}},       {"1e30", {}, 1e30},    {"nan", {}, {}},     {"inf", {}, {}},
        {"", {}, {}},            {" ", {}, {}},         {"+-5", {}, {}},     {"++5", {}, {}},
        {"0x10", {}, {}},        {"1 2", {}, {}},       {"2.5", {}, 2.5},    {"1e999", {}, {}},
        {"99999999999999999999", {}, 1e20},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TELV::Files::WholeNumber(r.text), r.whole) << "'" << r.text << "'";
        EXPECT_EQ(TELV::Files::DecimalNumber(r.text), r.decimal) << "'" << r.text << "'";
    }
}

// A gzip file may hold several members one after the other (what "cat a.gz
// b.gz" or a parallel compressor writes): every compressed volume reads on
// through all of them, with the members' borders among the voxels, right
// after the header, inside it and around an empty member, and loads the
// voxels the one-member file gives. What follows the last member that is no
// member (zeros a tape or a copy appended) is not read.
TEST(VolumeSweep, CompressedVolumesOfSeveralMembersLoadWhole) {
    CBoxes boxes;
    for (const StFormat& format : Formats()) {
        if (!format.compresses) continue;
        SCOPED_TRACE(format.name);
        telvtest::TempDir dir;
        // The bytes that the compressed file holds, then the file of one member.
        const StFiles plainFiles = format.write(dir, {}, false);
        const std::string plain = telvtest::ReadFile(plainFiles.data);
        // The plain file has to go: a loader that still found v.dat or v.raw beside its header
        // could read that one and not the compressed file.
        ASSERT_EQ(std::remove(plainFiles.data.c_str()), 0);
        const StFiles files = format.write(dir, {}, true);
        // The borders below are counted from before and voxels, so these must add up to the real
        // length.
        ASSERT_EQ(plain.size(), files.before + files.voxels);
        const StLoad one = Load(format, files.load);
        ASSERT_TRUE(one.loaded) << one.raised.what << one.err;
        const std::size_t b = files.before, v = files.voxels;
        struct Split {
            const char* what;
            // Must not decrease, as the length of each piece is an unsigned difference. Two equal
            // borders make an empty member. Where the header has its own file, before is 0, so
            // "the header alone" is an empty first member there.
            std::vector<std::size_t> borders;  // where a member ends and the next begins
            std::string trailer;
        } splits[] = {
            {"two members, the border among the voxels", {b + v / 2}, ""},
            {"three members, borders at a voxel's middle and near the end", {b + v / 3 + 1, b + v - 1}, ""},
            {"a member of the header alone", {b}, ""},
            {"a border inside the header", {b / 2, b + v / 2}, ""},
            {"an empty member between two", {b + v / 2, b + v / 2}, ""},
            {"two members and zeros behind them", {b + v / 2}, std::string(100, '\0')},
        };
        for (const Split& split : splits) {
            SCOPED_TRACE(split.what);
            std::string bytes;
            std::size_t from = 0;
            for (const std::size_t border : split.borders) {
                // Each piece is packed by itself and gets its own gzip header, check sum and
                // length.
                bytes += Gz(plain.substr(from, border - from));
                from = border;
            }
            // The rest of the bytes form the last member. The trailer is added as it is, outside
            // of any member.
            bytes += Gz(plain.substr(from)) + split.trailer;
            telvtest::WriteFile(files.data, bytes);
            const StLoad r = Load(format, files.load);
            ASSERT_TRUE(r.loaded) << r.raised.what << r.err;
            EXPECT_TRUE(SameBytes(*r.loaded.image, *one.loaded.image));
        }
    }
    // The file is read in pieces of 64 KiB: a first member (stored, so that
    // its length is known) that ends one byte before the end of the first
    // piece (the next member's magic bytes split between two pieces), at it
    // and one byte after it.
    telvtest::TempDir dir;
    Rek::StRekHeader h = Rek::FreshHeader();
    // 100 x 100 x 10 voxels of 8 bits are 100000 bytes, enough for a first member of about 64 KiB
    // and a second one behind it.
    Rek::Fill(h, 8, 100, 100, 10, 1, 1);
    const std::string plain = std::string(reinterpret_cast<const char*>(h.bytes), Rek::c_nHeaderSize) + Voxels(100000);
    const std::string path = dir.File("pieces.rek.gz");
    std::unique_ptr<CImage> whole;
    for (const std::size_t firstLength : {65535u, 65536u, 65537u}) {
        SCOPED_TRACE("first member of " + std::to_string(firstLength) + " bytes");
        // A first guess that counts one stored block. For 65535 bytes it is 65512. Deflate may use
        // more blocks, each with its own overhead, so the two loops move the split until the
        // length fits.
        std::size_t split = firstLength - 23;  // a stored block: 10 + 5 + n + 8 bytes
        while (Gz(plain.substr(0, split), 0).size() > firstLength) --split;
        while (Gz(plain.substr(0, split), 0).size() < firstLength) ++split;
        const std::string first = Gz(plain.substr(0, split), 0);
        // The length can jump where a new block begins, so the loops may step over the wanted
        // value; the border must be exact for the case to mean anything.
        ASSERT_EQ(first.size(), firstLength);
        telvtest::WriteFile(path, first + Gz(plain.substr(split)));
        StLoad r = LoadCapturing("RekLoader", path);
        ASSERT_TRUE(r.loaded) << r.raised.what << r.err;
        // The file of one member is loaded once, in the first round, and kept for the others. It
        // may overwrite path because the result of the split file is already in r.
        if (!whole) {
            telvtest::WriteFile(path, Gz(plain));
            StLoad one = LoadCapturing("RekLoader", path);
            ASSERT_TRUE(one.loaded) << one.raised.what;
            // A copy, since the loaded document ends with this block while the later rounds still
            // compare with it.
            whole.reset(new CImage(*one.loaded.image));
        }
        EXPECT_TRUE(SameBytes(*r.loaded.image, *whole));
    }
    // No message box may have been recorded in any of the loads above. front() is evaluated only
    // when the check fails, and then the list is not empty.
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
}
