// The floods of a hostile game server against the modes, the match's grenades and its roster,
// a frame at a time: each frame takes the pump's share of a flood (512 messages or 1 MiB of
// them, the most one frame takes) through the session's router into the handlers, then runs
// that part's own frame (the mode's tick, sounds due, rules, tags set on the arena's floor,
// world markers and its HUD laid out on DejaVu Sans; the projectiles flown; the remote players
// posed). Each flood has a control beside it: as many plain messages ("error") at the same
// rate, or the same roster again.
// Goal: the game above 20 frames a second under any flood, so the mode's share of a frame well
// under 50 ms (a few ms at most) and what the records keep a few hundred kilobytes at most.
// Counters: "quadros/s" (frames a second of this share alone), and at the end what the
// records keep: entries and their bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>

#include "app/app.hpp"
#include "fonte_teste.hpp"
#include "grafico/pintor.hpp"
#include "modos/bomb.hpp"
#include "modos/infection.hpp"
#include "modos/modes.hpp"
#include "modos/royale.hpp"
#include "mundo/world.hpp"
#include "rede/net_tipo.hpp"
#include "mundo_teste.hpp"
#include "sessao/online.hpp"

namespace {


const world::World& arena() {
    static const teste::ArenaTeste a("hostil_bench", 256);
    return *a.world;
}

lib::Json j(std::string_view t) { return lib::parse_json(t).value(); }

// A session in a match of `modo` with its handlers, four other players and `extra` in its
// "game".
online::OnlineSession partida(std::string_view modo, lib::Json extra = lib::Json::object()) {
    online::OnlineSession s;
    modes::install_hooks(s);
    s.take_room({{"id", 1}, {"players", "5/16"}, {"mode", modo}, {"map", "arena"}});
    lib::Json ents = lib::Json::array();
    for (int i = 1; i <= 5; ++i) ents.push_back({{"id", fmt::format("p{}", i)}, {"name", fmt::format("N{}", i)}, {"team", i % 2}});
    lib::Json g{{"map", "arena"}, {"time", 10}, {"ents", ents}};
    for (const auto& [k, v] : extra.items()) g[k] = v;
    (void)s.route_message({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", g}});
    s.state = online::ClientState::Playing;
    return s;
}

// The flood's message number `n` (a new id, a new spot... as each flood has it).
using Inundacao = lib::Json (*)(std::uint64_t n);

lib::Json controle(std::uint64_t n) { return {{"t", "error"}, {"text", fmt::format("e{}", n % 100)}}; }

std::string id64(std::uint64_t n) { return fmt::format("{:064}", n); }

// One frame: the flood's share, then `quadro`; the records' counters once done.
template <class Quadro, class Contar>
void rodar(benchmark::State& st, online::OnlineSession& s, Inundacao m, Quadro&& quadro, Contar&& contar) {
    // The pump's share: its count of events, or its bytes of messages of this size.
    const std::size_t tamanho = std::max<std::size_t>(lib::json_dump(m(0)).size(), 1);
    const std::size_t por_quadro = std::clamp<std::size_t>(online::kMaxPumpBytes / tamanho, 1, online::kMaxPumpEvents);
    std::uint64_t n = 0;
    for (auto _ : st) {
        for (std::size_t k = 0; k < por_quadro; ++k) (void)s.route_message(m(n++));
        quadro();
        benchmark::ClobberMemory();
    }
    st.counters["quadros/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["msgs/quadro"] = static_cast<double>(por_quadro);
    contar();
}

template <class Ids>
double bytes_de(const Ids& ids) {
    std::size_t b = 0;
    for (const auto& id : ids) b += id.size();
    return static_cast<double>(b);
}

// Infection: every message infects 32 new ids of 64 bytes (alpha on every other one).
void BM_Infeccao(benchmark::State& st) {
    online::OnlineSession s = partida("zombie");
    const text::FontCache& f = teste::fonte();
    const Inundacao m = st.range(0) ? +[](std::uint64_t n) {
        lib::Json ids = lib::Json::array();
        for (std::uint64_t k = 0; k < 32; ++k) ids.push_back(id64(n * 32 + k));
        return lib::Json{{"t", "zinf"}, {"ids", std::move(ids)}, {"alpha", n % 2 == 0}};
    } : controle;
    rodar(
        st, s, m,
        [&] {
            const float now = s.elapsed();
            s.zumbi.tick(now);
            benchmark::DoNotOptimize(online::take_due_sounds(s.zumbi.sounds, now));
            pintor::UiPainter p(f, 1280, 720);
            infection::draw_banner(s.zumbi, p, now);
            benchmark::DoNotOptimize(p.glyphs.data());
        },
        [&] {
            st.counters["infectados"] = static_cast<double>(s.zumbi.infected.size());
            st.counters["bytes"] = bytes_de(s.zumbi.infected);
        });
}

// The bomb's messages in a deathmatch (its handler sees them in every mode): plants with a
// fuse of 1e30, round ends, rounds dated 1e30 s ahead, buttons pressed (1); defusers of new
// ids (2).
void BM_BombaEmOutroModo(benchmark::State& st) {
    online::OnlineSession s = partida("dm");
    const Inundacao m = st.range(0) == 1 ? +[](std::uint64_t n) {
        switch (n % 4) {
        case 0: return lib::Json{{"t", "planted"}, {"pos", {0, 0, 0}}, {"left", 1e30}};
        case 1: return lib::Json{{"t", "rend"}, {"type", "bombfire"}, {"win", 0}};
        case 2: return lib::Json{{"t", "round"}, {"n", 2}, {"el", -1e30}};
        default: return lib::Json{{"t", "arm"}, {"id", id64(n)}, {"on", true}};
        }
    } : st.range(0) == 2 ? +[](std::uint64_t n) { return lib::Json{{"t", "disarm"}, {"id", id64(n)}, {"on", true}}; }
                         : controle;
    rodar(
        st, s, m, [] {},
        [&] {
            st.counters["sons"] = static_cast<double>(s.bomb.sounds.size());
            st.counters["desarmando"] = static_cast<double>(s.bomb.defusing.size());
            st.counters["bytes"] = bytes_de(s.bomb.defusing);
        });
}

// Infection and escape: rounds dated 1e30 s ahead, then as many dated 20 s ahead.
void BM_RodadaAdiante(benchmark::State& st) {
    const bool zumbi = st.range(0) == 0;
    online::OnlineSession s = partida(zumbi ? "zombie" : "escape");
    const Inundacao m = +[](std::uint64_t n) {
        return lib::Json{{"t", "round"}, {"n", 2}, {"el", n % 2 ? -1e30 : -20.0}};
    };
    std::vector<online::QueuedSound>& q = zumbi ? s.zumbi.sounds : s.dino.sounds;
    rodar(
        st, s, m,
        [&] {
            const float now = s.elapsed();
            if (zumbi) s.zumbi.tick(now);
            else s.dino.tick(now);
            benchmark::DoNotOptimize(online::take_due_sounds(q, now));
        },
        [&] { st.counters["sons"] = static_cast<double>(q.size()); });
}

// Domination, through the link as the game gets it: each text checked against its type's
// bound (the link's check before any parse), parsed, routed. Each message 4,000 captures
// (refused by the link; 3: parsed and refused by the router, as before the link checked), or
// the most a message may hold (16, a few feed lines of them); the control: zone states alone.
void BM_Dominacao(benchmark::State& st) {
    online::OnlineSession s =
        partida("dom", {{"dom", j(R"([{"n":"A","p":[-10,0,0]},{"n":"B","p":[0,0,0]},{"n":"C","p":[10,0,0]}])")}});
    const text::FontCache& f = teste::fonte();
    const auto capturas = [](std::size_t n) {
        lib::Json caps = lib::Json::array();
        for (std::size_t i = 0; i < n; ++i) caps.push_back({i % 3, i % 2});
        return lib::json_dump(lib::Json{{"t", "dom"}, {"cap", caps}});
    };
    const std::string texto = st.range(0) == 0   ? std::string(R"({"t":"dom","z":[[0,-0.5,0],[1,0.5,1],[-1,0,0]]})")
                              : st.range(0) == 1 ? capturas(online::kMaxCaptures)
                                                 : capturas(4000);
    const bool checar = st.range(0) != 3;
    // The pump's share: its count of events, or its bytes of messages of this size.
    const std::size_t por_quadro = std::clamp<std::size_t>(online::kMaxPumpBytes / texto.size(), 1, online::kMaxPumpEvents);
    std::size_t recusadas = 0;
    for (auto _ : st) {
        for (std::size_t k = 0; k < por_quadro; ++k) {
            if (checar && net::recusa_previa(texto)) {
                ++recusadas;
                continue;
            }
            if (auto m = lib::parse_json(texto)) (void)s.route_message(std::move(*m));
        }
        const float now = s.elapsed();
        benchmark::DoNotOptimize(modes::update(s.modos, now, s.team, {{"p1", {0, 0, 0}, false}}));
        benchmark::DoNotOptimize(modes::build_world_markers(s.modos, now, s.team));
        pintor::UiPainter p(f, 1280, 720);
        modes::draw_hud(s.modos, p, now, glm::mat4(1), s.team, {0, 0, 0});
        benchmark::DoNotOptimize(p.glyphs.data());
        benchmark::ClobberMemory();
    }
    st.counters["quadros/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["msgs/quadro"] = static_cast<double>(por_quadro);
    st.counters["recusadas"] = static_cast<double>(recusadas) / static_cast<double>(std::max<benchmark::IterationCount>(st.iterations(), 1));
    st.counters["linhas"] = static_cast<double>(s.messages.size());
}

// The link's check of a text's type before the parse, on a message near the largest taken
// (500 KiB): its "t" first, or last after a member holding 20,000 arrays (a whole pass).
void BM_TipoAntesDoParse(benchmark::State& st) {
    std::string dentro = "[";
    for (int i = 0; dentro.size() < (500u << 10); ++i) dentro += fmt::format("{}[{},\"{}\"]", i ? "," : "", i, i);
    dentro += "]";
    const std::string texto = st.range(0) ? R"({"game":)" + dentro + R"(,"t":"game"})" : R"({"t":"game","game":)" + dentro + "}";
    for (auto _ : st) benchmark::DoNotOptimize(net::recusa_previa(texto));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(texto.size()));
}

// Kill confirmed: dog tags of new ids at new spots, and tags dropped again where they lay;
// set down on the arena's floor, reported, drawn.
void BM_Plaquetas(benchmark::State& st) {
    const world::World& w = arena();
    online::OnlineSession s = partida("kconf", {{"tags", lib::Json::array()}});
    const text::FontCache& f = teste::fonte();
    const Inundacao m = st.range(0) == 0 ? controle
                        : st.range(0) == 1
                            ? +[](std::uint64_t n) {
                                  return lib::Json{{"t", "ktag"}, {"id", id64(n)}, {"p", {static_cast<int>(n % 40) - 20, 1, static_cast<int>(n / 40 % 40) - 20}}, {"team", 1}};
                              }
                            : +[](std::uint64_t n) {
                                  return lib::Json{{"t", "ktag"}, {"id", fmt::format("t{}", n % 64)}, {"p", {static_cast<int>(n % 64) - 32, 1, 0}}, {"team", 0}};
                              };
    rodar(
        st, s, m,
        [&] {
            const float now = s.elapsed();
            modes::ground_tags(s.modos, w.scene.walk_grid);
            benchmark::DoNotOptimize(modes::update(s.modos, now, s.team, {{"p1", {0, 0, 0}, false}}));
            benchmark::DoNotOptimize(modes::build_world_markers(s.modos, now, s.team));
            pintor::UiPainter p(f, 1280, 720);
            modes::draw_hud(s.modos, p, now, glm::mat4(1), s.team, {0, 0, 0});
            benchmark::DoNotOptimize(p.glyphs.data());
        },
        [&] {
            st.counters["plaquetas"] = static_cast<double>(s.modos.tags.size());
            st.counters["alturas"] = static_cast<double>(s.modos.ground_at.size());
        });
}

// The royale: loot of new 64-byte ids and values by the pump's share, all within reach; its
// frame and its HUD, the nearby items' names the catalogue's longest.
void BM_Saque(benchmark::State& st) {
    online::OnlineSession s = partida("royale", {{"br", {{"zc", {0, 0, 300}}}}});
    online::RoyaleState& r = s.royale;
    r.models.config = std::filesystem::path("nenhum");   // started: asks for nothing
    r.models.item_names[103059] = std::string(200, 'N');
    const text::FontCache& f = teste::fonte();
    weapon::WeaponDef rifle;
    rifle.item = 103059;
    const weapon::LoadoutSummary loadout = weapon::loadout_classes(std::span(&rifle, 1), 80);
    const Inundacao m = st.range(0) ? +[](std::uint64_t n) {
        return lib::Json{{"t", "brloot"},
                         {"add", {{{"id", id64(n)}, {"k", n % 2 ? "w" : "h"}, {"v", n % 2 ? "103059" : std::string(64, '7')}, {"p", {static_cast<int>(n % 5), 0, 0}}}}}};
    } : controle;
    rodar(
        st, s, m,
        [&] {
            const float now = s.elapsed();
            royale::update(r, now, {0, 0, 0}, false, false, loadout, "103059", false);
            r.outbox.clear();
            r.sounds.clear();
            benchmark::DoNotOptimize(royale::build_world_draw_list(r, now, {0, 1.6f, 0}, {0, 0, 0}));
            benchmark::DoNotOptimize(royale::build_loot_markers(r, now, {0, 1.6f, 0}));
            pintor::UiPainter p(f, 1280, 720);
            royale::draw_hud(r, p, now, {0, 0, 0}, 3, loadout);
            benchmark::DoNotOptimize(p.glyphs.data());
        },
        [&] {
            std::size_t b = 0;
            for (const auto& [id, e] : r.loot) b += id.size() + e.id.size() + e.v.size();
            st.counters["saque"] = static_cast<double>(r.loot.size());
            st.counters["bytes"] = static_cast<double>(b);
        });
}

// The HUD's cut of one name to a row's width, measured on DejaVu Sans: a name of 16 KiB.
void BM_NomeCortado(benchmark::State& st) {
    const text::FontCache& f = teste::fonte();
    const std::string nome(static_cast<std::size_t>(st.range(0)), 'W');
    std::size_t medidas = 0;
    const auto largura = [&](std::string_view t) {
        ++medidas;
        return f.measure(t, 12);
    };
    for (auto _ : st) benchmark::DoNotOptimize(royale::cut_to_width(nome, largura, 116));
    st.counters["medidas"] = static_cast<double>(medidas) / static_cast<double>(st.iterations());
}

// A room that claims 64 seats after this client came into one of 16, and a "game" that gives
// this client 31 bots to host: the bots it takes.
void BM_BotsHospedados(benchmark::State& st) {
    online::OnlineSession s = partida("dm");
    lib::Json ents = lib::Json::array();
    ents.push_back({{"id", "p1"}, {"team", 0}});
    for (int i = 0; i < 31; ++i) ents.push_back({{"id", fmt::format("b{}", i)}, {"team", 1}, {"bot", true}, {"owner", "p1"}});
    const lib::Json sala{{"t", "room"}, {"room", {{"id", 1}, {"players", "2/64"}, {"mode", "dm"}, {"map", "arena"}}}};
    const lib::Json jogo{{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10}, {"ents", ents}}}};
    for (auto _ : st) {
        (void)s.route_message(sala);
        (void)s.route_message(jogo);
        benchmark::DoNotOptimize(s.own_bots.size());
    }
    st.counters["bots"] = static_cast<double>(s.own_bots.size());
    st.counters["lugares"] = static_cast<double>(s.room_size());
}

// Other players' grenades a frame at a time: the pump's share of "fx" "nade" messages through
// the session, the throws taken as projectiles and every projectile flown on the arena's grid
// (those spent leave). Thrown at speeds beyond a float's range (1; they flew for ever, the list
// without end), at the fastest speed a throw may have, straight up (2: each flies half a
// minute, the list at its bound), or the control.
void BM_GranadasRemotas(benchmark::State& st) {
    const world::World& w = arena();
    online::OnlineSession s = partida("dm");
    const fx::Effects efeitos = fx::Effects::create(std::filesystem::temp_directory_path() / "tarvix_hostil_bench");
    const std::vector<weapon::WeaponDef> loadout;
    std::vector<app::Projectile> voando;
    const physics::CollisionGrid& grade = w.scene.hit_grid ? *w.scene.hit_grid : w.scene.shot_grid;
    const Inundacao m = st.range(0) == 1   ? +[](std::uint64_t n) {
        const double v = n % 2 ? 1e39 : -3.5e38;
        return lib::Json{{"t", "fx"}, {"from", "p2"}, {"k", "nade"}, {"id", "p2"}, {"p", {0, 1, 0}}, {"v", {v, 0, v}}};
    }
                        : st.range(0) == 2 ? +[](std::uint64_t n) {
        return lib::Json{{"t", "fx"}, {"from", "p2"}, {"k", "nade"}, {"id", "p2"},
                         {"p", {static_cast<int>(n % 20) - 10, 1, 0}}, {"v", {0, 199, 0}}};
    }
                                           : controle;
    std::size_t ignoradas = 0;
    rodar(
        st, s, m,
        [&] {
            ignoradas += app::take_remote_throws(voando, std::exchange(s.grenades, {}), s, loadout, efeitos);
            for (app::Projectile& p : voando) benchmark::DoNotOptimize(app::step_projectile(p, grade, 1.0f / 60));
            std::erase_if(voando, [](const app::Projectile& p) { return p.fuse <= 0; });
        },
        [&] {
            st.counters["no_ar"] = static_cast<double>(voando.size());
            st.counters["ignoradas"] = static_cast<double>(ignoradas);
        });
}

// "game" after "game" (one a frame), each naming 31 players never seen in a room of 16 (1), or
// the same roster again (the control): the session's share of the frame, the remote players'
// update and posing on the arena, and the list of characters a match start hands its loader.
void BM_ElencoCrescente(benchmark::State& st) {
    const world::World& w = arena();
    online::OnlineSession s;
    s.take_room({{"id", 1}, {"players", "2/16"}, {"mode", "dm"}, {"map", "arena"}});
    const bool novos = st.range(0) != 0;
    std::uint64_t n = 0, partidas = 0;
    for (auto _ : st) {
        lib::Json ents = lib::Json::array();
        ents.push_back({{"id", "p1"}, {"team", 0}});
        for (int i = 0; i < 31; ++i)
            ents.push_back({{"id", novos ? fmt::format("n{}_{}", n, i) : fmt::format("n{}", i)}, {"name", "N"}, {"team", i % 2}});
        ++n;
        const online::SessionAction a = s.route_message(
            {{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10}, {"ents", std::move(ents)}}}});
        if (std::holds_alternative<online::action::Start>(a)) {
            ++partidas;
            benchmark::DoNotOptimize(s.remote_player_ids());
        }
        s.update_remote_players(1.0f / 60);
        bots::pose_remote_players(s, w, 1.0f / 60, app::world_raycast(w));
        benchmark::ClobberMemory();
    }
    st.counters["quadros/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["jogadores"] = static_cast<double>(s.players.size());
    st.counters["partidas"] = static_cast<double>(partidas);
}

}  // namespace

BENCHMARK(BM_GranadasRemotas)->Arg(1)->Arg(2)->Arg(0)->ArgName("inundacao")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElencoCrescente)->Arg(1)->Arg(0)->ArgName("novos")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Infeccao)->Arg(1)->Arg(0)->ArgName("inundacao")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BombaEmOutroModo)->Arg(1)->Arg(2)->Arg(0)->ArgName("inundacao")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RodadaAdiante)->Arg(0)->Arg(1)->ArgName("fuga")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dominacao)->Arg(2)->Arg(3)->Arg(1)->Arg(0)->ArgName("capturas")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TipoAntesDoParse)->Arg(0)->Arg(1)->ArgName("t_no_fim")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plaquetas)->Arg(1)->Arg(2)->Arg(0)->ArgName("inundacao")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saque)->Arg(1)->Arg(0)->ArgName("inundacao")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NomeCortado)->Arg(16 << 10)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotsHospedados)->Unit(benchmark::kMicrosecond);
