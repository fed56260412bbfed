// A store of fixed-size pages addressed by page number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV {

// The page store under a paged virtual buffer. PageIn fills page-size bytes
// at the destination with the page's content; PageOut stores page-size bytes
// as the page's content. Both raise a CException when the page cannot be
// moved, so that no paging error goes unnoticed.
class IPageFile {
public:
    IPageFile() = default;
    IPageFile(const IPageFile&) = delete;
    IPageFile& operator=(const IPageFile&) = delete;
    virtual ~IPageFile();

    virtual std::uint32_t PageSize() const = 0;
    virtual std::uint32_t NumberOfPages() const = 0;
    virtual void PageIn(unsigned char* destination, size_t page) = 0;
    virtual void PageOut(unsigned char* source, size_t page) = 0;
};

}  // namespace TELV
