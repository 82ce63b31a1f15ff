// The self-test scenarios (KV_TESTE): what a developer wants to look at, staged at fixed
// match frames through the game's own entry points: keys and screen states, commands, fake
// server messages through the session's router, fake players and their shots, touches.
// Nothing is checked; a photo run or the developer judges the screen.
#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_teste.hpp"
#include "hud/chat.hpp"
#include "inicio/devmodes.hpp"
#include "lobby/opcoes.hpp"
#include "modos/modes.hpp"
#include "modos/troca.hpp"
#include "nucleo/lib.hpp"
#include "sessao/partida.hpp"

namespace devmodes {

namespace {

constexpr std::string_view kFeedLine = "Você  >  Bot 1  (HS)";
constexpr float kHitPulse = 26.0f;
constexpr float kSlowFrameMs = 40;
constexpr std::size_t kMaxDamageDirs = 4;
constexpr std::string_view kChatText = "Boa partida pessoal!";
constexpr std::uint32_t kFakeStart = 20, kFakeEvent = 200;
constexpr float kBombAhead = 6, kBombFuse = 32;
constexpr std::array<float, 3> kSiteB{40, 0, 25};   // site B from site A

std::atomic<std::uint32_t> g_step{0};

std::mutex& lento_mutex() {
    static std::mutex m;
    return m;
}
std::optional<lib::Instante>& lento_anterior() {
    static std::optional<lib::Instante> t;
    return t;
}

std::vector<std::string_view> pedacos(std::string_view lista) {
    std::vector<std::string_view> out;
    while (true) {
        const auto virgula = lista.find(',');
        out.push_back(lista.substr(0, virgula));
        if (virgula == std::string_view::npos) return out;
        lista.remove_prefix(virgula + 1);
    }
}

bool tem(std::span<const std::string_view> ps, std::string_view palavra) {
    return std::find(ps.begin(), ps.end(), palavra) != ps.end();
}

// One press of the aim key on the weapon in hand: the zoom's next level, or on and off. A
// melee weapon's aim is its other strike, never a zoom, as on the key itself.
void passo_do_zoom(app::App& a) {
    app::Match& m = *a.match;
    const weapon::WeaponDef* w = a.current_weapon_def();
    if (!w || !(w->zoom_fov > 0) || w->melee || w->class_name == "throw") return;
    app::step_zoom(m.recoil, *w, m.weapon_index);
}

void linha_do_feed(app::App& a) {
    auto& feed = a.match->kill_feed;
    feed.push_back({std::string(kFeedLine), lib::relogio()->agora()});
    while (feed.size() > app::kKillFeedLines) feed.erase(feed.begin());
}

// ---- The fake match ----

// The fake players after the own one, in the order of the match message.
constexpr std::array<std::string_view, 4> kIdsFalsos = {"k", "a1", "a2", "e2"};

lib::Json mensagem_de_jogo(const app::App& a) {
    const std::string w = a.match && a.match->world ? a.match->world->primary.code : std::string();
    lib::Json ents = lib::Json::array();
    ents.push_back(lib::Json{{"id", "me"}, {"team", 0}, {"name", "Eu"}, {"kills", 4}, {"card", "3400002"}, {"nc", 7}});
    ents.push_back(lib::Json{{"id", "k"}, {"team", 1}, {"name", "Matador"}, {"weapon", w}, {"kills", 7}, {"vip", 2},
                             {"card", "3500001"}});
    ents.push_back(lib::Json{{"id", "a1"}, {"team", 0}, {"name", "Aliado1"}, {"weapon", w}, {"kills", 2}, {"card", "3400001"}});
    ents.push_back(lib::Json{{"id", "a2"}, {"team", 0}, {"name", "Aliado2"}, {"weapon", w}, {"kills", 5}, {"nc", 3}, {"fx", 2}});
    ents.push_back(lib::Json{{"id", "e2"}, {"team", 1}, {"name", "敵Inimigo2"}, {"weapon", w}});
    lib::Json jogo = lib::Json::object();
    jogo["map"] = a.map_name;
    jogo["kills"] = 50;
    jogo["time"] = 10;
    jogo["score"] = {3, 2};
    jogo["ents"] = std::move(ents);
    return lib::Json{{"t", "game"}, {"you", "me"}, {"game", std::move(jogo)}};
}

void abrir_partida_falsa(app::App& a, bool kc) {
    lib::env::set("KV_SERVER", "ws://127.0.0.1:1");
    online::Account conta{"Eu", "", ""};
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    online::OnlineSession s = online::connect_account(tmp, std::move(conta), std::nullopt);
    // The link fails in the background; the session only holds the fake match, so its end
    // never reaches it (no reconnects, no failed state ending the fake players' frames).
    s.conn = net::Connection{};
    modes::install_hooks(s);
    s.mode = kc ? "dm" : "elim";
    (void)s.route_message(mensagem_de_jogo(a));
    s.mode = kc ? "dm" : "elim";   // the match message names none: it fell back to the default
    // The weapon in hand, as every switch tells a session: the fake players carry it, and the
    // killcam shows the killer holding it.
    if (const weapon::WeaponDef* w = a.current_weapon_def()) s.weapon = w->name;
    // As a match start does: the remote players are stepped and drawn in a match being played.
    s.state = online::ClientState::Playing;
    a.session = std::move(s);
    // From here the match is an online one: the session's word decides life and death (the
    // killcam, the spectator), and the training bots are gone.
    a.mode = app::AppMode::Online;
    a.match->bots.clear();
}

// Where each fake player stands this step, around the own player.
std::array<net::StateEntry, 4> poses_falsas(const physics::LocalPlayer& p, std::uint32_t n, const std::string& arma) {
    const glm::vec3 q = p.mover.pos;
    const float h = p.yaw, S = std::sin(h), C = std::cos(h);
    const float s = 1.5f * std::sin(0.02f * static_cast<float>(n));
    const float kx = q.x - 6 * S + s * C, kz = q.z - 6 * C - s * S;
    const std::array<std::array<float, 3>, 4> xz_yaw = {{
        {kx, kz, std::atan2(q.x - kx, q.z - kz) + std::numbers::pi_v<float>},
        {q.x + 2.5f * C - S, q.z - 2.5f * S - C, h},
        {q.x - 3 * C - 3 * S, q.z + 3 * S - 3 * C, h + 0.4f},
        {q.x - 12 * S - 4 * C, q.z - 12 * C + 4 * S, h + 3.1f},
    }};
    std::array<net::StateEntry, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        net::StateEntry& e = out[i];
        e.id = std::string(kIdsFalsos[i]);
        e.text = arma;
        e.x = xz_yaw[i][0];
        e.y = q.y;
        e.z = xz_yaw[i][1];
        e.yaw = xz_yaw[i][2];
        e.flag1 = true;
    }
    return out;
}

void matar_no_killcam(app::App& a) {
    online::OnlineSession& s = *a.session;
    (void)s.route_message(
        lib::Json{{"t", "kill"}, {"victim", "me"}, {"killer", "k"}, {"head", true}, {"kc", 6.5}, {"w", s.weapon}});
    app::Match& m = *a.match;
    m.spectator = espectador::Spectator{};
    const float T = s.elapsed();
    const physics::LocalPlayer& p = *m.player;
    for (std::uint32_t j = 0; j < 80; ++j) {
        const float t = T - 4 + 0.05f * static_cast<float>(j);
        for (const auto& [id, r] : s.players) {
            std::array<float, 3> pos = r.pos;
            float pitch = 0;
            if (id == "k") {
                pos[0] += std::sin(2 * t);
                pitch = -0.08f;
            }
            m.spectator.record_pose(t, id, pos, r.yaw, pitch, 0, 0);
        }
        const glm::vec3 q = p.mover.pos;
        // Under the own id, the name the killcam looks the victim's track up by.
        m.spectator.record_pose(t, s.my_id, {q.x, q.y, q.z}, p.yaw, 0, 0, j >= 77 ? 1 : 0);
    }
}

void partida_falsa(app::App& a, std::uint32_t n, std::span<const std::string_view> ps) {
    const bool kc = tem(ps, "kc"), espec = tem(ps, "espec") || tem(ps, "espec3");
    if (n == kFakeStart) abrir_partida_falsa(a, kc);
    if (n <= kFakeStart || !a.session || !a.match->player) return;
    online::OnlineSession& s = *a.session;
    const physics::LocalPlayer& p = *a.match->player;
    const auto poses = poses_falsas(p, n, s.weapon);
    for (const net::StateEntry& e : poses) s.apply_remote_state(e);
    if (n % 9 == 0) {
        const glm::vec3 de(poses[0].x, poses[0].y + 1.6f, poses[0].z);
        const glm::vec3 para = p.mover.pos + glm::vec3(0, 1.2f, 0);
        const glm::vec3 d = para - de;
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len > 0) s.queue_remote_event("k", {de.x, de.y, de.z}, {d.x / len, d.y / len, d.z / len}, s.weapon);
    }
    if (n == 100 && tem(ps, "falso")) (void)s.route_message(lib::Json{{"t", "kill"}, {"victim", "e2"}, {"killer", "a1"}});
    if (n == kFakeEvent && kc) matar_no_killcam(a);
    if (n == kFakeEvent + 1 && kc) a.match->spectator.start_time = 0;
    if (n == kFakeEvent && espec) {
        s.dead = true;
        s.died_at = s.elapsed() - 5;
        s.killed_by = "k";
        a.match->spectate.third_person = tem(ps, "espec3");
    }
}

// ---- The "hud:" options ----

// The bomb HUD offline: two sites, the first 6 m ahead with the bomb planted on it, seen by
// the team of the word ("bomba1" wins when both are given).
void previa_da_bomba(app::App& a, std::span<const std::string_view> ps) {
    const bool b0 = tem(ps, "bomba0"), b1 = tem(ps, "bomba1");
    if ((!b0 && !b1) || !a.match->player) return;
    const physics::LocalPlayer& p = *a.match->player;
    const glm::vec3 q = p.mover.pos;
    const float S = std::sin(p.yaw), C = std::cos(p.yaw);
    const std::array<float, 3> site_a{q.x - kBombAhead * S, q.y, q.z - kBombAhead * C};
    app::OwnBomb own;
    own.state.sites = {site_a, {site_a[0] + kSiteB[0], site_a[1] + kSiteB[1], site_a[2] + kSiteB[2]}};
    own.state.planted = site_a;
    own.state.explode_at = app::match_clock(a) + kBombFuse;
    own.state.action = online::BombAction::None;
    own.team = b1 ? 1 : 0;
    a.own_bomb = std::move(own);
}

void opcoes_hud(app::App& a, std::uint32_t n, std::span<const std::string_view> ps) {
    app::Match& m = *a.match;
    if (tem(ps, "tab") || (tem(ps, "tabtarde") && n >= 150)) a.input.scoreboard_toggle = true;
    if (tem(ps, "lento")) {
        std::lock_guard g(lento_mutex());
        const lib::Instante agora = lib::relogio()->agora();
        auto& anterior = lento_anterior();
        if (n >= 31 && anterior) {
            const double ms = std::chrono::duration<double, std::milli>(agora - *anterior).count();
            if (ms > kSlowFrameMs) lib::log(fmt::format("quadro lento n {}: {:.0f} ms", n, ms));
        }
        anterior = agora;
    }
    if (n == 10) {
        if (tem(ps, "esc")) m.esc_menu = true;
        if (tem(ps, "opcoes")) {
            m.esc_menu = true;
            a.open_options();
            for (std::string_view p : ps)
                if (p.starts_with("op_") && a.match->options_window) opcoes::select_section(*a.match->options_window, p.substr(3));
        }
        if (tem(ps, "chat")) {
            if (!a.chat.draft) a.open_chat_line();
            chat::append_text(*a.chat.draft, kChatText);
            a.chat.cursor = a.chat.draft->size();
        }
        if (tem(ps, "radio")) a.chat.radio_group = 1;
        if (tem(ps, "troca")) a.open_weapon_swap();
        if (tem(ps, "fim")) a.preview_result = partida::demo_end_message();
        if (tem(ps, "edit")) {
            a.hud_editor_command("open");
            a.input.selected_control = "fire";
        }
        previa_da_bomba(a, ps);
    }
    if (n == 12)
        for (const auto& [palavra, aba] : {std::pair{"fim1", 1}, std::pair{"fim2", 2}})
            if (tem(ps, palavra)) {
                if (a.preview_result) a.preview_result->tab = aba;
                if (a.session && a.session->result) a.session->result->tab = aba;
            }
    if (n == 120 && tem(ps, "troca")) (void)troca::handle_command(a.match->weapon_swap, "sw:c:0:1");
    if (n == 150 && tem(ps, "opcfecha")) {
        a.match->options_window.reset();
        a.match->esc_menu = false;
    }
    if (n == 225 && tem(ps, "morto") && a.match->player) {
        a.match->health = 0;
        a.match->dead_time = 1.4f;
    }
    if (n == 232 && tem(ps, "dano")) {
        const float h = a.match->player ? a.match->player->yaw : 0.0f;
        for (float d : {0.3f, 2.4f, -1.6f}) {
            auto& dirs = a.canvas.damage_dirs;
            dirs.push_back({h + d, 255});
            while (dirs.size() > kMaxDamageDirs) dirs.erase(dirs.begin());
        }
    }
    if (n == 230 && tem(ps, "nade") && a.match->player) {
        const glm::vec3 q = a.match->player->mover.pos;
        app::Projectile g;
        g.params = app::grenade_defaults();
        g.item = 0;
        g.kind = 4;
        g.pos = g.start = {q.x + 2.5f, q.y, q.z + 1.5f};
        g.speed = 0;
        g.landed = true;
        a.match->projectiles.push_back(std::move(g));
    }
    if (n == 200 && tem(ps, "toque")) {
        input::InputState& in = a.input;
        const float W = in.screen_w, H = in.screen_h;
        in.touch_down(901, 0.18f * W, 0.75f * H);
        in.touch_move(901, 0.18f * W + 0.05f * H, 0.69f * H);
        in.touch_down(902, 0.86f * W, 0.62f * H);
        in.touch_down(903, 0.84f * W, 0.9f * H);
        in.touch_up(903);
    }
    if (n >= kFakeStart && (tem(ps, "kc") || tem(ps, "espec") || tem(ps, "espec3") || tem(ps, "falso")))
        partida_falsa(a, n, ps);
}

}  // namespace

const std::string& self_test_name() {
    static const std::string nome = lib::env::get("KV_TESTE").value_or("");
    return nome;
}

void init_self_test_name() { (void)self_test_name(); }

void self_test_step(app::App& a, std::string_view scenario, std::uint32_t n) {
    if (scenario.empty() || !a.match) return;
    app::Match& m = *a.match;
    if (scenario == "zoom") {
        if (n == 60) passo_do_zoom(a);
    } else if (scenario == "scope") {
        if (n == 20 && m.weapon_index < m.loadout.size()) {
            weapon::WeaponDef& w = m.loadout[m.weapon_index];
            w.scope_image = "Dotsight_SG550";
            w.scope_sub_type = 2;
            w.has_scope = true;
        }
        if (n == 60) passo_do_zoom(a);
    } else if (scenario == "kill") {
        if (n == 215 || n == 225) linha_do_feed(a);
        if (n == 235 && (a.canvas.hit_effect || lib::env::get("KV_ACERTO"))) a.canvas.hit_marker = kHitPulse;
    } else if (scenario.starts_with("hud:")) {
        const auto ps = pedacos(scenario.substr(4));
        opcoes_hud(a, n, ps);
    }
}

void run_self_test(app::App& a) {
    const std::string& nome = self_test_name();
    if (nome.empty()) return;
    self_test_step(a, nome, g_step.fetch_add(1));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> test_nick_style(std::uint32_t index) {
    const auto v = lib::env::get("KV_TESTE");
    if (!v || v->find("nicks") == std::string::npos) return std::nullopt;
    using Estilo = std::pair<std::uint64_t, std::uint64_t>;
    // (colour, effect) with 0 for none: the palette starts at 1 and an effect code is never
    // 0; the fourth is a plain label.
    static constexpr std::array<Estilo, 4> kEstilos = {{{7, 0}, {0, 0x08020E02}, {3, 5}, {0, 0}}};
    return kEstilos[index % 4];
}

void install_self_test() {
    init_self_test_name();
    app::install_self_test(run_self_test, test_nick_style);
}

}  // namespace devmodes
