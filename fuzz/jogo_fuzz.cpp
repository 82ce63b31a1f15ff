// The local game server's message handling: one server with small bounds, and from the
// input a sequence of links opened (lobby, battle, relay), texts and binary messages sent on
// them, links closed, and the clock moved with the server's steps. Texts may name what the
// server handed out earlier ("$sid", "$tok", "$bk", "$id"), so that a sequence reaches rooms,
// the battle links and a running match. Whatever arrives, the tables stay within their bounds
// and no answer grows beyond what a client is ever sent.
//
// One line a step: an operation letter, a link digit (0 to 7), then what it carries:
//   L/B/R  open a lobby, battle or relay link     T  a text       X  a binary message
//   Y      open a link on the battle royale's battle path
//   S      a state message of "$id" at the carried stamp           C  the link closes
//   P      the clock moves by the carried seconds (default 1) and the server steps
//   G      the keep-alive round
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "apoio.hpp"
#include "jogo/jogo.hpp"
#include "nucleo/lib.hpp"
#include "rede/net.hpp"

namespace {

constexpr std::size_t kMaxPassos = 96;
constexpr std::size_t kMaxResposta = 256u << 10;

// What the server handed out, for the texts that name it.
struct Visto {
    std::string sid, tok, bk, id, relay;

    void ler(const lib::Json& m) {
        const std::string t = lib::json_str(m, "t");
        if (t == "sts")
            if (const lib::Json* l = lib::member(m, "l"); l && l->is_array())
                for (const lib::Json& x : *l) ler(x);
        if (t == "welcome") {
            sid = lib::json_str(m, "sid");
            tok = lib::json_str(m, "tok");
        } else if (t == "start") {
            if (const lib::Json* b = lib::member(m, "battle")) bk = lib::json_str(*b, "k");
        } else if (t == "game") {
            id = lib::json_str(m, "you");
        } else if (t == "srly") {
            relay = lib::json_str(m, "k");
        }
    }
};

std::string trocar(std::string_view s, const Visto& v) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string_view resto = s.substr(i);
        const std::pair<std::string_view, const std::string*> nomes[] = {
            {"$sid", &v.sid}, {"$tok", &v.tok}, {"$bk", &v.bk}, {"$id", &v.id}};
        bool trocou = false;
        for (const auto& [nome, valor] : nomes)
            if (resto.starts_with(nome)) {
                out += *valor;
                i += nome.size() - 1;
                trocou = true;
                break;
            }
        if (!trocou) out.push_back(s[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    static const auto relogio = [] {
        auto r = std::make_shared<lib::RelogioFalso>();
        lib::set_relogio(r);
        return r;
    }();
    jogo::Config cfg;
    cfg.max_contas = 8;
    cfg.max_sessoes = 8;
    cfg.max_salas = 4;
    cfg.roteirizados = 1;
    cfg.espera_carga = std::chrono::seconds(2);
    cfg.congelamento = std::chrono::milliseconds(0);
    cfg.contas_teste = {{"teste", "segredo"}};
    cfg.rajada = 40;
    jogo::Servidor srv(cfg);
    Visto visto;
    const auto receber = [&](const std::vector<jogo::Envio>& envios) {
        for (const jogo::Envio& e : envios) {
            if (e.texto.size() > kMaxResposta) __builtin_trap();
            if (e.fechar || e.binario) continue;
            if (auto j = lib::parse_json(e.texto)) visto.ler(*j);
            else __builtin_trap();   // the server only sends JSON it wrote
        }
    };

    std::string_view resto = fuzz::texto(d, n);
    for (std::size_t passo = 0; passo < kMaxPassos && !resto.empty(); ++passo) {
        const std::size_t fim = resto.find('\n');
        const std::string_view linha = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        if (linha.size() < 2) continue;
        const jogo::LinkId link = 1 + static_cast<unsigned char>(linha[1]) % 8;
        const std::string_view carga = linha.substr(2);
        switch (linha[0]) {
        case 'L': receber(srv.abrir(link, "/ws")); break;
        case 'B': receber(srv.abrir(link, "/b1")); break;
        case 'Y': receber(srv.abrir(link, jogo::kCaminhoRoyale)); break;
        case 'R': receber(srv.abrir(link, "/b1/rly", "k=" + visto.relay)); break;
        case 'T': receber(srv.texto(link, trocar(carga, visto))); break;
        case 'X': receber(srv.binario(link, carga)); break;
        case 'S': {
            net::StateEntry e;
            e.id = visto.id;
            e.text = "m4a1";
            const net::Bytes b = net::encode_state_message(std::atof(std::string(carga).c_str()), {e});
            receber(srv.binario(link, std::string(b.begin(), b.end())));
            break;
        }
        case 'C': receber(srv.fechou(link)); break;
        case 'P': {
            const auto s = lib::parse_u32(carga).value_or(1) % 3600;
            relogio->avancar(std::chrono::seconds(s));
            receber(srv.passo());
            break;
        }
        case 'G': receber(srv.tique()); break;
        default: break;
        }
        if (srv.contas() > cfg.max_contas || srv.sessoes() > cfg.max_sessoes || srv.salas() > cfg.max_salas)
            __builtin_trap();
    }
    return 0;
}
