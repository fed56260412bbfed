#pragma once

#include <string>

namespace TELV {

class CValueMap;

// Stamps a value map that is about to be stored with a file type id and a
// format version (string entries "id" and "version" at its top level), and
// checks a map read back: another type is refused or, when compatible, offered
// for loading anyway; a newer format version is loaded with a notice; then
// both stamps are removed.
//
//   const CValueMapFileVersionHandling stamps("graphics:TransferFunction", "1.0");
//   stamps.AddIdVersion(map);  SerializeFile(...);
//   ...
//   if (!stamps.VerifyLoadedMapWithErrorMessageBox(map, path, "colortable", "CColorTable")) return;
//
// Versions compare as numbers per '.'-separated component ("1.10" is newer
// than "1.9"; a missing component counts as 0).
struct CValueMapFileVersionHandling {
    std::string typeId;
    std::string formatVersion;
    std::string typeIdFamily;

    CValueMapFileVersionHandling(const std::string& id, const std::string& version);

    void AddIdVersion(CValueMap& map) const;
    void RemoveIdVersion(CValueMap& map) const;
    bool IsIdAvailable(const CValueMap& map) const;
    std::string GetId(const CValueMap& map) const;
    bool IsIdOk(const CValueMap& map) const;
    bool IsIdCompatible(const CValueMap& map) const;
    bool IsAFutureFormatVersion(const CValueMap& map) const;
    bool VerifyLoadedMapWithErrorMessageBox(CValueMap& map, const char* fileName, const char* typeName,
                                            const char* senderName);

    // The family part of an id: an id with fewer than two ':' is its own
    // family; otherwise the id up to its last ':'.
    static std::string Family(const std::string& id);
    // <0, 0, >0 as version a is older than, equal to or newer than b.
    static int CompareVersions(const std::string& a, const std::string& b);
};

} // namespace TELV
