/*
 * Builds the folder and file names of a saved session and checks the names that come back from
 * one. Stem and FileName form a document's file name, and SplitFileName takes such a name apart
 * again, so a change to the pattern has to be made on both sides. ReadDocumentEntry copies a
 * stored entry and then applies IsSessionLoader and IsPlainFileName to it. Failures are thrown as
 * CException under the caller's name `who`, except in SplitFileName, which returns nullopt.
 */
#include "wigpak_files/Formats/SessionNames.h"

#include <cstdio>

#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV::Session {

std::string Folder(const std::string& sessionFile, const char* who) {
    const std::size_t slash = sessionFile.find_last_of('/');
    // For "/work/run1.xml" the slash is at 5, the name starts at 6 and the dot is at 10, which
    // gives the name "run1" and the folder "/work/run1". Without a slash the name starts at 0.
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = sessionFile.find_last_of('.');
    if (dot == std::string::npos || dot < nameAt)
        throw CException(who,
                         CString("The session file name '%1' has no extension: its session folder is its path up to "
                                 "the '.' of the extension, so the file name itself must have one (as 'run1.xml', "
                                 "whose folder is 'run1').")
                             .Arg(sessionFile)
                             .Str(),
                         nullptr);
    const std::string name = sessionFile.substr(nameAt, dot - nameAt);
    // For "/work/...xml" the last dot leaves the name "..", and the result "/work/.." would be the
    // parent folder.
    if (name.empty() || name == "." || name == "..")
        throw CException(who,
                         CString("The session file name '%1' has no name before its extension, so no session folder "
                                 "can be formed beside it (as 'run1.xml', whose folder is 'run1').")
                             .Arg(sessionFile)
                             .Str(),
                         nullptr);
    return sessionFile.substr(0, dot);
}

std::string Stem(long long n, const std::string& label, const char* who) {
    // The whole label is checked, before the cut at its first '.', so "a.b/c" is refused although
    // the cut would have dropped the slash.
    if (label.find_first_of("/\\") != std::string::npos)
        throw CException(who, CString("The label '%1' would leave the session folder.").Arg(label).Str(), nullptr);
    if (label.find('\0') != std::string::npos)
        throw CException(who, "A label holding a zero character cannot name a file.", nullptr);
    // A 64-bit number takes at most 20 characters with its sign, so 32 leave room for the
    // terminator.
    char number[32];
    std::snprintf(number, sizeof number, "%02lld", n);
    const std::size_t dot = label.find('.');
    // SplitFileName ends the stem at the first '.', so the stem must hold none: label "cells.v2"
    // with n = 3 gives "03-cells".
    return std::string(number) + "-" + (dot == std::string::npos ? label : label.substr(0, dot));
}

std::string FileName(const std::string& stem, unsigned generation, const std::string& ending) {
    return generation == 0 ? stem + ending : stem + ".g" + std::to_string(generation) + ending;
}

// Works from both ends inwards: "03-cells.g2.pexa.gz.xml" gives the stem "03-cells", then loses
// ".xml", then ".g2", and the remaining ".pexa.gz" must equal a known ending.
std::optional<StFileNameParts> SplitFileName(const std::string& name) {
    if (!IsPlainFileName(name)) return std::nullopt;
    StFileNameParts parts;
    std::size_t at = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    if (at < 2 || at >= name.size() || name[at] != '-') return std::nullopt;
    const std::size_t dot = name.find('.', at);
    if (dot == std::string::npos) return std::nullopt;
    parts.stem = name.substr(0, dot);
    std::string rest = name.substr(dot);
    if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".xml") == 0) {
        parts.attributes = true;
        rest.resize(rest.size() - 4);
    }
    // A ".g" followed by 0 or a non-digit is not taken as a generation; it stays in rest and then
    // matches no ending.
    if (rest.size() > 3 && rest[1] == 'g' && rest[2] >= '1' && rest[2] <= '9') {
        std::size_t end = 2;
        unsigned long long generation = 0;
        // The limit stops the loop before the sum can overflow and keeps the largest accepted
        // generation, 999999999, within a 32-bit unsigned.
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9' && generation < 1000000000ull)
            generation = generation * 10 + static_cast<unsigned>(rest[end++] - '0');
        if (end >= rest.size() || rest[end] != '.' || generation >= 1000000000ull) return std::nullopt;
        parts.generation = static_cast<unsigned>(generation);
        // end is at the '.' after the digits, so the ending keeps its leading dot.
        rest.erase(0, end);
    }
    for (const char* ending : {".tif", ".pexa.gz", ".svif", ".svif.gz"})
        if (rest == ending) {
            parts.ending = rest;
            return parts;
        }
    return std::nullopt;
}

bool IsPlainFileName(const std::string& name) {
    // The explicit length 3 brings the zero character into the set; without it the string would
    // end before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsSessionLoader(const std::string& plugin) {
    return plugin == "wigpak_files::PexaLoader" || plugin == "wigpak_files::SvifLoader";
}

namespace {

// On false the target is left as it was, which is how the default loader survives an entry that
// names none. The type must be exactly CValueString.
bool TakeString(const CValueMap& map, const char* key, std::string& target) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (v == nullptr || v->Type() != typeid(CValueString)) return false;
    target = v->String().Str();
    return true;
}

}  // namespace

void ReadDocumentEntry(const CValue* value, StDocumentEntry& entry, const char* who) {
    if (value == nullptr || value->GenericType() != CValue::VALTYPE_MAP)
        throw CException(who, "The session entry is no document entry.", nullptr);
    const CValueMap& map = *value->Map();
    if (!TakeString(map, "label", entry.label)) throw CException(who, "The document entry has no label.", nullptr);
    if (!TakeString(map, "image file", entry.imageFile))
        throw CException(who, "The document entry has no image file.", nullptr);
    // An absent key keeps what entry.loader already holds, so pass a fresh entry if the default is
    // to apply.
    TakeString(map, "loadplugin", entry.loader);
    entry.hasAttributes = TakeString(map, "attributes file", entry.attributes);
    // A session file from elsewhere must neither run other plug-ins nor read
    // outside its folder.
    if (!IsSessionLoader(entry.loader))
        throw CException(who, CString("The loader '%1' may not be named by a session.").Arg(entry.loader).Str(),
                         nullptr);
    // These checks run after the strings were copied, so an entry must not be used once this
    // function has thrown.
    if (!IsPlainFileName(entry.imageFile) || (entry.hasAttributes && !IsPlainFileName(entry.attributes)))
        throw CException(who, "A stored file name leaves the session folder.", nullptr);
}

}  // namespace TELV::Session
