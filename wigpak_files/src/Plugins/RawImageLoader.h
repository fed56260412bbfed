// "RawImageLoader": imports a volume stored as bare pixel values.
//
// GetData asks for a file, guesses its parameters from its size and contents
// and shows the dialog "Import Raw Image" (CRawForm), in which the user fixes
// what is known while the loader guesses the rest after every change, marks
// inconsistent entries, previews the first slice and shows the memory the
// import needs. "&Open" loads the selected box and answers a new document
// under "output/documents/add/0". The guessing and the reading are those of
// CRawVolumeReader.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "wigpak_files/Formats/RawVolume.h"

namespace SectionKit {
class CMemSliceIteratorXY;
class CFilterOperation;
}  // namespace SectionKit

namespace TELV {

class CImage;
class CRawForm;

class CRawImageLoader : public CPluginBase, public CRawVolumeReader {
public:
    CRawImageLoader();
    ~CRawImageLoader() override;

    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override {}
    void GetData(CValueMap& result) override;
    void UpdateParameters(const CValueMap&) override {}

    // Operations that serve the form.
    void GuessFromForm();
    void FillForm();
    void SetLocality(unsigned int item);
    void UpdateMemoryRequirements(unsigned int x, unsigned int y, unsigned int z);
    void UpdateDialogState();
    void CreatePreview();
    // The memory budget in MiB: the machine's physical memory.
    static std::uint64_t PhysicalMemoryMB();

    // Rewrites a binary image in place: values above 1 become 1, all others 0.
    static void NormaliseBinary(CImage* image);

    CRawForm* Form() const { return m_pForm; }
    CImage* PreviewImage() const { return m_pPreviewImage; }
    SectionKit::CMemSliceIteratorXY* PreviewIterator() const { return m_pPreviewIterator; }
    SectionKit::CFilterOperation* PreviewFilter() const { return m_pPreviewFilter; }
    std::uint64_t MemoryMB() const { return m_nMemoryMB; }
    void SetMemoryMB(std::uint64_t mb) { m_nMemoryMB = mb; }
    bool IsUpdating() const { return m_bUpdating; }

private:
    void Import(CValueMap& result);
    void DeletePreview();

    CValueMap m_Setup;
    bool m_bUpdating = false;
    CRawForm* m_pForm = nullptr;
    SectionKit::CMemSliceIteratorXY* m_pPreviewIterator = nullptr;
    SectionKit::CFilterOperation* m_pPreviewFilter = nullptr;
    CImage* m_pPreviewImage = nullptr;
    std::uint64_t m_nMemoryMB = 0;
};

}  // namespace TELV
