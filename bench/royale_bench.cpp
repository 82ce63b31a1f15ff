// One battle-royale frame at 60 frames a second with 100 drops of loot in view and 30 remote
// players: the remote players' frame as the remote-player bench runs it (states decoded,
// play-out, every body posed on the arena's characters), then the royale's rules (models
// taken in and asked for, loot in reach, zone and bombardment), its model instances and its
// markers. The goal is the remote-player bench's 0.25 ms of CPU a frame, for all of it.
// "modelos": every drop model loaded; "marcas": none yet, a marker over every drop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "modos/royale.hpp"
#include "mundo/world.hpp"
#include "mundo_teste.hpp"
#include "remotos_apoio.hpp"
#include "sessao/online.hpp"

namespace {

constexpr int kPlayers = 30, kLoot = 100;
constexpr float kDt = 1.0f / 60;

const world::World& arena() {
    static const teste::ArenaTeste a("royale_bench", 512);
    return *a.world;
}


// A match under way: the zone closing, a bombardment marked, loot of every kind spread
// within 40 of the player (a few within reach), the plane's line.
void set_up(online::OnlineSession& s, bool models) {
    online::RoyaleState& r = s.royale;
    royale::setup_match(r, *lib::parse_json(R"({"zc":[0,0,300],"zd":20,"zs":9,
                                              "plane":{"a":[-400,150,0],"b":[400,150,0],"dur":30}})"),
                        "cidade", s.my_id);
    r.start = s.elapsed() - 200;
    r.red_zone = online::RedZone{true, 30, 30, 50};
    const char kinds[] = {'a', 'g', 's', 'h', 'v', 'm', 'w', 'w'};
    const char* values[] = {"ar", "407001", "508001", "2", "3", "0", "103059", "202007"};
    for (int i = 0; i < kLoot; ++i) {
        const float a = static_cast<float>(i) * 0.7f, d = 2 + static_cast<float>(i % 20) * 2;
        online::LootEntry e;
        e.id = std::to_string(1000 + i);
        e.k = kinds[i % 8];
        e.v = values[i % 8];
        e.p = {d * std::cos(a), 0, d * std::sin(a)};
        if (models)
            if (auto p = royale::loot_model_path(e)) {
                r.models.requested.insert(*p);
                r.models.handles[*p] = static_cast<std::uint32_t>(r.models.handles.size());
            }
        r.loot.emplace(e.id, e);
    }
    r.models.config = std::filesystem::path("nenhum");   // started: asks for nothing new
    r.models.handles[std::string(royale::kPlaneModel)] = 90;
    r.models.bounds[std::string(royale::kPlaneModel)] = {-5, -2, -8, 5, 2, 8};
}

void BM_RoyaleFrame(benchmark::State& st) {
    const bool models = st.range(0) != 0;
    const world::World& w = arena();
    online::OnlineSession s;
    s.my_id = "eu";
    s.mode = "royale";
    s.state = online::ClientState::Playing;
    for (int i = 0; i < kPlayers; ++i) {
        online::RemotePlayer p;
        p.id = fmt::format("p{}", i);
        p.team = i;
        s.players.emplace(p.id, std::move(p));
    }
    set_up(s, models);
    weapon::WeaponDef rifle;
    rifle.item = 103059;
    const weapon::LoadoutSummary loadout = weapon::loadout_classes(std::span(&rifle, 1), 80);
    std::uint64_t frame = 0;
    double stamp = s.t0_ms;
    std::size_t instances = 0, floats = 0;
    auto one_frame = [&] {
        bancada::remote_frame(s, w, frame, stamp, kPlayers, 6, kDt);

        online::RoyaleState& r = s.royale;
        const float now = s.elapsed();
        royale::update(r, now, {0, 0, 0}, false, false, loadout, "103059", false);
        r.outbox.clear();
        r.sounds.clear();
        const auto list = royale::build_world_draw_list(r, now, {0, 1.6f, 0}, {0, 0, 0});
        const auto marks = royale::build_loot_markers(r, now, {0, 1.6f, 0});
        instances = list.size();
        floats = marks.empty() ? 0 : marks[0].vertices.size();
        benchmark::DoNotOptimize(list.data());
        benchmark::DoNotOptimize(marks.data());
        ++frame;
    };
    for (int i = 0; i < 120; ++i) one_frame();
    for (auto _ : st) {
        one_frame();
        benchmark::ClobberMemory();
    }
    st.counters["instancias"] = static_cast<double>(instances);
    st.counters["vertices_marcas"] = static_cast<double>(floats / 9);
}

}  // namespace

BENCHMARK(BM_RoyaleFrame)->Arg(1)->Arg(0)->ArgName("modelos")->Unit(benchmark::kMicrosecond);
