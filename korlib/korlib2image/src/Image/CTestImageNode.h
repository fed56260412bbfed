// The processing-graph node that makes a test image.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2core/PluginSdk/CPNode.h"

namespace TELV {

// Makes a CTestImage from its node parameters and hands it to stack output 0
// as an owning pointer value over CImage; the plug-in library creates it
// under the name "CreateTestImage". Parameters, all required:
//
//   "type"    a predefined pixel-type name, for example "IMAGE_GREY_8"
//   "size"    the size in the value-vector form of CSize (2 or 3 entries)
//   "method"  the creation method of CTestImage::Create (0, 1, 2 or 100)
//
// besides the keys every node reads ("StackOut" and the others).
class CTestImageNode : public CPNode {
public:
    CTestImageNode();
    CTestImageNode(const CTestImageNode& other);
    CTestImageNode& operator=(const CTestImageNode& other);
    ~CTestImageNode() override;

    // Writes nothing.
    void GetPluginSetup(CValueMap& setup) override;
    // Reads the parameters. An unknown type name fails here (the pixel
    // type's error), a missing entry with the map's error, a negative method
    // with CExBadParam "Invalid <method> parameter '%1'! (See manual entry of
    // CTestImage::Create() for valid values.)". Other methods are checked by
    // Run.
    void NodeInit() override;
    // Makes the image and stores it as stack output 0.
    void Run() override;

    const std::string& TypeName() const { return m_strType; }
    const CSize& ImageSize() const { return m_size; }
    std::int32_t Method() const { return m_nMethod; }

private:
    std::string m_strType;
    CSize m_size;
    std::int32_t m_nMethod = 0;
};

}  // namespace TELV
