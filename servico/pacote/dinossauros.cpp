#include "dinossauros.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formatos/imagem.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;
using Rgb = std::array<int, 3>;
constexpr float kPi = std::numbers::pi_v<float>;

// y-up (facing -z) to the model's z-up (facing +y): the turn of the "Root" bind pose.
V3 em_pe(V3 w) { return {w[0], -w[2], w[1]}; }

struct Osso {
    std::string nome, pai;
    V3 local;
};

// How an attack moves the body: a claw swipe, a bite, a spit, the acid one's burst.
enum class Golpe : std::uint8_t { Garra, Mordida, Cuspe, Estouro };
struct Ataque {
    Golpe golpe;
    const char *arquivo3, *arquivo1;             // third-person and first-person clip files
    float duracao;
};

// What sets one kind apart: its size, head, arms, hide and extras, its neck, where its
// camera sits, its attacks.
struct Forma {
    float escala = 1, cabeca = 1, bracos = 1;
    Rgb pele, listra;
    bool espinhos = false, bolsa = false, garra_grande = false;
    V3 pescoco, cranio;                          // "Neck" from "Spine2", "Head" from "Neck", before the scale
    V3 pivo;                                     // "Pivot_Camera" from "Head", before the scale
    // The game draws the first-person model with its camera at the pivot plus the kind's
    // view offset (metres): the pivot is placed so that this camera sits just above and
    // behind the snout, which then shows low in the view with the middle clear.
    V3 olhar;
    bool bracos_1p = true;                       // the arms come into the first-person view
    Ataque a, b;
};

Forma forma_de(std::size_t k) {
    constexpr V3 kOlharPequeno{0.014f, 0.128f, -0.026f}, kOlharTrex{0, -0.3f, 0.7f};
    constexpr V3 kPescoco{0, 0.17f, -0.18f}, kCranio{0, 0.19f, -0.1f}, kPivo{-0.014f, 0.09f, -0.04f};
    switch (k) {
        case 0: return {1.0f, 1.0f, 1.0f, {122, 100, 62}, {62, 46, 30}, false, false, true, kPescoco, kCranio, kPivo,
                        kOlharPequeno, true,
                        {Golpe::Garra, "Up_Attack_A.q8a", "Attack_A.q8a", 0.5f},
                        {Golpe::Mordida, "Up_Attack_B.q8a", "Attack_B.q8a", 0.7f}};
        case 1: return {1.0f, 0.95f, 0.9f, {72, 100, 74}, {150, 64, 44}, true, false, false, kPescoco, kCranio, kPivo,
                        kOlharPequeno, true,
                        {Golpe::Cuspe, "Up_Escape_Attack_A.q8a", "Escape_Attack_A.q8a", 0.5f},
                        {Golpe::Cuspe, "Up_Escape_Attack_B.q8a", "Escape_Attack_B.q8a", 0.8f}};
        case 2: return {1.0f, 0.9f, 1.0f, {128, 136, 60}, {72, 84, 40}, false, true, false, kPescoco, kCranio, kPivo,
                        kOlharPequeno, true,
                        {Golpe::Mordida, "Up_Attack_A.q8a", "Attack_A.q8a", 0.6f},
                        {Golpe::Estouro, "Up_Attack_B.q8a", "Attack_B.q8a", 0.8f}};
        // The T-Rex carries its big skull low and forward, below its back; its camera sits
        // over the front of the skull, whose snout shows as a strip at the bottom of the view
        // while a man 4 m ahead still shows above it (from higher up, or further back over
        // the skull, the skull hides him). Its stubby arms never reach the view.
        default: return {2.7f, 1.5f, 0.45f, {88, 72, 56}, {54, 44, 34}, false, false, false, {0, -0.06f, -0.22f},
                         {0, 0.05f, -0.14f}, {0, 0.3378f, -0.5833f}, kOlharTrex, false,
                         {Golpe::Mordida, "Up_Attack_1.q8a", "Attack1.q8a", 0.6f},
                         {Golpe::Mordida, "Up_Attack_2.q8a", "Attack2.q8a", 0.8f}};
    }
}

constexpr float kPelve = 0.85f;

std::vector<Osso> ossos_de(const Forma& f) {
    std::vector<Osso> o = {
        {"Root", "", {0, 0, 0}},
        {"Pelvis", "Root", {0, kPelve, 0}},
        {"Spine1", "Pelvis", {0, 0.05f, -0.3f}},
        {"Spine2", "Spine1", {0, 0.05f, -0.3f}},
        {"Neck", "Spine2", f.pescoco},
        {"Head", "Neck", f.cranio},
        {"Jaw", "Head", {0, -0.04f, -0.04f}},
        {"Pivot_Camera", "Head", f.pivo},
        {"Tail1", "Pelvis", {0, 0.02f, 0.35f}},
        {"Tail2", "Tail1", {0, -0.04f, 0.4f}},
        {"Tail3", "Tail2", {0, -0.06f, 0.4f}},
    };
    for (auto [lado, x] : {std::pair{"L ", -1.0f}, {"R ", 1.0f}}) {
        const std::string s = lado;
        o.push_back({s + "Thigh", "Pelvis", {x * 0.16f, -0.02f, 0.02f}});
        o.push_back({s + "Calf", s + "Thigh", {0, -0.4f, 0.12f}});
        o.push_back({s + "Foot", s + "Calf", {0, -0.4f, -0.06f}});
        o.push_back({s + "Toe", s + "Foot", {0, -0.03f, -0.18f}});
    }
    for (auto [lado, x] : {std::pair{"L ", -1.0f}, {"R ", 1.0f}}) {
        const std::string s = lado;
        o.push_back({s + "UpperArm", "Spine2", {x * 0.14f, -0.04f, -0.06f}});
        o.push_back({s + "Forearm", s + "UpperArm", {0, -0.16f * f.bracos, -0.1f * f.bracos}});
        o.push_back({s + "Hand", s + "Forearm", {0, -0.08f * f.bracos, -0.12f * f.bracos}});
    }
    for (auto& b : o)
        for (auto& v : b.local) v *= f.escala;
    return o;
}

struct Esqueleto {
    std::vector<Osso> ossos;
    std::vector<V3> mundo;
    explicit Esqueleto(std::vector<Osso> os) : ossos(std::move(os)) {
        for (const Osso& b : ossos) {
            V3 p = b.local;
            if (!b.pai.empty())
                for (std::size_t k = 0; k < 3; ++k) p[k] += mundo[static_cast<std::size_t>(indice(b.pai))][k];
            mundo.push_back(p);
        }
    }
    int indice(std::string_view nome) const {
        for (std::size_t i = 0; i < ossos.size(); ++i)
            if (ossos[i].nome == nome) return static_cast<int>(i);
        return -1;
    }
    V3 pos(std::string_view nome) const { return mundo[static_cast<std::size_t>(indice(nome))]; }
    lib::Json json() const {
        lib::Json out = lib::Json::array();
        for (std::size_t i = 0; i < ossos.size(); ++i) {
            const V3 r = em_pe(ossos[i].local), m = mundo[i];
            const bool raiz = ossos[i].pai.empty();
            out.push_back({{"name", ossos[i].nome},
                           {"parent", raiz ? -1 : indice(ossos[i].pai)},
                           {"local", raiz ? lib::Json{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, r[0], r[1], r[2], 1}
                                          : translacao(ossos[i].local)},
                           {"inv", {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -m[0], -m[1], -m[2], 1}}});
        }
        return out;
    }
};

// One skinned part of boxes, each on one bone or leaning from one bone to the next.
struct Malha {
    const Esqueleto& esq;
    float escala;
    ParteTvx p;
    Malha(std::string nome, const Esqueleto& e, float s, const std::string& textura) : esq(e), escala(s) {
        p.name = std::move(nome);
        p.normals.emplace();
        p.uv.emplace();
        p.skin_indices.emplace();
        p.skin_weights.emplace();
        p.i16 = true;
        p.extra = solido(textura);
    }
    Malha& segmento(std::string_view a, std::string_view b, V3 meia) {
        const V3 pa = esq.pos(a), pb = esq.pos(b);
        V3 c, h, d;
        for (std::size_t k = 0; k < 3; ++k) {
            c[k] = (pa[k] + pb[k]) / 2;
            h[k] = std::abs(pb[k] - pa[k]) / 2 + meia[k] * escala;
            d[k] = pb[k] - pa[k];
        }
        const float dd = std::max(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1e-6f);
        anexar(caixa("", c, h), a, b, [&](const V3& v) {
            float s = 0;
            for (std::size_t k = 0; k < 3; ++k) s += (v[k] - pa[k]) * d[k];
            return std::clamp((std::clamp(s / dd, 0.0f, 1.0f) - 0.6f) / 0.4f, 0.0f, 1.0f) * 0.5f;
        });
        return *this;
    }
    Malha& bloco(std::string_view a, V3 rel, V3 meia) {
        const V3 pa = esq.pos(a);
        V3 c, h;
        for (std::size_t k = 0; k < 3; ++k) c[k] = pa[k] + rel[k] * escala, h[k] = meia[k] * escala;
        anexar(caixa("", c, h), a, a, [](const V3&) { return 0.0f; });
        return *this;
    }
    template <class Peso>
    void anexar(const ParteTvx& forma, std::string_view a, std::string_view b, Peso peso) {
        const auto base = static_cast<std::uint32_t>(p.positions.size());
        const auto ia = static_cast<std::uint16_t>(esq.indice(a)), ib = static_cast<std::uint16_t>(esq.indice(b));
        for (std::size_t i = 0; i < forma.positions.size(); ++i) {
            const V3& v = forma.positions[i];
            p.positions.push_back(em_pe(v));
            p.normals->push_back(em_pe((*forma.normals)[i]));
            p.uv->push_back((*forma.uv)[i]);
            const float wb = peso(v);
            p.skin_indices->push_back({ia, ib, 0, 0});
            p.skin_weights->push_back({1 - wb, wb, 0, 0});
        }
        for (auto i : forma.indices) p.indices.push_back(base + i);
    }
};

std::string textura_de(std::string_view pasta, std::string_view o_que) { return fmt::format("Chara/{}/{}_{}.q8i", pasta, pasta, o_que); }

std::string modelo(const Dinossauro& d, const Forma& f) {
    const Esqueleto e(ossos_de(f));
    const float s = f.escala, c = f.cabeca;
    Malha pele("pele", e, s, textura_de(d.pasta, "Pele"));
    Malha dentes("dentes", e, s, textura_de(d.pasta, "Dentes"));
    Malha olhos("olhos", e, s, textura_de(d.pasta, "Olhos"));
    // Body, neck and skull with its lower jaw; rows of teeth in both.
    pele.segmento("Pelvis", "Spine2", {0.16f, 0.15f, 0.08f}).bloco("Spine2", {0, 0, 0}, {0.15f, 0.15f, 0.13f});
    pele.segmento("Spine2", "Neck", {0.08f, 0.07f, 0.06f}).segmento("Neck", "Head", {0.07f, 0.06f, 0.05f});
    pele.bloco("Head", {0, 0.02f * c, -0.14f * c}, {0.1f * c, 0.08f * c, 0.16f * c});
    pele.bloco("Jaw", {0, -0.03f * c, -0.13f * c}, {0.08f * c, 0.03f * c, 0.14f * c});
    dentes.bloco("Head", {0, -0.07f * c, -0.2f * c}, {0.085f * c, 0.015f * c, 0.09f * c});
    dentes.bloco("Jaw", {0, 0.005f * c, -0.17f * c}, {0.07f * c, 0.015f * c, 0.08f * c});
    for (float x : {-1.0f, 1.0f}) olhos.bloco("Head", {x * 0.1f * c, 0.05f * c, -0.1f * c}, {0.012f, 0.025f * c, 0.03f * c});
    // A long tail that thins out.
    pele.segmento("Pelvis", "Tail1", {0.13f, 0.12f, 0.02f}).segmento("Tail1", "Tail2", {0.09f, 0.08f, 0.02f});
    pele.segmento("Tail2", "Tail3", {0.05f, 0.05f, 0.02f}).bloco("Tail3", {0, 0, 0.16f}, {0.03f, 0.03f, 0.16f});
    for (const std::string l : {"L ", "R "}) {
        pele.segmento(l + "Thigh", l + "Calf", {0.1f, 0.02f, 0.1f}).segmento(l + "Calf", l + "Foot", {0.05f, 0.02f, 0.05f});
        pele.segmento(l + "Foot", l + "Toe", {0.06f, 0.03f, 0.04f});
        dentes.bloco(l + "Toe", {0, 0, -0.06f}, {0.05f, 0.02f, 0.04f});
        // The raptor's sickle claw, held up off the ground.
        if (f.garra_grande) dentes.bloco(l + "Foot", {0, 0.08f, -0.1f}, {0.015f, 0.06f, 0.03f});
        pele.segmento(l + "UpperArm", l + "Forearm", {0.04f, 0.03f, 0.04f}).segmento(l + "Forearm", l + "Hand", {0.03f, 0.02f, 0.03f});
        dentes.bloco(l + "Hand", {0, -0.02f, -0.05f}, {0.03f, 0.015f, 0.05f});
    }
    std::vector<ParteTvx> partes;
    // The spitter's crest of spines and its neck frill; the acid one's glowing throat sac.
    if (f.espinhos) {
        Malha espinhos("espinhos", e, s, textura_de(d.pasta, "Espinhos"));
        for (const char* o : {"Spine1", "Spine2", "Neck", "Tail1", "Tail2"}) espinhos.bloco(o, {0, 0.19f, 0}, {0.015f, 0.08f, 0.05f});
        espinhos.bloco("Head", {0, 0.03f, 0.05f}, {0.22f, 0.15f, 0.01f});
        partes.push_back(std::move(espinhos.p));
    }
    if (f.bolsa) {
        Malha bolsa("bolsa", e, s, textura_de(d.pasta, "Bolsa"));
        bolsa.bloco("Neck", {0, -0.08f, -0.04f}, {0.09f, 0.09f, 0.1f});
        bolsa.bloco("Spine1", {0, -0.14f, 0}, {0.12f, 0.05f, 0.16f});
        partes.push_back(std::move(bolsa.p));
    }
    partes.insert(partes.begin(), {std::move(pele.p), std::move(dentes.p), std::move(olhos.p)});
    return escrever_tvx(partes, {{"skeleton", e.json()}});
}

// ---- Hides ----

float hash(int x, int y, int s) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(s) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

// Scales in offset rows, darker at their rims, with broad stripes across and a lighter belly.
imagem::RgbaImage couro(std::uint32_t lado, Rgb base, Rgb listra, int semente) {
    imagem::RgbaImage img;
    img.width = img.height = lado;
    const float l = static_cast<float>(lado);
    for (std::uint32_t y = 0; y < lado; ++y)
        for (std::uint32_t x = 0; x < lado; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / l, v = (static_cast<float>(y) + 0.5f) / l;
            const float gy = v * 16, gx = u * 16 + (static_cast<int>(gy) % 2 ? 0.5f : 0.0f);
            const float fx = gx - std::floor(gx) - 0.5f, fy = gy - std::floor(gy) - 0.5f;
            const float borda = std::clamp((std::hypot(fx, fy * 1.3f) - 0.3f) * 4, 0.0f, 1.0f);
            const float tom = 0.88f + 0.2f * hash(static_cast<int>(gx), static_cast<int>(gy), semente);
            const float faixa = std::sin((u * 3 + v * 0.6f) * 2 * kPi) > 0.55f ? 1.0f : 0.0f;
            const float barriga = std::clamp((v - 0.75f) * 4, 0.0f, 1.0f);
            for (std::size_t c = 0; c < 3; ++c) {
                float k = static_cast<float>(base[c]) + (static_cast<float>(listra[c]) - static_cast<float>(base[c])) * faixa;
                k = k + (225 - k) * barriga * 0.45f;
                img.pixels.push_back(static_cast<std::uint8_t>(std::clamp(k * tom * (1 - 0.3f * borda), 0.0f, 255.0f)));
            }
            img.pixels.push_back(255);
        }
    return img;
}

// A flat colour with a faint grain (teeth, eyes, spines, the sac).
imagem::RgbaImage liso(std::uint32_t lado, Rgb cor, int semente) {
    imagem::RgbaImage img;
    img.width = img.height = lado;
    for (std::uint32_t y = 0; y < lado; ++y)
        for (std::uint32_t x = 0; x < lado; ++x) {
            const float k = 0.9f + 0.15f * hash(static_cast<int>(x / 2), static_cast<int>(y / 2), semente);
            for (int c : cor) img.pixels.push_back(static_cast<std::uint8_t>(std::clamp(static_cast<float>(c) * k, 0.0f, 255.0f)));
            img.pixels.push_back(255);
        }
    return img;
}

std::expected<void, std::string> textura(const std::filesystem::path& dir, const std::string& nome,
                                         const std::function<imagem::RgbaImage(std::uint32_t)>& pintar) {
    for (auto [pares, lado] : {std::pair{content::Pairs{{"path", nome}, {"s", "512"}}, 64u},
                               std::pair{content::Pairs{{"path", nome}}, 128u}}) {
        auto png = imagem::encode_png(pintar(lado));
        if (!png) return std::unexpected(png.error());
        if (auto ok = escrever_asset(dir, "tex", pares, *png); !ok) return ok;
    }
    return {};
}

// ---- Clips ----

using Curva = std::function<float(float)>;
Curva fixo(float v) {
    return [v](float) { return v; };
}
Curva onda(float v, float a, float n = 1, float fase = 0) {
    return [=](float u) { return v + a * std::sin(2 * kPi * (n * u + fase)); };
}
Curva rampa(float a, float b, float ini = 0, float fim = 1) {
    return [=](float u) {
        const float t = std::clamp((u - ini) / (fim - ini), 0.0f, 1.0f);
        return a + (b - a) * t * t * (3 - 2 * t);
    };
}
Curva pulso(float v, float pico, float ini = 0, float fim = 1) {
    return [=](float u) { return u <= ini || u >= fim ? v : v + pico * std::sin(kPi * (u - ini) / (fim - ini)); };
}
// Through the given (u, value) keys, eased between them; flat before the first and after
// the last.
Curva chaves(std::vector<std::pair<float, float>> k) {
    return [k = std::move(k)](float u) {
        if (u <= k.front().first) return k.front().second;
        for (std::size_t i = 1; i < k.size(); ++i)
            if (u <= k[i].first) return rampa(k[i - 1].second, k[i].second, k[i - 1].first, k[i].first)(u);
        return k.back().second;
    };
}

struct Giro {
    std::string osso;
    V3 eixo;
    Curva graus;
};
struct Desloca {                  // a bone's place in its parent, in metres (after the scale)
    std::string osso;
    V3 local;
};
struct Clipe {
    std::string arquivo;      // after "Chara/<folder>/"
    float duracao = 1;
    int chaves = 9;
    std::vector<Giro> giros;
    std::array<Curva, 3> pelve{fixo(0), fixo(0), fixo(0)};
    std::vector<Desloca> deslocados{};
};
constexpr V3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

std::array<float, 4> quaternio(V3 eixo, float graus) {
    const float a = graus * kPi / 180 / 2, s = std::sin(a);
    return {eixo[0] * s, eixo[1] * s, eixo[2] * s, std::cos(a)};
}
std::array<float, 4> produto(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
double curto(float v) { return std::round(static_cast<double>(v) * 1e5) / 1e5; }

lib::Json documento(const Clipe& c, const std::string& raiz, float escala) {
    lib::Json tempos = lib::Json::array();
    for (int k = 0; k < c.chaves; ++k) tempos.push_back(curto(c.duracao * static_cast<float>(k) / static_cast<float>(c.chaves - 1)));
    std::vector<std::string> ossos{"Pelvis"};
    for (const Giro& g : c.giros)
        if (std::find(ossos.begin(), ossos.end(), g.osso) == ossos.end()) ossos.push_back(g.osso);
    for (const Desloca& d : c.deslocados)
        if (std::find(ossos.begin(), ossos.end(), d.osso) == ossos.end()) ossos.push_back(d.osso);
    lib::Json trilhas = lib::Json::array();
    for (const std::string& osso : ossos) {
        const auto d = std::find_if(c.deslocados.begin(), c.deslocados.end(), [&](const Desloca& x) { return x.osso == osso; });
        lib::Json r = lib::Json::array(), t = lib::Json::array();
        for (int k = 0; k < c.chaves; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(c.chaves - 1);
            std::array<float, 4> q{0, 0, 0, 1};
            for (const Giro& g : c.giros)
                if (g.osso == osso) q = produto(quaternio(g.eixo, g.graus(u)), q);
            for (float v : q) r.push_back(curto(v));
            if (osso == "Pelvis")
                for (float v : V3{c.pelve[0](u), kPelve + c.pelve[1](u), c.pelve[2](u)}) t.push_back(curto(v * escala));
            else if (d != c.deslocados.end())
                for (float v : d->local) t.push_back(curto(v));
        }
        lib::Json trilha = {{"bone", osso}, {"times", tempos}, {"r", r}};
        if (!t.empty()) trilha["t"] = t;
        trilhas.push_back(std::move(trilha));
    }
    return {{"name", raiz + c.arquivo}, {"tracks", std::move(trilhas)}};
}

// The tail's sway alone: every clip of the upper body carries it, so that the tail never
// snaps straight while an attack plays.
void cauda(std::vector<Giro>& g, float k) {
    g.push_back({"Tail1", Y, onda(0, 6 * k)});
    g.push_back({"Tail2", Y, onda(0, 8 * k, 1, 0.15f)});
    g.push_back({"Tail3", Y, onda(0, 10 * k, 1, 0.3f)});
}

// Breathing, the tail's slow sway and the jaw's twitch.
void respirar(std::vector<Giro>& g, float k = 1) {
    g.push_back({"Spine2", X, onda(0, 2 * k)});
    g.push_back({"Neck", X, onda(0, 3 * k, 1, 0.1f)});
    g.push_back({"Jaw", X, onda(-3, 3 * k)});
    cauda(g, k);
}

// A stride: the legs in opposite phase, the body pitched forward, the tail balancing.
Clipe passada(std::string arquivo, float duracao, float k) {
    Clipe c{std::move(arquivo), duracao, 9, {}, {fixo(0), onda(-0.02f * k, 0.03f * k, 2), fixo(0)}, {}};
    for (auto [l, fase] : {std::pair{"R ", 0.0f}, {"L ", 0.5f}}) {
        const std::string s = l;
        c.giros.push_back({s + "Thigh", X, onda(5, 35 * k, 1, fase)});
        c.giros.push_back({s + "Calf", X, onda(-20, 25 * k, 1, fase + 0.2f)});
        c.giros.push_back({s + "Foot", X, onda(10, 15 * k, 1, fase + 0.35f)});
        c.giros.push_back({s + "UpperArm", X, onda(20, 8 * k, 1, fase)});
    }
    c.giros.push_back({"Spine1", X, onda(-6, 3, 2)});
    c.giros.push_back({"Neck", X, onda(-8, 5 * k, 2, 0.1f)});
    c.giros.push_back({"Tail1", X, onda(4, 4, 2)});
    c.giros.push_back({"Tail1", Y, onda(0, 8 * k)});
    c.giros.push_back({"Tail2", Y, onda(0, 10 * k, 1, 0.15f)});
    return c;
}

// ---- Third person: the upper body's clips, played over the legs' ----

// A bite: the body lunges, the neck and head strike down and forward, the jaw opens wide
// then snaps shut.
Clipe mordida(std::string arquivo, float duracao, float forca) {
    Clipe c{std::move(arquivo), duracao, 9, {}};
    c.giros.push_back({"Spine1", X, pulso(0, -10 * forca)});
    c.giros.push_back({"Spine2", X, pulso(0, -8 * forca)});
    c.giros.push_back({"Neck", X, pulso(0, -25 * forca)});
    c.giros.push_back({"Head", X, pulso(0, -12 * forca, 0.1f, 0.9f)});
    c.giros.push_back({"Jaw", X, pulso(-3, -40 * forca, 0.05f, 0.6f)});
    for (const std::string l : {"L ", "R "}) {
        c.giros.push_back({l + "UpperArm", X, pulso(20, 40 * forca)});
        c.giros.push_back({l + "Forearm", X, pulso(0, 30 * forca)});
    }
    cauda(c.giros, 1.5f);
    return c;
}

// A claw swipe: both arms rise, then slash down across the body one after the other.
Clipe garra(std::string arquivo, float duracao) {
    Clipe c{std::move(arquivo), duracao, 11, {}};
    for (auto [l, atraso, lado] : {std::tuple{"R ", 0.0f, 1.0f}, {"L ", 0.12f, -1.0f}}) {
        const std::string s = l;
        c.giros.push_back({s + "UpperArm", X, chaves({{atraso, 20}, {0.3f + atraso, 115}, {0.6f + atraso, -15}, {1, 20}})});
        c.giros.push_back({s + "UpperArm", Y, chaves({{0.3f + atraso, 0}, {0.6f + atraso, 25 * lado}, {1, 0}})});
        c.giros.push_back({s + "Forearm", X, chaves({{atraso, 0}, {0.3f + atraso, 40}, {0.6f + atraso, -10}, {1, 0}})});
    }
    c.giros.push_back({"Spine2", Y, chaves({{0, 0}, {0.35f, 12}, {0.65f, -12}, {1, 0}})});
    c.giros.push_back({"Neck", X, pulso(0, -10, 0.3f, 0.8f)});
    c.giros.push_back({"Jaw", X, pulso(-3, -20, 0.2f, 0.7f)});
    cauda(c.giros, 1.5f);
    return c;
}

// A spit: reared back with the jaw open, then thrust forward.
Clipe cuspe(std::string arquivo, float duracao) {
    Clipe c{std::move(arquivo), duracao, 9, {}};
    c.giros.push_back({"Neck", X, [](float u) { return u < 0.4f ? 25 * std::sin(kPi * u / 0.8f) : 25 * std::cos(kPi * (u - 0.4f) / 1.2f); }});
    c.giros.push_back({"Jaw", X, pulso(-3, -45, 0.2f, 0.95f)});
    for (const std::string l : {"L ", "R "}) c.giros.push_back({l + "UpperArm", X, fixo(20)});
    cauda(c.giros, 1);
    return c;
}

// The acid one's burst: it swells, rears up with its arms spread, and lets go.
Clipe estouro(std::string arquivo, float duracao) {
    Clipe c{std::move(arquivo), duracao, 11, {}};
    c.giros.push_back({"Spine1", X, chaves({{0, 0}, {0.5f, 18}, {0.7f, -6}, {1, 0}})});
    c.giros.push_back({"Neck", X, chaves({{0, 0}, {0.5f, 20}, {0.7f, -15}, {1, 0}})});
    c.giros.push_back({"Jaw", X, chaves({{0, -3}, {0.5f, -50}, {0.8f, -50}, {1, -3}})});
    for (auto [l, lado] : {std::pair{"L ", -1.0f}, {"R ", 1.0f}}) {
        const std::string s = l;
        c.giros.push_back({s + "UpperArm", Z, chaves({{0, 0}, {0.5f, 60 * lado}, {0.8f, 60 * lado}, {1, 0}})});
        c.giros.push_back({s + "UpperArm", X, fixo(20)});
    }
    c.giros.push_back({"Tail1", X, pulso(0, -25, 0.2f, 0.9f)});
    cauda(c.giros, 1);
    return c;
}

Clipe ataque3(const Ataque& a) {
    const std::string arquivo = std::string("3pv/") + a.arquivo3;
    switch (a.golpe) {
        case Golpe::Garra: return garra(arquivo, a.duracao);
        case Golpe::Mordida: return mordida(arquivo, a.duracao, a.duracao > 0.65f ? 1.3f : 0.8f);
        case Golpe::Cuspe: return cuspe(arquivo, a.duracao);
        case Golpe::Estouro: return estouro(arquivo, a.duracao);
    }
    return mordida(arquivo, a.duracao, 1);
}

// A fall onto one side, legs folding; the tail goes limp.
Clipe morte(const std::string& direcao, float lado) {
    Clipe c{"3pv/Death/Stand_Death" + direcao + "A1.q8a", 1.2f, 9, {}};
    c.giros.push_back({"Pelvis", Z, rampa(0, 82 * lado, 0, 0.7f)});
    c.giros.push_back({"Pelvis", Y, rampa(0, direcao == "Front" || direcao == "Back" ? 0.0f : 25 * lado)});
    c.giros.push_back({"Neck", X, rampa(0, -25)});
    c.giros.push_back({"Jaw", X, rampa(-3, -30)});
    c.giros.push_back({"Tail1", X, rampa(0, 10)});
    for (const std::string l : {"L ", "R "}) {
        c.giros.push_back({l + "Thigh", X, rampa(0, 45)});
        c.giros.push_back({l + "Calf", X, rampa(0, -60)});
    }
    c.pelve = {fixo(0), rampa(0, -0.62f, 0, 0.7f), fixo(0)};
    return c;
}

// ---- First person ----
//
// The game poses these with the camera at the pivot plus the kind's view offset and draws
// the model in camera space. The arms are moved up before the chest (a place of their own
// in these clips, as first-person arms are), so that the claws reach into the bottom
// corners of the view; the snout lies low in the middle.

// Where each shoulder goes from "Spine2" (metres) for the first-person clips: beside and
// below the camera, a little ahead of it.
struct Ombros {
    V3 l, r;
};
Ombros ombros_1p(const Esqueleto& e, const Forma& f) {
    const V3 piv = e.pos("Pivot_Camera"), coluna = e.pos("Spine2");
    Ombros o;
    for (auto [lado, x] : {std::pair{&o.l, -1.0f}, {&o.r, 1.0f}}) {
        const V3 ombro{piv[0] + f.olhar[0] + x * 0.2f, piv[1] + f.olhar[1] - 0.24f, piv[2] + f.olhar[2] - 0.08f};
        for (std::size_t k = 0; k < 3; ++k) (*lado)[k] = ombro[k] - coluna[k];
    }
    return o;
}

// The arms held forward before the chest, claws up, swaying by `amplitude` at `ritmo`
// cycles a clip.
void bracos_a_frente(Clipe& c, const Ombros& o, float amplitude, float ritmo) {
    c.deslocados.push_back({"L UpperArm", o.l});
    c.deslocados.push_back({"R UpperArm", o.r});
    for (auto [l, fase] : {std::pair{"R ", 0.0f}, {"L ", 0.5f}}) {
        const std::string s = l;
        c.giros.push_back({s + "UpperArm", X, onda(50, amplitude, ritmo, fase)});
        c.giros.push_back({s + "Forearm", X, onda(20, amplitude * 0.7f, ritmo, fase + 0.1f)});
    }
}

Clipe parado_1p(std::string arquivo, float duracao, const Forma& f, const Ombros& o, bool anda) {
    Clipe c{std::move(arquivo), duracao, 9, {}};
    if (f.bracos_1p) bracos_a_frente(c, o, anda ? 8.0f : 2.5f, 1);
    c.giros.push_back({"Jaw", X, onda(-4, 3)});
    c.giros.push_back({"Head", X, onda(0, anda ? 2.0f : 0.8f, anda ? 2.0f : 1.0f)});
    return c;
}

// The first-person attacks: the snout rises into the view with the jaw open for a bite or
// a spit, the claws slash across the bottom of the view, the burst spreads the arms.
Clipe ataque1(const Ataque& a, const Forma& f, const Ombros& o) {
    Clipe c{std::string("1pv/") + a.arquivo1, a.duracao, 11, {}};
    if (f.bracos_1p) {
        c.deslocados.push_back({"L UpperArm", o.l});
        c.deslocados.push_back({"R UpperArm", o.r});
    }
    const auto bracos = [&](const Curva& ombro, const Curva& cotovelo) {
        if (!f.bracos_1p) return;
        for (const std::string l : {"L ", "R "}) {
            c.giros.push_back({l + "UpperArm", X, ombro});
            c.giros.push_back({l + "Forearm", X, cotovelo});
        }
    };
    switch (a.golpe) {
        case Golpe::Garra:
            if (f.bracos_1p)
                for (auto [l, atraso, lado] : {std::tuple{"R ", 0.0f, -1.0f}, {"L ", 0.15f, 1.0f}}) {
                    const std::string s = l;
                    c.giros.push_back({s + "UpperArm", X, chaves({{atraso, 50}, {0.3f + atraso, 85}, {0.55f + atraso, 25}, {1, 50}})});
                    c.giros.push_back({s + "UpperArm", Y, chaves({{0.3f + atraso, 0}, {0.55f + atraso, 35 * lado}, {1, 0}})});
                    c.giros.push_back({s + "Forearm", X, chaves({{atraso, 20}, {0.3f + atraso, 45}, {0.55f + atraso, 0}, {1, 20}})});
                }
            c.giros.push_back({"Jaw", X, pulso(-4, -15, 0.2f, 0.7f)});
            break;
        case Golpe::Mordida:
            bracos(chaves({{0, 50}, {0.3f, 30}, {1, 50}}), fixo(20));
            c.giros.push_back({"Head", X, pulso(0, 18, 0.05f, 0.85f)});
            c.giros.push_back({"Jaw", X, chaves({{0, -4}, {0.3f, -45}, {0.55f, -2}, {1, -4}})});
            break;
        case Golpe::Cuspe:
            bracos(fixo(45), fixo(15));
            c.giros.push_back({"Head", X, chaves({{0, 0}, {0.35f, 22}, {0.6f, 8}, {1, 0}})});
            c.giros.push_back({"Jaw", X, pulso(-4, -45, 0.2f, 0.95f)});
            break;
        case Golpe::Estouro:
            if (f.bracos_1p)
                for (auto [l, lado] : {std::pair{"L ", 1.0f}, {"R ", -1.0f}}) {
                    const std::string s = l;
                    c.giros.push_back({s + "UpperArm", X, chaves({{0, 50}, {0.5f, 80}, {0.8f, 80}, {1, 50}})});
                    c.giros.push_back({s + "UpperArm", Y, chaves({{0, 0}, {0.5f, 30 * lado}, {0.8f, 30 * lado}, {1, 0}})});
                    c.giros.push_back({s + "Forearm", X, fixo(30)});
                }
            c.giros.push_back({"Head", X, chaves({{0, 0}, {0.5f, 20}, {0.8f, 20}, {1, 0}})});
            c.giros.push_back({"Jaw", X, chaves({{0, -4}, {0.5f, -50}, {0.8f, -50}, {1, -4}})});
            break;
    }
    return c;
}

std::vector<Clipe> clipes(const Esqueleto& e, const Forma& f) {
    std::vector<Clipe> out;
    const char* direcoes[] = {"Front", "Back", "Left", "Right", "FrontLeft", "FrontRight", "BackLeft", "BackRight"};
    for (const char* postura : {"Stand", "Sit"}) {
        Clipe parado{fmt::format("3pv/Low_{}_Idle.q8a", postura), 2.0f, 9, {}, {fixo(0), onda(-0.005f, 0.005f), fixo(0)}};
        respirar(parado.giros);
        out.push_back(std::move(parado));
        for (const char* d : direcoes) {
            out.push_back(passada(fmt::format("3pv/Low_{}_Move{}.q8a", postura, d), 0.55f, 1.0f));
            out.push_back(passada(fmt::format("3pv/Low_{}_Walk{}.q8a", postura, d), 0.9f, 0.6f));
        }
    }
    // The run under the name the dinosaur cast check looks for as well.
    out.push_back(passada("3pv/Low_Stand_Move_Front.q8a", 0.55f, 1.0f));
    Clipe salto{"3pv/Low_JumpStart.q8a", 0.3f, 5, {}};
    for (const std::string l : {"L ", "R "}) salto.giros.push_back({l + "Thigh", X, rampa(0, 40)}), salto.giros.push_back({l + "Calf", X, rampa(0, -50)});
    out.push_back(salto);
    Clipe pouso{"3pv/Low_JumpEnd.q8a", 0.22f, 5, {}, {fixo(0), pulso(0, -0.1f), fixo(0)}};
    for (const std::string l : {"L ", "R "}) pouso.giros.push_back({l + "Calf", X, pulso(0, -30)});
    out.push_back(pouso);
    for (const char* arquivo : {"3pv/knife/Common/Up_AttackIdle.q8a", "3pv/knife/Common/Up_Move_AttackIdle.q8a"}) {
        Clipe c{arquivo, 2.0f, 9, {}};
        respirar(c.giros, 0.5f);
        out.push_back(std::move(c));
    }
    out.push_back(ataque3(f.a));
    out.push_back(ataque3(f.b));
    for (auto [d, lado] : {std::pair{"Front", -1.0f}, {"Back", 1.0f}, {"Left", 1.0f}, {"Right", -1.0f}}) out.push_back(morte(d, lado));
    const Ombros o = ombros_1p(e, f);
    out.push_back(parado_1p("1pv/AttackIdle.q8a", 2.0f, f, o, false));
    out.push_back(parado_1p("1pv/Move_AttackIdle.q8a", 0.55f, f, o, true));
    out.push_back(ataque1(f.a, f, o));
    out.push_back(ataque1(f.b, f, o));
    return out;
}

}  // namespace

std::string modelo_dinossauro(std::string_view pasta) { return fmt::format("Chara/{}/{}.Q8S", pasta, pasta); }
std::string clipes_dinossauro(std::string_view pasta) { return fmt::format("{}/{}.q8AnimPack", pasta, pasta); }

std::expected<void, std::string> gerar_dinossauros(const std::filesystem::path& dir) {
    for (std::size_t k = 0; k < DINOSSAUROS.size(); ++k) {
        const Dinossauro& d = DINOSSAUROS[k];
        const Forma f = forma_de(k);
        const std::string bytes = modelo(d, f);
        for (const char* lod : {"", "1"})
            if (auto ok = escrever_asset(dir, "skinned", {{"path", modelo_dinossauro(d.pasta)}, {"lod", lod}}, bytes); !ok)
                return ok;
        const int semente = static_cast<int>(k) * 17 + 5;
        if (auto ok = textura(dir, textura_de(d.pasta, "Pele"), [&](std::uint32_t l) { return couro(l, f.pele, f.listra, semente); }); !ok)
            return ok;
        const std::pair<const char*, Rgb> lisos[] = {
            {"Dentes", {236, 226, 200}}, {"Olhos", {235, 190, 40}}, {"Espinhos", {176, 72, 52}}, {"Bolsa", {150, 232, 70}}};
        for (const auto& [o_que, cor] : lisos)
            if (auto ok = textura(dir, textura_de(d.pasta, o_que), [&](std::uint32_t l) { return liso(l, cor, semente); }); !ok)
                return ok;
        lib::Json lista = lib::Json::array();
        for (const Clipe& c : clipes(Esqueleto(ossos_de(f)), f)) lista.push_back(documento(c, fmt::format("Chara/{}/", d.pasta), f.escala));
        if (auto ok = escrever_asset(dir, "anims", {{"file", clipes_dinossauro(d.pasta)}, {"match", ""}}, lib::json_dump(lista)); !ok)
            return ok;
    }
    return {};
}

}  // namespace pacote
