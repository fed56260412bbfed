/*
 * Turns node parameters into a freshly filled image on the processing stack. NodeInit parses and
 * stores the parameters, and Run uses the stored values to build a new image each time, so
 * NodeInit has to come first.
 */
#include "korlib2image/Image/CTestImageNode.h"

#include <memory>

#include "korlib2image/Image/CTestImage.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

CTestImageNode::CTestImageNode() = default;

CTestImageNode::CTestImageNode(const CTestImageNode& other)
    : CPNode(other), m_strType(other.m_strType), m_size(other.m_size), m_nMethod(other.m_nMethod) {}

CTestImageNode& CTestImageNode::operator=(const CTestImageNode& other) {
    if (this == &other) return *this;
    CPNode::operator=(other);
    m_strType = other.m_strType;
    m_size = other.m_size;
    m_nMethod = other.m_nMethod;
    return *this;
}

CTestImageNode::~CTestImageNode() = default;

void CTestImageNode::GetPluginSetup(CValueMap&) {}

void CTestImageNode::NodeInit() {
    CValueMap& p = Parameters();
    m_strType = p.EntryString("type").String();
    // Built and dropped at once: an unknown name fails here.
    { const IImage::CType probe(m_strType.c_str()); }
    m_size.Devectorize(p.Entry("size", true));
    m_nMethod = p.EntryLong("method");
    if (m_nMethod < 0) {
        CString msg("Invalid <method> parameter '%1'! (See manual entry of CTestImage::Create() for valid values.)");
        msg.Arg(m_nMethod);
        throw CExBadParam(TELV_EXLOC("TELV::CTestImageNode::NodeInit", this), msg.c_str());
    }
}

void CTestImageNode::Run() {
    // The unique_ptr frees the image when Create throws, for example for method 3, which NodeInit
    // lets through; output 0 is then not set.
    auto image = std::make_unique<CTestImage>(IImage::CType(m_strType.c_str()), m_size);
    image->Create(m_nMethod);
    // Ownership passes to the stack value. It is typed as CImage, not CTestImage, because
    // CToolNode::Run compares the element type with exactly CImage.
    SetStackOutput(0, new CValueOwnedPointer<CImage>(image.release()));
}

}  // namespace TELV
