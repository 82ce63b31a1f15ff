// The referee of a match: the damage tables hits are judged by (the pack's weapons catalogue
// and built-in weapons, the largest part factors of its characters), the judgement of each
// hit (damage, reach, line of sight, a breakable's blast), the round that is or is not being
// played, objectives and assists, and the breakables of the match's own map.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "mundo/weapon.hpp"
#include "sessao/online.hpp"

namespace jogo {
namespace {

using Estado = Servidor::Estado;

// A part factor beyond this is no character of ours: a broken catalogue does not lift every
// bound with it.
constexpr float kFatorMax = 10.0f;
// The client's bare-hand reach, and the skin it adds to a strike.
constexpr float kAlcanceMao = 1.5f, kPele = 0.38f;
// A body's heights the lines are drawn to (head, chest, legs), the chest's sides, and the
// eyes standing and crouched.
constexpr float kTronco = 1.1f, kPernas = 0.5f, kLado = 0.45f;
constexpr float kOlhoEmPe = 1.6f, kOlhoAgachado = 1.0f;

ArmaJulgada julgada(const weapon::WeaponDef& w) {
    ArmaJulgada a;
    const bool arremesso = w.kind == weapon::kThrowable || w.kind == weapon::kSpecial || w.explosion_kind.has_value() ||
                           w.class_name == "throw";
    const bool corpo = w.melee || w.kind == weapon::kMelee;
    if (arremesso) {
        // Smoke, flash and the medical kit hurt nobody; a frag's blast is its damage, the
        // built-in grenade's without one.
        const std::string k = w.explosion_kind.value_or("frag");
        if (k != "smoke" && k != "wp" && k != "flash" && k != "medkit") {
            a.estilhaco = std::max(w.explosion_damage, w.damage);
            if (!(a.estilhaco > 0))
                if (auto k400 = weapon::builtin_equipment("k400")) a.estilhaco = k400->damage;
        }
    } else if (corpo) {
        // Strike A hurts by the weapon's damage, strike B by its second attack (twice the
        // damage without one).
        a.golpe = std::max({w.damage, w.attack_damage_a, w.attack_damage_b > 0 ? w.attack_damage_b : 2 * w.damage});
        a.alcance_golpe = std::max(w.range, kAlcanceMao);
    } else {
        a.bala = w.damage;
        a.alcance = w.range;
        a.queda = w.dpd;
    }
    // A bayonet strikes with the gun's item.
    if (w.bayonet_damage > 0) {
        a.golpe = std::max(a.golpe, w.bayonet_damage);
        a.alcance_golpe = std::max({a.alcance_golpe, w.bayonet_range, kAlcanceMao});
    }
    return a;
}

// The client's fall-off: the share of damage left at distance d.
float queda(const ArmaJulgada& a, float d) {
    if (!(a.alcance > 0 && a.queda > 0)) return 1;
    float q = d / a.alcance;
    if (std::isnan(q)) q = 1;
    return 1 - std::min(1.0f, a.queda) * std::min(1.0f, q);
}

// The item of a hit's "w": a JSON integer, or its decimal text.
std::optional<std::uint64_t> item_de(const lib::Json& w) {
    if (w.is_number_unsigned()) return w.get<std::uint64_t>();
    if (w.is_number_integer()) {
        const std::int64_t v = w.get<std::int64_t>();
        return v >= 0 ? std::optional(static_cast<std::uint64_t>(v)) : std::nullopt;
    }
    if (w.is_string() && w.get_ref<const std::string&>().size() <= 20) return lib::parse_u64(w.get<std::string>());
    return std::nullopt;
}


// Two definitions of one item (a built-in and the catalogue's, or an entry without a class):
// what either lets a hit take.
void mesclar(ArmaJulgada& a, const ArmaJulgada& b) {
    if (b.bala > a.bala) a.bala = b.bala, a.alcance = b.alcance, a.queda = b.queda;
    a.golpe = std::max(a.golpe, b.golpe);
    a.alcance_golpe = std::max(a.alcance_golpe, b.alcance_golpe);
    a.estilhaco = std::max(a.estilhaco, b.estilhaco);
}

}  // namespace

TabelaDeArmas tabela_de_armas(std::string_view armas, std::string_view personagens) {
    TabelaDeArmas t;
    for (const char* c : {"m4a1", "k2", "ak47", "aug"})
        if (auto w = weapon::builtin_rifle(c); w && w->item) mesclar(t.por_item[w->item], julgada(*w));
    for (const char* c : {"k400", "k5", "m7"})
        if (auto w = weapon::builtin_equipment(c); w && w->item) mesclar(t.por_item[w->item], julgada(*w));
    if (auto doc = lib::parse_json(armas)) {
        const lib::Json* lista = lib::member(*doc, "weapons");
        if (lista && lista->is_array())
            for (const lib::Json& e : *lista) {
                const lib::Json* item = lib::member(e, "item");
                if (!item || !item->is_number_integer()) continue;
                if (auto w = weapon::parse_weapon_def(*doc, std::to_string(item->get<std::int64_t>())); w && w->item)
                    mesclar(t.por_item[w->item], julgada(*w));
            }
    }
    const auto maior = [&](const online::HitParts& f) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (!(f[i] > 0)) continue;
            float& alvo = i == 0 ? t.cabeca : t.corpo;
            alvo = std::max(alvo, std::min(f[i], kFatorMax));
        }
    };
    maior(online::kDefaultHitParts);
    if (auto doc = lib::parse_json(personagens))
        if (const lib::Json* lista = lib::member(*doc, "charas"); lista && lista->is_array())
            for (const lib::Json& c : *lista)
                if (const lib::Json* r = lib::member(c, "dmgRate")) maior(online::hit_part_multiplier(*r));
    return t;
}

bool Estado::rodada_aberta(const Sala& r) const {
    if (!r.partida) return false;
    const Partida& p = *r.partida;
    if (!em_jogo_agora(p)) return false;
    if (p.bomba && p.bomba->acabou) return false;
    if (p.zumbi && p.zumbi->acabou) return false;
    if (p.fuga && p.fuga->acabou) return false;
    if (p.elim && p.elim->acabou) return false;
    return true;
}

bool Estado::linha_entre(const Partida& p, const std::array<float, 3>& de, const std::array<float, 3>& para) const {
    if (!p.mapa) return true;
    const glm::vec3 a = v3(de), b = v3(para);
    glm::vec3 lado(b.z - a.z, 0, a.x - b.x);
    const float l = glm::length(lado);
    lado = l > 1e-4f ? lado / l * kLado : glm::vec3(kLado, 0, 0);
    for (const float olho : {kOlhoEmPe, kOlhoAgachado}) {
        const glm::vec3 o = a + glm::vec3(0, olho, 0);
        for (const glm::vec3 q : {b + glm::vec3(0, kTronco, 0), b + glm::vec3(0, kAlturaCabeca, 0), b + glm::vec3(0, kPernas, 0),
                                  b + glm::vec3(0, kTronco, 0) + lado, b + glm::vec3(0, kTronco, 0) - lado})
            if (p.mapa->linha_livre(o, q)) return true;
    }
    return false;
}

std::optional<double> Estado::julgar(Sala& r, const std::string& de, const Jogador& atirador, const std::string& alvo,
                                     const Jogador& j, const lib::Json& arma, double dano, bool cabeca) {
    // One's own damage (a grenade at the feet, the zone, a dinosaur's burst) hurts nobody else.
    if (!armas || de == alvo) return dano;
    Partida& p = *r.partida;
    const auto recusa = [&](std::string_view porque) -> std::optional<double> {
        if (p.recusou.size() < kMaxMembros + static_cast<std::size_t>(kMaxFalsos) && p.recusou.insert(de).second)
            lib::log(fmt::format("servidor: acerto de {} em {} recusado ({})", de, alvo, porque));
        return std::nullopt;
    };
    if (!atirador.pos || !j.pos) return recusa("sem posicao");
    const glm::vec3 a = v3(*atirador.pos), b = v3(*j.pos);
    const float d = glm::distance(a, b);
    const lib::Instante agora = lib::relogio()->agora();

    // The blast of a breakable he broke, at whoever stands near it.
    for (const Estouro& e : p.estouros)
        if (e.por == de && agora - e.t <= kJanelaEstouro && glm::distance(e.centro, b) <= kAlcanceEstouro)
            return std::min(dano, kDanoEstouro);

    const auto item = item_de(arma);
    const auto it = item ? armas->por_item.find(*item) : armas->por_item.end();
    if (it == armas->por_item.end()) return recusa("arma desconhecida");
    const ArmaJulgada& w = it->second;
    const bool dino = dinossauro(r, alvo);
    double permitido = 0;
    // A grenade flies over walls: its blast needs no line from the thrower.
    if (w.estilhaco > 0 && d <= kAlcanceGranada) permitido = w.estilhaco * armas->corpo;
    std::optional<bool> linha;
    const auto ve = [&] {
        if (!linha) linha = linha_entre(p, *atirador.pos, *j.pos);
        return *linha;
    };
    if (w.golpe > 0 && d <= w.alcance_golpe + kPele + kFolgaGolpe && ve())
        permitido = std::max<double>(permitido, w.golpe * (cabeca ? 1.5f * (dino ? kFatorDino : 1.0f) : 1.0f));
    if (w.bala > 0 && ve()) {
        const float fator = cabeca ? armas->cabeca : armas->corpo;
        permitido = std::max<double>(permitido, std::max(1.0f, w.bala * queda(w, std::max(0.0f, d - kFolgaPosicao)) * fator));
    }
    if (!(permitido > 0)) return recusa(linha && !*linha ? "sem linha" : "fora do alcance");
    // The client's own rounding of the damage it sends, and float sums.
    return std::min(dano, permitido * 1.05 + 1.0);
}

void Estado::missao(Sala& r, std::string_view id) {
    if (Jogador* j = jogador_por_id(r, id)) ++j->missoes;
}

void Estado::assistencias(Sala& r, Jogador& vitima, const std::string& killer) {
    const lib::Instante agora = lib::relogio()->agora();
    for (const auto& [id, quando] : vitima.feridores) {
        if (id == killer || agora - quando > kJanelaAssistencia) continue;
        if (Jogador* x = jogador_por_id(r, id); x && x != &vitima) ++x->assists;
    }
    vitima.feridores.clear();
}

void Estado::quebrar(Sala& r, const std::string& id, double total, const std::string& por) {
    Partida& p = *r.partida;
    if (!p.mapa) return;
    const auto i = p.mapa->quebravel(id);
    if (!i) return;
    const scene::Breakable& b = p.mapa->cena.breakables[*i];
    const float dano = static_cast<float>(std::min<double>(total, b.health));
    // Nothing new: no copy of the map for it.
    if (!(dano > b.damage) || b.stage + 1 >= b.stages.size()) return;
    if (!p.mapa_proprio) {
        p.mapa_proprio = std::make_shared<Mapa>(*p.mapa);
        p.mapa = p.mapa_proprio;
    }
    scene::Scene& cena = p.mapa_proprio->cena;
    for (const std::uint32_t k : cena.damage_breakable(*i, dano)) {
        if (!cena.breakables[*i].stages[k].exp) continue;
        p.estouros.push_back({cena.breakables[*i].centre, lib::relogio()->agora(), por});
        if (p.estouros.size() > kMaxEstouros) p.estouros.pop_front();
    }
}

void Estado::quebraveis_da_rodada(Sala& r) {
    Partida& p = *r.partida;
    p.quebras.clear();
    p.estouros.clear();
    if (!p.mapa_proprio) return;
    p.mapa_proprio.reset();
    p.mapa = mapa_de(r.map);
}

}  // namespace jogo
