#include "armas_modelos.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "armas_royale.hpp"
#include "mundo/fp.hpp"
#include "nucleo/lib.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using lib::Json;
using V3 = std::array<float, 3>;

struct Osso {
    std::string nome;
    int pai;                          // -1: none
    V3 pos;                           // relative to the parent
    std::optional<glm::mat4> local;   // a turned bind pose (`pos` is then its translation)
};

// The body matrix stands up what is built in handier axes:
enum class Eixos {
    fuzil,    // built along +x, y up, z right (the barrel's length along +x)
    objeto,   // built y-up, facing -z (x right)
    mundo,    // a world model (loot), y-up as the stage: no body matrix
};

Json matriz_do_corpo(Eixos e) {
    if (e == Eixos::fuzil) return {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
}

struct Modelo {
    std::vector<Osso> ossos;
    std::vector<ParteTvx> partes;
    Eixos eixos = Eixos::fuzil;

    int osso(const std::string& nome, int pai, V3 pos) {
        ossos.push_back({nome, pai, pos, std::nullopt});
        return static_cast<int>(ossos.size() - 1);
    }
    int osso(const std::string& nome, int pai, const glm::mat4& local) {
        ossos.push_back({nome, pai, {local[3][0], local[3][1], local[3][2]}, local});
        return static_cast<int>(ossos.size() - 1);
    }
    // A box on a bone (in the bone's space), or on the body matrix with `no_osso` -1.
    void peca(const std::string& nome, int no_osso, V3 c, V3 h, const std::string& textura) {
        Json extra = solido(textura);
        if (no_osso >= 0) extra["bone"] = no_osso;
        partes.push_back(caixa(nome, c, h, extra));
    }
    // The same box by its extents: x0..x1 by y0..y1, `mz` to each side of z = `cz`.
    void bloco(const std::string& nome, int no_osso, float x0, float x1, float y0, float y1, float mz,
               const std::string& textura, float cz = 0) {
        peca(nome, no_osso, {(x0 + x1) / 2, (y0 + y1) / 2, cz}, {(x1 - x0) / 2, (y1 - y0) / 2, mz}, textura);
    }
    std::string bytes() const {
        Json esqueleto = Json::array();
        for (const auto& o : ossos) {
            Json local = translacao(o.pos);
            if (o.local) {
                local = Json::array();
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) local.push_back((*o.local)[c][r]);
            }
            esqueleto.push_back({{"name", o.nome}, {"parent", o.pai}, {"local", std::move(local)}});
        }
        Json cab = {{"skeleton", esqueleto}};
        if (eixos != Eixos::mundo) cab["bodyMtx"] = matriz_do_corpo(eixos);
        return escrever_tvx(partes, cab);
    }
};

const std::string kMetal = TEXTURA_METAL, kTexturaMadeira = TEXTURA_MADEIRA;

// ---- Guns ---------------------------------------------------------------------------------

enum class Coronha : char {
    fixa,          // a solid block
    telescopica,   // a buffer tube with a short block sliding on it
    esqueleto,     // a frame: top bar, bottom bar, butt plate
    tubos,         // two thin rails and a butt plate
    madeira,       // a wooden stock dropping behind the grip
    polegar,       // a long thumbhole stock
    dobrada,       // folded along the right side
    nenhuma,
};
enum class Pente : char {
    reto, curvo, banana, longo, tambor, caixa,
    topo,          // lying along the top of the receiver
    tubo,          // a tube under the barrel (pump guns): nothing on the magazine's bone
    helicoidal,    // a long cylinder under the barrel
    no_punho,      // through the grip, showing below it
    interno,       // a floor plate only
};

// What sets one gun apart from another at a glance. Grip at the origin, barrel along +x at
// y 0.04; the left hand holds the handguard at GUARDA_MAO.
struct Arma {
    float comprimento = COMPRIMENTO_FUZIL;   // grip to muzzle ("FXDummy"), metres
    std::string textura;
    Coronha coronha = Coronha::fixa;
    Pente pente = Pente::reto;
    bool bullpup = false;        // magazine and action behind the grip; the body is the stock
    float altura = 0.045f;       // the receiver's half height
    float cano = 0.012f;         // the barrel's half thickness
    bool madeira = false;        // wooden handguard (a wooden stock is wood whatever this says)
    bool guarda_longa = false;   // the handguard runs on to near the muzzle
    bool alca = false, trilho = false, luneta = false, mira_ponto = false, massa = false, gas = false;
    bool lancador = false, empunhadura = false, bipe = false, bomba = false, ferrolho = false;
    bool camisa = false, supressor = false, freio = false, baioneta = false;
};

constexpr float kLinhaDoCano = 0.04f;

Modelo arma_de_fogo(const Arma& a) {
    Modelo m;
    // In the left hand the gun hangs from "LHandGunDummy" set to the view's fixed grip: the
    // bone stands at the handguard turned by that grip and "Encaixe" undoes both, so that
    // in the right hand nothing moves and in the left the handguard lies in the hand.
    const fp::Grip g = fp::left_hand_grip(false);
    const glm::mat4 pega = glm::translate(glm::mat4(1), g.translation) * glm::mat4_cast(g.rotation);
    const glm::mat4 mao = glm::translate(glm::mat4(1), glm::vec3(GUARDA_MAO, GUARDA_MAO_ALTURA, 0));
    const int apoio = m.osso("LHandGunDummy", -1, mao * pega);
    const int encaixe = m.osso("Encaixe", apoio, glm::inverse(pega) * glm::inverse(mao));
    const int corpo = m.osso("Body", encaixe, V3{0, 0, 0});

    const float L = a.comprimento, y = kLinhaDoCano;
    const std::string& t = a.textura;
    const std::string& guarnicao = a.madeira ? kTexturaMadeira : t;
    auto b = [&](const std::string& nome, float x0, float x1, float y0, float y1, float mz, const std::string& tex,
                 float cz = 0) { m.bloco(nome, corpo, x0, x1, y0, y1, mz, tex, cz); };

    // Receiver, grip, barrel.
    const float fundo = a.bullpup ? -0.30f : -0.08f, frente = a.bullpup ? 0.10f : 0.24f;
    const float teto = 0.02f + a.altura;
    b("corpo", fundo, frente, 0.02f - a.altura, teto, 0.025f, t);
    b("punho", -0.02f, 0.02f, -0.11f, -0.01f, 0.018f, t);
    b("cano", frente, L, y - a.cano, y + a.cano, a.cano, kMetal);

    // The handguard the left hand holds (a pump gun's pump stands there instead).
    const float g0 = a.bullpup ? 0.10f : 0.20f;
    const float g1 = a.guarda_longa ? L - 0.1f : std::max(std::min(g0 + 0.26f, L - 0.05f), GUARDA_MAO + 0.04f);
    if (!a.bomba) b("guarda_mao", g0, g1, 0.004f, 0.056f, 0.024f, guarnicao);

    // Stock.
    if (a.bullpup) {
        b("soleira", -0.33f, -0.30f, 0.02f - a.altura - 0.01f, teto + 0.01f, 0.027f, t);
    } else {
        switch (a.coronha) {
            case Coronha::fixa: b("coronha", -0.31f, -0.08f, -0.045f, 0.05f, 0.022f, t); break;
            case Coronha::telescopica:
                b("tubo_coronha", -0.24f, -0.08f, 0.012f, 0.042f, 0.015f, kMetal);
                b("coronha", -0.30f, -0.17f, -0.045f, 0.05f, 0.021f, t);
                break;
            case Coronha::esqueleto:
                b("coronha_cima", -0.30f, -0.08f, 0.026f, 0.044f, 0.008f, t);
                b("coronha_baixo", -0.30f, -0.10f, -0.05f, -0.034f, 0.008f, t);
                b("soleira", -0.32f, -0.29f, -0.058f, 0.05f, 0.016f, t);
                break;
            case Coronha::tubos:
                for (const float z : {-0.017f, 0.017f})
                    b(z < 0 ? "trilho_e" : "trilho_d", -0.26f, -0.08f, 0.014f, 0.03f, 0.005f, kMetal, z);
                b("soleira", -0.28f, -0.255f, -0.045f, 0.048f, 0.024f, kMetal);
                break;
            case Coronha::madeira:
                b("coronha", -0.33f, -0.08f, -0.012f, 0.042f, 0.022f, kTexturaMadeira);
                b("coronha_queda", -0.33f, -0.17f, -0.08f, -0.012f, 0.022f, kTexturaMadeira);
                break;
            case Coronha::polegar:
                b("coronha_cima", -0.37f, -0.08f, 0.02f, 0.058f, 0.022f, t);
                b("coronha_baixo", -0.37f, -0.15f, -0.08f, -0.04f, 0.022f, t);
                b("coronha_frente", -0.15f, -0.08f, -0.08f, 0.02f, 0.022f, t);
                b("soleira", -0.39f, -0.37f, -0.085f, 0.062f, 0.025f, t);
                break;
            case Coronha::dobrada:
                b("dobradica", -0.09f, -0.07f, -0.01f, 0.03f, 0.03f, kMetal);
                b("coronha", -0.07f, 0.2f, -0.028f, -0.006f, 0.006f, kMetal, 0.034f);
                b("soleira", 0.17f, 0.2f, -0.06f, -0.006f, 0.006f, kMetal, 0.034f);
                break;
            case Coronha::nenhuma: b("tampa", -0.1f, -0.08f, 0.0f, 0.04f, 0.02f, kMetal); break;
        }
    }

    // Magazine, on its bone where the hand takes it out.
    V3 no_pente = a.bullpup ? V3{-0.16f, -0.04f, 0} : V3{0.08f, -0.04f, 0};
    if (a.pente == Pente::topo) no_pente = {a.bullpup ? -0.06f : 0.06f, teto, 0};
    if (a.pente == Pente::no_punho) no_pente = {0, -0.06f, 0};
    if (a.pente == Pente::helicoidal) no_pente = {0.04f, -0.005f, 0};
    if (a.pente == Pente::tubo) no_pente = {0.3f, 0.012f, 0};
    const int pente = m.osso("Mag", corpo, no_pente);
    auto p = [&](const std::string& nome, float x0, float x1, float y0, float y1, float mz, float cz = 0) {
        m.bloco(nome, pente, x0, x1, y0, y1, mz, kMetal, cz);
    };
    switch (a.pente) {
        case Pente::reto: p("pente", -0.025f, 0.025f, -0.1f, 0, 0.015f); break;
        case Pente::curvo:
            p("pente", -0.025f, 0.025f, -0.05f, 0, 0.015f);
            p("pente_meio", -0.016f, 0.034f, -0.08f, -0.05f, 0.015f);
            p("pente_fundo", -0.002f, 0.048f, -0.106f, -0.08f, 0.015f);
            break;
        case Pente::banana:
            p("pente", -0.025f, 0.025f, -0.05f, 0, 0.015f);
            p("pente_meio", -0.012f, 0.038f, -0.09f, -0.05f, 0.015f);
            p("pente_baixo", 0.008f, 0.058f, -0.125f, -0.09f, 0.015f);
            p("pente_fundo", 0.032f, 0.08f, -0.155f, -0.125f, 0.015f);
            break;
        case Pente::longo: p("pente", -0.018f, 0.018f, -0.165f, 0, 0.013f); break;
        case Pente::tambor:
            p("tambor", -0.06f, 0.06f, -0.115f, -0.025f, 0.036f);
            p("tambor_alto", -0.04f, 0.04f, -0.135f, 0.0f, 0.036f);
            break;
        case Pente::caixa: p("caixa", -0.065f, 0.065f, -0.135f, 0, 0.04f, -0.02f); break;
        case Pente::topo: p("pente", -0.15f, 0.15f, 0, 0.032f, 0.022f); break;
        case Pente::tubo: break;
        case Pente::helicoidal: p("helice", 0, 0.3f, -0.055f, 0, 0.027f); break;
        case Pente::no_punho: p("pente", -0.016f, 0.016f, -0.125f, 0, 0.013f); break;
        case Pente::interno: p("fundo", -0.03f, 0.03f, -0.02f, 0, 0.012f); break;
    }
    if (a.pente == Pente::tubo) b("tubo", frente, L - 0.06f, y - a.cano - 0.03f, y - a.cano - 0.002f, 0.014f, kMetal);

    m.osso("FXDummy", corpo, {L, y, 0});

    // On top.
    const float topo0 = a.bullpup ? -0.26f : -0.06f, topo1 = frente;
    if (a.trilho) b("trilho", topo0, topo1, teto, teto + 0.012f, 0.012f, kMetal);
    const float base = teto + (a.trilho ? 0.012f : 0.0f);
    if (a.alca) {
        const float x0 = a.bullpup ? -0.22f : -0.05f, x1 = a.bullpup ? 0.08f : 0.15f;
        b("alca_tras", x0, x0 + 0.02f, base, base + 0.05f, 0.008f, t);
        b("alca_frente", x1 - 0.02f, x1, base, base + 0.05f, 0.008f, t);
        b("alca", x0, x1, base + 0.04f, base + 0.056f, 0.01f, t);
    }
    if (a.luneta) {
        const float d = a.bullpup ? -0.2f : 0.0f, c = base + 0.05f;
        b("luneta_base_a", d + 0.02f, d + 0.04f, base, c, 0.01f, kMetal);
        b("luneta_base_b", d + 0.14f, d + 0.16f, base, c, 0.01f, kMetal);
        b("luneta", d - 0.04f, d + 0.2f, c - 0.022f, c + 0.022f, 0.022f, kMetal);
        b("objetiva", d + 0.17f, d + 0.25f, c - 0.031f, c + 0.031f, 0.031f, kMetal);
        b("ocular", d - 0.07f, d - 0.03f, c - 0.026f, c + 0.026f, 0.026f, kMetal);
    }
    if (a.mira_ponto) {
        const float x0 = a.bullpup ? -0.06f : 0.03f;
        b("mira", x0, x0 + 0.06f, base, base + 0.042f, 0.016f, kMetal);
    }
    if (a.massa) {
        b("massa_base", g1 - 0.035f, g1 + 0.005f, 0.05f, 0.066f, 0.012f, kMetal);
        b("massa", g1 - 0.022f, g1 - 0.008f, 0.066f, 0.11f, 0.004f, kMetal);
    }
    if (a.gas) b("gas", frente - 0.02f, frente + (L - frente) * 0.55f, 0.057f, 0.08f, 0.01f, kMetal);

    // Under and around the barrel.
    if (a.lancador) {
        b("lancador_culatra", g0, g0 + 0.05f, -0.055f, 0.004f, 0.024f, kMetal);
        b("lancador", g0 + 0.05f, g0 + 0.3f, -0.042f, 0.004f, 0.022f, kMetal);
    }
    if (a.empunhadura) {
        const float e = std::min(g1 - 0.04f, 0.36f);
        b("empunhadura", e - 0.015f, e + 0.015f, -0.1f, 0.004f, 0.014f, guarnicao);
    }
    if (a.bipe) {
        const float x = L - 0.15f;
        b("bipe_eixo", x - 0.01f, x + 0.01f, y - a.cano - 0.012f, y - a.cano, 0.04f, kMetal);
        for (const float z : {-0.035f, 0.035f})
            b(z < 0 ? "bipe_e" : "bipe_d", x - 0.006f, x + 0.006f, -0.17f, y - a.cano, 0.005f, kMetal, z);
    }
    if (a.bomba) {
        const int bomba = m.osso("Pump", corpo, {GUARDA_MAO, 0.01f, 0});
        m.bloco("telha", bomba, -0.09f, 0.09f, -0.024f, 0.02f, 0.026f, guarnicao);
    }
    if (a.ferrolho) {
        const int f = m.osso("Bolt", corpo, {a.bullpup ? -0.1f : 0.12f, 0.05f, 0.03f});
        m.peca("ferrolho", f, {0, 0, 0.012f}, {0.008f, 0.008f, 0.022f}, kMetal);
        m.peca("macaneta", f, {0, -0.006f, 0.036f}, {0.013f, 0.013f, 0.01f}, kMetal);
    }
    if (a.camisa) {
        b("camisa", frente, L - 0.03f, y - a.cano - 0.01f, y + a.cano + 0.01f, a.cano + 0.01f, t);
        for (float x = frente + 0.04f; x < L - 0.06f; x += 0.08f)
            b(fmt::format("aleta{}", static_cast<int>(x * 100)), x, x + 0.015f, y - a.cano - 0.016f, y + a.cano + 0.016f,
              a.cano + 0.016f, kMetal);
    }
    if (a.supressor) b("supressor", L - 0.17f, L, y - 0.026f, y + 0.026f, 0.026f, kMetal);
    if (a.freio) b("freio", L - 0.07f, L, y - 0.03f, y + 0.03f, 0.042f, kMetal);
    if (a.baioneta) {
        b("anel", L - 0.03f, L, y - 0.028f, y + 0.028f, 0.016f, kMetal);
        b("lamina", L, L + 0.22f, y - 0.045f, y - 0.008f, 0.003f, kMetal);
        b("ponta", L + 0.22f, L + 0.27f, y - 0.036f, y - 0.016f, 0.003f, kMetal);
    }
    return m;
}

// ---- Pistols ------------------------------------------------------------------------------

struct Pistola {
    std::string textura;
    float ferrolho = 0.22f;      // slide length; the muzzle stands at its front
    float altura = 0.018f;       // the slide's half height
    bool aberto = false;         // an open-top slide showing the barrel
    bool compensador = false;    // a block ahead of the slide
    bool pente_longo = false;    // an extended magazine below the grip
    bool robusta = false;        // a thick slide, grip and barrel
};

Modelo pistola(const Pistola& a) {
    Modelo m;
    const int corpo = m.osso("Body", -1, {0, 0, 0});
    const int pente = m.osso("Mag", corpo, {0, -0.02f, 0});
    const float frente = -0.05f + a.ferrolho, y = 0.045f, mz = a.robusta ? 0.017f : 0.013f;
    const std::string& t = a.textura;
    if (a.aberto) {
        m.bloco("ferrolho", corpo, -0.05f, 0.06f, y - a.altura, y + a.altura, mz, t);
        m.bloco("armacao", corpo, 0.06f, frente, y - a.altura, y - 0.004f, mz, t);
        m.bloco("cano", corpo, 0.06f, frente, y - 0.004f, y + 0.01f, 0.006f, kMetal);
    } else {
        m.bloco("ferrolho", corpo, -0.05f, frente, y - a.altura, y + a.altura, mz, t);
    }
    m.bloco("punho", corpo, -0.03f, 0.015f, -0.06f, y - a.altura, a.robusta ? 0.019f : 0.014f, t);
    m.bloco("guarda", corpo, 0.015f, 0.06f, y - a.altura - 0.022f, y - a.altura - 0.014f, 0.005f, t);
    m.bloco("pente", pente, -0.017f, 0.017f, a.pente_longo ? -0.14f : -0.06f, 0, 0.011f, kMetal);
    float boca = frente;
    if (a.compensador) {
        m.bloco("compensador", corpo, frente, frente + 0.045f, y - a.altura + 0.004f, y + a.altura, mz, kMetal);
        boca += 0.045f;
    }
    m.osso("FXDummy", corpo, {boca, 0.05f, 0});
    return m;
}

// ---- Things without a muzzle ---------------------------------------------------------------

// Knives and throwables are built y-up, blade or top ahead along -z, grip at the origin.
Modelo objeto(const std::string& textura, V3 meia, V3 centro, Eixos eixos = Eixos::objeto) {
    Modelo m;
    m.eixos = eixos;
    const int corpo = m.osso("Body", -1, {0, 0, 0});
    m.peca("corpo", corpo, centro, meia, textura);
    return m;
}

struct Faca {
    std::string textura;          // the blade's
    std::string cabo = kMetal;
    float comprimento_cabo = 0.095f, lamina = 0.2f, largura = 0.028f;
    bool anel = false;            // a bayonet's muzzle ring over the guard
    bool serrilha = false;        // teeth along the back of the blade
};

Modelo faca(const Faca& f) {
    Modelo m;
    m.eixos = Eixos::objeto;
    const int corpo = m.osso("Body", -1, {0, 0, 0});
    // A plain knife stays under 5 cm tall: the blade's width, upright.
    m.peca("cabo", corpo, {0, 0, f.comprimento_cabo / 2 - 0.005f}, {0.013f, 0.017f, f.comprimento_cabo / 2}, f.cabo);
    m.peca("guarda", corpo, {0, 0, -0.012f}, {0.02f, 0.023f, 0.006f}, kMetal);
    const float z0 = -0.018f, meio = f.lamina / 2;
    m.peca("lamina", corpo, {0, f.largura / 2 - 0.014f, z0 - meio}, {0.005f, f.largura / 2, meio}, f.textura);
    if (f.anel) {
        // The bayonet's muzzle ring over the guard and the lug at its pommel.
        m.peca("anel", corpo, {0, 0.034f, -0.004f}, {0.012f, 0.014f, 0.012f}, kMetal);
        m.peca("trava", corpo, {0, 0.012f, f.comprimento_cabo}, {0.01f, 0.03f, 0.014f}, kMetal);
    }
    if (f.serrilha)
        for (int i = 0; i < 5; ++i)
            m.peca(fmt::format("dente{}", i), corpo, {0, f.largura - 0.012f, z0 - 0.02f - 0.024f * static_cast<float>(i)},
                   {0.003f, 0.003f, 0.006f}, kMetal);
    return m;
}

// Four finger rings on a bar, a spike ahead of each.
Modelo soco_ingles() {
    Modelo m = objeto("Weapon/Knuckle/Knuckle.q8i", {0.052f, 0.006f, 0.014f}, {0, -0.018f, 0});
    for (int i = 0; i < 4; ++i) {
        const float x = -0.039f + 0.026f * static_cast<float>(i);
        m.peca(fmt::format("anel{}", i), 0, {x, 0.004f, 0}, {0.011f, 0.016f, 0.012f}, "Weapon/Knuckle/Knuckle.q8i");
        m.peca(fmt::format("ponta{}", i), 0, {x, 0.004f, -0.018f}, {0.004f, 0.004f, 0.008f}, kMetal);
    }
    return m;
}

// Three curved nails over a grey-green back of the hand, pointing ahead (-z).
Modelo garra() {
    Modelo m = objeto("Weapon/Zombie/Claw.q8i", {0.045f, 0.018f, 0.05f}, {0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        const float x = -0.03f + 0.03f * static_cast<float>(i);
        m.peca(fmt::format("unha{}", i), 0, {x, -0.006f, -0.11f}, {0.006f, 0.008f, 0.06f}, "Weapon/Zombie/Nail.q8i");
    }
    return m;
}

// The grenade's pin hangs on a bone of its own, its lever along the side.
Modelo granada() {
    Modelo m = objeto("Weapon/K-400/K-400.q8i", {0.03f, 0.045f, 0.03f}, {0, 0.02f, 0});
    const int pino = m.osso("Pin", 0, {0.03f, 0.06f, 0});
    m.peca("pino", pino, {0, 0, 0}, {0.012f, 0.012f, 0.004f}, kMetal);
    m.peca("alavanca", 0, {0.034f, 0.03f, 0}, {0.004f, 0.04f, 0.008f}, kMetal);
    return m;
}

// A tall can with a cap (smoke) or a short one with its ring out (flash).
Modelo lata(const std::string& textura, bool alta) {
    Modelo m = objeto(textura, alta ? V3{0.032f, 0.07f, 0.032f} : V3{0.024f, 0.05f, 0.024f},
                      {0, alta ? 0.04f : 0.03f, 0});
    if (alta) {
        m.peca("tampa", 0, {0, 0.118f, 0}, {0.02f, 0.008f, 0.02f}, kMetal);
    } else {
        m.peca("espoleta", 0, {0, 0.09f, 0}, {0.014f, 0.01f, 0.014f}, kMetal);
        m.peca("argola", 0, {0.03f, 0.1f, 0}, {0.014f, 0.014f, 0.003f}, kMetal);
    }
    m.peca("alavanca", 0, {alta ? 0.036f : 0.028f, alta ? 0.06f : 0.045f, 0}, {0.004f, alta ? 0.05f : 0.04f, 0.008f}, kMetal);
    return m;
}

// ---- The catalogue's and the royale's shapes --------------------------------------------------

// The royale's guns: each its length and paint, the shape its table gives, and the parts
// that set it apart from the guns of its kind.
Arma forma_royale(const ArmaRoyale& r) {
    Arma a;
    a.comprimento = std::clamp(r.comprimento * 0.72f, 0.42f, 1.0f);
    a.textura = fmt::format("Weapon/{0}/{0}.q8i", r.pasta);
    a.bullpup = (r.forma & kBullpup) != 0;
    a.luneta = (r.forma & kLuneta) != 0;
    a.ferrolho = (r.forma & kFerrolho) != 0;
    a.lancador = (r.forma & kLancador) != 0;
    a.madeira = (r.forma & kMadeira) != 0;
    if (r.forma & kMadeira) a.coronha = Coronha::madeira;
    if (r.forma & kSemCoronha) a.coronha = Coronha::nenhuma;
    if (r.forma & kCurvo) a.pente = Pente::curvo;
    if (r.forma & kTambor) a.pente = Pente::tambor;
    if (r.classe == ClasseRoyale::escopeta && !(r.forma & kTambor)) {
        a.pente = Pente::tubo;
        a.bomba = true;
    }
    if (a.ferrolho) a.pente = Pente::interno;
    switch (r.item) {
        case 103036: a.altura = 0.055f, a.trilho = true, a.empunhadura = true; break;              // SCAR-L
        case 103059: a.pente = Pente::banana, a.gas = true, a.massa = true; break;               // AK-47
        case 103094: a.alca = true, a.bipe = true; break;                                         // FAMAS
        case 103236: a.coronha = Coronha::esqueleto; break;                                       // G36K
        case 103249: a.trilho = true, a.massa = true; break;                                      // QBZ-95
        case 104004: a.altura = 0.055f, a.coronha = Coronha::dobrada, a.trilho = true; break;     // UMP45
        case 104010: a.altura = 0.065f, a.coronha = Coronha::esqueleto, a.pente = Pente::longo, a.mira_ponto = true; break;
        case 104011: a.coronha = Coronha::tubos, a.pente = Pente::no_punho, a.empunhadura = true, a.mira_ponto = true; break;
        case 104043: a.empunhadura = true, a.camisa = true; break;                                // Thompson
        case 104075: a.altura = 0.05f, a.pente = Pente::no_punho, a.massa = true; break;          // Uzi
        case 104134: a.coronha = Coronha::esqueleto, a.trilho = true, a.massa = true; break;      // PP-19
        case 104136: a.empunhadura = true; break;                                                 // MP5K
        case 104792: a.altura = 0.07f, a.coronha = Coronha::telescopica, a.pente = Pente::longo, a.trilho = true; break;
        case 104794: a.pente = Pente::topo, a.mira_ponto = true; break;                           // P90 Ouro
        case 105002: a.bipe = true; break;                                                        // M24
        case 105030: a.coronha = Coronha::polegar, a.freio = true; break;                         // Dragunov
        case 105068: a.guarda_longa = true; break;                                                // Kar98k
        case 105072: a.coronha = Coronha::polegar, a.supressor = true, a.bipe = true; break;      // AWM
        case 105132: a.cano = 0.018f, a.altura = 0.055f, a.pente = Pente::caixa, a.freio = true, a.bipe = true; break;
        case 105144: a.coronha = Coronha::esqueleto, a.supressor = true; break;                   // VSK-94
        case 106003: a.coronha = Coronha::dobrada, a.camisa = true; break;                        // SPAS-12
        case 106005: a.altura = 0.06f, a.alca = true; break;                                      // AA-12
        case 104026: a.coronha = Coronha::dobrada, a.pente = Pente::helicoidal, a.massa = true; break;   // PP-Bizon
        default: break;
    }
    return a;
}

Pistola pistola_royale(const ArmaRoyale& r) {
    Pistola p{fmt::format("Weapon/{0}/{0}.q8i", r.pasta)};
    if (r.item == 202002) p.ferrolho = 0.27f, p.altura = 0.024f, p.robusta = true;        // Desert Eagle
    if (r.item == 202007) p.ferrolho = 0.19f, p.pente_longo = true, p.compensador = true;   // Glock 18
    return p;
}

Arma fuzil(float comprimento, const char* textura) {
    Arma a;
    a.comprimento = comprimento;
    a.textura = textura;
    return a;
}

Arma m4(const char* textura) {
    Arma a = fuzil(0.7f, textura);
    a.coronha = Coronha::telescopica, a.pente = Pente::curvo, a.massa = true;
    return a;
}

Arma k2() {
    Arma a = fuzil(COMPRIMENTO_FUZIL, "Weapon/K-2/K-2.q8i");
    a.coronha = Coronha::esqueleto, a.massa = true;
    return a;
}

Arma aug(const char* textura) {
    Arma a = fuzil(0.62f, textura);
    a.bullpup = true, a.mira_ponto = true, a.empunhadura = true;
    return a;
}

std::vector<std::pair<std::string, Modelo>> modelos() {
    std::vector<std::pair<std::string, Modelo>> out;
    auto arma = [&](std::string caminho, const Arma& a) { out.emplace_back(std::move(caminho), arma_de_fogo(a)); };

    arma("Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S", m4("Weapon/M4A1_Non_Ex/M4.q8i"));
    arma(ARMA_K2, k2());
    {
        Arma ak = fuzil(0.74f, "Weapon/AK-47_Elite/AK-47_Elite.q8i");
        ak.coronha = Coronha::madeira, ak.madeira = true, ak.pente = Pente::banana, ak.gas = true, ak.trilho = true,
        ak.mira_ponto = true;
        arma("Weapon/AK-47_Elite/AK-47_Elite.q8s", ak);
    }
    arma("Weapon/AUG-A3/AUG-A3.Q8S", aug("Weapon/AUG-A3/AUG-A3.q8i"));
    arma(ARMA_AUG_OURO, aug("Weapon/AUG-A3/AUG-A3_Ouro.q8i"));
    {
        Arma mp5 = fuzil(0.5f, "Weapon/MP5/MP5.q8i");
        mp5.coronha = Coronha::tubos, mp5.pente = Pente::curvo, mp5.altura = 0.04f, mp5.massa = true, mp5.gas = true;
        arma("Weapon/MP5/MP5.q8s", mp5);
    }
    {
        Arma m16 = fuzil(0.78f, "Weapon/M16A2/M16A2.q8i");
        m16.alca = true, m16.massa = true;
        arma("Weapon/M16A2/M16A2.q8s", m16);
    }
    {
        Arma awp = fuzil(0.95f, "Weapon/AWP/AWP.q8i");
        awp.coronha = Coronha::polegar, awp.luneta = true, awp.ferrolho = true, awp.pente = Pente::interno, awp.cano = 0.014f;
        arma(ARMA_AWP, awp);
    }
    {
        Arma m870 = fuzil(0.8f, "Weapon/M870/M870.q8i");
        m870.coronha = Coronha::madeira, m870.madeira = true, m870.pente = Pente::tubo, m870.bomba = true;
        arma(ARMA_M870, m870);
    }
    {
        Arma p90 = fuzil(0.45f, "Weapon/P90/P90.q8i");
        p90.bullpup = true, p90.pente = Pente::topo, p90.mira_ponto = true;
        arma("Weapon/P90/P90.q8s", p90);
    }
    {
        Arma m203 = m4("Weapon/M4A1_Non_Ex/M4.q8i");
        m203.lancador = true;
        arma(ARMA_M203, m203);
    }
    {
        Arma m249 = fuzil(0.9f, "Weapon/M249/M249.q8i");
        m249.pente = Pente::caixa, m249.bipe = true, m249.camisa = true, m249.alca = true, m249.cano = 0.016f;
        arma("Weapon/M249/M249.q8s", m249);
    }
    {
        Arma baioneta = k2();
        baioneta.baioneta = true;
        arma(ARMA_K2_BAIONETA, baioneta);
    }
    out.emplace_back("Weapon/K5/K5.q8s", pistola({"Weapon/K5/K5.q8i", 0.2f}));
    // The left hand of the dual pistol is the royale's Beretta too; its right hand names its
    // texture with backslashes, as the catalogue's swap does not.
    out.emplace_back(ARMA_BERETTA_L, pistola({"Weapon\\Beretta\\Beretta.q8i", 0.25f, 0.018f, true}));
    out.emplace_back(ARMA_BERETTA_R, pistola({"Weapon\\Beretta\\Beretta.q8i", 0.25f, 0.018f, true}));
    // The longest blade of the three knives: in the hand it fills as much of the view as a gun.
    out.emplace_back(ARMA_FACA, faca({.textura = "Weapon/M-7Knife/M-7.q8i", .lamina = 0.25f, .largura = 0.03f}));
    out.emplace_back("Weapon/Bayonet/Bayonet.q8s",
                     faca({.textura = "Weapon/Bayonet/Bayonet.q8i", .comprimento_cabo = 0.1f, .lamina = 0.17f,
                           .largura = 0.034f, .anel = true}));
    out.emplace_back("Weapon/Knuckle/Knuckle.q8s", soco_ingles());
    out.emplace_back("Weapon/K-400/K-400.q8s", granada());
    {
        Modelo m203 = objeto("Weapon/K-400/K-400.q8i", {0.02f, 0.02f, 0.03f}, {0, 0, 0});
        m203.peca("ogiva", 0, {0, 0, -0.038f}, {0.014f, 0.014f, 0.008f}, kMetal);
        out.emplace_back("Weapon/M203/M203_Grenade.q8s", std::move(m203));
    }
    out.emplace_back("Weapon/Smoke/Smoke.q8s", lata("Weapon/Smoke/Smoke.q8i", true));
    out.emplace_back("Weapon/Flash/Flash.q8s", lata("Weapon/Flash/Flash.q8i", false));
    {
        Modelo kit = objeto("Weapon/MedKit/MedKit.q8i", {0.08f, 0.05f, 0.03f}, {0, 0, 0});
        kit.peca("alca", 0, {0, 0.062f, 0}, {0.035f, 0.012f, 0.008f}, kMetal);
        out.emplace_back("Weapon/MedKit/MedKit.q8s", std::move(kit));
    }
    {
        Modelo c4 = objeto("Weapon/C4/C4.q8i", {0.1f, 0.03f, 0.06f}, {0, 0.03f, 0});
        c4.peca("detonador", 0, {0.03f, 0.07f, -0.02f}, {0.025f, 0.012f, 0.02f}, kMetal);
        out.emplace_back("Weapon/C4/C4.q8s", std::move(c4));
    }
    out.emplace_back(ARMA_GARRA, garra());

    for (const ArmaRoyale& r : ARMAS_ROYALE) {
        if (ja_no_catalogo(r.item)) continue;
        if (r.classe == ClasseRoyale::pistola) out.emplace_back(modelo_royale(r), pistola(pistola_royale(r)));
        else arma(modelo_royale(r), forma_royale(r));
    }
    out.emplace_back(ARMA_FACA_ROYALE, faca({.textura = "Weapon/Faca_Combate/Faca_Combate.q8i", .cabo = kTexturaMadeira,
                                             .comprimento_cabo = 0.1f, .lamina = 0.22f, .largura = 0.034f,
                                             .serrilha = true}));
    return out;
}

}  // namespace

std::vector<ModeloDeArma> modelos_das_armas() {
    std::vector<ModeloDeArma> out;
    for (const auto& [caminho, modelo] : modelos()) {
        std::vector<OssoArma> ossos;
        for (const Osso& o : modelo.ossos) ossos.push_back({o.nome, o.pos});
        out.push_back({caminho, modelo.bytes(), std::move(ossos)});
    }
    return out;
}

std::string modelo_caixa_de_municao() {
    return objeto("Item/Caixa_Municao.q8i", {0.2f, 0.12f, 0.12f}, {0, 0.12f, 0}, Eixos::mundo).bytes();
}

}  // namespace pacote
