/*
 * Converts a transfer function to and from a value tree and moves that tree to and from an XML
 * file. A save calls ColorTableToMap and then WriteColorTable, which adds the stamps. A load calls
 * ReadColorTable and then ControlPointsFromMap; neither looks at the stamps, so the caller has to
 * check them in between.
 */
#include "wigpak_brickshade/Editors/ColorTableFile.h"

#include <fstream>

#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace Kalo {

const char* const c_szColorTableId = "graphics:TransferFunction";
const char* const c_szColorTableVersion = "1.0";
const char* const c_szColorTableTypes = "Colortable (*.ct)";

namespace {

// Entry c names the channel c_Channels[c] for both writing and reading, so the two orders must
// agree.
const char* const c_aChannelKeys[4] = {"red_channel", "green_channel", "blue_channel", "alpha_channel"};

}  // namespace

std::unique_ptr<TELV::CValueMap> ColorTableToMap(const CTransferFunction& function, const TTable& table) {
    auto map = std::make_unique<TELV::CValueMap>();
    auto* entries = new TELV::CValueVector;
    map->SetEntry("colortable", entries);
    // Density i has the bytes 4 * i to 4 * i + 3, so entry 10 takes table[40] to table[43]. The
    // table must hold 1024 bytes; its size is not checked here.
    for (int i = 0; i < 256; ++i)
        entries->SetEntry(i, new TELV::CValueVector(new TELV::CValueLong(table[4 * i]),
                                                    new TELV::CValueLong(table[4 * i + 1]),
                                                    new TELV::CValueLong(table[4 * i + 2]),
                                                    new TELV::CValueLong(table[4 * i + 3])));
    auto* points = new TELV::CValueMap;
    map->SetEntry("controlpoints", points);
    for (int c = 0; c < 4; ++c) {
        auto* channel = new TELV::CValueVector;
        points->SetEntry(c_aChannelKeys[c], channel);
        const TCtrlPoints& list = function.Points(CTransferFunction::c_Channels[c]);
        for (std::size_t j = 0; j < list.size(); ++j)
            channel->SetEntry(static_cast<unsigned>(j), new TELV::CValueVector(new TELV::CValueLong(list[j].x),
                                                                               new TELV::CValueLong(list[j].y)));
    }
    return map;
}

void WriteColorTable(const std::string& path, TELV::CValueMap& map) {
    // The stamps go into the caller's own map, which therefore stays changed even if writing
    // fails.
    TELV::CValueMapFileVersionHandling(c_szColorTableId, c_szColorTableVersion).AddIdVersion(map);
    // The old table stays until the new one is written whole.
    TELV::CAtomicOStream out(path);
    if (!out.is_open())
        throw TELV::CException("CTransferFuncPage::SlotSaveTableBtn", out.Error().c_str(), nullptr);
    try {
        TELV::SerializeStream(new TELV::CXmlSerializer2(false, false), &map, out, true);
    } catch (const TELV::CException&) {
        // A failed write: its reason follows from Close.
        if (out.Error().empty()) throw;
    }
    // The result has to be checked, or a save that failed would look complete.
    if (!out.Close()) throw TELV::CException("CTransferFuncPage::SlotSaveTableBtn", out.Error().c_str(), nullptr);
}

std::unique_ptr<TELV::CValueMap> ReadColorTable(const std::string& path) {
    std::unique_ptr<TELV::CValue> value(
        TELV::DeserializeFile(new TELV::CXmlSerializer2(false, false), path.c_str(), true));
    if (!value || value->GenericType() != TELV::CValue::VALTYPE_MAP)
        throw TELV::CException("CTransferFuncPage::SlotLoadTableBtn",
                               TELV::CString("The file '%1' holds no colortable.").Arg(path).c_str(), nullptr);
    // The cast is valid only because of the type check above; release hands the tree over without
    // deleting it.
    return std::unique_ptr<TELV::CValueMap>(static_cast<TELV::CValueMap*>(value.release()));
}

CTransferFunction ControlPointsFromMap(const TELV::CValueMap& map) {
    const TELV::CValue* points = map.Entry("controlpoints", true);
    CTransferFunction function;
    // Starts from empty lists, so that the check below sees only points from the file.
    function.Clear();
    for (int c = 0; c < 4; ++c) {
        const int channel = CTransferFunction::c_Channels[c];
        const TELV::CValue* list = points->Map()->Entry(c_aChannelKeys[c], true);
        const TELV::CValueVector* vector = list->Vector();
        TCtrlPoints read;
        read.reserve(vector->Size());
        for (unsigned j = 0; j < vector->Size(); ++j) {
            const TELV::CValue* point = vector->Entry(j, true);
            const TCtrlPoint p{point->Vector()->Entry(0, true)->Long(), point->Vector()->Entry(1, true)->Long()};
            read.push_back(p);
            // The bad point is already in the list, so Add sees it and refuses the channel. With
            // an x of 300 the error is thus about the range, not about some fault further on.
            if (p.x < 0 || p.x > 255 || p.y < 0 || p.y > 255) break;  // refused by Add, before later entries are read
        }
        function.Add(read, channel);  // one sort for the whole channel
        const TCtrlPoints& added = function.Points(channel);
        // Relies on the sorting in Add: points at 255, 0 and 128 pass, while 0 and 200 are
        // refused. The size test comes first because front and back need a non-empty list.
        if (added.size() < 2 || added.front().x != 0 || added.back().x != 255)
            throw TELV::CException(
                "CTransferFuncPage::SlotLoadTableBtn",
                TELV::CString("The channel '%1' of the colortable does not run from density 0 to density 255.")
                    .Arg(c_aChannelKeys[c])
                    .c_str(),
                nullptr);
    }
    return function;
}

}  // namespace Kalo
