// What keeps one client from growing or stalling the game server: texts cleaned of control
// and formatting characters, the map codes a room may name, relayed effects rebuilt from the
// protocol's keys, per-link rates and idle links, guest accounts that expire once their links
// are gone, and a room whose step fails dropped alone.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

// Map codes are measured in bytes, which equal characters there because mapa_valido admits ASCII
// only. The three Fx limits pass through limpo and count code points, so a text at its limit can
// take up to four times as many bytes.
constexpr std::size_t kMaxMapa = 32;
constexpr std::size_t kMaxIdFx = 32;
constexpr std::size_t kMaxArmaFx = 32;
constexpr std::size_t kMaxClipeFx = 80;
constexpr auto kVarredura = std::chrono::seconds(1);

// Characters no name or line of text keeps: C0 and C1 controls, and the invisible ones that
// reorder or hide what is shown (bidirectional marks, embeddings, overrides and isolates, line
// and paragraph separators, zero-width space, word joiner, byte-order mark).
bool proibido(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Three numbers, as the clients read them: a component that is no number counts as 0.
std::optional<lib::Json> vetor(const lib::Json& v) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    lib::Json out = lib::Json::array();
    // The wrong shape refuses the whole vector, but a bad component only becomes 0: [1, "x", 2]
    // goes out as [1, 0, 2].
    for (const lib::Json& c : v) out.push_back(c.is_number() && std::isfinite(c.get<double>()) ? c : lib::Json(0));
    return out;
}

std::optional<std::string> texto_curto(const lib::Json& v, std::size_t max) {
    if (!v.is_string()) return std::nullopt;
    const std::string t = limpo(v.get<std::string>(), max);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

std::string limpo(std::string_view s, std::size_t max) {
    std::string t;
    t.reserve(std::min(s.size(), max * 4));
    // Cleaned, trimmed, cut, trimmed: a blank behind a removed character is an edge too.
    for (char32_t c : lib::utf8_to_u32(s))
        if (!proibido(c)) lib::append_utf8(t, c);
    t = std::string(lib::trim(t));
    std::size_t chars = 0, i = 0;
    // Counts lead bytes only, so the cut never splits a UTF-8 sequence. With max 2 and a text of
    // three two-byte characters, i stops at 4, where the third begins, and resize keeps the first
    // two. A shorter text runs to its end and stays whole.
    for (; i < t.size(); ++i) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max) break;
    }
    t.resize(i);
    return std::string(lib::trim(t));
}

// The ranges are spelled out, so the answer does not depend on the locale, and no slash, dot or
// space can be in an accepted code.
bool mapa_valido(std::string_view m) {
    if (m.empty() || m.size() > kMaxMapa) return false;
    return std::all_of(m.begin(), m.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Builds a new message instead of editing m, so keys not named here are not relayed. An unknown
// kind, an empty id or a missing required field refuses the whole effect.
std::optional<lib::Json> fx_repassado(const lib::Json& m, const std::string& de) {
    const std::string k = texto_de(m, "k");
    const auto id = texto_curto(em(m, "id"), kMaxIdFx);
    if (!id) return std::nullopt;
    lib::Json out = msg("fx");
    out["k"] = k;
    out["id"] = *id;
    if (const lib::Json& ts = em(m, "ts"); ts.is_number() && std::isfinite(ts.get<double>())) out["ts"] = ts;
    if (k == "shot") {
        auto o = vetor(em(m, "o")), d = vetor(em(m, "d"));
        if (!o || !d) return std::nullopt;
        out["o"] = std::move(*o);
        out["d"] = std::move(*d);
        out["w"] = texto_curto(em(m, "w"), kMaxArmaFx).value_or("");
    } else if (k == "up") {
        const auto a = texto_curto(em(m, "a"), kMaxClipeFx);
        if (!a) return std::nullopt;
        out["a"] = *a;
    } else if (k == "nade") {
        auto p = vetor(em(m, "p")), v = vetor(em(m, "v"));
        if (!p || !v) return std::nullopt;
        out["p"] = std::move(*p);
        out["v"] = std::move(*v);
        out["wi"] = inteiro_em(em(m, "wi"), 0, 0, 99'999'999);
        out["sl"] = inteiro_em(em(m, "sl"), 4, 0, 9);
        out["med"] = em(m, "med").is_boolean() && em(m, "med").get<bool>();
    } else if (k == "radio") {
        out["r"] = inteiro_em(em(m, "r"), 0, 0, 99);
    } else {
        return std::nullopt;
    }
    // The sender comes from the caller; a "from" inside m is ignored.
    out["from"] = de;
    return out;
}

// A token bucket: it refills with time up to rajada, and each accepted message costs one token. At
// 10 per second with a rajada of 20, 0.5 tokens become 2.5 after 0.2 s, and 1.5 remain once one is
// taken.
bool Servidor::Estado::Balde::tomar(lib::Instante agora, double por_segundo, double rajada) {
    // Negative fichas mark a bucket not used yet, which starts full. Later balances cannot fall
    // below zero, since a token is taken only when at least one is there.
    if (fichas < 0) {
        fichas = rajada;
        em = agora;
    }
    const double passou = std::chrono::duration<double>(agora - em).count();
    if (passou > 0) fichas = std::min(rajada, fichas + passou * por_segundo);
    // Moves on a refusal too: the time elapsed is already in fichas and would otherwise be
    // credited twice.
    em = agora;
    if (fichas >= 1) {
        fichas -= 1;
        return true;
    }
    largadas += 1;
    return false;
}

bool Servidor::Estado::permitir(LinkId id, Link& l, bool binario) {
    if (l.fechando) return false;
    const lib::Instante agora = lib::relogio()->agora();
    Balde& b = binario ? l.binarios : l.textos;
    if (b.tomar(agora, binario ? cfg.binarios_por_segundo : cfg.textos_por_segundo, cfg.rajada)) {
        // Only accepted messages count as activity for the idle check in varrer.
        l.ultima = agora;
        return true;
    }
    // Counted per bucket: with a rajada of 20, the link closes when largadas reaches 21. Setting
    // fechando makes later calls return at once and varrer skip the link.
    if (b.largadas > cfg.rajada) {
        lib::log(fmt::format("jogo: link {} fechado: mensagens demais", id));
        l.fechando = true;
        fechar(id, 1008, "mensagens demais");
    }
    return false;
}

// The pointer leads into sessoes, so it must not be kept past the erasure of that session.
const Servidor::Estado::Sessao* Servidor::Estado::achar(const std::string& sid) const {
    auto it = sessoes.find(sid);
    return it == sessoes.end() ? nullptr : &it->second;
}

std::string Servidor::Estado::nick_de(const std::string& sid) const {
    const Sessao* s = achar(sid);
    return s && s->conta < contas.size() ? contas[s->conta].nick : std::string();
}

// Having no link and no room is not enough: a running match may still list the sid among its
// players.
bool Servidor::Estado::dispensavel(const Sessao& s) const {
    if (s.lobby || s.batalha || s.relay || s.sala) return false;
    for (const auto& [id, r] : salas)
        if (r.partida && r.partida->jogadores.contains(s.sid)) return false;
    return true;
}

void Servidor::Estado::derrubar_sala(std::int64_t id, std::string_view porque) {
    auto it = salas.find(id);
    if (it == salas.end()) return;
    lib::log(fmt::format("jogo: sala {} encerrada: {}", id, porque));
    std::vector<std::string> membros;
    for (const Membro& m : it->second.membros) membros.push_back(m.sid);
    if (it->second.partida)
        for (const auto& [sid, j] : it->second.partida->jogadores) membros.push_back(sid);
    // The sids are copied first because the erase destroys the room that holds them.
    salas.erase(it);
    for (const std::string& sid : membros) {
        auto s = sessoes.find(sid);
        // A sid listed both as member and as player is handled once, since the first pass clears
        // sala. A session that has since moved to another room is left alone.
        if (s == sessoes.end() || s->second.sala != id) continue;
        Sessao& o = s->second;
        o.sala.reset();
        o.em_batalha = o.ingame = false;
        if (o.bilhete) bilhetes.erase(*o.bilhete);
        o.bilhete.reset();
        if (o.lobby) enviar(*o.lobby, msg("left"));
        if (o.batalha) fechar(*o.batalha, 1011, "sala encerrada");
    }
}

void Servidor::Estado::expirar_convidado(std::size_t i) {
    Conta& c = contas[i];
    for (auto it = sessoes.begin(); it != sessoes.end();) {
        if (it->second.conta != i) {
            ++it;
            continue;
        }
        sair_da_sala(it->second, "o convidado expirou");
        if (it->second.bilhete) bilhetes.erase(*it->second.bilhete);
        std::erase(ordem_sessoes, it->first);
        it = sessoes.erase(it);
    }
    // The tokens, code and origin must be released before c is overwritten, as they are the keys
    // to those entries.
    por_tok.erase(c.tok);
    for (const std::string& t : c.antigos) por_tok.erase(t);
    if (c.codigo) por_codigo.erase(*c.codigo);
    if (auto it = convidados.find(c.origem); it != convidados.end() && --it->second == 0) convidados.erase(it);
    c = Conta{};
    // The slot is emptied and offered for reuse, not removed, because sessions refer to accounts
    // by index.
    c.livre = true;
    livres.push_back(i);
}

void Servidor::Estado::varrer(lib::Instante agora, bool ja) {
    // A forced sweep skips the wait and leaves the next scheduled time as it was.
    if (!ja) {
        if (proxima_varredura && agora < *proxima_varredura) return;
        proxima_varredura = agora + kVarredura;
    }
    for (auto& [id, l] : links) {
        if (l.fechando || agora - l.ultima < cfg.ocioso) continue;
        l.fechando = true;
        fechar(id, 1008, "ocioso");
    }
    // Guests whose every session is without a link: the clock of each starts then.
    std::vector<bool> com_link(contas.size(), false);
    for (const auto& [sid, s] : sessoes)
        if (s.conta < com_link.size() && (s.lobby || s.batalha || s.relay)) com_link[s.conta] = true;
    for (std::size_t i = 0; i < contas.size(); ++i) {
        Conta& c = contas[i];
        if (c.livre || !c.login.empty()) continue;
        if (com_link[i]) {
            c.sem_links.reset();
        } else if (!c.sem_links) {
            // The wait runs from the sweep that first finds the guest without links, not from the
            // moment the last one closed. A link seen by a later sweep clears it.
            c.sem_links = agora;
        } else if (agora - *c.sem_links >= cfg.espera_convidado) {
            expirar_convidado(i);
        }
    }
}

void Servidor::Estado::relogio_das_partidas() {
    const lib::Instante agora = lib::relogio()->agora();
    royale_fila_passo(agora);
    // Failures are gathered and handled after the loop, because derrubar_sala erases from salas
    // while this loop is walking it. The text is copied since the exception ends with its handler.
    std::vector<std::pair<std::int64_t, std::string>> falhas;
    for (auto& [id, r] : salas) {
        try {
            if (cfg.ao_passar_sala) cfg.ao_passar_sala(id);
            relogio_da_sala(r, agora);
        } catch (const std::exception& e) {
            falhas.emplace_back(id, e.what());
        }
    }
    for (const auto& [id, porque] : falhas) derrubar_sala(id, porque);
    varrer(agora);
}

}  // namespace jogo
