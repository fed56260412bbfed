/*
 * Keeps the four control point lists in order and turns them into the 1024-byte lookup table. Both
 * Add overloads check the bounds first, then look the channel up through Find, append, and
 * re-sort. Points hands out a mutable list without either check, so a caller that changes it must
 * keep the x order itself. Sample interpolates from whatever the lists hold at that moment;
 * nothing is cached.
 */
#include "wigpak_brickshade/Editors/TransferFunction.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "korlib2core/System/CException.h"

namespace Kalo {

int ChannelByte(int channel) {
    switch (channel) {
    case CHANNEL_RED: return 2;
    case CHANNEL_GREEN: return 1;
    case CHANNEL_BLUE: return 0;
    case CHANNEL_ALPHA: return 3;
    default: return -1;
    }
}

// With only (0, 255) and (255, 0), density 128 lies on a line of slope (0 - 255) / (255 - 0) = -1,
// so the byte is (255 - 255) + 1 * 128 = 128.
void SampleChannel(const TCtrlPoints& points, int byteIndex, TTable& table) {
    for (int i = 0; i < 256; ++i) {
        const TCtrlPoint* at = nullptr;
        TCtrlPoint left{0, 255};
        TCtrlPoint right{255, 0};
        bool haveLeft = false, haveRight = false;
        for (const TCtrlPoint& p : points) {
            if (p.x == i) {
                at = &p;
            } else if (p.x < i) {
                if (!haveLeft || p.x >= left.x) left = p, haveLeft = true;
            } else if (!haveRight || p.x <= right.x) {
                right = p, haveRight = true;
            }
        }
        double value;
        if (at) {
            value = 255 - at->y;
        } else {
            // The divisor cannot be zero: a listed neighbour lies strictly on its side of i, and
            // the virtual ends are 0 and 255.
            const double slope = static_cast<double>(right.y - left.y) / static_cast<double>(right.x - left.x);
            value = (255 - left.y) - slope * (i - left.x);
        }
        table[4 * i + byteIndex] = static_cast<unsigned char>(static_cast<int>(std::trunc(value)));
    }
}

void SortPoints(TCtrlPoints& points) {
    // The first point is never passed (it is the left end, at x 0).
    if (points.size() < 3) return;
    // Stability matters because SampleChannel lets the later of two points with equal x win.
    std::stable_sort(points.begin() + 1, points.end(),
                     [](const TCtrlPoint& a, const TCtrlPoint& b) { return a.x < b.x; });
}

void CTransferFunction::Reset() {
    for (TCtrlPoints& c : m_Channels) c = {{0, 255}, {255, 0}};
}

// Empty lists still sample as the ramp 0..255 through the virtual end points. The left end has to
// be added first afterwards, since SortPoints never moves the first entry.
void CTransferFunction::Clear() {
    for (TCtrlPoints& c : m_Channels) c.clear();
}

void CTransferFunction::Sample(TTable& table) const {
    table.resize(1024);
    for (int channel : c_Channels) SampleChannel(Points(channel), ChannelByte(channel), table);
}

// Returns null instead of throwing so that each caller can raise its own message.
TCtrlPoints* CTransferFunction::Find(int channel) {
    switch (channel) {
    case CHANNEL_RED: return &m_Channels[0];
    case CHANNEL_GREEN: return &m_Channels[1];
    case CHANNEL_BLUE: return &m_Channels[2];
    case CHANNEL_ALPHA: return &m_Channels[3];
    default: return nullptr;
    }
}

TCtrlPoints& CTransferFunction::Points(int channel) {
    if (TCtrlPoints* p = Find(channel)) return *p;
    throw TELV::CException("CTransferFuncWidget::GetCtrlPoint", "Invalid channel.", nullptr);
}

const TCtrlPoints& CTransferFunction::Points(int channel) const {
    return const_cast<CTransferFunction*>(this)->Points(channel);
}

namespace {

void CheckPoint(const TCtrlPoint& point) {
    if (point.x < 0 || point.x > 255 || point.y < 0 || point.y > 255) {
        std::cerr << "CTransferFuncWidget::SetCtrlPoint: " << "Point out of bounds: " << "(" << point.x << ","
                  << point.y << ")" << std::endl;
        throw TELV::CException("CTransferFuncWidget::SetCtrlPoint", "Point out of bounds.", nullptr);
    }
}

}  // namespace

void CTransferFunction::Add(const TCtrlPoint& point, int channel) {
    CheckPoint(point);
    TCtrlPoints* points = Find(channel);
    if (!points) throw TELV::CException("CTransferFuncWidget::SetCtrlPoint", "Unsupported channel mode", nullptr);
    points->push_back(point);
    SortPoints(*points);
}

void CTransferFunction::Add(const TCtrlPoints& added, int channel) {
    if (added.empty()) return;
    // Checked before the channel so that a bad point is reported first, as in the single-point
    // Add.
    CheckPoint(added.front());
    TCtrlPoints* points = Find(channel);
    if (!points) throw TELV::CException("CTransferFuncWidget::SetCtrlPoint", "Unsupported channel mode", nullptr);
    points->reserve(points->size() + added.size());
    try {
        for (const TCtrlPoint& point : added) {
            CheckPoint(point);
            points->push_back(point);
        }
    } catch (...) {
        SortPoints(*points);
        throw;
    }
    SortPoints(*points);
}

void CTransferFunction::SetCurrent(int channel) {
    // Tested before the assignment, so m_nCurrent always names a channel and CurrentPoints finds
    // its list.
    if (!Find(channel)) throw TELV::CException("CTransferFuncWidget::SetChannelMode", "Unknown channel", nullptr);
    m_nCurrent = channel;
}

}  // namespace Kalo
