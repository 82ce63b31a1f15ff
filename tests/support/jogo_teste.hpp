// A local game server without sockets for tests, on a clock the test moves: what each link
// got, and two guests in one started room on the battle server. Header-only: only the test
// programs link the server.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "jogo/jogo.hpp"
#include "nucleo/lib.hpp"
#include "rede/net.hpp"

namespace teste {

using namespace std::chrono_literals;
using jogo::Envio;
using jogo::LinkId;

// The messages of type `t` among `l`, in their order.
inline std::vector<lib::Json> do_tipo(const std::vector<lib::Json>& l, std::string_view t) {
    std::vector<lib::Json> out;
    for (const auto& m : l)
        if (lib::json_str(m, "t") == t) out.push_back(m);
    return out;
}

// What each link got: texts (batches opened) and state frames.
struct Caixa {
    std::map<LinkId, std::vector<lib::Json>> msgs;
    std::map<LinkId, std::vector<std::string>> binarios;
    std::map<LinkId, std::uint16_t> fechou;   // the close code of each link the server closed
    void por(const std::vector<Envio>& envios) {
        for (const Envio& e : envios) {
            if (e.fechar) {
                fechou[e.para] = e.codigo;
                continue;
            }
            if (e.binario) {
                binarios[e.para].push_back(e.texto);
                continue;
            }
            auto j = lib::parse_json(e.texto);
            ASSERT_TRUE(j) << e.texto;
            if (lib::json_str(*j, "t") == "sts")
                for (const auto& x : (*j)["l"]) msgs[e.para].push_back(x);
            else
                msgs[e.para].push_back(*j);
        }
    }
    std::vector<lib::Json> de(LinkId id) { return std::exchange(msgs[id], {}); }
    // The single message of type `t` among them; a failure when not exactly one.
    lib::Json um(LinkId id, std::string_view t) {
        std::vector<lib::Json> achados;
        for (auto& m : de(id))
            if (lib::json_str(m, "t") == t) achados.push_back(m);
        EXPECT_EQ(achados.size(), 1u) << t;
        return achados.empty() ? lib::Json() : achados.front();
    }
    std::vector<lib::Json> tipo(LinkId id, std::string_view t) { return do_tipo(de(id), t); }
    std::vector<net::StateFrame> quadros(LinkId para) {
        std::vector<net::StateFrame> out;
        for (const std::string& b : std::exchange(binarios[para], {})) {
            auto f = net::decode_frames(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
};

// Two guests in one room of `sala` (ana hosts, on side `time_ana`), both on the battle
// server, loaded and past the freeze (none); bia on ana's side when `mesmo_time`. Without
// `com_bia` ana plays alone (bia's links and id stay empty).
struct Partida {
    std::shared_ptr<lib::RelogioFalso> relogio = std::make_shared<lib::RelogioFalso>();
    std::unique_ptr<jogo::Servidor> srv;
    Caixa caixa;
    LinkId proximo = 1, lobby_ana = 0, lobby_bia = 0, ana = 0, bia = 0;
    std::string id_ana, id_bia;
    std::map<LinkId, lib::Json> boas_vindas;   // each lobby link's "welcome" (sid and tok)

    LinkId abrir(std::string_view caminho = "/ws") {
        caixa.por(srv->abrir(proximo, caminho));
        return proximo++;
    }
    void enviar(LinkId id, const lib::Json& m) { caixa.por(srv->texto(id, lib::json_dump(m))); }
    void passo(std::chrono::milliseconds d) {
        relogio->avancar(d);
        caixa.por(srv->passo());
    }

    Partida(lib::Json sala, bool mesmo_time, jogo::Config cfg = {}, std::int64_t time_ana = 0, bool com_bia = true) {
        lib::set_relogio(relogio);
        cfg.congelamento = 0ms;
        srv = std::make_unique<jogo::Servidor>(std::move(cfg));
        for (auto [link, nick] : {std::pair{&lobby_ana, "ana"}, std::pair{&lobby_bia, "bia"}}) {
            if (!com_bia && link == &lobby_bia) break;
            *link = abrir();
            enviar(*link, {{"t", "hello"}, {"nick", nick}, {"login", ""}, {"pw", ""}});
            boas_vindas[*link] = caixa.tipo(*link, "welcome").at(0);
        }
        if (!sala.contains("map")) sala["map"] = "arena";
        enviar(lobby_ana, {{"t", "create"}, {"room", sala}});
        const std::int64_t id = lib::json_i64(caixa.tipo(lobby_ana, "room").at(0)["room"], "id");
        if (time_ana != 0) enviar(lobby_ana, {{"t", "set"}, {"team", time_ana}});
        if (com_bia) {
            enviar(lobby_bia, {{"t", "join"}, {"id", id}});
            if (mesmo_time) enviar(lobby_bia, {{"t", "set"}, {"team", time_ana}});
            else if (time_ana != 0) enviar(lobby_bia, {{"t", "set"}, {"team", 1 - time_ana}});
        }
        if (const lib::Json* b = lib::member(sala, "bots")) enviar(lobby_ana, {{"t", "cfg"}, {"bots", *b}});
        enviar(lobby_ana, {{"t", "start"}});
        for (auto [lobby, link, jid] : {std::tuple{lobby_ana, &ana, &id_ana}, std::tuple{lobby_bia, &bia, &id_bia}}) {
            if (!com_bia && link == &bia) break;
            const lib::Json& w = boas_vindas[lobby];
            const std::string bk = caixa.tipo(lobby, "start").at(0)["battle"]["k"];
            *link = abrir("/b1");
            enviar(*link, {{"t", "resume"}, {"sid", w["sid"]}, {"tok", w["tok"]}, {"bk", bk}});
            enviar(*link, {{"t", "ingame"}});
            for (const auto& x : caixa.de(*link))
                if (lib::json_str(x, "t") == "game") *jid = lib::json_str(x, "you");
        }
        enviar(ana, {{"t", "loaded"}});
        if (com_bia) enviar(bia, {{"t", "loaded"}});
        passo(10ms);
    }
    ~Partida() {
        srv.reset();
        lib::set_relogio(nullptr);
    }
    // Stands at `p` for the server (its state frame).
    void em(LinkId link, const std::string& id, glm::vec3 p) {
        net::StateEntry e;
        e.id = id;
        e.text = "m4a1";
        e.x = p.x, e.y = p.y, e.z = p.z;
        static double t = 1000;
        const net::Bytes b = net::encode_state_message(t += 50, {e});
        caixa.por(srv->binario(link, std::string(b.begin(), b.end())));
    }
    // A hit of the K-2 (item 103004), in the body or the head.
    lib::Json acerto(const std::string& de, const std::string& em, double dano, bool cabeca = false) {
        return {{"t", "hit"}, {"target", em}, {"from", de}, {"dmg", dano}, {"head", cabeca}, {"helm", false}, {"w", "103004"}};
    }
};


}  // namespace teste
