#include "wigpak_brickshade/Editors/TransferFunction.h"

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
            const double slope = static_cast<double>(right.y - left.y) / static_cast<double>(right.x - left.x);
            value = (255 - left.y) - slope * (i - left.x);
        }
        table[4 * i + byteIndex] = static_cast<unsigned char>(static_cast<int>(std::trunc(value)));
    }
}

void SortPoints(TCtrlPoints& points) {
    for (std::size_t i = 2; i < points.size(); ++i) {
        const TCtrlPoint p = points[i];
        std::size_t j = i;
        while (j > 1 && points[j - 1].x > p.x) {
            points[j] = points[j - 1];
            --j;
        }
        // The first point is never passed (it is the left end, at x 0).
        points[j] = p;
    }
}

void CTransferFunction::Reset() {
    for (TCtrlPoints& c : m_Channels) c = {{0, 255}, {255, 0}};
}

void CTransferFunction::Clear() {
    for (TCtrlPoints& c : m_Channels) c.clear();
}

void CTransferFunction::Sample(TTable& table) const {
    table.resize(1024);
    for (int channel : c_Channels) SampleChannel(Points(channel), ChannelByte(channel), table);
}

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

void CTransferFunction::Add(const TCtrlPoint& point, int channel) {
    if (point.x < 0 || point.x > 255 || point.y < 0 || point.y > 255) {
        std::cerr << "CTransferFuncWidget::SetCtrlPoint: " << "Point out of bounds: " << "(" << point.x << ","
                  << point.y << ")" << std::endl;
        throw TELV::CException("CTransferFuncWidget::SetCtrlPoint", "Point out of bounds.", nullptr);
    }
    TCtrlPoints* points = Find(channel);
    if (!points) throw TELV::CException("CTransferFuncWidget::SetCtrlPoint", "Unsupported channel mode", nullptr);
    points->push_back(point);
    SortPoints(*points);
}

void CTransferFunction::SetCurrent(int channel) {
    if (!Find(channel)) throw TELV::CException("CTransferFuncWidget::SetChannelMode", "Unknown channel", nullptr);
    m_nCurrent = channel;
}

}  // namespace Kalo
