// The metadata segments that the image library parses itself, checked
// before it does: its EXIF reader walks the IFDs of a JPEG file's APP1
// segment by the offsets and counts they hold, without looking where they
// lead (an entry count of 0xFF01, or an IFD offset of 0, has it read far
// past the segment and crash). A segment whose structure does not hold is
// handed to the image library as one it does not read (a JPEG segment made
// APP15, a Photoshop resource given an identifier no reader knows): the
// pixels do not need it, and the rest of the file, its offsets and every
// other segment stay as they are.
//
// Checked: every APP1 segment that begins "Exif" (the TIFF header, each IFD
// and its entries inside the segment, the EXIF, GPS and interoperability
// IFDs it points to, the IFD chain after IFD 0 and the thumbnail it names,
// whose own segments are checked the same way; of a Canon camera's maker
// note the entries the library reads as 16-bit fields by their count, which
// must hold values of two bytes or more), every APP1 segment too short for
// the signature whose start it holds, and the image resources of
// a Photoshop file that the image library parses: its EXIF resource (1058),
// the JPEG file of its thumbnail (1033, 1036) and "EXIF data 3" (1059, on
// which the library's reader stops the process with an assertion, whatever
// the resource holds), and of a TIFF file the ASCII entries of IFD 0 and
// of its EXIF and GPS IFDs: libtiff keeps such a value up to its first NUL,
// the image library copies the entry's whole count from it, so one whose
// NUL comes before its last byte is given type 0, which libtiff passes by.
// Left as they are: XMP (kept as text), ICC profiles (APP2, whose chunks
// the image library checks as it joins them), IPTC (APP13, whose records it
// reads inside their segment), comments, the metadata of PNG files (this
// image library reads no PNG eXIf chunk; libpng reads the text and profile
// chunks with checks of its own) and the rest of a TIFF file's IFDs (libtiff
// checks their structure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TELV::Impl {

// A byte handed to the image library in place of the file's.
struct StBytePatch {
    std::uint64_t at = 0;
    unsigned char value = 0;
};

// The segments of one file that fail their checks: the bytes that make the
// image library pass them by (ordered by offset), and a line for each saying
// where it is and why it fails ("the EXIF segment at byte 20: IFD 0 at
// offset 0 lies in the TIFF header").
struct StMetadataPatches {
    std::vector<StBytePatch> patches;
    std::vector<std::string> faults;
    bool Empty() const { return patches.empty(); }
};

// Why an EXIF TIFF structure (from its byte-order mark on, n bytes) cannot
// be walked inside its bytes; empty where it can.
std::string ExifStructureFault(const unsigned char* tiff, std::size_t n);

// The checks of the metadata segments of a JPEG file of n bytes in memory:
// those before its first scan, and of a file of several scans those after
// it too (libjpeg takes such a file in whole before the image library reads
// the segments).
StMetadataPatches JpegMetadataPatches(const unsigned char* bytes, std::size_t n);

// The checks of the image resources of a Photoshop file of n bytes in
// memory (from its header on; the bytes after the resources are not needed).
StMetadataPatches PsdMetadataPatches(const unsigned char* bytes, std::size_t n);

// The same for the file open as fd, of the given size: what the walk needs
// is read (of a JPEG file of one scan the bytes before it, of a Photoshop
// file its sections up to the end of its image resources; at most 64 MiB;
// of a TIFF file its header, the IFDs named and their ASCII values). fif:
// the FreeImage format number;
// formats without checks give none.
StMetadataPatches MetadataPatches(int fif, int fd, std::uint64_t size);

// Puts the patches that fall into [start, start + n) of the file into the
// buffer holding those bytes.
void ApplyBytePatches(const std::vector<StBytePatch>& patches, void* buffer, std::uint64_t start, std::uint64_t n);

}  // namespace TELV::Impl
