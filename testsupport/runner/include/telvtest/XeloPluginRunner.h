// A headless host for the tool plug-ins of the library, for tests and
// benchmarks: it gives a plug-in a data map with a focused document (an
// image from memory or from a file) and key=value parameters, drives it
// through the plug-in protocol, adopts the answer documents and hands out
// their images and attributes.
//
//   xelotest::CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
//   // or: auto run = xelotest::CPluginRunner::ByName("algpak_xelo::BinaryOps");
//   run.SetImage(std::move(a), "scan");
//   run.SetImageParameter("Image2", std::move(b));
//   run.SetParameter("operation=Add");
//   ASSERT_TRUE(run.Run());                 // TestParameters, UpdateParameters, GetData
//   const TELV::CImage& out = run.Output();
//   std::string attrs = run.AttributesText();
//   run.Errors();                           // what the plug-in wrote to std::cerr
//
// Parameter texts follow the value grammar of the text serializer: "5" is a
// long, "5.0" and "1.5e3" doubles, "true"/"false" bools, anything else a
// string; "key:string=5" keeps the text, "key:double=5" and "key:long=5.0"
// force the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TELV {
class CImage;
class CPluginBase;
class CValue;
class CValueMap;
}  // namespace TELV

namespace xelotest {

class CPluginRunner {
public:
    // Takes the plug-in over.
    explicit CPluginRunner(std::unique_ptr<TELV::CPluginBase> plugin);
    // Creates the plug-in by name through the core's plug-in loader
    // ("algpak_xelo::Cast"); the core's error when that fails.
    static CPluginRunner ByName(const std::string& name);
    CPluginRunner(CPluginRunner&&) noexcept;
    CPluginRunner& operator=(CPluginRunner&&) noexcept;
    ~CPluginRunner();

    TELV::CPluginBase& Plugin();

    // The focused document {"label": label (none when empty optional),
    // "content": the image}; the runner keeps the document and the image.
    void SetImage(std::unique_ptr<TELV::CImage> image, std::optional<std::string> label = std::string("input"));
    // The image loaded from a file (the image library's loaders).
    void LoadImage(const std::string& path, std::optional<std::string> label = std::string("input"));
    // The focused image (null when none).
    TELV::CImage* Image();
    // No focused document at all: "input" is left out of the data map.
    void ClearInput();

    // "key=value" (see the header comment), or a value taken over.
    void SetParameter(const std::string& keyEqualsValue);
    void SetParameter(const std::string& key, TELV::CValue* value);
    // A non-owning image pointer under the key; the runner keeps the image.
    void SetImageParameter(const std::string& key, std::unique_ptr<TELV::CImage> image);
    void SetImageParameter(const std::string& key, TELV::CImage* image);
    void ClearParameters();

    // The data map handed to each call ("input", "parameters", then "output").
    TELV::CValueMap& Data();

    // The single calls; standard-error output of each is collected.
    void Init();
    bool Test();
    void Update();
    void GetData();
    // TestParameters, and when that answers true UpdateParameters and GetData;
    // returns the answer of TestParameters.
    bool Run();

    // The documents answered so far, oldest first (adopted from
    // "output/documents/add" after each GetData).
    std::size_t OutputCount() const;
    // Frees the documents answered so far.
    void ClearOutputs();
    TELV::CImage& Output(std::size_t index = 0);
    std::string OutputLabel(std::size_t index = 0) const;
    // The output image's attribute map in the text format.
    std::string AttributesText(std::size_t index = 0);
    // Writes the output image with the image library's savers (by suffix),
    // or its pixels as raw bytes, x fastest, without padding.
    void SaveOutput(const std::string& path, std::size_t index = 0);
    void SaveOutputRaw(const std::string& path, std::size_t index = 0);

    // The standard-error text of the calls since the last ClearErrors.
    const std::string& Errors() const { return m_errors; }
    void ClearErrors() { m_errors.clear(); }

private:
    struct CState;
    void Adopt();
    std::unique_ptr<CState> m_state;
    std::string m_errors;
};

// Raw pixels of an image, x fastest, without padding, and back.
std::string RawPixels(const TELV::CImage& image);
void SetRawPixels(TELV::CImage& image, const std::string& bytes);

}  // namespace xelotest
