// Shared helpers of the DORV tests: a recording aggregator, the analysis of
// the merged mesh and small volume generators.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DORV/GLObject.h"
#include "DORV/GLWrap.h"
#include "DORV/IPolygonAggregator.h"

namespace dorvtest {

// One fetched polygon, translated to its cell.
struct Placed {
    int type;
    GLCoord3f origin;
    std::vector<GLVec3f> pos;
    std::vector<GLVec3f> nrm;
};

struct Fetch {
    unsigned polygons;
    GLCoord3f origin;
    const GLObject* object;  // valid only while the scan runs (or with step 1)
};

class RecordingAggregator : public IPolygonAggregator {
public:
    void start() override { ++starts; }
    void finish() override { ++finishes; }
    void fetch(GLObject& object, const GLCoord3f& origin) override {
        fetches.push_back({static_cast<unsigned>(object.size()), origin, &object});
        for (const GLPolygon* p : object) {
            Placed q;
            q.type = p->type();
            q.origin = origin;
            for (unsigned i = 0; i < p->size(); ++i) {
                const GLVec3f v = p->vertex(i).vec();
                q.pos.emplace_back(v.x + origin.x, v.y + origin.y, v.z + origin.z);
                q.nrm.push_back(p->normal(i).vec());
            }
            polygons.push_back(std::move(q));
        }
    }
    void fetch(GLObject&) override { ++untranslated; }

    int starts = 0, finishes = 0, untranslated = 0;
    std::vector<Fetch> fetches;
    std::vector<Placed> polygons;
};

// A 0/1 volume, x fastest.
struct Volume {
    int nx, ny, nz;
    std::vector<unsigned char> v;
    Volume(int x, int y, int z) : nx(x), ny(y), nz(z), v(static_cast<std::size_t>(x) * y * z, 0) {}
    unsigned char& at(int x, int y, int z) { return v[(static_cast<std::size_t>(z) * ny + y) * nx + x]; }
    GLtVec3<int> stride() const { return GLtVec3<int>(1, nx, nx * ny); }
    GLtVec3<int> extent() const { return GLtVec3<int>(nx, ny, nz); }
};

inline Volume randomVolume(int nx, int ny, int nz, double density, unsigned seed) {
    Volume vol(nx, ny, nz);
    std::mt19937 rng(seed);
    std::bernoulli_distribution d(density);
    for (auto& b : vol.v) b = d(rng) ? 1 : 0;
    return vol;
}

// Triangles of the placed polygons, vertices as doubled integer coordinates
// (every vertex of a patch lies on the half-integer grid).
struct MeshFigures {
    std::size_t triangles = 0;
    std::size_t degenerate = 0;   // triangles with two equal corners (left out)
    std::size_t badEdges = 0;     // edges not shared by exactly two triangles
    std::size_t misoriented = 0;  // edges that both triangles run in the same direction
    long components = 0;          // triangles joined across shared edges
    long euler = 0;               // V - E + F, pinch vertices counted once per sheet
};

// Keeps the Mesa driver loaded for the life of the test program, so that
// the sanitizer build can name (and suppress) allocations made inside it.
inline void keepGLDriverLoaded() {
    for (const char* lib : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

inline MeshFigures analyse(const std::vector<Placed>& polys) {
    using Key = std::array<long, 3>;
    std::map<Key, int> ids;
    auto id = [&](const GLVec3f& p) {
        const Key k{std::lround(p.x * 2.0f), std::lround(p.y * 2.0f), std::lround(p.z * 2.0f)};
        auto it = ids.find(k);
        if (it != ids.end()) return it->second;
        const int n = static_cast<int>(ids.size());
        ids.emplace(k, n);
        return n;
    };
    MeshFigures f;
    std::vector<std::array<int, 3>> tris;
    for (const Placed& p : polys) {
        std::vector<int> v;
        for (const auto& q : p.pos) v.push_back(id(q));
        const std::size_t n = v.size();
        auto add = [&](int a, int b, int c) {
            if (a == b || b == c || a == c) {
                ++f.degenerate;
                return;
            }
            tris.push_back({a, b, c});
        };
        if (p.type == GLPolygon::kTriangleStrip) {
            for (std::size_t i = 0; i + 2 < n; ++i) {
                if (i % 2 == 0) add(v[i], v[i + 1], v[i + 2]);
                else add(v[i + 1], v[i], v[i + 2]);
            }
        } else {
            for (std::size_t i = 1; i + 1 < n; ++i) add(v[0], v[i], v[i + 1]);
        }
    }
    f.triangles = tris.size();
    // Edges: unordered pair -> triangles, and the directions they run in.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> edges;  // -> (triangle, direction)
    for (int t = 0; t < static_cast<int>(tris.size()); ++t)
        for (int k = 0; k < 3; ++k) {
            const int a = tris[t][k], b = tris[t][(k + 1) % 3];
            edges[{std::min(a, b), std::max(a, b)}].push_back({t, a < b ? 1 : -1});
        }
    std::vector<int> parent(tris.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (const auto& [e, ts] : edges) {
        if (ts.size() != 2) {
            ++f.badEdges;
            continue;
        }
        if (ts[0].second == ts[1].second) ++f.misoriented;
        parent[find(ts[0].first)] = find(ts[1].first);
    }
    std::set<int> roots;
    for (int t = 0; t < static_cast<int>(tris.size()); ++t) roots.insert(find(t));
    f.components = static_cast<long>(roots.size());
    // Vertices split into their sheets: the triangles around a vertex that
    // are joined across edges through that vertex.
    std::vector<std::vector<int>> around(ids.size());
    for (int t = 0; t < static_cast<int>(tris.size()); ++t)
        for (int k = 0; k < 3; ++k) around[tris[t][k]].push_back(t);
    long sheets = 0;
    for (int v = 0; v < static_cast<int>(around.size()); ++v) {
        const auto& ts = around[v];
        if (ts.empty()) continue;
        std::map<int, int> local;
        for (int t : ts) local.emplace(t, t);
        auto lf = [&](int x) {
            while (local[x] != x) x = local[x];
            return x;
        };
        for (std::size_t i = 0; i < ts.size(); ++i)
            for (std::size_t j = i + 1; j < ts.size(); ++j) {
                int shared = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        if (tris[ts[i]][a] == tris[ts[j]][b] && tris[ts[i]][a] != v) ++shared;
                if (shared >= 1) local[lf(ts[i])] = lf(ts[j]);
            }
        std::set<int> r;
        for (int t : ts) r.insert(lf(t));
        sheets += static_cast<long>(r.size());
    }
    f.euler = sheets - static_cast<long>(edges.size()) + static_cast<long>(tris.size());
    return f;
}

}  // namespace dorvtest
