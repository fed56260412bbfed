// The transfer function of the renderer: four piecewise-linear curves over
// the 256 densities (red, green, blue, alpha), each a list of control
// points, and their sampling into the lookup table that the render engines
// upload.
//
// A control point is (x, y) in plot pixels: x the density 0..255, y counted
// downwards from full intensity, so the point stands for the value 255 - y.
// A channel's list is kept in ascending x (points of equal x in the order
// they were added); its first point is the left end at x 0, its last the
// right end at x 255.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Kalo {

// 256 entries of blue, green, red, alpha: density i at bytes 4i..4i+3.
using TTable = std::vector<unsigned char>;

enum EnChannel { CHANNEL_RED = 1, CHANNEL_GREEN = 2, CHANNEL_BLUE = 4, CHANNEL_ALPHA = 8 };

struct TCtrlPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const TCtrlPoint& o) const { return x == o.x && y == o.y; }
};
using TCtrlPoints = std::vector<TCtrlPoint>;

// The byte of a table entry that a channel fills (red 2, green 1, blue 0,
// alpha 3); -1 for a value that names no channel.
int ChannelByte(int channel);

// Samples one channel into its byte of every entry of the table (1024
// bytes). The byte at density i is 255 - y of the latest-listed point at x i;
// between points it follows the line from the latest-listed point with the
// greatest x below i (or the virtual point (0, 255)) to the latest-listed
// point with the smallest x above i (or (255, 0)), truncated toward zero.
void SampleChannel(const TCtrlPoints& points, int byteIndex, TTable& table);

// The order after an insertion: every point but the first in ascending x,
// points of equal x in their present order (the stable insertion sort from
// the third point on, where each point moves left past points of greater x),
// in O(n log n). The first point stays where it is.
void SortPoints(TCtrlPoints& points);

// The four channels, the one being edited, and the operations on them.
class CTransferFunction {
public:
    CTransferFunction() { Reset(); }

    // Every channel back to (0, 255), (255, 0); the current channel stays.
    void Reset();
    void Clear();
    // Fills the 1024 bytes of the table from the four channels.
    void Sample(TTable& table) const;

    // TELV::CException "CTransferFuncWidget::GetCtrlPoint" / "Invalid channel."
    // for a value other than 1, 2, 4, 8.
    TCtrlPoints& Points(int channel);
    const TCtrlPoints& Points(int channel) const;
    // Appends the point to the channel and sorts it. A point outside 0..255
    // is refused with a line on the standard error stream and
    // "Point out of bounds."; another channel value with
    // "Unsupported channel mode"; nothing is added then.
    void Add(const TCtrlPoint& point, int channel);
    // The same as Add for each point in turn, with one sort at the end: a
    // refused point throws after the points before it were added and sorted.
    void Add(const TCtrlPoints& points, int channel);

    int Current() const { return m_nCurrent; }
    // TELV::CException "CTransferFuncWidget::SetChannelMode" / "Unknown channel".
    void SetCurrent(int channel);
    TCtrlPoints& CurrentPoints() { return Points(m_nCurrent); }
    const TCtrlPoints& CurrentPoints() const { return Points(m_nCurrent); }

    bool operator==(const CTransferFunction& o) const { return m_Channels == o.m_Channels; }

    static constexpr std::array<int, 4> c_Channels{CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA};

private:
    TCtrlPoints* Find(int channel);
    std::array<TCtrlPoints, 4> m_Channels;  // red, green, blue, alpha
    int m_nCurrent = CHANNEL_RED;
};

}  // namespace Kalo
