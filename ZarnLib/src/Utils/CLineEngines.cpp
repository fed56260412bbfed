#include "ZarnUtils/CLineEngines.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {
namespace Impl {

namespace {

[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

std::int64_t SignOf(std::int64_t v) { return v < 0 ? -1 : 1; }

constexpr const char* kMerge = "TELV::Impl::CBresenhamVisitor3D::ComputeMoves";

}  // namespace

// ---------------------------------------------------------------- CVisitPoint

Move CVisitPoint::NextPoint() {
    if (m_State == 0) {
        m_State = 2;
        return m_Point;
    }
    return Move(0, 0, 0);
}

// -------------------------------------------------------- CBresenhamVisitor1D

CBresenhamVisitor1D::CBresenhamVisitor1D(std::int64_t n)
    : m_Move(n < 0 ? -1 : 1, 0, 0), m_Length(n < 0 ? -n : n) {}

Move CBresenhamVisitor1D::Step(std::int64_t i) const {
    if (i < 0) Fail("TELV::Impl::CBresenhamVisitor1D::Step", "Step i out of range");
    return i < m_Length ? m_Move : Move(0, 0, 0);
}

// -------------------------------------------------------- CBresenhamVisitor2D

CBresenhamVisitor2D::CBresenhamVisitor2D(std::int64_t dx, std::int64_t dy, std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    Init(dx, dy);
}

CBresenhamVisitor2D::CBresenhamVisitor2D(const Move& d, std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    if (d.z != 0) Fail("TELV::Impl::CBresenhamVisitor2D::CBresenhamVisitor2D", "invalid Dimension");
    Init(d.x, d.y);
}

bool CBresenhamVisitor2D::DiagonalIn() const {
    switch (m_Neighborhood) {
        case 9: return true;
        case 3: return m_SignX * m_SignY == 1;
        case 6: return m_SignX * m_SignY == -1;
        default: return false;
    }
}

void CBresenhamVisitor2D::Init(std::int64_t dx, std::int64_t dy) {
    if (m_Neighborhood != 0 && m_Neighborhood != 3 && m_Neighborhood != 6 && m_Neighborhood != 9)
        Fail("TELV::Impl::CBresenhamVisitor2D::Init",
             "invalid neighborhood behavior, only 4, 6.1, 6.2 and 8 valid");
    m_SignX = SignOf(dx);
    m_SignY = SignOf(dy);
    const std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    m_XMajor = ax >= ay ? 1 : 0;
    m_MainMove = Move(m_XMajor * m_SignX, (1 - m_XMajor) * m_SignY, 0);
    if (DiagonalIn())
        m_SecondMove = Move(m_SignX, m_SignY, 0);
    else
        m_SecondMove = Move((1 - m_XMajor) * m_SignX, m_XMajor * m_SignY, 0);
    if (m_XMajor)
        FillNabla(ax, ay);
    else
        FillNabla(ay, ax);
}

void CBresenhamVisitor2D::FillNabla(std::int64_t major, std::int64_t minor) {
    m_Nabla.clear();
    if (DiagonalIn()) {
        if (major == 0) return;
        m_Nabla.resize(static_cast<std::size_t>(major));
        m_Nabla[0] = 2 * minor - major;
        for (std::size_t i = 1; i < m_Nabla.size(); ++i) {
            m_Nabla[i] = m_Nabla[i - 1] + 2 * minor;
            if (m_Nabla[i - 1] >= 0) m_Nabla[i] -= 2 * major;
        }
    } else {
        if (major + minor == 0) return;
        m_Nabla.resize(static_cast<std::size_t>(major + minor));
        m_Nabla[0] = minor - major;
        for (std::size_t i = 1; i < m_Nabla.size(); ++i)
            m_Nabla[i] = m_Nabla[i - 1] < 0 ? m_Nabla[i - 1] + 2 * minor : m_Nabla[i - 1] - 2 * major;
    }
}

Move CBresenhamVisitor2D::Step(std::int64_t i) const {
    if (i < 0) Fail("TELV::Impl::CBresenhamVisitor2D::Step", "Step i out of range");
    if (i >= LastStep()) return Move(0, 0, 0);
    return m_Nabla[static_cast<std::size_t>(i)] < 0 ? m_MainMove : m_SecondMove;
}

void CBresenhamVisitor2D::PrintSteps() const {
    for (std::int64_t i = 0; i < LastStep(); ++i) {
        const Move m = Step(i);
        std::cout << i << ". (" << m.x << "," << m.y << "," << m.z << ")\n";
    }
}

// -------------------------------------------------------- CBresenhamVisitor3D

CBresenhamVisitor3D::CBresenhamVisitor3D(std::int64_t dx, std::int64_t dy, std::int64_t dz,
                                         std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    Init(dx, dy, dz);
}

CBresenhamVisitor3D::CBresenhamVisitor3D(const Move& d, std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    Init(d.x, d.y, d.z);
}

CBresenhamVisitor3D::CBresenhamVisitor3D(const Move& d, std::int64_t neighborhood, std::int64_t diagonalCase)
    : m_Neighborhood(neighborhood), m_DiagonalIn(diagonalCase) {
    Init(d.x, d.y, d.z, diagonalCase);
}

void CBresenhamVisitor3D::SetSignsAndDelta(std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    m_Sign[0] = SignOf(dx);
    m_Sign[1] = SignOf(dy);
    m_Sign[2] = SignOf(dz);
    m_Convert[0] = 1;
    m_Convert[1] = 2;
    m_Convert[2] = 3;
    m_Delta[0] = std::llabs(dx);
    m_Delta[1] = std::llabs(dy);
    m_Delta[2] = std::llabs(dz);
}

void CBresenhamVisitor3D::SortAxes() {
    const std::int64_t a[3] = {m_Delta[0], m_Delta[1], m_Delta[2]};  // still in caller order
    const int q = 4 * (a[0] >= a[1]) + 2 * (a[0] >= a[2]) + (a[1] >= a[2]);
    static const std::int64_t kOrder[8][3] = {{3, 2, 1}, {2, 3, 1}, {1, 2, 3}, {2, 1, 3},
                                              {3, 1, 2}, {1, 2, 3}, {1, 3, 2}, {1, 2, 3}};
    for (int k = 0; k < 3; ++k) {
        m_Convert[k] = kOrder[q][k];
        m_Delta[k] = a[m_Convert[k] - 1];
    }
}

void CBresenhamVisitor3D::BuildProjections() {
    const std::int64_t p = m_Delta[0], q = m_Delta[1], r = m_Delta[2];
    std::int64_t n12 = 0, n13 = 0, n23 = 0;
    bool with23 = true;
    switch (m_DiagonalIn) {
        case 0: case 2: break;
        case 1: case 4: n12 = 9; break;
        case 3: case 6: n12 = 9; n23 = 9; break;
        default: n12 = 9; n13 = 9; with23 = false; break;  // 5 and 7
    }
    m_Proj12 = CBresenhamVisitor2D(p, q, n12);
    m_Proj13 = CBresenhamVisitor2D(p, r, n13);
    m_Proj23 = with23 ? CBresenhamVisitor2D(q, r, n23) : CBresenhamVisitor2D();
}

void CBresenhamVisitor3D::Init(std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    if (m_Neighborhood != 12 && m_Neighborhood != 15 && m_Neighborhood != 18 && m_Neighborhood != 21)
        Fail("TELV::Impl::CBresenhamVisitor3D::Init",
             "invalid neighborhood behavior, only 6, 14.1, 14.2 and 26 valid");
    SetSignsAndDelta(dx, dy, dz);
    const int w = 4 * (dx >= 0) + 2 * (dy >= 0) + (dz >= 0);
    auto order = [&](int a, int b, int c) {
        const std::int64_t mag[3] = {m_Delta[0], m_Delta[1], m_Delta[2]};
        m_Convert[0] = a; m_Convert[1] = b; m_Convert[2] = c;
        for (int k = 0; k < 3; ++k) m_Delta[k] = mag[m_Convert[k] - 1];
    };
    switch (m_Neighborhood) {
        case 21: SortAxes(); m_DiagonalIn = 7; break;
        case 12: m_DiagonalIn = 0; break;
        case 15:
            if (w == 0 || w == 7) { SortAxes(); m_DiagonalIn = 7; }
            else if (w == 1 || w == 6) { m_DiagonalIn = 1; }
            else if (w == 2 || w == 5) { order(1, 3, 2); m_DiagonalIn = 1; }
            else { order(3, 2, 1); m_DiagonalIn = 1; }
            break;
        default:  // 18
            if (w == 0 || w == 7) { order(2, 1, 3); m_DiagonalIn = 6; }
            else if (w == 1 || w == 6) { m_DiagonalIn = 3; }
            else if (w == 2 || w == 5) { order(1, 3, 2); m_DiagonalIn = 3; }
            else { m_DiagonalIn = 0; }
            break;
    }
    ComputeMoves();
}

void CBresenhamVisitor3D::Init(std::int64_t dx, std::int64_t dy, std::int64_t dz, std::int64_t diagonalCase) {
    if (static_cast<std::uint64_t>(diagonalCase) > 7)
        Fail("TELV::Impl::CBresenhamVisitor3D::Init", "invalid diagonal, only 0 till 7 valid");
    SetSignsAndDelta(dx, dy, dz);
    if (diagonalCase == 2 || diagonalCase == 5 || diagonalCase == 7) SortAxes();
    ComputeMoves();
}

Move CBresenhamVisitor3D::ConvertFrom(const Move& t) const {
    const bool valid = m_Convert[0] >= 1 && m_Convert[0] <= 3 && m_Convert[1] >= 1 && m_Convert[1] <= 3 &&
                       m_Convert[2] >= 1 && m_Convert[2] <= 3 && m_Convert[0] != m_Convert[1] &&
                       m_Convert[0] != m_Convert[2] && m_Convert[1] != m_Convert[2];
    if (!valid)
        Fail("TELV::Impl::CBresenhamVisitor3D::ConvertFrom", "wrong value of m_Convert in CBresenhamVisitor3D");
    Move out;
    const long long tk[3] = {t.x, t.y, t.z};
    for (int k = 0; k < 3; ++k) {
        const int axis = static_cast<int>(m_Convert[k]) - 1;
        out[axis] = m_Sign[axis] * tk[k];
    }
    return out;
}

void CBresenhamVisitor3D::ComputeMoves() {
    // The merge of the projections; where its rules reject the direction the
    // line is stepped by the axis-only merge instead, whose rules accept every
    // direction. Either way the moves are completed to the end point.
    const std::int64_t diagonalCase = m_DiagonalIn;
    BuildProjections();
    m_MergedExactly = true;
    try {
        MergeProjections();
    } catch (const CException&) {
        if (diagonalCase == 0) throw;
        m_MergedExactly = false;
        m_DiagonalIn = 0;
        try {
            BuildProjections();
            MergeProjections();
        } catch (...) {
            m_DiagonalIn = diagonalCase;
            throw;
        }
        m_DiagonalIn = diagonalCase;
        BuildProjections();
    }
    CompleteMoves();
}

void CBresenhamVisitor3D::CompleteMoves() {
    long long rest[3];
    for (int k = 0; k < 3; ++k) {
        const int axis = static_cast<int>(m_Convert[k]) - 1;
        rest[axis] = m_Sign[axis] * m_Delta[k];
    }
    for (const Move& m : m_Moves) {
        rest[0] -= m.x;
        rest[1] -= m.y;
        rest[2] -= m.z;
    }
    for (int axis = 0; axis < 3; ++axis) {
        while (rest[axis] != 0) {
            Move m;
            m[axis] = rest[axis] > 0 ? 1 : -1;
            rest[axis] -= m[axis];
            m_Moves.push_back(m);
            m_MergedExactly = false;
        }
    }
}

void CBresenhamVisitor3D::MergeProjections() {
    const std::int64_t p = m_Delta[0], q = m_Delta[1], r = m_Delta[2];
    const std::int64_t mn = std::min({p, q, r});
    std::int64_t h = 0;
    switch (m_DiagonalIn) {
        case 0: h = p + q + r; break;
        case 1: h = std::max(p, q) + r; break;
        case 2: h = p + q + r - 2 * mn; break;
        case 3: h = std::max(p + r, q); break;
        case 4: h = r - mn + std::max(p, q); break;
        case 5: h = std::min({std::max(p + q, r), std::max(p + r, q), std::max(q + r, p)}); break;
        case 6: h = (q < p && q < r) ? p + r - q : std::max({p, q, r}); break;
        case 7: h = p; break;
        default: Fail(kMerge, "invalid box case");
    }
    m_Moves.assign(static_cast<std::size_t>(h), Move(0, 0, 0));
    std::size_t k = 0;
    auto write = [&](const Move& t) { m_Moves.at(k) = ConvertFrom(t); ++k; };
    const std::size_t hs = static_cast<std::size_t>(h);
    const Move X(1, 0, 0), Y(0, 1, 0), D(1, 1, 0), body(1, 1, 1);

    if (m_DiagonalIn == 7) {
        for (std::int64_t i = 0; i < h; ++i) {
            const Move a = m_Proj12.Step(i), b = m_Proj13.Step(i);
            write(Move(a.x, a.y, b.y));
        }
        return;
    }
    if (m_DiagonalIn == 5) {
        std::int64_t j = 0;
        while (k < hs) {
            const Move a = m_Proj12.Step(j), b = m_Proj13.Step(j);
            if (a.y == 1 && b.y == 1) {
                write(Move(1, 1, 0));
                if (k < hs) {
                    const Move an = m_Proj12.Step(j + 1), bn = m_Proj13.Step(j + 1);
                    if (an.y == 0 && bn.y == 0 && an.x != 0) {
                        write(Move(1, 0, 1));
                        ++j;
                    } else {
                        write(Move(0, 0, 1));
                    }
                }
            } else {
                write(Move(a.x, a.y, b.y));
            }
            ++j;
        }
        return;
    }

    std::int64_t i12 = 0, i13 = 0, i23 = 0;
    Move c12, c13, c23;
    bool r12 = true, r13 = true, r23 = true;
    auto classify = [&]() {
        int g = 0;
        if (c12 == D) g += 12; else if (c12 == Y) g += 6;
        if (c23 == D) g += 4; else if (c23 == Y) g += 2;
        if (c13 == Y) g += 1;
        return g;
    };
    auto w12 = [&]() { return Move(c12.x, c12.y, 0); };
    auto w13 = [&]() { return Move(c13.x, 0, c13.y); };
    auto w23 = [&]() { return Move(0, c23.x, c23.y); };
    auto next12 = [&]() { return m_Proj12.Step(i12 + 1); };
    auto next13 = [&]() { return m_Proj13.Step(i13 + 1); };
    auto next23 = [&]() { return m_Proj23.Step(i23 + 1); };
    auto adv12 = [&]() { ++i12; r12 = true; };
    auto adv13 = [&]() { ++i13; r13 = true; };
    auto adv23 = [&]() { ++i23; r23 = true; };
    auto bodyJump = [&]() {  // body diagonal: P12 advanced, P23 and P13 two steps on
        write(body);
        adv12();
        i23 += 2; r23 = true;
        i13 += 2; r13 = true;
    };

    if (m_DiagonalIn == 2) {
        while (k < hs) {
            c12 = m_Proj12.Step(i12);
            if (r13) { c13 = m_Proj13.Step(i13); r13 = false; }
            if (r23) { c23 = m_Proj23.Step(i23); r23 = false; }
            const int g = classify();
            switch (g) {
                case 0: case 2: write(w12()); ++i12; adv13(); break;
                case 3: case 9:
                    if (next12() == (g == 3 ? Y : X) && next23() == X && next13() == X) {
                        write(body);
                        i12 += 2; i13 += 2; i23 += 2;
                        r13 = r23 = true;
                    } else {
                        Fail(kMerge, "invalid situation in std case min, box case 2");
                    }
                    break;
                case 6: case 7: write(w12()); ++i12; adv23(); break;
                default: Fail(kMerge, "no valid situation");
            }
        }
        return;
    }

    const std::int64_t dc = m_DiagonalIn;
    const bool d36 = dc == 3 || dc == 6;
    while (k < hs) {
        if (r12) { c12 = m_Proj12.Step(i12); r12 = false; }
        if (r13) { c13 = m_Proj13.Step(i13); r13 = false; }
        if (r23) { c23 = m_Proj23.Step(i23); r23 = false; }
        const int g = classify();
        switch (g) {
            case 0: case 2: write(w12()); adv12(); adv13(); break;
            case 4:
                if (!d36) Fail(kMerge, "invalid situation");
                write(w12()); adv12(); adv13();
                break;
            case 3: case 9: write(w23()); adv23(); adv13(); break;
            case 6: case 7: write(w12()); adv12(); adv23(); break;
            case 11:
                if (!d36) Fail(kMerge, "invalid situation");
                write(w23()); adv12(); adv23(); adv13();
                break;
            case 12:
                if (dc == 0) Fail(kMerge, "invalid situation");
                write(w12()); adv12(); adv23(); adv13();
                break;
            case 15:
                if (dc == 0) Fail(kMerge, "invalid situation");
                if (dc == 4 && next23() == X && next13() == X) bodyJump();
                else { write(w23()); adv23(); adv13(); }
                break;
            case 5: {
                if (!d36) Fail(kMerge, "invalid situation");
                const Move n = next12();
                if (n == X) Fail(kMerge, "invalid situation in add case special");
                if (n == D) {
                    write(w13());
                    c23 = X;  // w23 becomes (0, 1, 0)
                    adv13();
                } else {
                    write(w23());
                    ++i12;  // skip
                    adv23(); adv13();
                }
                break;
            }
            case 10:
                if (!d36) Fail(kMerge, "invalid situation");
                if (next13() != Y) Fail(kMerge, "invalid situation in add case special");
                write(w23()); adv12(); adv23(); ++i13;
                break;
            case 13:
                if (dc == 0) Fail(kMerge, "invalid situation");
                if (next13() != X) Fail(kMerge, "invalid situation in add case special");
                if (dc == 4) {
                    if (next23() != Y) Fail(kMerge, "invalid situation in add case special");
                    bodyJump();
                } else {
                    write(w12()); adv12(); adv23(); ++i13;
                }
                break;
            case 14: {
                if (dc == 0) Fail(kMerge, "invalid situation");
                const Move n = next23();
                if (n == Y) Fail(kMerge, "invalid situation in add case special");
                if (n == D) {
                    write(w13());
                    c12 = Y;  // w12 becomes (0, 1, 0)
                    adv13();
                } else if (dc == 4) {
                    if (next13() != Y) Fail(kMerge, "invalid situation in add case special");
                    bodyJump();
                } else {
                    write(w12()); adv12(); ++i23; adv13();
                }
                break;
            }
            case 16:
                if (dc == 3 || (dc == 6 && next13() == X)) {
                    write(w12()); adv12(); adv13();
                    if (next23() == X) ++i23;
                    else c23 = Y;  // w23 becomes (0, 0, 1)
                } else if (dc == 6) {
                    write(body); adv12(); adv23();
                    i13 += 2; r13 = true;
                } else {
                    Fail(kMerge, "invalid situation");
                }
                break;
            case 17:
                if (dc == 3 || (dc == 6 && next13() == Y)) {
                    write(w23());
                    if (next12() == Y) ++i12;
                    else c12 = X;  // w12 becomes (1, 0, 0)
                    adv23(); adv13();
                } else if (dc == 6) {
                    write(body); adv12(); adv23();
                    i13 += 2; r13 = true;
                } else {
                    Fail(kMerge, "invalid situation");
                }
                break;
            default: Fail(kMerge, "no valid situation");
        }
    }
}

Move CBresenhamVisitor3D::Step(std::int64_t i) const {
    if (i < 0) Fail("TELV::Impl::CBresenhamVisitor3D::Step", "Step i out of range");
    if (i >= LastStep()) return Move(0, 0, 0);
    return m_Moves[static_cast<std::size_t>(i)];
}

void CBresenhamVisitor3D::PrintMoves() const {
    std::cout << m_Moves.size() << " Moves:\n";
    long long sx = 0, sy = 0, sz = 0;
    for (const Move& m : m_Moves) {
        std::cout << "(" << m.x << "," << m.y << "," << m.z << ")\n";
        sx += m.x; sy += m.y; sz += m.z;
    }
    std::cout << "complete = (" << sx << "," << sy << "," << sz << ")\n";
}

void CBresenhamVisitor3D::PrintProjMoves() const {
    auto print = [](const char* label, const CBresenhamVisitor2D& v) {
        std::cout << label << "\n";
        for (std::int64_t i = 0; i < v.LastStep(); ++i) {
            const Move m = v.Step(i);
            std::cout << "(" << m.x << "," << m.y << ")\n";
        }
    };
    print("Moves in XY-plane:", m_Proj12);
    print("Moves in YZ-plane:", m_Proj23);
    print("Moves in XZ-plane:", m_Proj13);
}

}  // namespace Impl
}  // namespace TELV
