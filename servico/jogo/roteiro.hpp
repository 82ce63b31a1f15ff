// What the game server's scripted players are made of, apart from the match they play in:
// how well a room's scripted players play (its skill level and the numbers behind it), how
// their weapons fire, how a shot meets a body, their memory of a fight and of a walk, and
// the paths they walk over the server's map. The steps that read and change a match are
// members of the server's state (estado.hpp, roteiro*.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "mundo/physics.hpp"
#include "nucleo/lib.hpp"

namespace jogo {

// ---- Skill ----------------------------------------------------------------------------------

// How well a room's scripted players fight. Every number of every level is in `kNiveis`
// (roteiro_mira.cpp), the one place to tune them; the README lists them.
struct Habilidade {
    float reacao = 0;             // s from first seeing a target to the first shot at it
    float dispersao_inicial = 0;  // degrees: half-angle of the cone of a burst's first shot
    float dispersao_minima = 0;   // degrees: the narrowest cone a burst tightens to
    float aperto = 1;             // each shot of a burst multiplies the cone by this
    float pausa = 0;              // s between two bursts (drawn from 0.7x to 1.3x)
    float alcance = 0;            // m: farther targets are neither seen nor shot
    float dano = 1;               // factor on their weapons' damage
    float velocidade = 0;         // m/s walking
};
// A room's "habilidade": 1 (beginners) to 5 (veterans).
inline constexpr std::int64_t kHabilidadeMin = 1, kHabilidadeMax = 5, kHabilidadePadrao = 3;
// The numbers of a level (clamped to 1..5).
Habilidade habilidade(std::int64_t nivel);

// How a scripted player fires a weapon: damage of a body hit (the head takes `kCabeca` times
// it), seconds between shots of a burst, shots in a burst, reach, a melee weapon's strike.
struct PerfilArma {
    double dano = 0;
    float intervalo = 0;
    int rajada_min = 1, rajada_max = 1;
    float alcance = 0;
    bool corpo_a_corpo = false;
    float fator_dispersao = 1;    // on the skill's cones (a sniper's is narrower)
};
inline constexpr double kCabeca = 2.0;
// By the weapon's code or item id: its category and class (the catalogue's numbering).
PerfilArma perfil_da_arma(std::string_view codigo);
// What a kill's "w" names: the item number of a code or of its decimal text (the kill feed
// draws that item's icon); any other text as it is.
lib::Json item_da_arma(std::string_view codigo);

// ---- A shot against a body ------------------------------------------------------------------

enum class Parte : std::uint8_t { Nada, Corpo, Cabeca };
// Where a ray from `olho` along the unit `dir` meets a standing body whose feet are at `pe`
// (a capsule from the shins to the shoulders, a sphere for the head): the part and the ray's
// distance to it. `Nada` when it passes by.
std::pair<Parte, float> tiro_no_corpo(glm::vec3 olho, glm::vec3 dir, glm::vec3 pe);
// A unit direction within `graus` of the unit `dir`, uniform over the cone's disc, from two
// draws in [0, 1).
glm::vec3 desvio(glm::vec3 dir, float graus, float u1, float u2);
// The next draw in [0, 1) of a xorshift generator (a zero state is moved off zero).
float sortear(std::uint32_t& estado);

// ---- Paths ----------------------------------------------------------------------------------

// Paths for a walking body over a map's walking grid: one-metre cells whose floor and
// passages are found as the body's own mover would meet them (steps up to 0.38 m, drops
// down to 3 m, nothing at knee or chest height), searched when first asked and remembered.
// Not thread-safe: the server's mutex keeps it.
class Navegacao {
public:
    // `chao` must outlive the paths (the match's map owns it).
    explicit Navegacao(std::shared_ptr<const physics::CollisionGrid> chao);
    // Points from near `de` to near `para` a body walks one after the other (the last at or
    // next to `para`'s cell); the way towards the nearest cell reached when `para` is out of
    // reach or the search spent `max_nos` cells; empty when not even a step is possible.
    std::vector<glm::vec3> caminho(glm::vec3 de, glm::vec3 para, std::size_t max_nos = 4000);
    // Whether a body walks straight from `a` to `b` (feet points) on the floor it meets.
    bool reto(glm::vec3 a, glm::vec3 b) const;
    // The floor under `p` a body standing near `p.y` would stand on.
    std::optional<float> chao_em(glm::vec3 p) const;
    // Cells and passages remembered (the memory is dropped whole past a bound).
    std::size_t lembrados() const { return arestas_.size(); }

private:
    struct No {
        std::int32_t x = 0, z = 0;
        float y = 0;
    };
    static constexpr std::size_t kMaxLembrados = 1u << 20;
    // Where a body at node `n` ends walking to the neighbour cell (dx, dz); none: blocked.
    std::optional<float> passo(const No& n, int dx, int dz);
    std::optional<float> atravessar(glm::vec3 de, glm::vec3 para) const;
    static std::uint64_t chave(std::int32_t x, std::int32_t z, float y);
    std::shared_ptr<const physics::CollisionGrid> chao_;
    // (node, direction) -> the neighbour's floor height, or NaN when blocked.
    std::unordered_map<std::uint64_t, std::array<float, 8>> arestas_;
};

// ---- A scripted player's memory -------------------------------------------------------------

struct Mente {
    std::uint32_t sorteio = 1;                 // its own draws
    // The fight: whom, since when it sees him without a break, when and where it last saw
    // him, the burst under way and the cone of its next shot.
    std::string alvo;
    std::optional<lib::Instante> viu_desde, viu_em;
    glm::vec3 onde_viu{0};
    float rapidez_alvo = 0;                     // m/s he moved across its sight
    int na_rajada = 0;
    float dispersao = 0;
    std::optional<lib::Instante> proximo_disparo;
    // Who hurt it last, and when: it turns to look for him.
    std::string atacante;
    std::optional<lib::Instante> ferido_em;
    // The walk: the path, its next point, where it leads and when it was found.
    std::vector<glm::vec3> caminho;
    std::size_t no = 0;
    std::optional<glm::vec3> destino;
    std::optional<lib::Instante> caminho_em;
    // Where it stood when it last made headway, and since when it makes none.
    glm::vec3 avanco{0};
    std::optional<lib::Instante> sem_avanco;
    // A place of its own to go when nothing calls it, and until when it keeps it.
    std::optional<glm::vec3> passeio;
    std::optional<lib::Instante> passeio_ate;
    // Whether the one it fights is in sight this step, and its health a step ago (a drop
    // makes it look all around).
    bool ve_alvo = false;
    std::int64_t vida_antes = 0;
    std::optional<lib::Instante> olha_em_volta_ate;
    // Moving sideways in a fight: which way, until when.
    float lado = 1;
    std::optional<lib::Instante> lado_ate;
    // The mode's objective it goes for (a bomb site, a zone) and the round it chose it in;
    // whether it holds the plant or the defuse.
    std::optional<std::size_t> objetivo;
    std::int64_t rodada = -1;
    bool segurando = false;
};

// What the mode asks of a scripted player this step.
struct Plano {
    std::optional<glm::vec3> ir;  // where to go; none: its fight, or its own wandering
    bool urgente = false;         // it keeps going while it fights
    bool segurar = false;         // it stands and holds the objective's action
    bool cacar = true;            // with nothing to do it goes looking for enemies
    float pressa = 1;             // on its walking speed
};

}  // namespace jogo
