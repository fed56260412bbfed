// Slice iterators that read every slice from disk on request: the three
// orientations of a plain (raw-body) PEXA volume file, and a list of
// two-dimensional image files, one file per slice.
//
// A PEXA file holds voxel (x, y, z) at element (x*Ny + y)*Nz + z of its body,
// its size line reads "Nx Ny Nz"; the slices come out exactly as the
// in-memory iterators cut them from the loaded volume (see CSliceIterator.h).
//
//   SectionKit::CDiscSliceIteratorXZ it("vol.pexa");   // header read, file kept open
//   const std::vector<unsigned char>& s = it[3];       // slice y = 3 read from disk
//
// Only the bytes of the requested slice are read; nothing is cached (XZ and
// YZ slices with positioned reads of whole rows, XY slices gathered from the
// file's pages mapped into memory, after checking that the file still holds
// its whole body). A
// file shorter than its header announces, a run-length (MONO) body and a
// gzip file are refused; a read that comes up short throws "Filestream
// failed" and leaves a zeroed buffer, never pixels of another slice.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sectionkit/CSliceIterator.h"

namespace SectionKit {

namespace Impl {
class CReadOnlyFile;
}

// The common part of the three PEXA iterators; not used on its own.
class CDiscSliceIteratorBase : public CSliceIterator {
public:
    ~CDiscSliceIteratorBase() override;
    // Always null: the pixels are not in memory.
    unsigned char* GetPositionPtr(unsigned int index) override;
    // Byte position of the first voxel in the file.
    std::uint64_t DataOffset() const { return m_nDataOffset; }

protected:
    // Opens the file and reads its header; `className` names the throwing
    // class in the exception texts.
    CDiscSliceIteratorBase(const char* fileName, char row, char column, const char* className);

    // Reads bytes at a body offset into the buffer at byte `at`; false when
    // the file delivered fewer.
    bool ReadBody(std::uint64_t offset, std::uint64_t bytes, std::uint64_t at);
    // Back to one slice of pixels (a display filter may have resized it).
    void RestoreBuffer();
    // Zeroes the buffer and throws "Filestream failed".
    [[noreturn]] void FailRead(const char* function);

    std::unique_ptr<Impl::CReadOnlyFile> m_file;
    std::uint64_t m_nDataOffset = 0;
    std::int64_t m_nx = 0, m_ny = 0, m_nz = 0;
};

class CDiscSliceIteratorXY : public CDiscSliceIteratorBase {
public:
    explicit CDiscSliceIteratorXY(const char* fileName);
    ~CDiscSliceIteratorXY() override;
    // Throws "Cannot clone a disc iterator".
    CSliceIterator* Clone() const override;
    TELV::CSize SliceDims() const override;

private:
    std::vector<unsigned char>& Slice(unsigned int index) override;
};

class CDiscSliceIteratorXZ : public CDiscSliceIteratorBase {
public:
    explicit CDiscSliceIteratorXZ(const char* fileName);
    ~CDiscSliceIteratorXZ() override;
    CSliceIterator* Clone() const override;
    TELV::CSize SliceDims() const override;

private:
    std::vector<unsigned char>& Slice(unsigned int index) override;
};

class CDiscSliceIteratorYZ : public CDiscSliceIteratorBase {
public:
    explicit CDiscSliceIteratorYZ(const char* fileName);
    ~CDiscSliceIteratorYZ() override;
    CSliceIterator* Clone() const override;
    TELV::CSize SliceDims() const override;

private:
    std::vector<unsigned char>& Slice(unsigned int index) override;
};

// One two-dimensional image file per slice, loaded through CImageIO when
// the slice is asked for. The buffer holds the loaded image row by row:
// width Nx (columns, fastest), height Ny; SliceDims is (Nx, Ny).
class CDiscImage2dIterator : public CSliceIterator {
public:
    // "empty file list" for an empty list; loads the first file.
    explicit CDiscImage2dIterator(const std::list<std::string>& fileNames);
    // Holds its own image of the same file (loaded again).
    CDiscImage2dIterator(const CDiscImage2dIterator& other);
    CDiscImage2dIterator& operator=(const CDiscImage2dIterator& other);
    ~CDiscImage2dIterator() override;

    CSliceIterator* Clone() const override;
    TELV::CSize SliceDims() const override;
    // Always null.
    unsigned char* GetPositionPtr(unsigned int index) override;
    // Index of the file whose image is loaded.
    unsigned int LoadedIndex() const { return m_nLoaded; }

private:
    std::vector<unsigned char>& Slice(unsigned int index) override;

    std::list<std::string> m_fileList;
    std::vector<std::string> m_fileNames;
    unsigned int m_nLoaded = 0;
    std::unique_ptr<TELV::CImage> m_loadedImage;
};

}  // namespace SectionKit
