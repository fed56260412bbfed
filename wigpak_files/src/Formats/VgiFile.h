// Volume Graphics VGI files: a text that describes one or more volumes and
// names the raw file that holds the voxels.
//
//   {volume1}
//   [file1]
//   FileFormat = raw
//   Name = D:\scans\vol.raw
//   Size = 512 512 300
//   Datatype = unsigned integer
//   BitsPerElement = 16
//   {scene}
//   [resolution]
//   unit = mm
//   resolution = 0.05
//
// A line that starts with '{' opens a block (its name up to the last '}');
// the lines of a block are section text ("[section]", "key = value") stored
// under the block's name; text before the first block goes to the top level.
// Every key, at every level, is turned to lower case; values keep their case.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

class VolumeGraphicsVgiFile {
public:
    // The lower-cased tree with typed lookups by '/'-separated key paths.
    class Map : public CValueMap {
    public:
        std::string path;  // the VGI file, for the messages
        // The entry at the key path when it is of that type; otherwise
        // "... File key '<key>' not found." or "... has improper type.".
        const std::string& RequireString(const std::string& key) const;
        std::int32_t RequireLong(const std::string& key) const;
        double RequireDouble(const std::string& key) const;
        // The entry at the key path, or null.
        const CValue* Find(const std::string& key) const;

    private:
        const CValue* Require(const std::string& key, const std::type_info& type) const;
        mutable std::string m_text;
    };

    // Reads and parses the file at once.
    explicit VolumeGraphicsVgiFile(const std::string& path);
    // Parses the text of a stream (path only names it in messages).
    VolumeGraphicsVgiFile(const std::string& path, std::istream& in);

    const Map& Tree() const { return m_map; }
    std::string DataFileFormat() const;
    bool IsRaw() const { return DataFileFormat() == "raw"; }
    std::int32_t SkipHeader() const;
    // The data file beside the VGI file: the VGI file's folder and the last
    // component of the stored name (split at '/' or '\'); "" without a name.
    std::string DataFileName() const;
    bool IsUnsigned() const;
    // The pixel type by datatype and bits; raises the format errors.
    const IImage::CType& VoxelType() const;
    void VolumeSize(std::int64_t size[3]) const;
    // Spacing in metres from a volumeprimitive block, or from the scene.
    void VoxelSpacing(double spacing[3]) const;
    bool IsStack() const;

    // Deepest nesting of sections that is accepted.
    static constexpr int c_nMaxDepth = 32;

private:
    void Read(std::istream& in);

    std::string m_path;
    Map m_map;
};

}  // namespace TELV
