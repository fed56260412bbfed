#include "ImageIO/CImageIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "Image/CImage.h"
#include "ImageIO/CImageFormatBmp.h"
#include "ImageIO/CImageFormatKvx.h"
#include "ImageIO/CImageFormatPexa3d.h"
#include "ImageIO/CImageFormatPxm.h"
#include "ImageIO/ImageIoFormats.h"
#include "System/CException.h"
#include "Value/CSerializer.h"
#include "Value/CTextSerializer.h"
#include "Value/CValueMap.h"

namespace TELV {

// ---------------------------------------------------------------------------
// The handler table

namespace Impl {

namespace {

template <class F>
CImageFormat* OverStream(std::iostream& s, CFileFormat::EnStreamDirection d) {
    return new F(s, d);
}

template <class F>
CImageFormat* FromFile(const char* name, int mode) {
    return new F(name, mode, false);
}

struct StTable {
    std::mutex lock;
    std::array<StImageIoFormat, 8> entries{};
    std::array<bool, 8> present{};

    StTable() {
        Put(CImageIO::FORMAT_PXM, {&OverStream<CImageFormatPxm>, &FromFile<CImageFormatPxm>, nullptr, nullptr});
        Put(CImageIO::FORMAT_KVX, {&OverStream<CImageFormatKvx>, &FromFile<CImageFormatKvx>, nullptr, nullptr});
        Put(CImageIO::FORMAT_BMP, {&OverStream<CImageFormatBmp>, &FromFile<CImageFormatBmp>, nullptr, nullptr});
        Put(CImageIO::FORMAT_PEXA,
            {&OverStream<CImageFormatPexa3d>, &FromFile<CImageFormatPexa3d>, nullptr, nullptr});
    }
    void Put(int format, const StImageIoFormat& e) {
        entries[static_cast<size_t>(format)] = e;
        present[static_cast<size_t>(format)] = true;
    }
};

StTable& Table() {
    static StTable table;
    return table;
}

}  // namespace

bool RegisterImageIoFormat(int format, const StImageIoFormat& entry) {
    if (format < 1 || format > 7)
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::RegisterImageIoFormat"), "Invalid image format id!");
    StTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.Put(format, entry);
    return true;
}

const StImageIoFormat* FindImageIoFormat(int format) {
    if (format < 1 || format > 7) return nullptr;
    StTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.present[static_cast<size_t>(format)] ? &t.entries[static_cast<size_t>(format)] : nullptr;
}

}  // namespace Impl

namespace {

[[noreturn]] void ThrowNotImplemented(const char* function) {
    throw CException(TELV_EXLOC0(function), "Image type not implemented!");
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The text after the last '.', or all of it.
std::string LastExtension(const std::string& text) {
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

bool IsGzName(const char* fileName) {
    return Upper(LastExtension(fileName ? fileName : "")) == "GZ";
}

// The plug-in forms of Load and Save create a loader or saver plug-in by
// name; they come with the plug-in factory of the core library.
//
// ============================================================================
// INTEGRATION POINT (plug-in factory): with a plug-in name, Load and Save
//   1. expand the environment references of the name
//      (CStringTools::UnwrapEnvVars) and create the object with
//      GetPluginObject(nullptr, name, nullptr); unless its
//      TestInterface("CPluginBase") is true: CExBadType "The object does not
//      support the 'CPluginBase' interface!";
//   2. use the given parameter map, or a map of their own, and call the
//      plug-in's Init(nullptr, map);
//   3. Load: store "FilePath" (a CValueString of the name) when absent and set
//      a CValueString "ImageIO::mode" other than "load" to "load"; Save: store
//      "FilePath" always, set "ImageIO::mode" to "save" when absent or a
//      CValueString other than "save", and store a non-owning
//      CValuePointer<CImage> to the image under "Image";
//   4. call UpdateParameters(map) and GetData(map);
//   5. Load returns UnwrapPointer<CImage> of "Image" (detached from the map
//      when the entry owns it; a missing entry raises the map's CExNoData);
//      both release their own map and delete the plug-in.
// Until the factory exists, a plug-in name is refused with CExUnimp.
// ============================================================================
[[noreturn]] void RefusePlugin(const char* function) {
    throw CExUnimp(function, "loading and saving through a plug-in needs the plug-in factory", nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Node

CImageIO::CImageIO(bool loadMode) : m_bLoadMode(loadMode) {}

CImageIO::~CImageIO() = default;

// ============================================================================
// INTEGRATION POINT (processing graph): the class derives from CPNode once the
// graph exists, and then overrides
//   NodeInit: use name = the parameter "use_name" as a bool (true when
//     absent); with use name, file name = the text of the parameter "name"
//     with its environment references expanded (a missing "name" raises the
//     map's CExNoData "No entry found for key '%1'.");
//   Run: without use name, stack input 0 (when present) gives the file name;
//     load mode: Load(file name) stored as stack output 0 in a
//     CValueOwnedPointer<CImage>; save mode: the image is stack input 0 (use
//     name) or 1, a missing input does nothing, otherwise Save(file name,
//     UnwrapPointer<CImage>(input)).
// ============================================================================

void CImageIO::GetPluginSetup(CValueMap& setup) {
    static const char* const loadText =
        "Name = LoadImage\n"
        "Desc = Image loader plugin.Uses the CImageIO interface to load all image types that are natively "
        "supported by korlib2image.\n"
        "DescShort = Load an image from hard drive.\n"
        "Type = Alg\n"
        "SubType = Node\n"
        "Inputs = {{use_name, Bool, \"Flag to decide whether to use the 'name' parameter for static filename "
        "initialization or expect the name at 0th stack input position.\"}, "
        "{name, String, Filename of the image to load.}}\n"
        "Outputs = {}\n"
        "NodeConnects = \"1,1\"\n"
        "NodeInputs = {String, The filename of the input image, true}\n"
        "NodeOutputs = {Pointer<Image>, The image which was loaded.}\n";
    static const char* const saveText =
        "Name = SaveImage\n"
        "Desc = Image saver plugin.Uses the CImageIO interface to save all image types that are natively "
        "supported by korlib2image.\n"
        "DescShort = Save an image to hard drive.\n"
        "Type = Alg\n"
        "SubType = Node\n"
        "Inputs = {use_name, Bool, \"Flag to decide whether to use the 'name' parameter for static filename "
        "initialization or expect the name at 0th stack input position.\"}, "
        "{name, String, Filename of the image to save.}\n"
        "Outputs = {}\n"
        "NodeConnects = \"2,0\"\n"
        "NodeInputs = {String, The filename of the input image, true}, {Pointer<Image>, The Image to store}\n"
        "NodeOutputs = {}\n";
    setup.Clear();
    DeserializeString(new CTextSerializer(true, false, nullptr), m_bLoadMode ? loadText : saveText, &setup);
}

// ---------------------------------------------------------------------------
// Format choice

CImageIO::StFormat CImageIO::StringToFormat(const char* text) {
    if (text == nullptr) return FORMAT_NONE;
    const std::string whole(text);
    const std::string ext = Upper(LastExtension(whole));
    if (ext == "KVX") return FORMAT_KVX;
    if (ext == "PGM" || ext == "PPM" || ext == "PBM") return FORMAT_PXM;
    if (ext == "JPG" || ext == "JPEG") return FORMAT_JPEG;
    if (ext == "BMP") return FORMAT_BMP;
    if (ext == "TIF" || ext == "TIFF") return FORMAT_TIFF;
    if (ext == "PEXA") return FORMAT_PEXA;
    if (ext == "GZ") {
        const size_t dot = whole.rfind('.');
        const std::string before = dot == std::string::npos ? std::string() : whole.substr(0, dot);
        return Upper(LastExtension(before)) == "PEXA" ? FORMAT_PEXA : FORMAT_NONE;
    }
    if (ext == "JP2" || ext == "JP2K") return FORMAT_JPEG2000;
    return FORMAT_NONE;
}

CImageFormat* CImageIO::FormatToObject(StFormat format, std::iostream& stream,
                                       CFileFormat::EnStreamDirection direction) {
    if (format == FORMAT_NONE)
        throw CException(TELV_EXLOC0("TELV::CImageIO::FormatToObject"), "Unknown image type!");
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(format);
    if (format == FORMAT_TIFF || e == nullptr || e->overStream == nullptr)
        ThrowNotImplemented("TELV::CImageIO::FormatToObject");
    return e->overStream(stream, direction);
}

CImage* CImageIO::TryLoadImage(StFormat format, std::iostream& stream) {
    std::unique_ptr<CImageFormat> object(FormatToObject(format, stream, CFileFormat::STREAM_IN));
    if (!object->IsValidType()) return nullptr;
    return object->Image();
}

// ---------------------------------------------------------------------------
// Load

CImage* CImageIO::Load(const char* fileName, const char* pluginName, CValueMap* parameters) {
    (void)parameters;
    if (pluginName != nullptr) RefusePlugin("TELV::CImageIO::Load");
    const char* fn = "TELV::CImageIO::Load";
    const std::string name(fileName ? fileName : "");
    const StFormat format = StringToFormat(name.c_str());
    switch (format) {
        case FORMAT_NONE:
            throw CException(TELV_EXLOC0(fn), CString("Could not determine image format of '%1'!").Arg(name));
        case FORMAT_TIFF: {
            CImage* image = LoadTif(name.c_str());
            if (image == nullptr)
                throw CException(TELV_EXLOC0(fn), CString("Loading tif image '%1' failed!").Arg(name));
            return image;
        }
        case FORMAT_PEXA: {
            CImage* image = LoadPexa(name.c_str());
            if (image == nullptr) throw CException("CImageIO::Load", "LoadPexa failed", nullptr);
            return image;
        }
        case FORMAT_JPEG2000: {
            const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(format);
            if (e == nullptr || e->fromFile == nullptr) ThrowNotImplemented(fn);
            std::unique_ptr<CImageFormat> object(e->fromFile(name.c_str(), 1));
            CImage* image = object->Image();
            if (image == nullptr) throw CException("CImageIO::Load", "LoadJasper failed", nullptr);
            return image;
        }
        default: {
            std::fstream stream(name, std::ios::in | std::ios::binary);
            if (!stream.is_open())
                throw CException(TELV_EXLOC0(fn), CString("Could not access file '%1'!").Arg(name));
            CImage* image = TryLoadImage(format, stream);
            if (image == nullptr)
                throw CException(TELV_EXLOC0(fn), CString("Try to load image '%1' failed!").Arg(name));
            return image;
        }
    }
}

CImage* CImageIO::LoadByName(StFormat format, const char* fileName) {
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(format);
    if (e == nullptr || e->fromFile == nullptr) ThrowNotImplemented("TELV::CImageIO::LoadByName");
    std::unique_ptr<CImageFormat> object(e->fromFile(fileName, 1));
    return object->Image();
}

CImage* CImageIO::LoadBmp(const char* fileName) {
    return LoadByName(FORMAT_BMP, fileName);
}

CImage* CImageIO::LoadKvx(const char* fileName) {
    return LoadByName(FORMAT_KVX, fileName);
}

CImage* CImageIO::LoadJpg(const char* fileName) {
    return LoadByName(FORMAT_JPEG, fileName);
}

CImage* CImageIO::LoadPxm(const char* fileName) {
    return LoadByName(FORMAT_PXM, fileName);
}

CImage* CImageIO::LoadPexa(const char* fileName) {
    CImageFormatPexa3d format(fileName, 1, IsGzName(fileName));
    return format.Image();
}

CImage* CImageIO::LoadTif(const char* fileName) {
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(FORMAT_TIFF);
    if (e == nullptr || e->loadFile == nullptr) ThrowNotImplemented("TELV::CImageIO::LoadTif");
    return e->loadFile(fileName);
}

// ---------------------------------------------------------------------------
// Save

void CImageIO::Save(const char* fileName, const CImage& image, const char* pluginName, CValueMap* parameters) {
    (void)parameters;
    if (pluginName != nullptr) RefusePlugin("TELV::CImageIO::Save");
    const StFormat format = StringToFormat(fileName);
    switch (format) {
        case FORMAT_TIFF: SaveTif(fileName, image); return;
        case FORMAT_PEXA: SavePexa(fileName, image); return;
        default: SaveBuffered(format, fileName, image); return;
    }
}

void CImageIO::SaveBuffered(StFormat format, const char* fileName, const CImage& image) {
    const char* fn = "TELV::CImageIO::Save";
    std::stringstream buffer(std::ios::in | std::ios::out | std::ios::binary);
    {
        std::unique_ptr<CImageFormat> object(FormatToObject(format, buffer, CFileFormat::STREAM_OUT));
        object->PutImage(image);
    }
    if (buffer.fail() || buffer.bad()) throw CExIo(TELV_EXLOC0(fn), "Error writing image!");
    const std::string_view bytes = buffer.view();
    std::ofstream out(fileName ? fileName : "", std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw CExIo(TELV_EXLOC0(fn), CString("Could not open file '%1'!").Arg(fileName ? fileName : ""));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail())
        throw CExIo(TELV_EXLOC0(fn), CString("Error writing file '%1'!").Arg(fileName ? fileName : ""));
}

void CImageIO::SaveBmp(const char* fileName, const CImage& image) {
    SaveBuffered(FORMAT_BMP, fileName, image);
}

void CImageIO::SaveKvx(const char* fileName, const CImage& image) {
    SaveBuffered(FORMAT_KVX, fileName, image);
}

void CImageIO::SaveJpg(const char* fileName, const CImage& image) {
    SaveBuffered(FORMAT_JPEG, fileName, image);
}

void CImageIO::SavePxm(const char* fileName, const CImage& image) {
    SaveBuffered(FORMAT_PXM, fileName, image);
}

void CImageIO::SavePexa(const char* fileName, const CImage& image) {
    // Refuse before the file is created, with the writer's own messages.
    CImageFormatPexa3d::CheckSavable(image);
    CImageFormatPexa3d format(fileName, 2, IsGzName(fileName));
    format.PutImage(image);
}

void CImageIO::SaveTif(const char* fileName, const CImage& image) {
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(FORMAT_TIFF);
    if (e == nullptr || e->saveFile == nullptr) ThrowNotImplemented("TELV::CImageIO::SaveTif");
    e->saveFile(fileName, image);
}

}  // namespace TELV
