// Every tool of the Tools menus of the default parameter file, run by name as
// the tool box loads and runs it (its entry's settings and parameters; an
// image question answered with a copy of the focused image), on tiny inputs
// of every pixel type and on float volumes that hold NaN and infinities. A
// run either refuses with a message (a CException) or answers documents whose
// images each have at least one voxel; on the volumes with odd voxels in one
// corner (with no stored range, their own, or one that counted the
// infinities), the voxels far from that corner come out finite wherever they
// do for the same volume without the odd voxels, and a tool that spreads
// them over several values there still does. On volumes whose values reach
// the ends of their types, no answer holds NaN, nor an infinity where the
// exact result lies within the float range.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QtWidgets/QDialog>

#include "korgui/CDialogHook.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Utils/CException.h"

namespace toolmenusweeptest {
namespace {

using namespace TELV;
using telvtest::At;
using telvtest::MakeImage;
using xelotest::CPluginRunner;

std::string Text(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->GenericType() == CValue::VALTYPE_STRING ? v->String().Str() : std::string();
}

const CValueVector* VectorAt(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->GenericType() == CValue::VALTYPE_VECTOR ? static_cast<const CValueVector*>(v) : nullptr;
}

template <class F>
void EachEntry(const CValueVector& vector, F&& f) {
    for (unsigned i = 0; i < vector.Size(); ++i)
        if (const CValue* e = vector.Entry(CValue_Key(static_cast<int>(i)), false)) f(*e);
}

// The tool entries by call action (a later entry takes the action).
void CollectTools(const CValue& value, std::map<std::string, const CValueMap*>& out) {
    if (value.GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap& map = *value.Map();
        if (!Text(map, "plugin").empty() && !Text(map, "callaction").empty()) out[Text(map, "callaction")] = &map;
        for (auto it = map.begin(); it != map.end(); ++it) CollectTools(*it.Value(), out);
    } else if (value.GenericType() == CValue::VALTYPE_VECTOR) {
        EachEntry(*static_cast<const CValueVector*>(&value), [&](const CValue& e) { CollectTools(e, out); });
    }
}

// The actions of a menu and its submenus, in menu order.
void CollectActions(const CValueVector& menu, std::vector<std::string>& out) {
    EachEntry(menu, [&](const CValue& e) {
        if (e.GenericType() != CValue::VALTYPE_MAP) return;
        const CValueMap& item = *e.Map();
        if (!Text(item, "action").empty()) out.push_back(Text(item, "action"));
        if (const CValueVector* sub = VectorAt(item, "menu")) CollectActions(*sub, out);
    });
}

void FindToolsMenu(const CValue& value, std::vector<std::string>& out) {
    if (value.GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap& map = *value.Map();
        if (Text(map, "text") == "&Tools" && VectorAt(map, "menu")) {
            CollectActions(*VectorAt(map, "menu"), out);
            return;
        }
        for (auto it = map.begin(); it != map.end(); ++it) FindToolsMenu(*it.Value(), out);
    } else if (value.GenericType() == CValue::VALTYPE_VECTOR) {
        EachEntry(*static_cast<const CValueVector*>(&value), [&](const CValue& e) { FindToolsMenu(e, out); });
    }
}

// The image keys an image question of the entry answers.
std::vector<std::string> QuestionKeys(const CValueMap& entry) {
    if (Text(entry, "configplugin") != "wigpak_workbench::ImageQuestion") return {};
    std::vector<std::string> keys;
    if (const CValueVector* images = VectorAt(entry, "images"))
        EachEntry(*images, [&](const CValue& e) {
            if (e.GenericType() == CValue::VALTYPE_MAP && !Text(*e.Map(), "key").empty())
                keys.push_back(Text(*e.Map(), "key"));
        });
    if (keys.empty()) keys.push_back("Image2");
    return keys;
}

// ---- inputs

struct StInput {
    std::string name;
    std::function<std::unique_ptr<CImage>()> make;
};

template <class T>
std::unique_ptr<CImage> Pattern(const IImage::CType& type, const CSize& size) {
    std::vector<T> v;
    const std::uint64_t n = size.Elements();
    for (std::uint64_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, std::complex<float>>)
            v.emplace_back(static_cast<float>(i) * 0.5f + 1.0f, static_cast<float>(i % 3));
        else if constexpr (std::is_same_v<T, float>)
            v.push_back(static_cast<float>(i) * 0.25f + 0.5f);
        else if (type == IMAGE_BINARY_FG)
            v.push_back(static_cast<T>(i % 2 == 0 ? 1 : 0));
        else
            v.push_back(static_cast<T>((i * 37 + 5) % 200 + 1));
    }
    return MakeImage<T>(type, size, v);
}

std::vector<StInput> TinyInputs() {
    const std::pair<const char*, CSize> sizes[] = {
        {"1x1x1", CSize(1, 1, 1)}, {"1x16x1", CSize(1, 16, 1)}, {"2x2x2", CSize(2, 2, 2)}, {"1x1", CSize(1, 1)}};
    std::vector<StInput> out;
    for (const auto& [sizeName, size] : sizes) {
        const CSize s = size;
        const std::string n = sizeName;
        out.push_back({"binary " + n, [s] { return Pattern<std::uint8_t>(IMAGE_BINARY_FG, s); }});
        out.push_back({"grey8 " + n, [s] { return Pattern<std::uint8_t>(IMAGE_GREY_8, s); }});
        out.push_back({"grey16 " + n, [s] { return Pattern<std::uint16_t>(IMAGE_GREY_16, s); }});
        out.push_back({"grey32 " + n, [s] { return Pattern<std::uint32_t>(IMAGE_GREY_32, s); }});
        out.push_back({"float " + n, [s] { return Pattern<float>(IMAGE_GREY_F, s); }});
        out.push_back({"complex " + n, [s] { return Pattern<std::complex<float>>(IMAGE_COMPLEX_F, s); }});
    }
    return out;
}

// The float ramp 0..1 of 20 x 18 x 16 voxels, with odd voxels near the
// corner at the origin; the far block (x >= 10, y >= 9, z >= 8) is at least
// seven voxels from each of them.
const CSize c_ramp(20, 18, 16);
constexpr std::int64_t c_farX = 10, c_farY = 9, c_farZ = 8;

// The ramp's stored range: none, its own [0, 1], or one that counted the
// infinities ([-inf, inf]).
enum class EnStored { None, Finite, Infinite };

std::unique_ptr<CImage> Ramp(const std::vector<std::pair<std::int64_t, float>>& odd, EnStored stored) {
    const std::uint64_t n = c_ramp.Elements();
    std::vector<float> v(n);
    for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) / static_cast<float>(n - 1);
    for (const auto& [at, value] : odd) v[static_cast<std::size_t>(at)] = value;
    auto image = MakeImage<float>(IMAGE_GREY_F, c_ramp, v);
    if (stored != EnStored::None) {
        const double end = stored == EnStored::Finite ? 1.0 : std::numeric_limits<double>::infinity();
        CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax,
                                      CValueVector(new CValueDouble(stored == EnStored::Finite ? 0.0 : -end),
                                                   new CValueDouble(end)));
    }
    return image;
}

constexpr std::int64_t Voxel(std::int64_t x, std::int64_t y, std::int64_t z) { return x + 20 * (y + 18 * z); }

struct StOddVolume {
    std::string name;
    std::vector<std::pair<std::int64_t, float>> odd;
};
const float c_nan = std::numeric_limits<float>::quiet_NaN();
const float c_inf = std::numeric_limits<float>::infinity();
const StOddVolume c_oddVolumes[] = {
    {"ramp with NaN, +inf and -inf", {{Voxel(1, 1, 1), c_nan}, {Voxel(2, 1, 1), c_inf}, {Voxel(1, 2, 1), -c_inf}}},
    {"ramp with +inf", {{Voxel(2, 1, 1), c_inf}}},
    {"ramp with -inf", {{Voxel(1, 2, 1), -c_inf}}},
    {"ramp with NaN", {{Voxel(1, 1, 1), c_nan}}},
};

// ---- runs

struct StRun {
    bool offered = false;          // TestParameters answered true
    std::string refusal;           // the message of a CException
    std::string fault;             // anything else that went wrong
    std::vector<std::unique_ptr<CImage>> images;
    std::size_t documents = 0;
};

StRun RunTool(const CValueMap& entry, std::unique_ptr<CImage> input) {
    StRun r;
    std::unique_ptr<CPluginBase> tool(GetNewPluginInstance(Text(entry, "plugin").c_str()));
    if (!tool) {
        r.fault = "no plug-in " + Text(entry, "plugin");
        return r;
    }
    CPluginRunner run(std::move(tool));
    const CImage copy(*input);
    try {
        run.Plugin().Init(nullptr, entry);
        run.Plugin().UpdateParameters(entry);
        run.SetImage(std::move(input), "sweep");
        if (!run.Test()) return r;
        r.offered = true;
        run.Update();
        const std::vector<std::string> keys = QuestionKeys(entry);
        if (!keys.empty()) {
            const CValue* p = entry.Entry(CValue_Key("parameters"), false);
            if (p && p->GenericType() == CValue::VALTYPE_MAP)
                for (auto it = p->Map()->begin(); it != p->Map()->end(); ++it)
                    run.SetParameter(it.Key().ToString(), it.Value()->Clone(CValue::TF_NONE));
            for (const std::string& key : keys) run.SetImageParameter(key, std::make_unique<CImage>(copy));
            run.Update();
        }
        run.GetData();
    } catch (const CException& e) {
        r.refusal = e.what();
        if (r.refusal.empty()) r.fault = std::string("a CException without a message: ") + e.FormattedWhat();
        return r;
    } catch (const Xelo::CException& e) {
        r.refusal = e.what();
        if (r.refusal.empty()) r.fault = "an Xelo exception without a message";
        return r;
    } catch (const std::exception& e) {
        r.fault = std::string("std::exception: ") + e.what();
        return r;
    } catch (...) {
        r.fault = "an exception of an unknown kind";
        return r;
    }
    r.documents = run.OutputCount();
    for (std::size_t i = 0; i < run.OutputCount(); ++i) {
        try {
            r.images.push_back(std::make_unique<CImage>(run.Output(i)));
        } catch (const std::exception&) {
            // A document without an image (a table, a text).
        }
    }
    return r;
}

std::string SizeText(const CImage& image) {
    const CSize& s = image.Size();
    std::ostringstream t;
    t << s.x << " x " << s.y;
    if (s.Dim() == 3) t << " x " << s.z;
    return t.str();
}

bool HasVoxels(const CImage& image) {
    const CSize& s = image.Size();
    return s.x > 0 && s.y > 0 && (s.Dim() < 3 || s.z > 0);
}

// The far block's values as doubles (complex: magnitude), or empty for a
// pixel type the sweep does not read or a size other than the ramp's.
std::vector<double> FarBlock(const CImage& image) {
    std::vector<double> out;
    if (image.Size().Dim() != 3 || image.Size().x != c_ramp.x || image.Size().y != c_ramp.y ||
        image.Size().z != c_ramp.z)
        return out;
    const IImage::CType& t = image.Type();
    for (std::int64_t z = c_farZ; z < c_ramp.z; ++z)
        for (std::int64_t y = c_farY; y < c_ramp.y; ++y)
            for (std::int64_t x = c_farX; x < c_ramp.x; ++x) {
                if (t == IMAGE_BINARY_FG || t == IMAGE_GREY_8 || t == IMAGE_BOOL)
                    out.push_back(At<std::uint8_t>(image, x, y, z));
                else if (t == IMAGE_GREY_16)
                    out.push_back(At<std::uint16_t>(image, x, y, z));
                else if (t == IMAGE_GREY_32)
                    out.push_back(At<std::uint32_t>(image, x, y, z));
                else if (t == IMAGE_GREY_F)
                    out.push_back(At<float>(image, x, y, z));
                else if (t == IMAGE_COMPLEX_F)
                    out.push_back(std::abs(At<std::complex<float>>(image, x, y, z)));
                else
                    return {};
            }
    return out;
}

class ToolMenuSweep : public ::testing::Test {
protected:
    void SetUp() override {
        // Dialogs a tool opens while it runs are cancelled.
        CDialogHook::SetHandler([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
        m_file.reset(CXmlSerializer2::DeserializeFile(TELV_DEFAULT_PARAMS_SOURCE));
        ASSERT_NE(m_file, nullptr);
        std::map<std::string, const CValueMap*> entries;
        CollectTools(*m_file, entries);
        std::vector<std::string> actions;
        FindToolsMenu(*m_file, actions);
        ASSERT_GT(actions.size(), 80u);
        std::set<std::string> seen;
        for (const std::string& action : actions) {
            if (!seen.insert(action).second) continue;
            const auto it = entries.find(action);
            // An entry of the menu without a tool (a setting) runs nothing.
            if (it == entries.end()) continue;
            m_tools.push_back({action, it->second});
        }
    }
    void TearDown() override { CDialogHook::ClearHandler(); }

    std::unique_ptr<CValueMap> m_file;
    std::vector<std::pair<std::string, const CValueMap*>> m_tools;
};

TEST_F(ToolMenuSweep, TinyInputsGiveVoxelsOrARefusal) {
    const std::vector<StInput> inputs = TinyInputs();
    int offered = 0, refused = 0;
    for (const auto& [action, entry] : m_tools) {
        const auto start = std::chrono::steady_clock::now();
        for (const StInput& input : inputs) {
            SCOPED_TRACE(action + " on " + input.name);
            const StRun r = RunTool(*entry, input.make());
            EXPECT_EQ(r.fault, "");
            if (!r.offered) continue;
            ++offered;
            if (!r.refusal.empty()) {
                ++refused;
                continue;
            }
            for (const auto& image : r.images) EXPECT_TRUE(HasVoxels(*image)) << "answered " << SizeText(*image);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 2.0) std::cout << action << " took " << seconds << " s on the tiny inputs\n";
    }
    std::cout << offered << " runs offered, " << refused << " refused\n";
    EXPECT_GT(offered, 300);
}

TEST_F(ToolMenuSweep, OddVoxelsStayWhereTheyAre) {
    int compared = 0;
    for (const auto& [action, entry] : m_tools) {
        for (const EnStored stored : {EnStored::None, EnStored::Finite, EnStored::Infinite}) {
            const std::string range = stored == EnStored::None     ? "no stored range"
                                      : stored == EnStored::Finite ? "the stored range [0, 1]"
                                                                   : "the stored range [-inf, inf]";
            const StRun clean = RunTool(*entry, Ramp({}, stored == EnStored::None ? stored : EnStored::Finite));
            EXPECT_EQ(clean.fault, "") << action << " on the ramp";
            if (!clean.offered) break;
            for (const StOddVolume& volume : c_oddVolumes) {
                SCOPED_TRACE(action + " on the " + volume.name + " with " + range);
                const StRun odd = RunTool(*entry, Ramp(volume.odd, stored));
                EXPECT_EQ(odd.fault, "");
                if (!odd.offered || !odd.refusal.empty()) continue;
                for (const auto& image : odd.images)
                    EXPECT_TRUE(HasVoxels(*image)) << "answered " << SizeText(*image);
                if (!clean.refusal.empty() || clean.images.size() != odd.images.size()) continue;
                for (std::size_t i = 0; i < odd.images.size(); ++i) {
                    const std::vector<double> want = FarBlock(*clean.images[i]);
                    const std::vector<double> got = FarBlock(*odd.images[i]);
                    if (want.empty() || got.size() != want.size()) continue;
                    ++compared;
                    std::size_t lost = 0;
                    for (std::size_t k = 0; k < want.size(); ++k)
                        if (std::isfinite(want[k]) && !std::isfinite(got[k])) ++lost;
                    EXPECT_EQ(lost, 0u) << "far voxels of answer " << i << " no longer finite";
                    const std::size_t spread = std::set<double>(want.begin(), want.end()).size();
                    const std::size_t kept = std::set<double>(got.begin(), got.end()).size();
                    if (spread > 1) {
                        EXPECT_GT(kept, 1u) << "answer " << i << " holds " << kept << " value(s) far away, " << spread
                                            << " without the odd voxels";
                    }
                    if (want != got)
                        std::cout << action << " on the " << volume.name << " with " << range << ": answer " << i
                                  << " differs far from the odd voxels\n";
                }
            }
        }
    }
    // About twenty tools take float volumes and answer one of the ramp's size.
    EXPECT_GT(compared, 180);
}

// ---- one-slice volumes

// A volume of one slice holds the pixels of a plane: every tool that takes
// both answers it as it answers the plane (the same values, the plane's
// extents with a z extent of 1 where the answer is a volume), or refuses
// naming the one slice.
std::vector<double> Values(const CImage& image) {
    std::vector<double> out;
    const CSize& s = image.Size();
    const std::int64_t nz = s.Dim() == 3 ? s.z : 1;
    const IImage::CType& t = image.Type();
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (t == IMAGE_BINARY_FG || t == IMAGE_GREY_8 || t == IMAGE_BOOL || t == IMAGE_BINARY_BG)
                    out.push_back(At<std::uint8_t>(image, x, y, z));
                else if (t == IMAGE_GREY_16)
                    out.push_back(At<std::uint16_t>(image, x, y, z));
                else if (t == IMAGE_GREY_32)
                    out.push_back(At<std::uint32_t>(image, x, y, z));
                else if (t == IMAGE_GREY_F)
                    out.push_back(At<float>(image, x, y, z));
                else if (t == IMAGE_COMPLEX_F) {
                    out.push_back(At<std::complex<float>>(image, x, y, z).real());
                    out.push_back(At<std::complex<float>>(image, x, y, z).imag());
                } else
                    return {};
            }
    return out;
}

// Equal values, NaN equal to NaN; the first differing index, or -1.
std::int64_t FirstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return static_cast<std::int64_t>(i);
    return -1;
}

// The plane's extents as the one-slice answer has them.
bool SameExtents(const CImage& plane, const CImage& slice) {
    const CSize& p = plane.Size();
    const CSize& s = slice.Size();
    if (p.x != s.x || p.y != s.y) return false;
    if (p.Dim() == 3) return s.Dim() == 3 && s.z == p.z;
    return s.Dim() == 2 || (s.Dim() == 3 && s.z == 1);
}

struct StPlane {
    std::string name;
    IImage::CType type;
    CSize size;
};

template <class T>
std::unique_ptr<CImage> Scatter(const IImage::CType& type, const CSize& size) {
    const std::uint64_t n = size.Elements();
    std::vector<T> v(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t h = (i * 2654435761u) >> 7;
        if (type == IMAGE_BINARY_FG) v[i] = static_cast<T>(h % 3 == 0 ? 0 : 1);
        else if constexpr (std::is_same_v<T, float>) v[i] = static_cast<float>(h % 97) * 0.5f - 7.0f;
        else v[i] = static_cast<T>(h % 9 + 1);
    }
    return MakeImage<T>(type, size, v);
}

std::unique_ptr<CImage> PlaneImage(const IImage::CType& type, const CSize& size) {
    if (type == IMAGE_BINARY_FG || type == IMAGE_GREY_8) return Scatter<std::uint8_t>(type, size);
    if (type == IMAGE_GREY_16) return Scatter<std::uint16_t>(type, size);
    return Scatter<float>(type, size);
}

std::vector<StPlane> OnePlanes() {
    std::vector<StPlane> out;
    // Every width from 1 to 70 (rows shorter and longer than the vector
    // blocks of 16 and 32), a few heights in turn.
    for (std::int64_t x = 1; x <= 70; ++x) {
        const std::int64_t y = std::int64_t{1} + (x * 3) % 5;
        out.push_back({"grey8", IMAGE_GREY_8, CSize(x, y)});
    }
    for (std::int64_t x : {1, 2, 3, 17, 33, 40}) {
        out.push_back({"binary", IMAGE_BINARY_FG, CSize(x, 4)});
        out.push_back({"grey16", IMAGE_GREY_16, CSize(x, 3)});
        out.push_back({"float", IMAGE_GREY_F, CSize(x, 5)});
    }
    return out;
}

// Tools that, by their design, treat a volume of one slice as a volume.
struct StOwnWay {
    const char* action;
    const char* finding;  // how the finding starts
    const char* why;
};
const StOwnWay c_ownWays[] = {
    {"tool_fill_holes", "answer 0 differs",
     "the border marker counts the pixels at either end of every axis: a volume of one slice has no interior"},
    {"tool_zarn_convexify", "answer 0 differs",
     "the hull of a flat object does not span the volume's three dimensions: every hull fails, is counted, and the object keeps its pixels"},
    {"tool_niblack", "not offered", "the local thresholds take volumes of two slices or more"},
    {"tool_niblack_exact", "not offered", "the local thresholds take volumes of two slices or more"},
    {"tool_sauvola", "not offered", "the local thresholds take volumes of two slices or more"},
    {"tool_field_features", "refused: Function 'Xelo::CFieldFeaturesCalculator::CFieldFeaturesCalculator'",
     "the field features need two pixels along every axis and name the size"},
};

TEST_F(ToolMenuSweep, OneSliceVolumesAnswerAsTheirPlanes) {
    const std::vector<StPlane> planes = OnePlanes();
    int compared = 0;
    std::map<std::string, std::string> findings;  // the first per tool
    for (const auto& [action, entry] : m_tools) {
        const auto start = std::chrono::steady_clock::now();
        for (const StPlane& plane : planes) {
            const CSize& p = plane.size;
            const std::string what = action + " on " + plane.name + " " + std::to_string(p.x) + " x " +
                                     std::to_string(p.y);
            SCOPED_TRACE(what);
            const StRun flat = RunTool(*entry, PlaneImage(plane.type, p));
            if (!flat.offered || !flat.refusal.empty() || !flat.fault.empty()) continue;
            auto volume = PlaneImage(plane.type, p);
            auto slice = std::make_unique<CImage>(plane.type, CSize(p.x, p.y, 1));
            for (std::int64_t y = 0; y < p.y; ++y)
                std::memcpy(slice->Buffer().Ptr() + y * slice->Stride().y, volume->Buffer().Ptr() + y * volume->Stride().y,
                            static_cast<std::size_t>(p.x * volume->Stride().x));
            const StRun thick = RunTool(*entry, std::move(slice));
            EXPECT_EQ(thick.fault, "");
            std::string finding;
            if (!thick.offered) finding = "not offered for the one-slice volume";
            else if (!thick.refusal.empty() && thick.refusal.find("slice") == std::string::npos)
                finding = "refused: " + thick.refusal;
            else if (thick.refusal.empty() && thick.images.size() != flat.images.size())
                finding = std::to_string(thick.images.size()) + " images, the plane " + std::to_string(flat.images.size());
            for (std::size_t i = 0; finding.empty() && thick.refusal.empty() && i < flat.images.size(); ++i) {
                const CImage& a = *flat.images[i];
                const CImage& b = *thick.images[i];
                if (!(a.Type() == b.Type())) finding = "answer " + std::to_string(i) + " of another type";
                else if (!SameExtents(a, b))
                    finding = "answer " + std::to_string(i) + " of " + SizeText(b) + ", the plane's " + SizeText(a);
                else if (const std::int64_t d = FirstDifference(Values(a), Values(b)); d >= 0)
                    finding = "answer " + std::to_string(i) + " differs at value " + std::to_string(d);
                ++compared;
            }
            if (finding.empty()) continue;
            const StOwnWay* own = nullptr;
            for (const StOwnWay& w : c_ownWays)
                if (action == w.action && finding.rfind(w.finding, 0) == 0) own = &w;
            // Every other finding fails, the first of a tool with its input named.
            const std::string line = what + ": " + finding + (own ? " (as designed: " + std::string(own->why) + ")" : "");
            const auto [at, first] = findings.emplace(action + (own ? "" : " fails"), line);
            if (!own && first) ADD_FAILURE() << finding;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 1.0) std::cout << action << " took " << seconds << " s on the one-slice volumes\n";
    }
    for (const auto& [action, finding] : findings) std::cout << finding << "\n";
    std::cout << compared << " answers of one-slice volumes compared with their planes\n";
    EXPECT_GT(compared, 2000);
}

// ---- values at the ends of the types

// 8 x 6 x 4 volumes whose values reach the ends of their type: every exact
// result a tool can give of them from finite values is finite or beyond the
// float range.
const CSize c_edge(8, 6, 4);

struct StEdgeVolume {
    std::string name;
    std::function<std::unique_ptr<CImage>(double scale)> make;  // float volumes: times a power of two
    bool large = false;  // values near the top of the float range
};

template <class T>
std::unique_ptr<CImage> EdgeImage(const IImage::CType& type, const std::function<T(std::uint64_t)>& value) {
    std::vector<T> v(c_edge.Elements());
    for (std::uint64_t i = 0; i < v.size(); ++i) v[i] = value(i);
    return MakeImage<T>(type, c_edge, v);
}

std::vector<StEdgeVolume> EdgeVolumes() {
    constexpr float fmax = std::numeric_limits<float>::max();
    const std::uint64_t n = c_edge.Elements();
    auto floats = [](std::function<float(std::uint64_t)> value) {
        return [value](double scale) {
            return EdgeImage<float>(IMAGE_GREY_F, [&](std::uint64_t i) {
                return static_cast<float>(static_cast<double>(value(i)) * scale);
            });
        };
    };
    return {
        {"u8 all 255", [](double) { return EdgeImage<std::uint8_t>(IMAGE_GREY_8, [](std::uint64_t) { return 255; }); }},
        {"u16 over 0..65535",
         [n](double) {
             return EdgeImage<std::uint16_t>(IMAGE_GREY_16, [n](std::uint64_t i) {
                 return static_cast<std::uint16_t>(i * 65535 / (n - 1));
             });
         }},
        {"u32 near 2^32 - 1",
         [](double) {
             return EdgeImage<std::uint32_t>(IMAGE_GREY_32, [](std::uint64_t i) {
                 return static_cast<std::uint32_t>(4294967295u - (i * 7919) % 1000);
             });
         }},
        {"f32 with +-FLT_MAX",
         floats([](std::uint64_t i) {
             const float pattern[6] = {fmax, -fmax, 0.75f * fmax, -fmax, fmax, -0.5f * fmax};
             return pattern[(i * 5 + i / 8) % 6];
         }),
         true},
        {"f32 of FLT_MAX and ordinary values",
         floats([](std::uint64_t i) { return i % 5 == 0 ? fmax : static_cast<float>(i % 7) - 3.0f; }), true},
        {"f32 denormals and -0.0",
         floats([](std::uint64_t i) {
             const float dmin = std::numeric_limits<float>::denorm_min();
             const float pattern[6] = {-0.0f, dmin, 0.0f, -dmin, 0.5f * std::numeric_limits<float>::min(), -0.0f};
             return pattern[(i * 7 + i / 6) % 6];
         })},
        {"f32 ramp of 1e-30 steps", floats([](std::uint64_t i) { return static_cast<float>(i) * 1e-30f; })},
        {"f32 ramp of 1e30 steps", floats([](std::uint64_t i) { return static_cast<float>(i) * 1e30f; }), true},
        {"complex with +-FLT_MAX parts",
         [](double scale) {
             return EdgeImage<std::complex<float>>(IMAGE_COMPLEX_F, [scale](std::uint64_t i) {
                 const float pattern[5] = {fmax, -fmax, 0.5f * fmax, -0.25f * fmax, 0.0f};
                 return std::complex<float>(static_cast<float>(pattern[i % 5] * scale),
                                            static_cast<float>(pattern[(i * 3 + 1) % 5] * scale));
             });
         },
         true},
    };
}

// The float values of an image (complex: both parts), empty for other types.
std::vector<double> FloatValues(const CImage& image) {
    std::vector<double> out;
    const CSize& s = image.Size();
    const std::int64_t nz = s.Dim() == 3 ? s.z : 1;
    const bool complex = image.Type() == IMAGE_COMPLEX_F;
    if (image.Type() != IMAGE_GREY_F && !complex) return out;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (complex) {
                    const std::complex<float> c = At<std::complex<float>>(image, x, y, z);
                    out.push_back(c.real());
                    out.push_back(c.imag());
                } else {
                    out.push_back(At<float>(image, x, y, z));
                }
            }
    return out;
}

// The power of two d with which an answer scales as the volume does (the
// answers a of the volume times 2^-s and b of it times 2^-(s+1): a = 2^d b
// at every voxel), or -1 when it does not scale so.
int ScalingDegree(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return -1;
    int degree = -1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!std::isfinite(a[i]) || !std::isfinite(b[i])) return -1;
        if (a[i] == 0.0 && b[i] == 0.0) continue;
        int d = -1;
        for (int k = 0; k <= 2; ++k)
            if (std::fabs(a[i] - std::ldexp(b[i], k)) <= 1e-5 * std::fabs(a[i])) d = k;
        if (d < 0 || (degree >= 0 && d != degree)) return -1;
        degree = d;
    }
    return degree;
}

TEST_F(ToolMenuSweep, ValueEdgesGiveNoNaNAndNoInfinityFloatCouldAvoid) {
    // The large volumes are also run at 2^-100 and 2^-101 of their values:
    // a tool whose answers scale with them (as a power of two) shows there
    // what it answers for the volume itself, and an infinity where that is
    // within the float range is a fault. Elsewhere (integer volumes, tiny
    // float values) no exact result leaves the float range.
    constexpr int c_shift = 100;
    const std::vector<StEdgeVolume> volumes = EdgeVolumes();
    int checked = 0, scaled = 0;
    for (const auto& [action, entry] : m_tools) {
        for (const StEdgeVolume& volume : volumes) {
            SCOPED_TRACE(action + " on " + volume.name);
            const StRun r = RunTool(*entry, volume.make(1.0));
            EXPECT_EQ(r.fault, "");
            if (!r.offered || !r.refusal.empty()) continue;
            std::vector<StRun> down;
            if (volume.large)
                for (int s : {c_shift, c_shift + 1}) down.push_back(RunTool(*entry, volume.make(std::ldexp(1.0, -s))));
            for (std::size_t i = 0; i < r.images.size(); ++i) {
                const std::vector<double> got = FloatValues(*r.images[i]);
                if (got.empty()) continue;
                ++checked;
                std::size_t nan = 0, inf = 0, avoidable = 0;
                for (const double v : got) {
                    nan += std::isnan(v) ? 1 : 0;
                    inf += std::isinf(v) ? 1 : 0;
                }
                EXPECT_EQ(nan, 0u) << "answer " << i << " holds NaN for finite input";
                if (!volume.large) {
                    EXPECT_EQ(inf, 0u) << "answer " << i << " holds an infinity";
                    continue;
                }
                if (inf == 0) continue;
                const bool comparable = down.size() == 2 && down[0].refusal.empty() && down[1].refusal.empty() &&
                                        down[0].images.size() == r.images.size() &&
                                        down[1].images.size() == r.images.size();
                const std::vector<double> a = comparable ? FloatValues(*down[0].images[i]) : std::vector<double>();
                const int degree = comparable ? ScalingDegree(a, FloatValues(*down[1].images[i])) : -1;
                if (degree < 0 || a.size() != got.size()) {
                    std::cout << action << " on " << volume.name << ": answer " << i << " holds " << inf
                              << " infinities, not checked (its answers do not scale with the volume)\n";
                    continue;
                }
                ++scaled;
                for (std::size_t k = 0; k < got.size(); ++k) {
                    const double exact = std::ldexp(a[k], c_shift * degree);
                    if (std::isinf(got[k]) && std::fabs(exact) < 0.99 * std::numeric_limits<float>::max())
                        ++avoidable;
                }
                std::cout << action << " on " << volume.name << ": answer " << i << " holds " << inf
                          << " infinities, of degree " << degree << " (" << avoidable << " avoidable)\n";
                EXPECT_EQ(avoidable, 0u) << "answer " << i << " holds " << avoidable
                                         << " infinities where the exact value (degree " << degree
                                         << ") is within the float range";
            }
        }
    }
    std::cout << checked << " float answers checked, " << scaled << " with infinities against their scaled runs\n";
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace toolmenusweeptest
