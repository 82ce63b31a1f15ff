// The hierarchies behind a collision grid: their build, ray casts and box queries, and the
// grid queries that use them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "mundo/physics.hpp"

namespace physics {
namespace {

constexpr std::uint32_t kMaxLeaf = 8;
constexpr std::uint32_t kSmallLeaf = 4;
constexpr int kBins = 16;
// Below this depth splits come from the surface-area cost; deeper ones are made at the
// median, which bounds the depth (and the traversal stacks) by the count's logarithm.
constexpr int kSahDepth = 40;
// Each level of four-wide nodes leaves at most three children waiting.
constexpr int kStack = 3 * (kSahDepth + 33);
// Slab tests round; a box is entered a hair late or left a hair early at most by this.
constexpr float kSlabSlack = 1.0000005f;
constexpr float kInf = std::numeric_limits<float>::infinity();

glm::vec3 corner(const std::vector<float>& t, std::uint64_t off, int k) {
    const float* p = t.data() + off + 3 * k;
    return {p[0], p[1], p[2]};
}

bool finite_triangle6(const float* p) {
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(p[k])) return false;
    return true;
}

Bvh::Tri tri_at(const std::vector<float>& t, std::uint64_t off) {
    const glm::vec3 a = corner(t, off, 0), b = corner(t, off, 1), c = corner(t, off, 2);
    return {a, b - a, c - a, static_cast<std::uint32_t>(off)};
}

// A lane that fills a pack: degenerate, so never hit.
constexpr Bvh::Tri kUnused{glm::vec3(0), glm::vec3(0), glm::vec3(0), Bvh::kNone};

void set_lane(Bvh::Pack& p, std::size_t lane, const Bvh::Tri& t) {
    for (int k = 0; k < 3; ++k) {
        p.a[k][lane] = t.a[k];
        p.e1[k][lane] = t.e1[k];
        p.e2[k][lane] = t.e2[k];
    }
    p.off[lane] = t.off;
}

// Ties go to the triangle added later, as the cell walk gives them.
inline bool takes(float t, float best, std::uint64_t off, const std::optional<std::uint64_t>& found) {
    return t < best || !found || off > *found;
}

float half_area(glm::vec3 lo, glm::vec3 hi) {
    const glm::vec3 e = hi - lo;
    return e.x * e.y + e.y * e.z + e.z * e.x;
}

struct Prim {
    glm::vec3 lo, hi, c;
    std::uint32_t off;
};

// The binary tree of the build; the left child of an inner node follows it.
struct Binary {
    glm::vec3 lo, hi;
    std::uint32_t first;   // leaf: first of the hierarchy's `tris`; inner node: the right child
    std::uint32_t count;   // leaf: triangles in it; 0 for an inner node
};

struct Builder {
    std::vector<Prim> prims;
    std::vector<Binary> nodes;
    Bvh& out;

    std::uint32_t emit(std::size_t begin, std::size_t end, int depth) {
        const auto idx = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back({});
        glm::vec3 lo(kInf), hi(-kInf), clo(kInf), chi(-kInf);
        for (std::size_t i = begin; i < end; ++i) {
            lo = glm::min(lo, prims[i].lo);
            hi = glm::max(hi, prims[i].hi);
            clo = glm::min(clo, prims[i].c);
            chi = glm::max(chi, prims[i].c);
        }
        nodes[idx].lo = lo;
        nodes[idx].hi = hi;
        const std::size_t count = end - begin;
        int best_axis = -1, best_bin = 0;
        float best_cost = kInf;
        if (count > 1 && depth < kSahDepth) split_cost(begin, end, clo, chi, best_axis, best_bin, best_cost);
        const bool worth = best_axis >= 0 && best_cost < static_cast<float>(count - 1) * half_area(lo, hi);
        if (count <= kMaxLeaf && (count <= kSmallLeaf || !worth)) {
            // Each leaf starts a pack of its own; the lanes between are never read.
            while (out.tris.size() % 4) out.tris.push_back(kUnused);
            nodes[idx].first = static_cast<std::uint32_t>(out.tris.size());
            nodes[idx].count = static_cast<std::uint32_t>(count);
            for (std::size_t i = begin; i < end; ++i) out.tris.push_back({glm::vec3(0), glm::vec3(0), glm::vec3(0), prims[i].off});
            return idx;
        }
        std::size_t mid = begin;
        if (best_axis >= 0) {
            const float scale = kBins / (chi[best_axis] - clo[best_axis]);
            mid = static_cast<std::size_t>(
                std::partition(prims.begin() + static_cast<std::ptrdiff_t>(begin),
                               prims.begin() + static_cast<std::ptrdiff_t>(end),
                               [&](const Prim& p) { return bin_of(p.c[best_axis], clo[best_axis], scale) < best_bin; }) -
                prims.begin());
        }
        if (mid == begin || mid == end) {
            const glm::vec3 ext = chi - clo;
            const int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
            mid = begin + count / 2;
            std::nth_element(prims.begin() + static_cast<std::ptrdiff_t>(begin),
                             prims.begin() + static_cast<std::ptrdiff_t>(mid),
                             prims.begin() + static_cast<std::ptrdiff_t>(end),
                             [axis](const Prim& a, const Prim& b) { return a.c[axis] < b.c[axis]; });
        }
        emit(begin, mid, depth + 1);
        const std::uint32_t right = emit(mid, end, depth + 1);
        nodes[idx].first = right;
        nodes[idx].count = 0;
        return idx;
    }

    std::uint32_t leaf_ref(const Binary& n) const { return Bvh::kLeaf | ((n.count - 1) << 28) | n.first; }

    // The binary tree collapsed into nodes of up to four children: an inner child is opened
    // into its own two, largest surface first, while there is room. Depth first, so a
    // node's first child tends to follow it in memory.
    std::uint32_t widen(std::uint32_t ni) {
        const Binary& n = nodes[ni];
        if (n.count) return leaf_ref(n);
        std::uint32_t kids[4] = {ni + 1, n.first, 0, 0};
        std::uint32_t k = 2;
        while (k < 4) {
            int pick = -1;
            float area = -1;
            for (std::uint32_t i = 0; i < k; ++i) {
                const Binary& c = nodes[kids[i]];
                if (!c.count && half_area(c.lo, c.hi) > area) {
                    area = half_area(c.lo, c.hi);
                    pick = static_cast<int>(i);
                }
            }
            if (pick < 0) break;
            const std::uint32_t opened = kids[pick];
            kids[pick] = opened + 1;
            kids[k++] = nodes[opened].first;
        }
        const auto idx = static_cast<std::uint32_t>(out.nodes.size());
        out.nodes.push_back({});
        Bvh::Node w{};
        // Unused slots hold boxes no ray enters and no box overlaps.
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 4; ++i) w.lo[a][i] = w.hi[a][i] = kInf;
        w.count = k;
        for (std::uint32_t i = 0; i < k; ++i) {
            const Binary& c = nodes[kids[i]];
            for (int a = 0; a < 3; ++a) {
                w.lo[a][i] = c.lo[a];
                w.hi[a][i] = c.hi[a];
            }
        }
        // Children sorted by their centres along each octant's diagonal: a ray's entry
        // distances mostly follow it, and looking it up costs less than sorting them.
        for (int oct = 0; oct < 8; ++oct) {
            const glm::vec3 sign(oct & 1 ? -1.0f : 1.0f, oct & 2 ? -1.0f : 1.0f, oct & 4 ? -1.0f : 1.0f);
            float key[4];
            int idx4[4] = {0, 1, 2, 3};
            for (std::uint32_t i = 0; i < 4; ++i)
                key[i] = i < k ? glm::dot(sign, nodes[kids[i]].lo + nodes[kids[i]].hi) : kInf;
            std::stable_sort(idx4, idx4 + 4, [&](int a, int b) { return key[a] < key[b]; });
            w.order[oct] = static_cast<std::uint8_t>(idx4[0] | idx4[1] << 2 | idx4[2] << 4 | idx4[3] << 6);
        }
        for (std::uint32_t i = 0; i < k; ++i) w.child[i] = widen(kids[i]);
        out.nodes[idx] = w;
        return idx;
    }

    static int bin_of(float c, float lo, float scale) {
        const float b = (c - lo) * scale;
        return b >= kBins - 1 ? kBins - 1 : (b > 0 ? static_cast<int>(b) : 0);
    }

    void split_cost(std::size_t begin, std::size_t end, glm::vec3 clo, glm::vec3 chi, int& best_axis, int& best_bin,
                    float& best_cost) const {
        struct Bin {
            glm::vec3 lo{kInf}, hi{-kInf};
            std::uint32_t n = 0;
        };
        for (int axis = 0; axis < 3; ++axis) {
            const float ext = chi[axis] - clo[axis];
            if (!(ext > 0) || !std::isfinite(ext)) continue;
            const float scale = kBins / ext;
            Bin bins[kBins];
            for (std::size_t i = begin; i < end; ++i) {
                Bin& b = bins[bin_of(prims[i].c[axis], clo[axis], scale)];
                b.lo = glm::min(b.lo, prims[i].lo);
                b.hi = glm::max(b.hi, prims[i].hi);
                ++b.n;
            }
            float right_area[kBins];
            std::uint32_t right_n[kBins];
            Bin acc;
            for (int i = kBins - 1; i > 0; --i) {
                acc.lo = glm::min(acc.lo, bins[i].lo);
                acc.hi = glm::max(acc.hi, bins[i].hi);
                acc.n += bins[i].n;
                right_area[i] = acc.n ? half_area(acc.lo, acc.hi) : 0;
                right_n[i] = acc.n;
            }
            acc = Bin{};
            for (int i = 0; i + 1 < kBins; ++i) {
                acc.lo = glm::min(acc.lo, bins[i].lo);
                acc.hi = glm::max(acc.hi, bins[i].hi);
                acc.n += bins[i].n;
                if (!acc.n || !right_n[i + 1]) continue;
                const float cost = half_area(acc.lo, acc.hi) * static_cast<float>(acc.n) +
                                   right_area[i + 1] * static_cast<float>(right_n[i + 1]);
                if (cost < best_cost) {
                    best_cost = cost;
                    best_axis = axis;
                    best_bin = i + 1;
                }
            }
        }
    }
};

struct Ray {
    glm::vec3 o, d, inv;
};

Ray ray_of(glm::vec3 o, glm::vec3 d) {
    Ray r{o, d, {}};
    // A zero component would make 0 * inf in the slabs; a tiny one keeps the slab's sign.
    for (int k = 0; k < 3; ++k) r.inv[k] = 1.0f / (std::fabs(d[k]) > 1e-30f ? d[k] : std::copysign(1e-30f, d[k]));
    return r;
}

// Four lanes of floats: SSE where there is SSE, plain arrays elsewhere.
#if defined(__SSE2__)
using F4 = __m128;
inline F4 load4(const float* p) { return _mm_load_ps(p); }
inline F4 set4(float v) { return _mm_set1_ps(v); }
inline F4 sub4(F4 a, F4 b) { return _mm_sub_ps(a, b); }
inline F4 mul4(F4 a, F4 b) { return _mm_mul_ps(a, b); }
inline F4 min4(F4 a, F4 b) { return _mm_min_ps(a, b); }
inline F4 max4(F4 a, F4 b) { return _mm_max_ps(a, b); }
inline void store4(float* p, F4 v) { _mm_store_ps(p, v); }
inline int le4(F4 a, F4 b) { return _mm_movemask_ps(_mm_cmple_ps(a, b)); }
#else
struct F4 {
    float v[4];
};
template <class Op>
inline F4 each4(F4 a, F4 b, Op op) {
    for (int i = 0; i < 4; ++i) a.v[i] = op(a.v[i], b.v[i]);
    return a;
}
inline F4 load4(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline F4 set4(float v) { return {{v, v, v, v}}; }
inline F4 sub4(F4 a, F4 b) { return each4(a, b, [](float x, float y) { return x - y; }); }
inline F4 mul4(F4 a, F4 b) { return each4(a, b, [](float x, float y) { return x * y; }); }
inline F4 min4(F4 a, F4 b) { return each4(a, b, [](float x, float y) { return x < y ? x : y; }); }
inline F4 max4(F4 a, F4 b) { return each4(a, b, [](float x, float y) { return x > y ? x : y; }); }
inline void store4(float* p, F4 v) { std::copy(v.v, v.v + 4, p); }
inline int le4(F4 a, F4 b) {
    int m = 0;
    for (int i = 0; i < 4; ++i) m |= (a.v[i] <= b.v[i]) << i;
    return m;
}
#endif

// Children in use: the low `count` bits.
inline int in_use(const Bvh::Node& n) { return (1 << (n.count & 7)) - 1; }

struct Lanes {
    F4 ox, oy, oz, ix, iy, iz;
    Lanes() = default;
    explicit Lanes(const Ray& r)
        : ox(set4(r.o.x)), oy(set4(r.o.y)), oz(set4(r.o.z)), ix(set4(r.inv.x)), iy(set4(r.inv.y)), iz(set4(r.inv.z)) {}
};

// Which children of the node the ray enters within [0, best] (bit i: child i), with their
// entry distances in `t`: the slab test on the four boxes at once.
inline int enters(const Bvh::Node& n, const Lanes& l, float best, float* t) {
    const F4 x0 = mul4(sub4(load4(n.lo[0]), l.ox), l.ix), x1 = mul4(sub4(load4(n.hi[0]), l.ox), l.ix);
    const F4 y0 = mul4(sub4(load4(n.lo[1]), l.oy), l.iy), y1 = mul4(sub4(load4(n.hi[1]), l.oy), l.iy);
    const F4 z0 = mul4(sub4(load4(n.lo[2]), l.oz), l.iz), z1 = mul4(sub4(load4(n.hi[2]), l.oz), l.iz);
    const F4 tmin = max4(max4(min4(x0, x1), min4(y0, y1)), max4(min4(z0, z1), set4(0)));
    const F4 tmax = min4(min4(max4(x0, x1), max4(y0, y1)), min4(max4(z0, z1), set4(best)));
    store4(t, tmin);
    return le4(tmin, mul4(tmax, set4(kSlabSlack))) & in_use(n);
}

// Which children of the node have boxes overlapping lo..hi (bit i: child i).
inline int overlap(const Bvh::Node& n, const F4 lo[3], const F4 hi[3]) {
    int m = in_use(n);
    for (int a = 0; a < 3; ++a) m &= le4(load4(n.lo[a]), hi[a]) & le4(lo[a], load4(n.hi[a]));
    return m;
}


#if defined(__SSE2__)
// Crossing for the four lanes of a pack, in the same operations lane by lane (so with the
// same t): the direction's half once, then `hits` per origin.
struct Crossing4 {
    __m128 px, py, pz, inv, parallel;

    [[gnu::always_inline]] Crossing4(const Bvh::Pack& k, const __m128 d[3]) {
        const __m128 e2x = _mm_load_ps(k.e2[0]), e2y = _mm_load_ps(k.e2[1]), e2z = _mm_load_ps(k.e2[2]);
        px = _mm_sub_ps(_mm_mul_ps(d[1], e2z), _mm_mul_ps(e2y, d[2]));
        py = _mm_sub_ps(_mm_mul_ps(d[2], e2x), _mm_mul_ps(e2z, d[0]));
        pz = _mm_sub_ps(_mm_mul_ps(d[0], e2y), _mm_mul_ps(e2x, d[1]));
        const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(k.e1[0]), px), _mm_mul_ps(_mm_load_ps(k.e1[1]), py)),
                                      _mm_mul_ps(_mm_load_ps(k.e1[2]), pz));
        parallel = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), det), _mm_set1_ps(1e-9f));
        inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
    }
    // Bit i set when lane i is hit at 0 <= t <= best, its t in ts[i]; the comparisons are
    // the scalar test's, so a NaN misses alike.
    [[gnu::always_inline]] unsigned hits(const Bvh::Pack& k, const __m128 o[3], const __m128 d[3], __m128 best,
                                         float* ts) const {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
        const __m128 tx = _mm_sub_ps(o[0], _mm_load_ps(k.a[0])), ty = _mm_sub_ps(o[1], _mm_load_ps(k.a[1])),
                     tz = _mm_sub_ps(o[2], _mm_load_ps(k.a[2]));
        const __m128 u = _mm_mul_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(tx, px), _mm_mul_ps(ty, py)), _mm_mul_ps(tz, pz)), inv);
        __m128 miss = _mm_or_ps(parallel, _mm_or_ps(_mm_cmplt_ps(u, zero), _mm_cmpgt_ps(u, one)));
        const __m128 e1x = _mm_load_ps(k.e1[0]), e1y = _mm_load_ps(k.e1[1]), e1z = _mm_load_ps(k.e1[2]);
        const __m128 qx = _mm_sub_ps(_mm_mul_ps(ty, e1z), _mm_mul_ps(e1y, tz));
        const __m128 qy = _mm_sub_ps(_mm_mul_ps(tz, e1x), _mm_mul_ps(e1z, tx));
        const __m128 qz = _mm_sub_ps(_mm_mul_ps(tx, e1y), _mm_mul_ps(e1x, ty));
        const __m128 v = _mm_mul_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], qx), _mm_mul_ps(d[1], qy)), _mm_mul_ps(d[2], qz)), inv);
        miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmplt_ps(v, zero), _mm_cmpgt_ps(_mm_add_ps(u, v), one)));
        const __m128 t = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(k.e2[0]), qx),
                                                          _mm_mul_ps(_mm_load_ps(k.e2[1]), qy)),
                                               _mm_mul_ps(_mm_load_ps(k.e2[2]), qz)),
                                    inv);
        const __m128 ok = _mm_andnot_ps(miss, _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, best)));
        _mm_store_ps(ts, t);
        return static_cast<unsigned>(_mm_movemask_ps(ok));
    }
};

inline void broadcast(glm::vec3 v, __m128 out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = _mm_set1_ps(v[k]);
}
#endif

inline std::uint32_t leaf_first(std::uint32_t ref) { return ref & 0x0FFFFFFFu; }
inline std::uint32_t leaf_end(std::uint32_t ref) { return leaf_first(ref) + ((ref >> 28) & 7u) + 1; }

}  // namespace

// ---- Bvh -----------------------------------------------------------------------------

void Bvh::build(const std::vector<float>& triangles, const std::vector<float>& filed, std::uint64_t from,
                std::uint64_t to) {
    nodes.clear();
    tris.clear();
    packs.clear();
    normals.clear();
    loose.clear();
    root = kNone;
    begin = from;
    end = to;
    Builder b{{}, {}, *this};
    b.prims.reserve(static_cast<std::size_t>((to - from) / 9));
    for (std::uint64_t off = from; off + 9 <= to; off += 9) {
        const std::uint64_t k = off / 9 * 6;
        if (k + 6 > filed.size()) {
            loose.push_back(static_cast<std::uint32_t>(off));
            continue;
        }
        const float* f = filed.data() + k;
        // The box ignores NaN corners (as the cell filing does); one that is still not
        // finite cannot be placed, and its triangle is tested on every query instead.
        if (!finite_triangle6(f)) {
            loose.push_back(static_cast<std::uint32_t>(off));
            continue;
        }
        glm::vec3 lo(f[0], f[1], f[2]), hi(f[3], f[4], f[5]);
        // A margin past the corners keeps a hit on an edge inside the box despite rounding.
        const glm::vec3 mag = glm::max(glm::abs(lo), glm::abs(hi));
        const float pad = 1e-5f * (1 + std::max(std::max(mag.x, mag.y), mag.z));
        lo -= pad;
        hi += pad;
        b.prims.push_back({lo, hi, (lo + hi) * 0.5f, static_cast<std::uint32_t>(off)});
    }
    if (b.prims.empty()) return;
    b.nodes.reserve(b.prims.size() * 2 / kMaxLeaf + 1);
    tris.reserve(b.prims.size());
    b.emit(0, b.prims.size(), 0);
    while (tris.size() % 4) tris.push_back(kUnused);
    normals.assign(tris.size(), glm::vec3(0));
    packs.assign(tris.size() / 4, Pack{});
    for (std::size_t k = 0; k < tris.size(); ++k) {
        if (tris[k].off != kNone) {
            tris[k] = tri_at(triangles, tris[k].off);
            normals[k] = face_normal(tris[k].e1, tris[k].e2);
        }
        set_lane(packs[k / 4], k % 4, tris[k]);
    }
    nodes.reserve(b.nodes.size() / 3 + 1);
    root = b.nodes[0].count ? b.leaf_ref(b.nodes[0]) : b.widen(0);
}

void Bvh::nearest(const std::vector<float>& triangles, glm::vec3 o, glm::vec3 d, float& best,
                  std::optional<std::uint64_t>& found, const glm::vec3*& normal, std::uint32_t* stamps,
                  std::uint32_t stamp) const {
    for (std::uint32_t off : loose) {
        stamps[off / 9] = stamp;
        const glm::vec3 a = corner(triangles, off, 0);
        float t = 0;
        if (ray_hits(o, d, a, corner(triangles, off, 1) - a, corner(triangles, off, 2) - a, best, t) &&
            takes(t, best, off, found)) {
            best = t;
            found = off;
            normal = nullptr;
        }
    }
    if (root == kNone) return;
    const Lanes lanes(ray_of(o, d));
    const int oct = (std::signbit(d.x) ? 1 : 0) | (std::signbit(d.y) ? 2 : 0) | (std::signbit(d.z) ? 4 : 0);
#if defined(__SSE2__)
    __m128 o4[3], d4[3];
    broadcast(o, o4);
    broadcast(d, d4);
#endif
    struct Pending {
        std::uint32_t ref;
        float t;
    } stack[kStack];
    int sp = 0;
    std::uint32_t ref = root;
    for (;;) {
        if (!(ref & kLeaf)) {
            const Node& n = nodes[ref];
            alignas(16) float t[4];
            int mask = enters(n, lanes, best, t);
            if (mask) {
                int i = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                if (!mask) {
                    ref = n.child[i];
                    continue;
                }
                // Nearest first by the octant's order; the others wait on the stack, nearer
                // ones on top.
                mask |= 1 << i;
                const unsigned ord = n.order[oct];
                int next = -1;
                for (int k = 3; k >= 0; --k) {
                    const int c = static_cast<int>(ord >> (2 * k) & 3u);
                    if (!(mask >> c & 1)) continue;
                    if (next >= 0) stack[sp++] = {n.child[next], t[next]};
                    next = c;
                }
                ref = n.child[next];
                continue;
            }
        } else {
#if defined(__SSE2__)
            // The lanes tested against the best before the leaf, then taken in order against
            // the best so far: what testing them one after the other gives.
            const std::uint32_t end = leaf_end(ref);
            for (std::uint32_t first = leaf_first(ref); first < end; first += 4) {
                const std::uint32_t n = std::min(end - first, 4u);
                const Pack& pk = packs[first / 4];
                for (std::uint32_t k = 0; k < n; ++k) stamps[pk.off[k] / 9] = stamp;
                alignas(16) float ts[4];
                const Crossing4 c(pk, d4);
                for (unsigned hit = c.hits(pk, o4, d4, _mm_set1_ps(best), ts) & ((1u << n) - 1); hit; hit &= hit - 1) {
                    const unsigned i = static_cast<unsigned>(__builtin_ctz(hit));
                    if (ts[i] <= best && takes(ts[i], best, pk.off[i], found)) {
                        best = ts[i];
                        found = pk.off[i];
                        normal = &normals[first + i];
                    }
                }
            }
#else
            for (std::uint32_t k = leaf_first(ref); k < leaf_end(ref); ++k) {
                const Tri& tr = tris[k];
                stamps[tr.off / 9] = stamp;
                float t = 0;
                if (ray_hits(o, d, tr.a, tr.e1, tr.e2, best, t) && takes(t, best, tr.off, found)) {
                    best = t;
                    found = tr.off;
                    normal = &normals[k];
                }
            }
#endif
        }
        for (;;) {
            if (sp == 0) return;
            const Pending p = stack[--sp];
            if (p.t <= best * kSlabSlack) {
                ref = p.ref;
                break;
            }
        }
    }
}

namespace {

// Some triangle hit by a ray from any of the N origins, all of direction d and length m:
// a child is entered when one of the rays enters it; a triangle's direction-only half of
// the test is shared by the rays.
template <int N>
bool any_of(const Bvh& h, const std::vector<float>& triangles, const glm::vec3 (&o)[N], glm::vec3 d, float m) {
    float t = 0;
    for (std::uint32_t off : h.loose) {
        const glm::vec3 a = corner(triangles, off, 0), e1 = corner(triangles, off, 1) - a,
                        e2 = corner(triangles, off, 2) - a;
        const Crossing c(d, e1, e2);
        for (int r = 0; r < N; ++r)
            if (c.hits(o[r], d, a, e1, e2, m, t)) return true;
    }
    if (h.root == Bvh::kNone) return false;
    const Ray first = ray_of(o[0], d);
    Lanes lanes[N] = {Lanes(first)};
    for (int r = 1; r < N; ++r) lanes[r] = Lanes(Ray{o[r], d, first.inv});
#if defined(__SSE2__)
    __m128 o4[N][3], d4[3];
    for (int r = 0; r < N; ++r) broadcast(o[r], o4[r]);
    broadcast(d, d4);
    const __m128 m4 = _mm_set1_ps(m);
#endif
    std::uint32_t stack[kStack];
    int sp = 0;
    std::uint32_t ref = h.root;
    for (;;) {
        if (!(ref & Bvh::kLeaf)) {
            const Bvh::Node& n = h.nodes[ref];
            alignas(16) float tt[4];
            int mask = 0;
            for (int r = 0; r < N; ++r) mask |= enters(n, lanes[r], m, tt);
            if (mask) {
                ref = n.child[__builtin_ctz(static_cast<unsigned>(mask))];
                for (mask &= mask - 1; mask; mask &= mask - 1) stack[sp++] = n.child[__builtin_ctz(static_cast<unsigned>(mask))];
                continue;
            }
        } else {
#if defined(__SSE2__)
            const std::uint32_t end = leaf_end(ref);
            for (std::uint32_t first = leaf_first(ref); first < end; first += 4) {
                const Bvh::Pack& pk = h.packs[first / 4];
                const unsigned lanes_used = (1u << std::min(end - first, 4u)) - 1;
                alignas(16) float ts[4];
                const Crossing4 c(pk, d4);
                for (int r = 0; r < N; ++r)
                    if (c.hits(pk, o4[r], d4, m4, ts) & lanes_used) return true;
            }
#else
            for (std::uint32_t k = leaf_first(ref); k < leaf_end(ref); ++k) {
                const Bvh::Tri& tr = h.tris[k];
                const Crossing c(d, tr.e1, tr.e2);
                for (int r = 0; r < N; ++r)
                    if (c.hits(o[r], d, tr.a, tr.e1, tr.e2, m, t)) return true;
            }
#endif
        }
        if (sp == 0) return false;
        ref = stack[--sp];
    }
}

}  // namespace

bool Bvh::any(const std::vector<float>& triangles, glm::vec3 o, glm::vec3 d, float m) const {
    const glm::vec3 one[1] = {o};
    return any_of(*this, triangles, one, d, m);
}

bool Bvh::any(const std::vector<float>& triangles, glm::vec3 a, glm::vec3 b, glm::vec3 d, float m) const {
    const glm::vec3 two[2] = {a, b};
    return any_of(*this, triangles, two, d, m);
}

void Bvh::down(const std::vector<float>& triangles, const glm::vec3* o, std::size_t n, glm::vec3 lo, glm::vec3 hi,
               float* best, std::optional<std::uint64_t>* found, const glm::vec3** normal) const {
    const glm::vec3 d(0, -1, 0);
    for (std::uint32_t off : loose) {
        const glm::vec3 a = corner(triangles, off, 0), e1 = corner(triangles, off, 1) - a,
                        e2 = corner(triangles, off, 2) - a;
        const Crossing c(d, e1, e2);
        for (std::size_t i = 0; i < n; ++i) {
            float t = 0;
            if (c.hits(o[i], d, a, e1, e2, best[i], t) && takes(t, best[i], off, found[i])) {
                best[i] = t;
                found[i] = off;
                normal[i] = nullptr;
            }
        }
    }
    if (root == kNone) return;
    // Whatever a ray can hit lies in a leaf whose box meets the column under the origins,
    // down to the farthest a ray still reaches.
    float reach = 0;
    for (std::size_t i = 0; i < n; ++i) reach = std::max(reach, best[i]);
    const F4 qlo[3] = {set4(lo.x), set4(lo.y - reach), set4(lo.z)}, qhi[3] = {set4(hi.x), set4(hi.y), set4(hi.z)};
#if defined(__SSE2__)
    __m128 o4[8][3], d4[3];
    for (std::size_t i = 0; i < n; ++i) broadcast(o[i], o4[i]);
    broadcast(d, d4);
#endif
    std::uint32_t stack[kStack];
    int sp = 0;
    stack[sp++] = root;
    while (sp > 0) {
        const std::uint32_t ref = stack[--sp];
        if (!(ref & kLeaf)) {
            const Node& nd = nodes[ref];
            for (int mask = overlap(nd, qlo, qhi); mask; mask &= mask - 1)
                stack[sp++] = nd.child[__builtin_ctz(static_cast<unsigned>(mask))];
            continue;
        }
        const std::uint32_t end = leaf_end(ref);
        for (std::uint32_t first = leaf_first(ref); first < end; first += 4) {
            const unsigned used = (1u << std::min(end - first, 4u)) - 1;
#if defined(__SSE2__)
            const Pack& pk = packs[first / 4];
            const Crossing4 c(pk, d4);
            // Walls stand parallel to the rays.
            if ((static_cast<unsigned>(_mm_movemask_ps(c.parallel)) & used) == used) continue;
            for (std::size_t i = 0; i < n; ++i) {
                alignas(16) float ts[4];
                for (unsigned hit = c.hits(pk, o4[i], d4, _mm_set1_ps(best[i]), ts) & used; hit; hit &= hit - 1) {
                    const unsigned l = static_cast<unsigned>(__builtin_ctz(hit));
                    if (ts[l] <= best[i] && takes(ts[l], best[i], pk.off[l], found[i])) {
                        best[i] = ts[l];
                        found[i] = pk.off[l];
                        normal[i] = &normals[first + l];
                    }
                }
            }
#else
            for (std::uint32_t k = first; k < first + 4; ++k) {
                if (!(used >> (k - first) & 1)) continue;
                const Tri& tr = tris[k];
                const Crossing c(d, tr.e1, tr.e2);
                for (std::size_t i = 0; i < n; ++i) {
                    float t = 0;
                    if (c.hits(o[i], d, tr.a, tr.e1, tr.e2, best[i], t) && takes(t, best[i], tr.off, found[i])) {
                        best[i] = t;
                        found[i] = tr.off;
                        normal[i] = &normals[k];
                    }
                }
            }
#endif
        }
    }
}

void Bvh::overlapping(glm::vec3 lo, glm::vec3 hi, std::vector<std::uint64_t>& out) const {
    out.insert(out.end(), loose.begin(), loose.end());
    if (root == kNone) return;
    const F4 qlo[3] = {set4(lo.x), set4(lo.y), set4(lo.z)}, qhi[3] = {set4(hi.x), set4(hi.y), set4(hi.z)};
    std::uint32_t stack[kStack];
    int sp = 0;
    stack[sp++] = root;
    while (sp > 0) {
        const std::uint32_t ref = stack[--sp];
        if (ref & kLeaf) {
            for (std::uint32_t k = leaf_first(ref); k < leaf_end(ref); ++k) out.push_back(tris[k].off);
            continue;
        }
        const Node& n = nodes[ref];
        for (int mask = overlap(n, qlo, qhi); mask; mask &= mask - 1)
            stack[sp++] = n.child[__builtin_ctz(static_cast<unsigned>(mask))];
    }
}

void Bvh::refresh(const std::vector<float>& triangles, std::uint64_t from, std::uint64_t to) {
    if (to <= begin || from >= end) return;
    for (std::size_t k = 0; k < tris.size(); ++k) {
        Tri& t = tris[k];
        if (t.off == kNone || t.off < from || t.off >= to || t.off + 9 > triangles.size()) continue;
        t = tri_at(triangles, t.off);
        normals[k] = face_normal(t.e1, t.e2);
        set_lane(packs[k / 4], k % 4, t);
    }
}

// ---- CollisionGrid queries through the hierarchies -------------------------------------

void CollisionGrid::reindex(std::uint64_t n) const {
    if (main_.end == 0 || main_.end > n || n - main_.end > main_.end / 4) {
        main_.build(triangles, filed_, 0, n);
        tail_ = Bvh{};
        tail_.begin = tail_.end = n;
    } else {
        tail_.build(triangles, filed_, main_.end, n);
    }
}

void CollisionGrid::prepare() const { index(); }

void CollisionGrid::rewrote(std::uint64_t from, std::uint64_t to) {
    // Hierarchies not built yet read the corners when they are.
    main_.refresh(triangles, from, to);
    tail_.refresh(triangles, from, to);
}

bool CollisionGrid::blocked(glm::vec3 o, glm::vec3 d, float m) const {
    if (cells_only || walks_cells(o, d, m)) return raycast(o, d, m).has_value();
    begin_query();
    if (cells.empty()) return false;
    index();
    return main_.any(triangles, o, d, m) || (!tail_.empty() && tail_.any(triangles, o, d, m));
}

bool CollisionGrid::blocked_either(glm::vec3 a, glm::vec3 b, glm::vec3 d, float m) const {
    if (cells_only || walks_cells(a, d, m) || walks_cells(b, d, m)) return blocked(a, d, m) || blocked(b, d, m);
    begin_query();
    if (cells.empty()) return false;
    index();
    return main_.any(triangles, a, b, d, m) || (!tail_.empty() && tail_.any(triangles, a, b, d, m));
}

void CollisionGrid::raycast_down(std::span<const glm::vec2> at, float top, float m, std::span<std::optional<RayHit>> out,
                                 std::vector<std::uint64_t>&) const {
    const glm::vec3 down(0, -1, 0);
    glm::vec2 lo(kInf), hi(-kInf);
    bool finite = true;
    for (glm::vec2 p : at) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    }
    // Straight down, a spot's test depends on its distance from the origin alone: when the
    // group's corners keep to the hierarchies, every spot does.
    const bool walk = cells.empty() || cells_only || !finite || walks_cells({lo.x, top, lo.y}, down, m) ||
                      walks_cells({hi.x, top, hi.y}, down, m);
    if (walk) {
        for (std::size_t i = 0; i < at.size() && i < out.size(); ++i) out[i] = raycast({at[i].x, top, at[i].y}, down, m);
        return;
    }
    begin_query();
    index();
    constexpr std::size_t kGroup = 8;
    const std::size_t n = std::min({at.size(), out.size(), kGroup});
    glm::vec3 o[kGroup];
    float best[kGroup];
    std::optional<std::uint64_t> found[kGroup];
    const glm::vec3* normal[kGroup] = {};
    for (std::size_t i = 0; i < n; ++i) {
        o[i] = {at[i].x, top, at[i].y};
        best[i] = m;
    }
    main_.down(triangles, o, n, {lo.x, top, lo.y}, {hi.x, top, hi.y}, best, found, normal);
    if (!tail_.empty()) tail_.down(triangles, o, n, {lo.x, top, lo.y}, {hi.x, top, hi.y}, best, found, normal);
    for (std::size_t i = 0; i < n; ++i) {
        if (!found[i]) {
            out[i] = std::nullopt;
            continue;
        }
        if (!normal[i]) {
            out[i] = hit_at(triangles, *found[i], o[i], down, best[i]);
            continue;
        }
        // Field by field: a whole record built aside and copied in stalls on its own stores.
        RayHit& h = out[i].emplace();
        h.triangle = *found[i];
        h.distance = best[i];
        h.point = o[i] + best[i] * down;
        h.normal = *normal[i];
    }
    for (std::size_t i = n; i < at.size() && i < out.size(); ++i) out[i] = raycast({at[i].x, top, at[i].y}, down, m);
}

void CollisionGrid::overlapping(glm::vec3 lo, glm::vec3 hi, glm::vec2 from, std::vector<std::uint64_t>& out) const {
    const std::size_t first = out.size();
    if (cells_only) {
        // A triangle overlapping the box is filed in a cell between `from` and its high end.
        gather(from.x, from.y, hi.x, hi.z, out);
    } else {
        begin_query();
        if (cells.empty()) return;
        index();
        main_.overlapping(lo, hi, out);
        tail_.overlapping(lo, hi, out);
    }
    auto keep = out.begin() + static_cast<std::ptrdiff_t>(first);
    keep = std::remove_if(keep, out.end(), [&](std::uint64_t off) {
        const float* b = boxes.data() + off / 9 * 6;
        return !(b[0] <= hi.x && b[3] >= lo.x && b[1] <= hi.y && b[4] >= lo.y && b[2] <= hi.z && b[5] >= lo.z);
    });
    out.erase(keep, out.end());
    if (cells_only) return;
    // The cell walk meets a triangle first in the first cell of its x/z range inside the
    // query's, and within a cell in the order the triangles were added.
    const std::int64_t fx = cell(from.x), fz = cell(from.y);
    // Keys packed into the entries themselves (cell steps from the first cell, then the
    // triangle's number) sort without scratch storage; a query over 4096 cells falls back.
    constexpr std::uint64_t kNumber = (std::uint64_t{1} << 40) - 1;
    auto packed = out.begin() + static_cast<std::ptrdiff_t>(first);
    const std::vector<float>& by_cell = filed_.size() == boxes.size() ? filed_ : boxes;
    const bool known = &by_cell == &filed_ && first_cells_.size() / 2 * 6 == filed_.size();
    for (; packed != out.end(); ++packed) {
        const std::uint64_t k = *packed / 9;
        const float* b = by_cell.data() + k * 6;
        const std::int64_t cx = known ? first_cells_[2 * k] : cell(b[0]), cz = known ? first_cells_[2 * k + 1] : cell(b[2]);
        const std::int64_t dx = std::max<std::int64_t>(cx, fx) - fx, dz = std::max<std::int64_t>(cz, fz) - fz;
        if (dx >= 4096 || dz >= 4096) break;
        *packed = (static_cast<std::uint64_t>(dx) << 52) | (static_cast<std::uint64_t>(dz) << 40) | (*packed / 9);
    }
    if (packed == out.end()) {
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        for (auto it = out.begin() + static_cast<std::ptrdiff_t>(first); it != out.end(); ++it) *it = (*it & kNumber) * 9;
        return;
    }
    for (auto it = out.begin() + static_cast<std::ptrdiff_t>(first); it != packed; ++it) *it = (*it & kNumber) * 9;
    auto key = [&](std::uint64_t off) {
        const float* b = by_cell.data() + off / 9 * 6;
        return std::tuple(std::max<std::int64_t>(cell(b[0]), fx), std::max<std::int64_t>(cell(b[2]), fz), off);
    };
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [&](std::uint64_t a, std::uint64_t b) { return key(a) < key(b); });
}

}  // namespace physics
