// AVS field files: a short text header ("key=value" entries, at most 2047
// characters, ended by a form feed when data follow in the same file) that
// describes a uniform 2-D or 3-D field of scalar voxels, in a data file named
// by the header (plain or with ".gz") or behind the header itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace TELV {

class CImage;

class CAVSLoader {
public:
    // Reads the header into the fields; returns the data file name (empty
    // when the header names none). CException (function
    // "CAVSLoader::LoadAVSHeader"): "Could not open file", "No image
    // dimensions specified".
    std::string LoadAVSHeader(const std::string& headerPath);
    // The same on header text already read (at most 2047 characters, the
    // scan stops at a form feed).
    std::string ParseHeader(const std::string& text);
    // A new image of the voxels the fields describe (see the messages in the
    // implementation, function "CAVSLoader::LoadAVSImage").
    std::unique_ptr<CImage> LoadAVSImage(const std::string& dataPath);
    // Back to the defaults.
    void Reset();
    // Refuses a header and its data file caught half way through a save of
    // the pair (the data file already the new one, the header still the
    // old), which would load as the new voxels under the old header's
    // dimensions and type. Every other moment of a save leaves a pair that
    // loads as one whole save, or one the checks of the load refuse.
    static void CheckPairIsWhole(const std::string& headerPath, const std::string& dataPath);

    std::string dataFile;
    std::int32_t dim1 = 0, dim2 = 0, dim3 = 0;
    std::int32_t ndim = 2;
    std::int32_t skip = 0;
    float spacingXY = 0.f, spacingZ = 0.f;
    std::string dataType = "byte";
    std::string fileType = "binary";
};

// Writes the header of an image whose voxels lie in dataPath (only the file
// name of dataPath is written). CException (function "CRawSaverPlugin"):
// "Unable to open header file for writing.", "Some error occured during
// writing of header file, maybe you're out of disk space?.", each followed
// by the system's reason where there is one (" (No space left on device)").
void WriteAvsHeader(const CImage& image, const std::string& headerPath, const std::string& dataPath);
// The same text written to a file of the caller's (a temporary file that the
// caller moves into place), without replacing anything. `openError`: the
// reason to give when the file cannot be opened, where the caller knows it
// better than the open (a CAtomicFile that made no temporary file); 0 for
// the open's own.
void WriteAvsHeaderText(const CImage& image, const std::string& file, const std::string& dataPath,
                        int openError = 0);

}  // namespace TELV
