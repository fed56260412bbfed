/*
 * Turns a file name into an image and back, choosing the format from the extension; a plug-in node
 * offers the same through Run. Handlers come from one mutex-guarded table of factory functions:
 * PXM, KVX, BMP and PEXA are entered when it is built, other formats once RegisterImageIoFormat is
 * called. Load wraps the opened file in a stream for the handler, while Save lets the handler fill
 * a memory buffer and writes the file last. PEXA and TIFF bypass that stream and buffer route, and
 * a caller that names a plug-in bypasses the table altogether.
 */
#include "korlib2image/ImageIO/CImageIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ext/stdio_filebuf.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatBmp.h"
#include "korlib2image/ImageIO/CImageFormatJpg.h"
#include "korlib2image/ImageIO/CImageFormatKvx.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageFormatPxm.h"
#include "korlib2image/ImageIO/ImageIoFormats.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV {

// ---------------------------------------------------------------------------
// The handler table

namespace Impl {

namespace {

// Gives the constructors of different handler classes one plain function signature, so that their
// addresses can sit in the table. The caller owns the returned object.
template <class F>
CImageFormat* OverStream(std::iostream& s, CFileFormat::EnStreamDirection d) {
    return new F(s, d);
}

// Passes false for gz, so a handler made through the table does not get the compression flag;
// LoadPexa and SavePexa build their handler directly for that reason.
template <class F>
CImageFormat* FromFile(const char* name, int mode) {
    return new F(name, mode, false);
}

// Both arrays are indexed by the format id itself. Valid ids are 1 to 7, so slot 0 stays empty and
// the size is 8. The present flag tells a registered format from a slot that merely holds null
// functions.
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
    // Neither checks the range nor takes the lock: the constructor runs before the table can be
    // shared, and RegisterImageIoFormat does both before it calls this. A second call for the same
    // id replaces the entry.
    void Put(int format, const StImageIoFormat& e) {
        entries[static_cast<size_t>(format)] = e;
        present[static_cast<size_t>(format)] = true;
    }
};

// The table is built on first use, and the language makes that construction thread-safe.
// Registration can therefore run from a static initializer in another source file, whatever the
// initialization order.
StTable& Table() {
    static StTable table;
    return table;
}

}  // namespace

// Returns true so that the call can also initialize a static variable. Registering an id again
// overwrites the built-in or earlier entry.
bool RegisterImageIoFormat(int format, const StImageIoFormat& entry) {
    if (format < 1 || format > 7)
        throw CExBadParam(TELV_EXLOC0("TELV::Impl::RegisterImageIoFormat"), "Invalid image format id!");
    StTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.Put(format, entry);
    return true;
}

// Returns null for an id out of range or not registered. The pointer refers into the static array,
// whose elements do not move, so it remains valid after the lock is released. A found entry can
// still hold null functions, which is why callers test the one they need as well.
const StImageIoFormat* FindImageIoFormat(int format) {
    if (format < 1 || format > 7) return nullptr;
    StTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.present[static_cast<size_t>(format)] ? &t.entries[static_cast<size_t>(format)] : nullptr;
}

}  // namespace Impl

namespace {

// Being noreturn, it lets callers use the entry right after their null test without an else
// branch.
[[noreturn]] void ThrowNotImplemented(const char* function) {
    throw CException(TELV_EXLOC0(function), "Image type not implemented!");
}

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The text after the last '.', or all of it.
std::string LastExtension(const std::string& text) {
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

// Looks at the last extension alone: "a.pexa.gz" gives true, "a.pexa" false. A null name counts as
// empty and gives false.
bool IsGzName(const char* fileName) {
    return Upper(LastExtension(fileName ? fileName : "")) == "GZ";
}

}  // namespace

// ---------------------------------------------------------------------------
// Node

CImageIO::CImageIO(bool loadMode) : m_bLoadMode(loadMode) {}

CImageIO::~CImageIO() = default;

// Environment variables are expanded here, once, and only for a name taken from the parameters.
// With use_name off, the name entry is not read and Run takes the name from the stack as it
// stands.
void CImageIO::NodeInit() {
    CValueMap& p = Parameters();
    m_bUseName = p.EntryBool(CValue_Key("use_name"), true);
    if (m_bUseName) {
        const CValue* name = p.Entry(CValue_Key("name"), true);
        m_strFileName = CStringTools::UnwrapEnvVars(name->String().c_str());
    }
}

void CImageIO::Run() {
    // Without an input at position 0 the file name keeps its former value.
    if (!m_bUseName)
        if (const CValue* input = GetStackInput(0, false)) m_strFileName = input->String().String();
    if (m_bLoadMode) {
        std::unique_ptr<CImage> image(Load(m_strFileName.c_str()));
        // Ownership passes from the unique_ptr to the stack value, which then has to delete the
        // image.
        SetStackOutput(0, new CValueOwnedPointer<CImage>(image.release()));
        return;
    }
    // The image moves up one place when the name occupies input 0: position 0 with use_name on,
    // position 1 with it off.
    const CValue* input = GetStackInput(m_bUseName ? 0 : 1, false);
    // A missing input ends the run quietly with nothing saved, whereas an input that holds no
    // image is an error.
    if (input == nullptr) return;
    const CImage* image = UnwrapPointer<CImage>(input);
    if (image == nullptr) throw CExNoData(TELV_EXLOC("TELV::CImageIO::Run", this), "No image to save!");
    Save(m_strFileName.c_str(), *image);
}

void CImageIO::GetPluginSetup(CValueMap& setup) {
    // The setup is text that gets parsed at run time, one "key = value" entry per line, so the
    // line ends and the escaped quotes are part of the syntax. The order of NodeInputs has to
    // match the stack positions used in Run.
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
    // Entries already in the caller's map are dropped before the text for the current mode is read
    // in.
    setup.Clear();
    DeserializeString(new CTextSerializer(true, false, nullptr), m_bLoadMode ? loadText : saveText, &setup);
}

// ---------------------------------------------------------------------------
// Format choice

CImageIO::StFormat CImageIO::StringToFormat(const char* text) {
    // Matching ignores case. As LastExtension returns the whole text when there is no dot, a bare
    // "bmp" is accepted just like "x.bmp".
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
        // A gz name counts only when PEXA lies beneath it. For "scan.pexa.gz", before is
        // "scan.pexa" and the result is FORMAT_PEXA; "scan.bmp.gz" and a bare "gz" both give
        // FORMAT_NONE.
        const size_t dot = whole.rfind('.');
        const std::string before = dot == std::string::npos ? std::string() : whole.substr(0, dot);
        return Upper(LastExtension(before)) == "PEXA" ? FORMAT_PEXA : FORMAT_NONE;
    }
    if (ext == "JP2" || ext == "JP2K") return FORMAT_JPEG2000;
    return FORMAT_NONE;
}

// The caller owns the handler, which works on the caller's stream, so the stream has to outlive
// it. An unknown format and a known one without a stream handler throw different messages.
CImageFormat* CImageIO::FormatToObject(StFormat format, std::iostream& stream,
                                       CFileFormat::EnStreamDirection direction) {
    if (format == FORMAT_NONE)
        throw CException(TELV_EXLOC0("TELV::CImageIO::FormatToObject"), "Unknown image type!");
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(format);
    // TIFF is refused here even if its entry has a stream function; it is served by the loadFile
    // and saveFile functions of its entry.
    if (format == FORMAT_TIFF || e == nullptr || e->overStream == nullptr)
        ThrowNotImplemented("TELV::CImageIO::FormatToObject");
    return e->overStream(stream, direction);
}

// Null means that the handler did not accept the data, and Load turns it into an exception. The
// handler is destroyed on return, while the image goes to the caller.
CImage* CImageIO::TryLoadImage(StFormat format, std::iostream& stream) {
    std::unique_ptr<CImageFormat> object(FormatToObject(format, stream, CFileFormat::STREAM_IN));
    if (!object->IsValidType()) return nullptr;
    return object->Image();
}

// ---------------------------------------------------------------------------
// Load

namespace {

// The plug-in of a name, which must be a CPluginBase.
std::unique_ptr<CPluginBase> CreatePlugin(const char* pluginName, const char* function) {
    // The plug-in name may contain environment variables, which are expanded before the lookup.
    const std::string name = CStringTools::UnwrapEnvVars(pluginName);
    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, name.c_str(), nullptr));
    auto* plugin = dynamic_cast<CPluginBase*>(object.get());
    if (object == nullptr || !object->TestInterface(CString("CPluginBase")) || plugin == nullptr)
        throw CExBadType(TELV_EXLOC0(function), "The object does not support the 'CPluginBase' interface!");
    // Ownership changes hands only after the checks. If they throw, object still deletes the
    // plug-in; afterwards the same object is held through its CPluginBase pointer.
    object.release();
    return std::unique_ptr<CPluginBase>(plugin);
}

// True only for an entry stored as a string. A mode entry of another type is thus left untouched
// by both plug-in paths.
bool IsStringEntry(const CValueMap& map, const char* key) {
    return map.HasEntry(CValue_Key(key), typeid(CValueString));
}

}  // namespace

// Works in the caller's map when there is one, so the entries set here and by the plug-in stay
// visible to the caller; otherwise a temporary map is used and dropped on return.
CImage* CImageIO::LoadWithPlugin(const std::string& fileName, const char* pluginName, CValueMap* parameters) {
    std::unique_ptr<CPluginBase> plugin(CreatePlugin(pluginName, "TELV::CImageIO::Load"));
    std::unique_ptr<CValueMap> own(parameters == nullptr ? new CValueMap() : nullptr);
    CValueMap& map = parameters != nullptr ? *parameters : *own;
    plugin->Init(nullptr, map);
    // A FilePath already in the map wins over fileName. SaveWithPlugin differs: it overwrites the
    // entry every time.
    if (!map.HasEntry(CValue_Key("FilePath"))) map.SetEntry(CValue_Key("FilePath"), new CValueString(fileName));
    // Only a string that says something other than "load" is corrected; a missing mode is not
    // added. Saving, in contrast, adds "save" when the entry is missing.
    if (IsStringEntry(map, "ImageIO::mode") && map.Entry(CValue_Key("ImageIO::mode"))->String() != "load")
        map.SetEntry(CValue_Key("ImageIO::mode"), new CValueString("load"));
    // The map has to be complete at this point, since the plug-in receives its parameters here and
    // produces the image in GetData.
    plugin->UpdateParameters(map);
    plugin->GetData(map);
    CValue* entry = map.Entry(CValue_Key("Image"), true);
    CImage* image = UnwrapPointer<CImage>(entry);
    // The caller owns the image from now on; an owning entry hands it over.
    if (auto* pointer = dynamic_cast<CValuePointerBase*>(entry)) pointer->Release();
    return image;
}

void CImageIO::SaveWithPlugin(const char* fileName, const CImage& image, const char* pluginName,
                              CValueMap* parameters) {
    std::unique_ptr<CPluginBase> plugin(CreatePlugin(pluginName, "TELV::CImageIO::Save"));
    std::unique_ptr<CValueMap> own(parameters == nullptr ? new CValueMap() : nullptr);
    CValueMap& map = parameters != nullptr ? *parameters : *own;
    plugin->Init(nullptr, map);
    map.SetEntry(CValue_Key("FilePath"), new CValueString(fileName ? fileName : ""));
    if (!map.HasEntry(CValue_Key("ImageIO::mode")) ||
        (IsStringEntry(map, "ImageIO::mode") && map.Entry(CValue_Key("ImageIO::mode"))->String() != "save"))
        map.SetEntry(CValue_Key("ImageIO::mode"), new CValueString("save"));
    // The const_cast is needed because the pointer value takes a non-const image. The entry refers
    // to the caller's image and not to a copy, so with a caller's map the image should outlive any
    // later use of that entry.
    map.SetEntry(CValue_Key("Image"), new CValuePointer<CImage>(const_cast<CImage*>(&image)));
    plugin->UpdateParameters(map);
    plugin->GetData(map);
}

// A plug-in name takes precedence, and the extension is then not looked at. Otherwise the
// extension decides, and the built-in paths either return an image owned by the caller or throw.
CImage* CImageIO::Load(const char* fileName, const char* pluginName, CValueMap* parameters) {
    const char* fn = "TELV::CImageIO::Load";
    const std::string name(fileName ? fileName : "");
    if (pluginName != nullptr) return LoadWithPlugin(name, pluginName, parameters);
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
            // Mode 1 sets bit 0, which stands for reading. This handler opens the file by name
            // instead of using the stream route below.
            std::unique_ptr<CImageFormat> object(e->fromFile(name.c_str(), 1));
            CImage* image = object->Image();
            if (image == nullptr) throw CException("CImageIO::Load", "LoadJasper failed", nullptr);
            return image;
        }
        default: {
            // One open, without blocking on a FIFO; the format reads that
            // descriptor (the buffer closes it).
            CInputFile file(name.c_str());
            file.RequireRegular(name.c_str(), fn);
            if (!file.IsOpen())
                throw CException(TELV_EXLOC0(fn), CString("Could not access file '%1'!").Arg(name));
            __gnu_cxx::stdio_filebuf<char> buffer(file.Release(), std::ios::in | std::ios::binary);
            // The handlers take an iostream for both directions, though this buffer is opened for
            // input only. Handler, stream and buffer are destroyed in that order, so none of them
            // outlives what it reads from.
            std::iostream stream(&buffer);
            CImage* image = TryLoadImage(format, stream);
            if (image == nullptr)
                throw CException(TELV_EXLOC0(fn), CString("Try to load image '%1' failed!").Arg(name));
            return image;
        }
    }
}

// The format is given by the caller, so the extension plays no part: LoadBmp reads "x.dat" as BMP.
// The handler opens the file itself, and its result is returned without the IsValidType test of
// TryLoadImage.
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

// Needs a registered JPEG entry, as the table does not start with one; without it the call throws
// "Image type not implemented!".
CImage* CImageIO::LoadJpg(const char* fileName) {
    return LoadByName(FORMAT_JPEG, fileName);
}

CImage* CImageIO::LoadPxm(const char* fileName) {
    return LoadByName(FORMAT_PXM, fileName);
}

// Builds the handler directly instead of using the table, because only this way can the gz flag
// follow the name.
CImage* CImageIO::LoadPexa(const char* fileName) {
    CImageFormatPexa3d format(fileName, 1, IsGzName(fileName));
    return format.Image();
}

// TIFF has no handler object here: the registered function takes the name and does the whole job.
// Its null result is passed on, and Load reports it.
CImage* CImageIO::LoadTif(const char* fileName) {
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(FORMAT_TIFF);
    if (e == nullptr || e->loadFile == nullptr) ThrowNotImplemented("TELV::CImageIO::LoadTif");
    return e->loadFile(fileName);
}

// ---------------------------------------------------------------------------
// Save

void CImageIO::Save(const char* fileName, const CImage& image, const char* pluginName, CValueMap* parameters) {
    if (pluginName != nullptr) {
        SaveWithPlugin(fileName, image, pluginName, parameters);
        return;
    }
    // An unknown extension or a null name gives FORMAT_NONE, which falls to the default case.
    // FormatToObject then throws before any file is opened.
    const StFormat format = StringToFormat(fileName);
    switch (format) {
        case FORMAT_TIFF: SaveTif(fileName, image); return;
        case FORMAT_PEXA: SavePexa(fileName, image); return;
        default: SaveBuffered(format, fileName, image); return;
    }
}

void CImageIO::SaveBuffered(StFormat format, const char* fileName, const CImage& image) {
    const char* fn = "TELV::CImageIO::Save";
    // The writers of one slice refuse a volume before anything is written.
    if (format == FORMAT_PXM) CImageFormatPxm::CheckSavable(image);
    if (format == FORMAT_JPEG) CImageFormatJpg::CheckSavable(image);
    // The image is encoded in memory first, so a handler that throws or leaves the stream in error
    // does so before the target file is touched.
    std::stringstream buffer(std::ios::in | std::ios::out | std::ios::binary);
    {
        // The inner scope destroys the handler before the buffer is tested, so whatever its
        // destructor might still write is covered by the check and included in the bytes.
        std::unique_ptr<CImageFormat> object(FormatToObject(format, buffer, CFileFormat::STREAM_OUT));
        object->PutImage(image);
    }
    if (buffer.fail() || buffer.bad()) throw CExIo(TELV_EXLOC0(fn), "Error writing image!");
    // The view points into the buffer without copying it, so the buffer must not be changed or
    // destroyed before Write has returned.
    const std::string_view bytes = buffer.view();
    CAtomicFile file(fileName);
    file.Write(bytes.data(), bytes.size());
    // Comes last, so an exception from Write skips the commit.
    file.Commit();
}

// As in the loaders by format, the extension is ignored: SaveBmp to "x.dat" writes BMP data.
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
    // Mode 2 leaves bit 0 clear, the bit used for reading. The handler writes to the named file
    // itself and does not pass through SaveBuffered; a name ending in ".gz" turns the compression
    // flag on.
    CImageFormatPexa3d format(fileName, 2, IsGzName(fileName));
    format.PutImage(image);
}

// Throws when no TIFF entry with a save function is registered. Otherwise the file name and image
// go straight to that function, which does all the writing.
void CImageIO::SaveTif(const char* fileName, const CImage& image) {
    const Impl::StImageIoFormat* e = Impl::FindImageIoFormat(FORMAT_TIFF);
    if (e == nullptr || e->saveFile == nullptr) ThrowNotImplemented("TELV::CImageIO::SaveTif");
    e->saveFile(fileName, image);
}

}  // namespace TELV
