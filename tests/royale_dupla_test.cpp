// Two in-process clients against the local service's battle royale: both queue from the
// lobby ("brq"), follow the hand-off to the royale's battle path, ride the plane, jump, fall
// and land on the loot's ground, each picks up the item nearest to him, and one of them dies
// of his own zone damage: he is placed second, the other wins.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "modos/modes.hpp"
#include "modos/royale.hpp"
#include "pasta_teste.hpp"
#include "servico.hpp"
#include "sessao/online.hpp"

using namespace std::chrono_literals;

namespace {

using online::RoyalePhase;

// The ground under a falling player: the height of the loot item nearest to him.
std::optional<float> chao_do_saque(const online::RoyaleState& r, royale::Vec3 p) {
    std::optional<float> h;
    float melhor = std::numeric_limits<float>::infinity();
    for (const auto& [id, e] : r.loot) {
        const float d = std::hypot(e.p[0] - p[0], e.p[2] - p[2]);
        if (d < melhor) {
            melhor = d;
            h = e.p[1];
        }
    }
    return h;
}

// One player: a plain session played as the frame would play it.
struct Jogador {
    online::OnlineSession s;
    royale::Vec3 pos{};
    bool pousou = false;
    std::optional<std::string> alvo;   // the loot item he walks to

    void enviar_fila() {
        for (lib::Json& m : std::exchange(s.royale.outbox, {})) s.conn.send_json(std::move(m));
    }
    // One frame of `dt`: the pump (the hand-off followed, the match "loaded"), the flight
    // with the jump held, the state report, the rules with use held.
    void quadro(float dt) {
        online::SessionAction a = s.pump();
        if (auto* b = std::get_if<online::action::Battle>(&a)) s.switch_server(b->target.address, b->target.ticket);
        if (std::holds_alternative<online::action::Start>(a)) {
            s.state = online::ClientState::Playing;
            s.conn.send_json(lib::Json{{"t", "loaded"}});
        }
        online::RoyaleState& r = s.royale;
        if (!r.active || !std::isfinite(r.start) || s.dead) return;
        if (auto j = std::exchange(r.jump_pos, std::nullopt)) pos = *j;
        const float now = s.elapsed();
        if (r.phase != RoyalePhase::Fora) {
            royale::update_flight(r, pos, {0, 0}, dt, now, true, false,
                                  [&](royale::Vec3 p) { return chao_do_saque(r, p); });
            if (r.phase == RoyalePhase::Fora) pousou = true;
        } else if (pousou && alvo) {
            if (const auto it = r.loot.find(*alvo); it != r.loot.end()) pos = it->second.p;
        }
        s.send_state(pos, 0, 0, false, r.phase == RoyalePhase::Fora, 0, 0, false, {});
        weapon::LoadoutSummary l;
        l.hp = static_cast<float>(s.hp);
        royale::update(r, now, pos, s.dead, s.result.has_value(), l, "301080", true);
        enviar_fila();
    }
};

class RoyaleDupla : public ::testing::Test {
protected:
    RoyaleDupla() : pasta("royale_dupla") {}
    void SetUp() override {
        servico::Opcoes op;
        op.jogo.congelamento = 0ms;
        op.jogo.royale_lugares = 2;
        auto s = servico::Servico::iniciar(op);
        ASSERT_TRUE(s) << s.error();
        srv = std::move(*s);
        srv->apontar_cliente();
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS", "KV_PREDICT"})
            amb.set(k, std::nullopt);
    }
    std::unique_ptr<Jogador> entrar(const std::string& nick) {
        auto j = std::make_unique<Jogador>();
        std::filesystem::create_directories(pasta.p / nick);
        j->s = online::connect_account(pasta.p / nick, online::Account{nick, "", "dev-" + nick}, std::nullopt);
        modes::install_hooks(j->s);
        return j;
    }
    bool ate(const std::function<bool()>& pronto, std::chrono::milliseconds d = 90s) {
        return teste::esperar_ate(
            [&] {
                a->quadro(1.0f / 60);
                b->quadro(1.0f / 60);
                return pronto();
            },
            d);
    }

    teste::Pasta pasta;
    teste::Ambiente amb;
    std::unique_ptr<servico::Servico> srv;
    std::unique_ptr<Jogador> a, b;
};

TEST_F(RoyaleDupla, QueueJumpLandPickAndOneDies) {
    a = entrar("ana");
    b = entrar("rui");
    ASSERT_TRUE(ate([&] { return a->s.state == online::ClientState::Lobby && b->s.state == online::ClientState::Lobby; }));
    a->s.conn.send_json(lib::Json{{"t", "brq"}});
    b->s.conn.send_json(lib::Json{{"t", "brq"}});

    // The match: royale on the queue's map, the loot, the plane; then the flight starts.
    ASSERT_TRUE(ate([&] { return a->s.royale.active && b->s.royale.active; }));
    EXPECT_EQ(a->s.mode, "royale");
    EXPECT_FALSE(a->s.royale.loot.empty());
    EXPECT_EQ(a->s.royale.alive.size(), 2u);
    ASSERT_TRUE(ate([&] { return a->pousou && b->pousou; }));
    EXPECT_EQ(a->s.royale.phase, RoyalePhase::Fora);
    EXPECT_EQ(b->s.royale.phase, RoyalePhase::Fora);

    // Each walks to an item of his own and takes it (the server judges the reach).
    // Items the rules ask for with nothing carried: weapons, armour, grenades and smokes.
    std::vector<std::string> pegaveis;
    for (const auto& [id, e] : a->s.royale.loot)
        if (std::string_view("whvgs").find(e.k) != std::string_view::npos) pegaveis.push_back(id);
    ASSERT_GE(pegaveis.size(), 2u);
    a->alvo = pegaveis[0];
    b->alvo = pegaveis[1];
    const std::string de_a = *a->alvo, de_b = *b->alvo;
    ASSERT_TRUE(ate([&] {
        return !a->s.royale.loot.contains(de_a) && !a->s.royale.loot.contains(de_b) &&
               !b->s.royale.loot.contains(de_a) && !b->s.royale.loot.contains(de_b);
    }));
    EXPECT_TRUE(a->s.royale.banner && a->s.royale.banner->starts_with("Pegou ")) << a->s.royale.banner.value_or("");
    EXPECT_TRUE(b->s.royale.banner && b->s.royale.banner->starts_with("Pegou ")) << b->s.royale.banner.value_or("");

    // Ana's own zone damage, reported as a hit on herself, kills her: second of two.
    a->alvo.reset();
    ASSERT_TRUE(ate([&] {
        if (!a->s.dead) a->s.conn.send_json(royale::hit_message(a->s.my_id, 50, "301080"));
        return a->s.royale.ended && b->s.royale.ended;
    }));
    EXPECT_EQ(a->s.royale.rank, 2u);
    EXPECT_EQ(a->s.royale.players, 2u);
    EXPECT_EQ(b->s.royale.rank, 1u);
    EXPECT_EQ(b->s.royale.note.value_or(""), "VENCEDOR!  #1 / 2");
}

}  // namespace
