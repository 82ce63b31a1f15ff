#include "animacoes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "armas.hpp"
#include "armas_royale.hpp"
#include "pacote_servico.hpp"
#include "personagens.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;
// Degrees (or metres) at the phase u, 0 at the clip's start and 1 at its end.
using Curva = std::function<float(float)>;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kAlturaPelve = 0.95f;

// ---- Curves ----

Curva fixo(float v) {
    return [v](float) { return v; };
}
// v + a sin(2 pi (n u + fase)): loops when n is whole.
Curva onda(float v, float a, float n = 1, float fase = 0) {
    return [=](float u) { return v + a * std::sin(2 * kPi * (n * u + fase)); };
}
// From a to b with a smooth start and end.
Curva rampa(float a, float b) {
    return [=](float u) { return a + (b - a) * u * u * (3 - 2 * u); };
}
// v, rising to v + pico at the middle of [ini, fim] and back.
Curva pulso(float v, float pico, float ini = 0, float fim = 1) {
    return [=](float u) {
        if (u <= ini || u >= fim) return v;
        return v + pico * std::sin(kPi * (u - ini) / (fim - ini));
    };
}

// ---- Clips ----

struct Giro {                 // a rotation of one bone about an axis of its parent's frame
    std::string osso;
    V3 eixo;
    Curva graus;
};

struct Clipe {
    std::string caminho;      // after "Chara/<body>/<view>/"
    float duracao = 1;
    int chaves = 9;
    std::vector<Giro> giros;  // a bone's rotations apply in list order
    std::array<Curva, 3> pelve{};   // offset of the pelvis from its bind position, metres
};

Giro giro(std::string osso, V3 eixo, Curva c) { return {std::move(osso), eixo, std::move(c)}; }
// The same motion on both sides: the left one mirrored across the body's middle plane.
void par(std::vector<Giro>& g, const std::string& base, V3 eixo, const Curva& c) {
    g.push_back(giro("R " + base, eixo, c));
    g.push_back(giro("L " + base, {eixo[0], -eixo[1], -eixo[2]}, c));
}
void mais(std::vector<Giro>& g, const std::vector<Giro>& outros) { g.insert(g.end(), outros.begin(), outros.end()); }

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
    for (int k = 0; k < c.chaves; ++k) tempos.push_back(curto(c.duracao * static_cast<float>(k) / (c.chaves - 1)));
    lib::Json trilhas = lib::Json::array();
    std::vector<std::string> ossos;
    for (const Giro& g : c.giros)
        if (std::find(ossos.begin(), ossos.end(), g.osso) == ossos.end()) ossos.push_back(g.osso);
    if (c.pelve[0] && std::find(ossos.begin(), ossos.end(), "Pelvis") == ossos.end()) ossos.push_back("Pelvis");
    for (const std::string& osso : ossos) {
        lib::Json r = lib::Json::array(), t = lib::Json::array();
        for (int k = 0; k < c.chaves; ++k) {
            const float u = static_cast<float>(k) / (c.chaves - 1);
            std::array<float, 4> q{0, 0, 0, 1};
            for (const Giro& g : c.giros)
                if (g.osso == osso) q = produto(quaternio(g.eixo, g.graus(u)), q);
            for (float v : q) r.push_back(curto(v));
            if (osso == "Pelvis" && c.pelve[0]) {
                const V3 p{c.pelve[0](u), kAlturaPelve + c.pelve[1](u), c.pelve[2](u)};
                for (float v : p) t.push_back(curto(v * escala));
            }
        }
        lib::Json trilha = {{"bone", osso}, {"times", tempos}, {"r", r}};
        if (!t.empty()) trilha["t"] = t;
        trilhas.push_back(std::move(trilha));
    }
    return {{"name", raiz + c.caminho}, {"tracks", std::move(trilhas)}};
}

// ---- Legs, jumps and deaths ----

std::array<Curva, 3> pelve(Curva y, Curva x = fixo(0), Curva z = fixo(0)) { return {std::move(x), std::move(y), std::move(z)}; }

// A crouch: pelvis low, thighs forward, knees bent, feet flat.
void agachado(std::vector<Giro>& g, float fator = 1) {
    par(g, "Thigh", X, fixo(80 * fator));
    par(g, "Calf", X, fixo(-110 * fator));
    par(g, "Foot", X, fixo(30 * fator));
}

std::vector<Clipe> pernas() {
    std::vector<Clipe> out;
    struct Direcao {
        const char* nome;
        float frente, lado;   // forward (-z) and right (+x) shares of the step
    };
    constexpr float d = 0.7071f;
    const Direcao direcoes[] = {{"Front", 1, 0},  {"Back", -1, 0},     {"Left", 0, -1},    {"Right", 0, 1},
                                {"FrontLeft", d, -d}, {"FrontRight", d, d}, {"BackLeft", -d, -d}, {"BackRight", -d, d}};
    for (const bool sentado : {false, true}) {
        const std::string postura = sentado ? "Sit" : "Stand";
        const float baixo = sentado ? -0.33f : 0.0f;
        Clipe parado{"common/Low_" + postura + "_Idle.q8a", 2.0f, 9, {}, pelve(onda(baixo - 0.006f, 0.006f))};
        if (sentado) agachado(parado.giros);
        out.push_back(parado);
        for (const bool correndo : {true, false}) {
            const float amp = (correndo ? 34.0f : 20.0f) * (sentado ? 0.5f : 1.0f);
            for (const Direcao& dir : direcoes) {
                Clipe c{fmt::format("common/Low_{}_{}{}.q8a", postura, correndo ? "Move" : "Walk", dir.nome),
                        correndo ? 0.7f : 1.1f, 13, {}, {}};
                if (sentado) agachado(c.giros);
                // Thighs swing opposite each other; the knee bends on the way forward.
                c.giros.push_back(giro("R Thigh", X, onda(0, amp * dir.frente)));
                c.giros.push_back(giro("L Thigh", X, onda(0, -amp * dir.frente)));
                c.giros.push_back(giro("R Thigh", Z, onda(0, 0.6f * amp * dir.lado)));
                c.giros.push_back(giro("L Thigh", Z, onda(0, -0.6f * amp * dir.lado)));
                c.giros.push_back(giro("R Calf", X, [=](float u) { return -1.2f * amp * std::max(0.0f, std::cos(2 * kPi * u)); }));
                c.giros.push_back(giro("L Calf", X, [=](float u) { return -1.2f * amp * std::max(0.0f, -std::cos(2 * kPi * u)); }));
                const float bob = correndo ? 0.03f : 0.015f;
                c.pelve = pelve([=](float u) { return baixo - bob * std::abs(std::sin(2 * kPi * u)); });
                out.push_back(std::move(c));
            }
        }
    }
    Clipe salto{"common/Low_JumpStart.q8a", 0.5f, 5, {}, pelve(rampa(0, 0.05f))};
    salto.giros = {giro("R Thigh", X, rampa(10, 45)), giro("L Thigh", X, rampa(5, 20)), giro("R Calf", X, rampa(-20, -75)),
                   giro("L Calf", X, rampa(-10, -40)), giro("R Foot", X, fixo(20)), giro("L Foot", X, fixo(15))};
    out.push_back(std::move(salto));
    Clipe queda{"common/Low_JumpEnd.q8a", 0.3f, 7, {}, pelve(rampa(-0.12f, 0))};
    par(queda.giros, "Thigh", X, rampa(45, 0));
    par(queda.giros, "Calf", X, rampa(-75, 0));
    par(queda.giros, "Foot", X, rampa(30, 0));
    out.push_back(std::move(queda));
    return out;
}

std::vector<Clipe> mortes() {
    std::vector<Clipe> out;
    struct Queda {
        const char* lado;
        V3 eixo;          // the pelvis turns about it as the body falls
        float x, z;       // where the pelvis slides
    };
    // "Front": hit from ahead, falling backwards; "Left": the body falls to its left (-x).
    const Queda quedas[] = {{"Front", X, 0, 0.35f}, {"Back", {-1, 0, 0}, 0, -0.35f}, {"Left", Z, -0.35f, 0},
                            {"Right", {0, 0, -1}, 0.35f, 0}};
    for (const Queda& q : quedas)
        for (const char* variante : {"A1", "A2", "B1"}) {
            const bool lenta = variante[0] == 'B';
            Clipe c{fmt::format("common/death/Stand_Death{}{}.q8a", q.lado, variante), lenta ? 1.5f : 1.1f, 12, {}, {}};
            auto cai = [](float a, float b) { return [=](float u) { return a + (b - a) * u * u; }; };
            c.giros.push_back(giro("Pelvis", q.eixo, cai(0, 84)));
            c.pelve = pelve(cai(0, -0.8f), cai(0, q.x), cai(0, q.z));
            par(c.giros, "Calf", X, rampa(0, lenta ? -60.0f : -25.0f));
            c.giros.push_back(giro("Spine2", X, rampa(0, lenta ? -25.0f : 10.0f)));
            // The arms fly out (A2) or hang (A1, B1).
            par(c.giros, "UpperArm", Z, rampa(0, variante[1] == '2' ? 50.0f : -60.0f));
            par(c.giros, "Forearm", Y, rampa(0, 30));
            out.push_back(std::move(c));
        }
    return out;
}

// ---- Arms by weapon class ----

struct Classe {
    const char* tipo;                     // pack kind
    const char* pasta;                    // class folder
    std::vector<const char*> armas;       // weapon folders
};

const std::vector<Classe>& classes() {
    static const std::vector<Classe> c = [] {
        std::vector<Classe> k = {{"Assault", "assultrifle", {"M4A1", "K2", "AK47", "AWP", "M870"}},
                                 {"Assault3", "assultrifle3", {"AUG-A3"}},
                                 {"HandGun", "handgun", {"K5"}},
                                 {"Knife", "knife", {}},
                                 {"Throw", "throw", {}},
                                 {"C4", "c4", {}}};
        // The royale's weapons of their own: long guns with the rifles, handguns apart.
        for (const ArmaRoyale& a : ARMAS_ROYALE) {
            if (ja_no_catalogo(a.item)) continue;
            std::vector<const char*>& pastas = k[a.classe == ClasseRoyale::pistola ? 2 : 0].armas;
            if (std::ranges::none_of(pastas, [&](const char* p) { return std::string_view(p) == a.pasta; }))
                pastas.push_back(a.pasta);
        }
        return k;
    }();
    return c;
}

// The reload of a class's n-th weapon folder: 1.8 s, 0.2 s longer for each next one, five
// lengths in turn.
float recarga_da_pasta(std::size_t n) { return 1.8f + 0.2f * static_cast<float>(n % 5); }

bool de_fogo(std::string_view pasta) { return pasta == "assultrifle" || pasta == "assultrifle3" || pasta == "handgun"; }

// The turn of a bone's fixed rotations, composed as `documento` composes them.
std::array<float, 4> giro_fixo(const std::vector<Giro>& giros, std::string_view osso) {
    std::array<float, 4> q{0, 0, 0, 1};
    for (const Giro& g : giros)
        if (g.osso == osso) q = produto(quaternio(g.eixo, g.graus(0)), q);
    return q;
}

// The wrist's turn that leaves the hand at `graus` about `eixo` from its bind orientation,
// whatever the arm's hold did above it (every joint's bind rotation is the identity).
Giro punho(const std::vector<Giro>& giros, const std::string& lado, V3 eixo, float graus) {
    const auto braco = produto(giro_fixo(giros, lado + "UpperArm"), giro_fixo(giros, lado + "Forearm"));
    const auto q = produto({-braco[0], -braco[1], -braco[2], braco[3]}, quaternio(eixo, graus));
    const float w = std::clamp(q[3], -1.0f, 1.0f), s = std::sqrt(1 - w * w);
    if (s < 1e-6f) return giro(lado + "Hand", X, fixo(0));
    return giro(lado + "Hand", {q[0] / s, q[1] / s, q[2] / s}, fixo(2 * std::acos(w) * 180 / kPi));
}

// How the class holds its weapon, arms forward of the chest: swing forward about y, then
// down about x; the elbow bends toward the body's middle. The wrists then turn each hand to
// the grip of `personagens.hpp` (fingers forward), where the weapon points line up with the
// body's axes: whatever the arms do, a held weapon points the way the body faces.
std::vector<Giro> empunhadura(std::string_view pasta) {
    struct Braco {
        float frente, baixo, cotovelo;
    };
    Braco d{60, -40, 100}, e{75, -20, 40};   // rifles: right hand at the grip, left under the barrel
    if (pasta == "handgun") d = {80, -15, 20}, e = {70, -15, 40};
    if (pasta == "knife" || pasta == "throw") d = {50, -50, 70}, e = {30, -60, 20};
    if (pasta == "c4") d = {40, -50, 30}, e = {40, -50, 30};
    if (pasta == "dual") d = {80, -15, 20}, e = {80, -15, 20};   // a pistol in each hand
    std::vector<Giro> g = {giro("R UpperArm", Y, fixo(d.frente)), giro("R UpperArm", X, fixo(d.baixo)),
                           giro("R Forearm", Y, fixo(d.cotovelo)), giro("L UpperArm", {0, -1, 0}, fixo(e.frente)),
                           giro("L UpperArm", X, fixo(e.baixo)),   giro("L Forearm", {0, -1, 0}, fixo(e.cotovelo))};
    g.push_back(punho(g, "R ", Y, EMPUNHADURA_GRAUS));
    g.push_back(punho(g, "L ", {0, -1, 0}, EMPUNHADURA_GRAUS));
    return g;
}

// The hold with `extra` motions on top (they apply after the hold's own).
Clipe com_empunhadura(std::string caminho, std::string_view pasta, float duracao, int chaves, std::vector<Giro> extra) {
    Clipe c{std::move(caminho), duracao, chaves, empunhadura(pasta), {}};
    mais(c.giros, extra);
    return c;
}

// The left hand goes down to the belt and back up with a fresh magazine.
std::vector<Giro> recarga(float fim = 0.85f) {
    return {giro("L UpperArm", X, pulso(0, -55, 0.1f, fim)), giro("L Forearm", {0, -1, 0}, pulso(0, 50, 0.1f, fim)),
            giro("R UpperArm", X, pulso(0, 10, 0.2f, 0.9f))};
}

// ---- First-person holds ----
//
// In first person the weapon is raised in front of the eye: each hold says where the hands'
// weapon points go in the view, and the arms reach them (two bones with the elbow toward a
// pole, the wrist turned to the grip). The arms' root matrix stands the clips' y-up frame
// in the view as it is, so the eye of `Bracos1pv` is the view's origin.

// A weapon point's place from the eye (x right, y up, -z ahead, metres) and how the weapon
// turns from straight ahead: `dentro` degrees toward the view's middle, `cima` degrees up.
struct Alvo {
    glm::vec3 pos;
    float dentro = 0, cima = 0;
};

struct Pegada {
    Alvo direita, esquerda;
    // The left hand on the weapon, in the weapon's axes from the right point (x right, y
    // along the barrel, z up); otherwise it goes to `esquerda`.
    std::optional<glm::vec3> apoio;
    float ombro_d = 0, ombro_e = 0;   // each shoulder brought forward, degrees about the clavicle
};

Pegada pegada_1pv(std::string_view pasta) {
    if (pasta == "handgun")   // both hands on the grip, the left one under it
        return {{{0.12f, -0.2f, -0.36f}, 2, 0}, {}, glm::vec3(-0.035f, 0.005f, -0.035f), 10, 30};
    if (pasta == "dual")
        return {{{0.17f, -0.21f, -0.36f}, 3, 2}, {{-0.17f, -0.21f, -0.36f}, 3, 2}, std::nullopt, 15, 15};
    if (pasta == "knife")     // the left hand low, out of the view
        return {{{0.16f, -0.21f, -0.33f}, 8, 12}, {{-0.2f, -0.4f, -0.22f}}, std::nullopt, 10, 0};
    if (pasta == "throw")
        return {{{0.15f, -0.21f, -0.33f}, 4, 6}, {{-0.12f, -0.36f, -0.28f}}, std::nullopt, 10, 0};
    if (pasta == "c4")        // the bomb in both hands, low in the middle
        return {{{0.08f, -0.25f, -0.34f}, 0, 10}, {{-0.08f, -0.25f, -0.34f}, 0, 10}, std::nullopt, 20, 20};
    // Long guns: the left hand on the handguard.
    return {{{0.17f, -0.16f, -0.34f}, 2.5f, 0.5f}, {}, glm::vec3(0, GUARDA_MAO, GUARDA_MAO_ALTURA), 10, 40};
}

V3 v3(glm::vec3 v) { return {v.x, v.y, v.z}; }
glm::vec3 vec(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// The shortest turn taking the unit vector a to the unit vector b.
glm::quat arco(glm::vec3 a, glm::vec3 b) {
    const float d = glm::dot(a, b);
    if (d < -0.9999f) return glm::angleAxis(kPi, std::abs(a.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0));
    return glm::normalize(glm::quat(1 + d, glm::cross(a, b)));
}

Giro giro_q(const std::string& osso, glm::quat q) {
    if (q.w < 0) q = -q;
    const float s = std::sqrt(std::max(0.0f, 1 - q.w * q.w));
    if (s < 1e-6f) return giro(osso, X, fixo(0));
    return giro(osso, {q.x / s, q.y / s, q.z / s}, fixo(2 * std::acos(std::min(q.w, 1.0f)) * 180 / kPi));
}

// A held pose of the first-person arms: the bones' turns, and each elbow's hinge in its
// forearm's parent frame (a turn about it by a negative angle straightens the arm).
struct Pose1pv {
    std::vector<Giro> giros;
    V3 cotovelo_d{0, 0, 1}, cotovelo_e{0, 0, 1};
};

Pose1pv empunhadura_1pv(std::string_view pasta, const Bracos1pv& b) {
    const Pegada p = pegada_1pv(pasta);
    const glm::vec3 olho = vec(b.olho);
    // The weapon's turn from straight ahead: up, then toward the middle.
    auto eixos = [](const Alvo& a, float lado) {
        return glm::angleAxis(glm::radians(a.dentro * lado), glm::vec3(0, 1, 0)) *
               glm::angleAxis(glm::radians(a.cima), glm::vec3(1, 0, 0));
    };
    const glm::quat arma_d = eixos(p.direita, 1);
    const glm::vec3 ponto_d = olho + p.direita.pos;
    glm::quat arma_e = eixos(p.esquerda, -1);
    glm::vec3 ponto_e = olho + p.esquerda.pos;
    if (p.apoio) {
        arma_e = arma_d;
        // Weapon axes x, y, z are the view's x, -z, y before the turn.
        ponto_e = ponto_d + arma_d * glm::vec3(p.apoio->x, p.apoio->z, -p.apoio->y);
    }

    Pose1pv out;
    auto braco = [&](float lado, glm::vec3 ponto, glm::quat arma, float ombro_graus, V3& cotovelo) {
        const std::string s = lado > 0 ? "R " : "L ";
        const glm::vec3 eixo_osso(lado, 0, 0);
        const glm::vec3 clav = vec(b.clavicula) * glm::vec3(lado, 1, 1);
        // The clavicle turns about y, bringing the shoulder forward.
        const glm::quat q_clav = glm::angleAxis(glm::radians(ombro_graus * lado), glm::vec3(0, 1, 0));
        const glm::vec3 ombro = clav + q_clav * ((vec(b.ombro) - vec(b.clavicula)) * glm::vec3(lado, 1, 1));
        // The hand's frame from the weapon's: fingers along the barrel, its up the weapon's top.
        const glm::quat mao = arma * glm::angleAxis(glm::radians(EMPUNHADURA_GRAUS * lado), glm::vec3(0, 1, 0));
        const glm::vec3 pulso_pos = ponto - mao * (vec(b.ponto) * glm::vec3(lado, 1, 1));
        // Two bones reaching the wrist, the elbow toward down and out.
        const glm::vec3 d = pulso_pos - ombro;
        const float l = std::clamp(glm::length(d), std::abs(b.braco - b.antebraco) + 1e-3f, 0.999f * (b.braco + b.antebraco));
        const glm::vec3 dir = glm::normalize(d);
        const glm::vec3 polo = glm::normalize(glm::vec3(lado > 0 ? 0.6f : -0.35f, -1, 0.15f));
        const glm::vec3 lado_polo = glm::normalize(polo - dir * glm::dot(polo, dir));
        const float x = (b.braco * b.braco - b.antebraco * b.antebraco + l * l) / (2 * l);
        const glm::vec3 cotovelo_pos = ombro + dir * x + lado_polo * std::sqrt(std::max(0.0f, b.braco * b.braco - x * x));
        const glm::vec3 pulso_alcancado = ombro + dir * l;
        const glm::quat q_braco = arco(eixo_osso, glm::normalize(cotovelo_pos - ombro));
        const glm::quat q_ante = arco(eixo_osso, glm::normalize(pulso_alcancado - cotovelo_pos));
        out.giros.push_back(giro_q(s + "Clavicle", q_clav));
        out.giros.push_back(giro_q(s + "UpperArm", glm::inverse(q_clav) * q_braco));
        out.giros.push_back(giro_q(s + "Forearm", glm::inverse(q_braco) * q_ante));
        out.giros.push_back(giro_q(s + "Hand", glm::inverse(q_ante) * mao));
        const glm::vec3 dobra = glm::cross(q_braco * eixo_osso, q_ante * eixo_osso);
        cotovelo = v3(glm::inverse(q_braco) * (glm::length(dobra) > 1e-4f ? glm::normalize(dobra) : glm::vec3(0, 1, 0)));
    };
    braco(1, ponto_d, arma_d, p.ombro_d, out.cotovelo_d);
    braco(-1, ponto_e, arma_e, p.ombro_e, out.cotovelo_e);
    return out;
}

std::vector<Clipe> terceira(const Classe& k) {
    const std::string base = fmt::format("{}/Common/", k.pasta);
    std::vector<Clipe> out;
    out.push_back(com_empunhadura(base + "Up_AttackIdle.q8a", k.pasta, 2.0f, 9, {giro("Spine2", X, onda(0, 1.5f))}));
    out.push_back(com_empunhadura(base + "Up_Move_AttackIdle.q8a", k.pasta, 0.7f, 9,
                                  {giro("Spine2", Y, onda(0, 4)), giro("Spine3", X, onda(0, 2, 2))}));
    if (de_fogo(k.pasta)) {
        out.push_back(com_empunhadura(base + "Up_Attack.q8a", k.pasta, 0.2f, 5,
                                      {giro("Spine3", X, pulso(0, 4)), giro("R Clavicle", Z, pulso(0, 6))}));
        out.push_back(com_empunhadura(base + "Up_Reload.q8a", k.pasta, 2.0f, 11, recarga()));
        for (std::size_t i = 0; i < k.armas.size(); ++i)
            out.push_back(com_empunhadura(fmt::format("{}/{}/Up_Reload.q8a", k.pasta, k.armas[i]), k.pasta,
                                          recarga_da_pasta(i), 11, recarga()));
    } else if (std::string_view(k.pasta) == "knife") {
        out.push_back(com_empunhadura(base + "Up_Attack.q8a", k.pasta, 0.5f, 7, {giro("R UpperArm", Y, pulso(0, 60))}));
        out.push_back(com_empunhadura(base + "Up_Attack_Stab.q8a", k.pasta, 0.6f, 7,
                                      {giro("R Forearm", Y, pulso(0, -70)), giro("Spine3", Y, pulso(0, 10))}));
    } else if (std::string_view(k.pasta) == "throw") {
        out.push_back(com_empunhadura(base + "Up_AttackA.q8a", k.pasta, 0.4f, 5, {giro("L UpperArm", {0, -1, 0}, rampa(0, 25))}));
        out.push_back(com_empunhadura(base + "Up_AttackC.q8a", k.pasta, 0.6f, 9,
                                      {giro("R UpperArm", X, [](float u) { return u < 0.4f ? 110 * u / 0.4f : 110 - 150 * (u - 0.4f) / 0.6f; })}));
    } else {
        out.push_back(com_empunhadura(base + "Up_Install.q8a", k.pasta, 2.5f, 9,
                                      {giro("Spine1", X, pulso(0, -35, 0, 1)), giro("Spine2", X, pulso(0, -20, 0, 1)),
                                       giro("R Forearm", Y, onda(0, 15, 4))}));
    }
    return out;
}

// A first-person hold with `extra` motions on top (they apply after the hold's own).
Clipe com_pose(std::string caminho, const Pose1pv& pose, float duracao, int chaves, std::vector<Giro> extra) {
    Clipe c{std::move(caminho), duracao, chaves, pose.giros, {}};
    mais(c.giros, extra);
    return c;
}

// Each elbow bent by `graus` (negative: straightened) in the hold's own bending plane.
Giro dobra(const Pose1pv& p, bool direito, Curva graus) {
    return giro(direito ? "R Forearm" : "L Forearm", direito ? p.cotovelo_d : p.cotovelo_e, std::move(graus));
}

// Both clavicles turned alike, so that a weapon in both hands keeps its grip.
std::vector<Giro> ombros(V3 eixo, const Curva& c) { return {giro("R Clavicle", eixo, c), giro("L Clavicle", eixo, c)}; }

// In first person a magazine reload tilts the weapon toward the view and back, both hands
// on it (some weapons are held by the left hand alone meanwhile); the weapon's own clip
// swaps the magazine.
std::vector<Giro> recarga_1pv(float fim = 0.85f) {
    std::vector<Giro> g = ombros(Z, pulso(0, 22, 0.1f, fim));
    mais(g, ombros(X, pulso(0, 8, 0.1f, fim)));
    return g;
}

// The launcher's reload: the left hand goes down for a grenade and back up.
std::vector<Giro> carga_lancador(const Pose1pv& p) {
    return {giro("L UpperArm", X, pulso(0, -55, 0.1f, 0.9f)), dobra(p, false, pulso(0, 50, 0.1f, 0.9f)),
            giro("R UpperArm", X, pulso(0, 10, 0.2f, 0.9f))};
}

// First-person arm clips of single weapons beyond their class's own.
std::vector<Clipe> arma_propria(const std::string& pasta, const Bracos1pv& bracos) {
    std::vector<Clipe> out;
    const Pose1pv hold = empunhadura_1pv(pasta, bracos);
    auto clipe = [&](const std::string& nome, const Pose1pv& pose, float duracao, int chaves, std::vector<Giro> extra) {
        out.push_back(com_pose(pasta + "/" + nome, pose, duracao, chaves, std::move(extra)));
    };
    if (pasta == "assultrifle") {
        // The bayonet: both arms thrust the rifle forward.
        clipe("K2/Attack_Bayonet.q8a", hold, 0.6f, 7,
              {dobra(hold, true, pulso(0, -35)), dobra(hold, false, pulso(0, -30)), giro("R Clavicle", X, pulso(0, 4)),
               giro("L Clavicle", X, pulso(0, 4))});
        // The right hand works the bolt: up, back, forward, down.
        std::vector<std::string> ferrolhos = {"AWP"};
        for (const ArmaRoyale& a : ARMAS_ROYALE)
            if (!ja_no_catalogo(a.item) && tem_ferrolho(a)) ferrolhos.emplace_back(a.pasta);
        for (const std::string& f : ferrolhos)
            clipe(f + "/LoadBullet.q8a", hold, TEMPO_FERROLHO, 11,
                  {dobra(hold, true, pulso(0, 35, 0.1f, 0.9f)), giro("R UpperArm", X, pulso(0, 15, 0.2f, 0.8f))});
        // A shell into the tube, the tube opened for loading, the pump worked after a shot.
        clipe("M870/LoadBullet.q8a", hold, 0.6f, 7,
              {giro("L UpperArm", X, pulso(0, -30, 0.1f, 0.9f)), dobra(hold, false, pulso(0, 30, 0.1f, 0.9f))});
        clipe("M870/Reload_Ready.q8a", hold, 0.5f, 5, {giro("R Clavicle", Z, pulso(0, 8)), giro("L Clavicle", Z, pulso(0, 8))});
        clipe("M870/Pump.q8a", hold, 0.6f, 7, {dobra(hold, false, pulso(0, 25))});
        // The grenade launcher under the barrel: the left hand moves to its trigger and back.
        clipe("M203/Attack.q8a", hold, 0.3f, 5, {giro("R Clavicle", X, pulso(0, 10, 0, 0.7f)), giro("L Clavicle", X, pulso(0, 10, 0, 0.7f))});
        clipe("M203/Reload.q8a", hold, 2.2f, 11, carga_lancador(hold));
        clipe("M203/Activate.q8a", hold, 0.4f, 5, {giro("L UpperArm", X, rampa(0, -8)), dobra(hold, false, rampa(0, 12))});
        clipe("M203/Deactivate.q8a", hold, 0.4f, 5, {giro("L UpperArm", X, rampa(-8, 0)), dobra(hold, false, rampa(12, 0))});
    } else if (pasta == "handgun") {
        const Pose1pv duas = empunhadura_1pv("dual", bracos);
        for (const auto& [lado, osso] : {std::pair{"Right", "R "}, {"Left", "L "}}) {
            const std::string o = osso, l = lado;
            clipe("DualBeretta/Idle_" + l + ".q8a", duas, 2.0f, 9, {giro(o + "Clavicle", X, onda(0, 1.5f))});
            clipe("DualBeretta/Move_" + l + ".q8a", duas, 0.7f, 9, {giro(o + "Clavicle", X, onda(0, 3, 2)), giro(o + "Clavicle", Y, onda(0, 2))});
            clipe("DualBeretta/Attack_" + l + ".q8a", duas, 0.15f, 5, {giro(o + "Clavicle", X, pulso(0, 6, 0, 0.6f))});
            clipe("DualBeretta/JumpStart_" + l + ".q8a", duas, 0.5f, 5, {giro(o + "Clavicle", X, rampa(0, 6))});
        }
        clipe("DualBeretta/Reload.q8a", duas, 2.6f, 11,
              {giro("R UpperArm", X, pulso(0, -40, 0.1f, 0.9f)), giro("L UpperArm", X, pulso(0, -40, 0.1f, 0.9f))});
        clipe("DualBeretta/Change.q8a", duas, 0.6f, 7, {giro("R UpperArm", X, rampa(-60, 0)), giro("L UpperArm", X, rampa(-60, 0))});
    }
    return out;
}

// First-person arms: the raised hold of `bracos`, the view's own motions on top.
std::vector<Clipe> primeira(const Classe& k, const Bracos1pv& bracos) {
    const std::string pasta = k.pasta, base = pasta + "/Common/";
    const bool bomba = pasta == "c4";
    const Pose1pv hold = empunhadura_1pv(pasta, bracos);
    std::vector<Clipe> out;
    auto clipe = [&](const std::string& nome, float duracao, int chaves, std::vector<Giro> extra) {
        out.push_back(com_pose(nome, hold, duracao, chaves, std::move(extra)));
    };
    std::vector<Giro> balanco = ombros(X, onda(0, 3, 2));
    mais(balanco, ombros(Y, onda(0, 2)));
    // Drawn from below the view: both arms rise into the hold.
    const std::vector<Giro> saque = {giro("R UpperArm", X, rampa(-60, 0)), giro("L UpperArm", X, rampa(-60, 0))};
    clipe(base + (bomba ? "Idle.q8a" : "AttackIdle.q8a"), 2.0f, 9, ombros(X, onda(0, 1.5f)));
    clipe(base + (bomba ? "Move.q8a" : "Move_AttackIdle.q8a"), 0.7f, 9, balanco);
    clipe(base + "Change.q8a", 0.6f, 7, saque);
    clipe(base + (bomba ? "JumpStart.q8a" : "JumpStart_AttackIdle.q8a"), 0.5f, 5, ombros(X, rampa(0, 6)));
    if (de_fogo(pasta)) {
        // The kick lifts the weapon and lets it settle.
        clipe(base + "Attack.q8a", 0.15f, 5, ombros(X, pulso(0, 4, 0, 0.6f)));
        clipe(base + "Reload.q8a", 2.0f, 11, recarga_1pv());
        for (std::size_t i = 0; i < k.armas.size(); ++i) {
            const float duracao = recarga_da_pasta(i);
            clipe(fmt::format("{}/{}/Reload.q8a", pasta, k.armas[i]), duracao, 11, recarga_1pv());
            clipe(fmt::format("{}/{}/Change.q8a", pasta, k.armas[i]), 0.5f + duracao / 10, 7, saque);
        }
    } else if (pasta == "knife") {
        // Slashes across the view, inward then outward, and a thrust.
        clipe(base + "Attack_A.q8a", 0.45f, 7, {giro("R UpperArm", Y, pulso(0, 55)), giro("R UpperArm", X, pulso(0, 15))});
        clipe(base + "Attack_B.q8a", 0.55f, 7, {giro("R UpperArm", Y, pulso(0, -40)), giro("R UpperArm", X, pulso(0, 20))});
        clipe(base + "Attack_Stab.q8a", 0.7f, 7, {dobra(hold, true, pulso(0, -45)), giro("R UpperArm", X, pulso(0, 10))});
    } else if (pasta == "throw") {
        // The left hand comes up to pull the pin; the right arm swings back and throws.
        clipe(base + "AttackA.q8a", 0.4f, 5, {giro("L UpperArm", X, rampa(0, 35)), giro("L UpperArm", {0, -1, 0}, rampa(0, 20))});
        clipe(base + "AttackC.q8a", 0.6f, 9,
              {giro("R UpperArm", X, [](float u) { return u < 0.4f ? 100 * u / 0.4f : 100 - 140 * (u - 0.4f) / 0.6f; })});
    } else {
        clipe(base + "Install.q8a", 2.5f, 9, {giro("R UpperArm", X, pulso(0, -25)), giro("L UpperArm", X, pulso(0, -25)),
                                              dobra(hold, true, onda(0, 15, 4))});
    }
    for (Clipe& c : arma_propria(pasta, bracos)) out.push_back(std::move(c));
    return out;
}

std::string minusculo_barra(std::string_view s) {
    std::string out = lib::to_lower(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// ---- Weapon models ----

struct Movimento {            // what one bone of a weapon does during a clip
    std::string osso;
    V3 eixo;                  // it turns about this axis of its parent's frame
    Curva graus;
    V3 direcao;               // and slides along this one from its bind position
    Curva metros;
};

struct ClipeArma {
    std::string arquivo;
    float duracao;
    int chaves;
    std::vector<Movimento> movimentos;
};

Movimento gira(std::string osso, V3 eixo, Curva graus) { return {std::move(osso), eixo, std::move(graus), X, fixo(0)}; }
Movimento desliza(std::string osso, V3 direcao, Curva metros) { return {std::move(osso), Z, fixo(0), direcao, std::move(metros)}; }

std::vector<ClipeArma> clipes_da_arma(const std::string& modelo, const std::vector<OssoArma>& ossos) {
    auto tem = [&](std::string_view nome) {
        return std::any_of(ossos.begin(), ossos.end(), [&](const OssoArma& o) { return o.nome == nome; });
    };
    const bool cano = tem("FXDummy"), pino = tem("Pin");
    std::vector<ClipeArma> out;

    out.push_back({"Idle.q8a", 2.0f, 3, {gira("Body", Z, fixo(0))}});
    if (cano)
        out.push_back({"Attack.q8a", 0.15f, 5, {gira("Body", Z, pulso(0, 3, 0, 0.7f))}});
    else if (pino)
        out.push_back({"Attack.q8a", 0.4f, 5, {desliza("Pin", {0.6f, 0.8f, 0}, rampa(0, 0.12f))}});
    else
        out.push_back({"Attack.q8a", 0.45f, 7, {gira("Body", X, pulso(0, 30))}});
    out.push_back({"Change.q8a", 0.6f, 3, {gira("Body", Z, fixo(0))}});
    // A magazine comes out the way it points: down, or up for one lying on top.
    const auto pente = std::find_if(ossos.begin(), ossos.end(), [](const OssoArma& o) { return o.nome == "Mag"; });
    if (pente != ossos.end()) {
        const V3 saida{0, pente->pos[1] > 0 ? 1.0f : -1.0f, 0};
        for (const auto& [arquivo, duracao] : {std::pair{"Reload.q8a", 2.0f}, {"Reload_Closed_Male_1PV.q8a", 2.4f},
                                               {"Reload_Closed_Female_1PV.q8a", 2.5f}})
            out.push_back({arquivo, duracao, 11, {desliza("Mag", saida, pulso(0, 0.25f, 0.15f, 0.75f))}});
    }
    if (tem("Bolt")) out.push_back({"LoadBullet.q8a", 1.1f, 11, {desliza("Bolt", {-1, 0, 0}, pulso(0, 0.07f, 0.2f, 0.8f))}});
    if (tem("Pump")) {
        out.push_back({"Pump.q8a", 0.6f, 7, {desliza("Pump", {-1, 0, 0}, pulso(0, 0.09f))}});
        out.push_back({"LoadBullet.q8a", 0.6f, 7, {gira("Body", X, pulso(0, 10))}});
        out.push_back({"Ready.q8a", 0.5f, 5, {gira("Body", X, pulso(0, 15))}});
    }
    if (!cano && !pino) out.push_back({"Attack_Chop.q8a", 0.55f, 7, {gira("Body", Y, pulso(0, -35))}});
    if (modelo == ARMA_M203) {
        out.push_back({"Attack_Ext.q8a", 0.3f, 5, {gira("Body", Z, pulso(0, 8, 0, 0.8f))}});
        out.push_back({"Reload_Ext.q8a", 2.2f, 11, {gira("Body", X, pulso(0, 25, 0.1f, 0.9f))}});
    }
    return out;
}

lib::Json documento_arma(const std::string& nome, const ClipeArma& c, const std::vector<OssoArma>& ossos) {
    lib::Json tempos = lib::Json::array();
    for (int k = 0; k < c.chaves; ++k) tempos.push_back(curto(c.duracao * static_cast<float>(k) / (c.chaves - 1)));
    lib::Json trilhas = lib::Json::array();
    for (const Movimento& m : c.movimentos) {
        auto osso = std::find_if(ossos.begin(), ossos.end(), [&](const OssoArma& o) { return o.nome == m.osso; });
        if (osso == ossos.end()) continue;
        lib::Json r = lib::Json::array(), t = lib::Json::array();
        for (int k = 0; k < c.chaves; ++k) {
            const float u = static_cast<float>(k) / (c.chaves - 1);
            for (float v : quaternio(m.eixo, m.graus(u))) r.push_back(curto(v));
            for (int i = 0; i < 3; ++i) t.push_back(curto(osso->pos[i] + m.direcao[i] * m.metros(u)));
        }
        trilhas.push_back({{"bone", m.osso}, {"times", tempos}, {"r", r}, {"t", t}});
    }
    return {{"name", nome}, {"tracks", std::move(trilhas)}};
}

// The model path without its ".q8s" ending (any letter case).
std::string_view sem_extensao(std::string_view modelo) {
    constexpr std::string_view kFim = ".q8s";
    if (modelo.size() >= kFim.size() && lib::to_lower(modelo.substr(modelo.size() - kFim.size())) == kFim)
        modelo.remove_suffix(kFim.size());
    return modelo;
}

}  // namespace

std::string pacote_arma(std::string_view modelo) { return std::string(sem_extensao(modelo)) + ".q8AnimPack"; }

std::string clipe_arma(std::string_view modelo, std::string_view arquivo) {
    return fmt::format("{}/{}", sem_extensao(modelo), arquivo);
}

std::string pacote_animacoes(std::string_view corpo, std::string_view tipo) {
    return fmt::format("{}/Chara_{}_{}.q8AnimPack", corpo, corpo, tipo);
}

bool clipe_casa(std::string_view nome, std::string_view match) {
    const std::string caminho = minusculo_barra(nome);
    bool alguma = false;
    std::size_t i = 0;
    while (i <= match.size()) {
        std::size_t fim = match.find(',', i);
        if (fim == std::string_view::npos) fim = match.size();
        const std::string peca = minusculo_barra(match.substr(i, fim - i));
        i = fim + 1;
        if (peca.empty()) continue;
        alguma = true;
        if (caminho.starts_with(peca) || caminho.find("/" + peca) != std::string::npos) return true;
    }
    return !alguma;
}

lib::Json filtrar_clipes(const lib::Json& lista, std::string_view match) {
    lib::Json out = lib::Json::array();
    if (!lista.is_array()) return out;
    for (const auto& c : lista)
        if (clipe_casa(lib::json_str(c, "name"), match)) out.push_back(c);
    return out;
}

std::expected<void, std::string> gerar_animacoes(const std::filesystem::path& dir) {
    for (const auto& [corpo, escala] : {std::pair{"SWAT_Male", 1.0f}, {"SWAT_Female", ESCALA_FEMININA}}) {
        const std::string raiz = fmt::format("Chara/{}/", corpo);
        const Bracos1pv bracos = bracos_primeira_pessoa(escala != 1.0f);
        auto escrever = [&](std::string_view tipo, const std::vector<std::pair<std::string, std::vector<Clipe>>>& vistas) {
            lib::Json lista = lib::Json::array();
            for (const auto& [vista, clipes] : vistas)
                for (const Clipe& c : clipes) lista.push_back(documento(c, raiz + vista + "/", escala));
            return escrever_asset(dir, "anims", {{"file", pacote_animacoes(corpo, tipo)}, {"match", ""}},
                                  lib::json_dump(lista));
        };
        std::vector<Clipe> comum = pernas();
        for (Clipe& c : mortes()) comum.push_back(std::move(c));
        if (auto ok = escrever("Common", {{"3pv", comum}}); !ok) return ok;
        for (const Classe& k : classes())
            if (auto ok = escrever(k.tipo, {{"3pv", terceira(k)}, {"1pv", primeira(k, bracos)}}); !ok) return ok;
    }
    for (const auto& [modelo, ossos] : ossos_das_armas()) {
        lib::Json lista = lib::Json::array();
        for (const ClipeArma& c : clipes_da_arma(modelo, ossos)) lista.push_back(documento_arma(clipe_arma(modelo, c.arquivo), c, ossos));
        if (auto ok = escrever_asset(dir, "anims", {{"file", pacote_arma(modelo)}, {"match", ""}}, lib::json_dump(lista)); !ok)
            return ok;
    }
    return {};
}

}  // namespace pacote
