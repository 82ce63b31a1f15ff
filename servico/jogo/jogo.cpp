// The game server's public operations, accounts and sessions, the first message of a link
// and the dispatch of the others. Chat texts never reach the log (they may carry a link code).
#include "jogo/jogo.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "jogo/estado.hpp"

namespace jogo {

// The result has two digits for each byte: account tokens ask for 16 bytes and get 32 digits,
// session ids ask for 8 and get 16.
std::string aleatorio_hex(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) lib::fatal("jogo: sem bytes aleatorios");
    std::string s;
    for (unsigned char c : b) s += fmt::format("{:02x}", c);
    return s;
}

// Each random byte picks a character by its remainder, so the index stays inside kCaracteresCodigo
// whatever the byte. The code has exactly kTamCodigo characters.
std::string novo_codigo() {
    std::array<unsigned char, kTamCodigo> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) lib::fatal("jogo: sem bytes aleatorios");
    std::string s;
    for (unsigned char c : b) s += kCaracteresCodigo[c % kCaracteresCodigo.size()];
    return s;
}

// A missing key reads as JSON null through one shared static value, so callers can test the type
// at once and need no pointer check.
const lib::Json& em(const lib::Json& j, std::string_view k) {
    static const lib::Json kNulo;
    const lib::Json* v = lib::member(j, k);
    return v ? *v : kNulo;
}
// A missing key and a value that is not a string both come back as "". The handlers rely on this:
// hello and resume test for empty fields only.
std::string texto_de(const lib::Json& j, std::string_view k) {
    const lib::Json& v = em(j, k);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Numbers are brought into lo..hi, and anything that is not an integer (text, true, 1.5) gives
// def. hi must not be negative, because it is compared as unsigned.
std::int64_t inteiro_em(const lib::Json& v, std::int64_t def, std::int64_t lo, std::int64_t hi) {
    // The unsigned case has to come first: the library also calls these values integers, and
    // 18446744073709551615 read as signed would be -1 and end at lo. Here it gives hi.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(hi) ? hi : std::max(lo, static_cast<std::int64_t>(u));
    }
    if (v.is_number_integer()) return std::clamp(v.get<std::int64_t>(), lo, hi);
    return def;
}

lib::Json msg(std::string_view t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

// Accepts "/b" and "/b0" to "/b9"; "/b10" and "/battle" fail. abrir decides from this whether a
// link is a battle link.
bool caminho_de_batalha(std::string_view c) {
    if (!c.starts_with("/b")) return false;
    c.remove_prefix(2);
    return c.empty() || (c.size() == 1 && c[0] >= '0' && c[0] <= '9');
}

// Reads "login:password" pairs split by commas. "ana:x1,bia:y:2" gives ana with x1 and bia with
// y:2, since only the first colon divides. A pair with an empty side is skipped, and a repeated
// login keeps its first password because emplace does not overwrite.
std::map<std::string, std::string> ler_contas_teste(std::string_view texto) {
    std::map<std::string, std::string> out;
    while (!texto.empty()) {
        const auto virgula = texto.find(',');
        const std::string_view par = lib::trim(texto.substr(0, virgula));
        if (const auto dois = par.find(':'); dois != std::string_view::npos && dois > 0 && dois + 1 < par.size())
            out.emplace(std::string(par.substr(0, dois)), std::string(par.substr(dois + 1)));
        // Without a comma the pair just read was the last one. After a trailing comma the text is
        // empty and the loop condition ends it.
        if (virgula == std::string_view::npos) break;
        texto.remove_prefix(virgula + 1);
    }
    return out;
}

// This only queues the close, behind whatever was queued before it, so an explanation sent first
// also arrives first. The entry in links is left alone: the caller erases it or marks it with
// fechando.
void Servidor::Estado::fechar(LinkId para, std::uint16_t codigo, std::string razao) {
    saida.push_back({para, std::move(razao), true, codigo});
}

// With no lobby link the message is dropped, not kept for a later one.
void Servidor::Estado::para_sessao(const Sessao& s, const lib::Json& m) {
    if (s.lobby) enviar(*s.lobby, m);
}

// Accounts are known by their index in contas, which por_tok, por_login and the sessions store. A
// slot given up is therefore listed in livres and filled again, never removed, and the number in
// use is the difference of the two sizes.
std::optional<std::size_t> Servidor::Estado::nova_conta(std::string login, std::string senha, std::string nick) {
    // A full table first lets go of the guests whose wait is over.
    if (contas.size() - livres.size() >= cfg.max_contas) varrer(lib::relogio()->agora(), true);
    // The count is taken again because the sweep may have freed nothing.
    if (contas.size() - livres.size() >= cfg.max_contas) return std::nullopt;
    Conta nova;
    nova.login = login;
    nova.senha = std::move(senha);
    nova.nick = std::move(nick);
    nova.tok = aleatorio_hex(16);
    // This is the index push_back will give the account; it is replaced when a freed slot is
    // reused.
    std::size_t i = contas.size();
    if (livres.empty()) {
        contas.push_back(std::move(nova));
    } else {
        i = livres.back();
        livres.pop_back();
        // The whole Conta is overwritten, so nothing of the slot's former holder stays behind.
        contas[i] = std::move(nova);
    }
    por_tok[contas[i].tok] = i;
    // Guests have an empty login and stay out of this index, where they would all share one key.
    // They come back only by token or by code.
    if (!login.empty()) por_login[login] = i;
    return i;
}

// Gives the account a fresh token while the replaced ones, up to kMaxToks of them, still lead to
// it through por_tok. Devices that hold a recent token thus stay signed in when another is paired.
void Servidor::Estado::novo_tok(std::size_t i) {
    Conta& c = contas[i];
    c.antigos.push_back(c.tok);
    if (c.antigos.size() > kMaxToks) {
        // The oldest token must leave por_tok before antigos forgets it, otherwise it would go on
        // opening the account with nothing left to remove it.
        por_tok.erase(c.antigos.front());
        c.antigos.erase(c.antigos.begin());
    }
    c.tok = aleatorio_hex(16);
    por_tok[c.tok] = i;
}

Servidor::Estado::Sessao* Servidor::Estado::sessao(const std::optional<std::string>& sid) {
    if (!sid) return nullptr;
    auto it = sessoes.find(*sid);
    return it == sessoes.end() ? nullptr : &it->second;
}

// Returns nullptr when the table is full and no session can be spared; hello and resume then close
// the link with 4001.
Servidor::Estado::Sessao* Servidor::Estado::nova_sessao(std::size_t conta, const std::string& tok) {
    // At the bound the oldest session without links, room or match makes way.
    if (sessoes.size() >= cfg.max_sessoes) {
        // New ids are appended at the back of ordem_sessoes, so the first match from the front is
        // the oldest.
        auto it = std::find_if(ordem_sessoes.begin(), ordem_sessoes.end(), [&](const std::string& sid) {
            const Sessao* s = achar(sid);
            return !s || dispensavel(*s);
        });
        if (it == ordem_sessoes.end()) return nullptr;
        if (auto s = sessoes.find(*it); s != sessoes.end()) {
            // bilhetes maps a ticket to a session id, so the ticket goes together with its
            // session.
            if (s->second.bilhete) bilhetes.erase(*s->second.bilhete);
            sessoes.erase(s);
        }
        ordem_sessoes.erase(it);
    }
    Sessao s;
    s.sid = "s-" + aleatorio_hex(8);
    s.conta = conta;
    s.tok = tok;
    // The counter only grows, so a player id is not handed out again when its session goes.
    s.jogador = fmt::format("p{}", proximo_jogador++);
    ordem_sessoes.push_back(s.sid);
    // Both arguments are passed by reference and the pair builds its key first, so s.sid is copied
    // before the session is moved.
    return &sessoes.emplace(s.sid, std::move(s)).first->second;
}

// Keeps an account to one lobby link: its other sessions lose theirs, but the sessions themselves
// stay in the table.
void Servidor::Estado::derrubar_duplicadas(std::size_t conta, const std::string& propria, LinkId novo) {
    for (auto& [sid, s] : sessoes) {
        // The new link has to be skipped, since the calling handler still holds a reference to its
        // entry in links.
        if (s.conta != conta || sid == propria || !s.lobby || *s.lobby == novo) continue;
        enviar(*s.lobby, lib::Json{{"t", "dup"}, {"text", "Conta conectada em outro lugar."}});
        fechar(*s.lobby, 4000, "duplicada");
        // With the entry gone, fechou finds nothing when the closing of this link is reported and
        // returns at once.
        links.erase(*s.lobby);
        s.lobby.reset();
        sair_da_sala_se_esperando(s, "a conta entrou em outro lugar");
    }
}

// hello passes com_sala as false, its session being new and in no room; resume passes true, so
// that the client gets its room back. "room" is present in both cases, as null when there is none.
void Servidor::Estado::boas_vindas(LinkId id, Sessao& s, bool com_sala) {
    lib::Json m = msg("welcome");
    m["sid"] = s.sid;
    m["tok"] = s.tok;
    m["nick"] = contas[s.conta].nick;
    const Sala* r = com_sala ? sala_de(s) : nullptr;
    m["room"] = r ? sala_json(*r) : lib::Json(nullptr);
    // The lobby shows the balances and items from the start: the welcome carries the account.
    if (auto l = links.find(id); l != links.end() && !l->second.batalha) m["acct"] = conta_json(s);
    enviar(id, m);
}

// One way in is tried, the first that is filled in: tok, then pair, then login with pw. A stale
// tok is refused even if a good login comes with it, and a login without pw counts as a guest.
// Afterwards conta holds the account, or criar tells a full table from a refusal.
void Servidor::Estado::hello(LinkId id, Link& l, const lib::Json& m) {
    const std::string tok = texto_de(m, "tok");
    const std::string pair = texto_de(m, "pair");
    const std::string login = texto_de(m, "login");
    const std::string pw = texto_de(m, "pw");
    std::optional<std::size_t> conta;
    bool criar = false;   // a new account was asked for: failing that, the table is full
    if (!tok.empty()) {
        if (auto it = por_tok.find(tok); it != por_tok.end()) conta = it->second;
    } else if (!pair.empty()) {
        // A code pairs one device once; a second use is refused like a bad token.
        if (auto it = por_codigo.find(pair); it != por_codigo.end()) {
            conta = it->second;
            por_codigo.erase(it);
            contas[*conta].codigo.reset();
            // The paired device gets a token of its own, which the session below takes from the
            // account.
            novo_tok(*conta);
        }
    } else if (!login.empty() && !pw.empty()) {
        // A login is a short printable name and a password a short text: no account holds
        // anything longer, and none is made with it.
        const bool valido = login.size() <= kMaxLogin * 4 && limpo(login, kMaxLogin) == login && pw.size() <= kMaxSenha;
        // A login that exists is decided here. With a wrong password conta stays empty and the
        // branches below are not reached, so asking to register cannot replace an account.
        if (auto it = por_login.find(login); it != por_login.end()) {
            if (contas[it->second].senha == pw) conta = it->second;
        } else if (auto t = cfg.contas_teste.find(login); valido && t != cfg.contas_teste.end() && t->second == pw) {
            criar = true;
            conta = nova_conta(login, pw, limpo(login, kMaxNick));
        } else if (valido && inteiro_em(em(m, "register"), 0, 0, 1) == 1) {
            criar = true;
            conta = nova_conta(login, pw, limpo(login, kMaxNick));
        }
    } else {
        // A guest of the demo page: an account made for the nick, a bounded number of them per
        // client address (those whose wait is over make way first).
        const auto de_la = [&] {
            const auto it = convidados.find(l.endereco);
            return it == convidados.end() ? std::size_t{0} : it->second;
        };
        if (de_la() >= cfg.convidados_por_endereco) varrer(lib::relogio()->agora(), true);
        if (de_la() >= cfg.convidados_por_endereco) {
            erro(id, "Convidados demais deste endereço. Tente de novo em instantes.");
            l.fechando = true;
            fechar(id, 4001, "convidados demais");
            return;
        }
        std::string nick = limpo(texto_de(m, "nick"), kMaxNick);
        if (nick.empty()) nick = "Jogador";
        criar = true;
        conta = nova_conta("", "", std::move(nick));
        // Only an account that was really made counts against the address, so a full table does
        // not use up its allowance.
        if (conta) {
            contas[*conta].origem = l.endereco;
            ++convidados[l.endereco];
        }
    }
    if (!conta && criar) {
        erro(id, "Servidor cheio. Tente de novo em instantes.");
        l.fechando = true;
        fechar(id, 4001, "cheio");
        return;
    }
    // Unlike the full server above, a refusal leaves the link open and not yet pronto, so the
    // client may send another hello on it.
    if (!conta) {
        // The refusal says why, so that the player knows what to do next.
        const std::string_view porque = !tok.empty()    ? "esta sessão expirou ou foi aberta em outro lugar. Entre de novo."
                                        : !pair.empty() ? "código do app inválido ou já usado."
                                        : !login.empty() ? "apelido ou senha incorretos."
                                                         : "entre com uma conta.";
        enviar(id, lib::Json{{"t", "authfail"}, {"text", fmt::format("Acesso recusado: {}", porque)}});
        return;
    }
    // The session keeps the token the client came with, even one of the account's older ones, and
    // boas_vindas sends that same token back. The other ways in take the account's current token.
    Sessao* s = nova_sessao(*conta, tok.empty() ? contas[*conta].tok : tok);
    if (!s) {
        erro(id, "Servidor cheio. Tente de novo em instantes.");
        l.fechando = true;
        fechar(id, 4001, "cheio");
        return;
    }
    derrubar_duplicadas(*conta, s->sid, id);
    s->lobby = id;
    l.sid = s->sid;
    // From here on mensagem stops expecting hello or resume and dispatches the other messages.
    l.pronto = true;
    boas_vindas(id, *s, false);
}

// Takes up a session again by sid, with tok naming the account. On the lobby a valid token is
// enough, and a lost session is replaced by a new one; on a battle link the session, its room and
// its ticket must all still be there.
void Servidor::Estado::resume(LinkId id, Link& l, const lib::Json& m) {
    const std::string sid = texto_de(m, "sid");
    const std::string tok = texto_de(m, "tok");
    const auto c = por_tok.find(tok);
    if (tok.empty() || c == por_tok.end()) {
        // A battle link is closed at once, while a lobby link gets authfail and stays open for
        // another try.
        if (l.batalha) {
            l.fechando = true;
            fechar(id, 4003, "bilhete invalido");
        } else {
            enviar(id, lib::Json{{"t", "authfail"},
                                 {"text", "Acesso recusado: a sessão desta partida não vale mais (expirou ou foi aberta "
                                          "em outro lugar). Volte ao lobby e entre de novo."}});
        }
        return;
    }
    Sessao* s = sessao(sid);
    // A sid that belongs to another account is treated as unknown: the lobby opens a new session
    // and the battle link is refused.
    if (s && s->conta != c->second) s = nullptr;
    if (l.batalha) {
        // The battle server takes only a member of a started room with its ticket.
        const std::string bk = texto_de(m, "bk");
        const auto b = bilhetes.find(bk);
        // A royale's ticket is good on the royale's path only, and only a royale's there.
        const Sala* sala = s ? sala_de(*s) : nullptr;
        // The last test compares two yes/no answers: a royale ticket on "/b3" gives true against
        // false and is refused, and so is an ordinary ticket on the royale's path. The ticket is
        // not used up here, so a dropped battle link can return with it.
        if (!s || bk.empty() || b == bilhetes.end() || b->second != s->sid || !sala || (sala->mode == "royale") != l.royale) {
            l.fechando = true;
            fechar(id, 4003, "bilhete invalido");
            return;
        }
        if (s->batalha && *s->batalha != id) {
            fechar(*s->batalha, 4000, "substituida");
            links.erase(*s->batalha);
        }
        s->batalha = id;
        s->em_batalha = true;
        // Clears the time that fechou noted when the battle link dropped.
        if (Sala* r = sala_de(*s))
            if (Jogador* j = jogador_de(*r, s->sid)) j->caiu.reset();
        batalhas.push_back(id);
    } else {
        if (!s) s = nova_sessao(c->second, tok);
        if (!s) {
            erro(id, "Servidor cheio. Tente de novo em instantes.");
            l.fechando = true;
            fechar(id, 4001, "cheio");
            return;
        }
        // The session's own older lobby link is replaced without leaving its room.
        if (s->lobby && *s->lobby != id) {
            fechar(*s->lobby, 4000, "substituida");
            links.erase(*s->lobby);
        }
        derrubar_duplicadas(s->conta, s->sid, id);
        s->lobby = id;
        // Ends the wait that fechou started when the lobby link dropped.
        s->sem_lobby.reset();
        // Resuming on the lobby counts as coming back from the battle, the same step that a
        // leavegame message takes.
        voltou_da_batalha(*s);
    }
    l.sid = s->sid;
    l.pronto = true;
    boas_vindas(id, *s, true);
}

namespace {
// Ranks start at 1 and each takes kExpPorPatente points. If that were 1000, 2500 points would give
// 2500 / 1000 + 1 = 3, and conta_json would send base 2000 and next 3000. At kPatenteMax the rank
// stops, so exp can then pass next.
std::int64_t patente(std::int64_t exp) { return std::clamp<std::int64_t>(exp / kExpPorPatente + 1, 1, kPatenteMax); }
}  // namespace

std::int64_t Servidor::Estado::patente_de(const Sessao& s) const { return patente(contas[s.conta].exp); }

lib::Json Servidor::Estado::conta_json(const Sessao& s) const {
    const Conta& c = contas[s.conta];
    const std::int64_t rank = patente(c.exp);
    lib::Json acct{{"name", c.nick},
                   {"cross", false},
                   {"staff", false},
                   {"stats", lib::Json{{"exp", c.exp},
                                       {"base", (rank - 1) * kExpPorPatente},
                                       {"next", rank * kExpPorPatente},
                                       {"rank", rank}}}};
    carteira_json(c, acct);
    return acct;
}

// Until the link is pronto only hello (lobby) or resume is accepted, and anything else closes it.
// The order of the tests afterwards matters: chat, acct and economia serve both kinds of link,
// then battle links branch off, and what follows is for the lobby alone. An unknown type there is
// ignored.
void Servidor::Estado::mensagem(LinkId id, Link& l, const lib::Json& m) {
    const std::string t = texto_de(m, "t");
    if (!l.pronto) {
        if (t == "hello" && !l.batalha) return hello(id, l, m);
        if (t == "resume") return resume(id, l, m);
        l.fechando = true;
        fechar(id, 4002, "primeira mensagem invalida");
        return;
    }
    Sessao* s = sessao(l.sid);
    // The session may have made way for a newer one while its link stayed; "po" needs no answer.
    if (!s || t == "po") return;
    if (t == "chat") return chat(id, *s, m);
    if (t == "acct") return enviar(id, lib::Json{{"t", "acct"}, {"acct", conta_json(*s)}});
    if (economia(id, *s, t, m)) return;
    if (l.batalha) return mensagem_de_partida(id, *s, t, m);
    if (t == "brq") return royale_fila(id, *s, m);
    if (t == "rooms") return enviar(id, lista_salas());
    if (t == "create") return criar(id, *s, m);
    if (t == "join") return juntar(id, *s, m);
    if (t == "set") return ajustar(id, *s, m);
    if (t == "start") return comecar(id, *s);
    if (t == "cfg") return configurar(id, *s, m);
    if (t == "leave") return sair_da_sala(*s, "pediu para sair");
    if (t == "leavegame") return voltou_da_batalha(*s);
}

Servidor::Servidor(Config c) : e_(std::make_unique<Estado>()) {
    e_->cfg = std::move(c);
    // c has been moved from by now, so the settings are read from e_->cfg.
    e_->loja = Loja::ler(e_->cfg.bens);
    // The referee judges hits by the pack's weapons catalogue when there is one.
    if (!e_->cfg.pacote.empty())
        if (auto armas = lib::read_file(e_->cfg.pacote / "static" / "game" / "weapons.json", 16u << 20))
            e_->armas = tabela_de_armas(*armas, lib::read_file(e_->cfg.pacote / "static" / "game" / "charas.json", 16u << 20)
                                                    .value_or(""));
}
// Defaulted here and not in the header because unique_ptr needs the complete Estado to delete it.
Servidor::~Servidor() = default;

// Registers a link by its path. A relay link is ready at once, matched to its session by key; any
// other waits for its first message.
std::vector<Envio> Servidor::abrir(LinkId id, std::string_view caminho, std::string_view consulta,
                                   std::string_view endereco) {
    // The public operations share this pattern: lock m_, let Estado work and queue its messages in
    // saida, then hand the queue to the caller and leave it empty.
    std::lock_guard g(m_);
    constexpr std::string_view kRelay = "/rly";
    // "/b3/rly" loses its last four characters and "/b3" is then checked like any battle path.
    if (caminho.ends_with(kRelay) && caminho_de_batalha(caminho.substr(0, caminho.size() - kRelay.size()))) {
        std::string chave;
        // For "a=1&k=xyz" the first turn removes four characters and the second finds xyz. The
        // last pair has no "&" after it, so min keeps the removal within the text. If k is
        // repeated, the last one wins.
        for (std::string_view resto = consulta; !resto.empty();) {
            const std::string_view par = resto.substr(0, resto.find('&'));
            if (par.starts_with("k=")) chave = std::string(par.substr(2));
            resto.remove_prefix(std::min(resto.size(), par.size() + 1));
        }
        for (auto& [sid, s] : e_->sessoes) {
            // An empty key matches no session, and a session without a battle link takes no relay.
            if (chave.empty() || s.chave_relay != chave || !s.batalha) continue;
            if (s.relay) e_->fechar(*s.relay, 4000, "substituida");
            s.relay = id;
            Estado::Link& l = e_->links[id];
            l.batalha = l.pronto = l.relay = true;
            l.sid = sid;
            return std::exchange(e_->saida, {});
        }
        Estado::Link& l = e_->links[id];
        l.batalha = l.relay = l.fechando = true;
        e_->fechar(id, 4003, "chave invalida");
        return std::exchange(e_->saida, {});
    }
    e_->links[id].batalha = caminho_de_batalha(caminho);
    e_->links[id].royale = caminho == kCaminhoRoyale;
    // The address is the key for counting guests, so its length is bounded here.
    e_->links[id].endereco = std::string(endereco.substr(0, 64));
    return {};
}

namespace {

// Texts for one link in one step go as one batch, in order.
std::vector<Envio> em_lotes(std::vector<Envio> saida) {
    std::vector<Envio> out;
    std::map<LinkId, std::size_t> lote;   // link -> index in `out` of its batch
    for (Envio& e : saida) {
        // A relay offer goes alone: the client's transport takes it only outside a batch.
        const bool sozinha = e.texto.starts_with(R"({"t":"srly")");
        if (e.fechar || e.binario || sozinha) {
            // Closes the link's open batch. Otherwise a later text would be merged into a message
            // placed before this one and overtake it.
            lote.erase(e.para);
            out.push_back(std::move(e));
            continue;
        }
        auto it = lote.find(e.para);
        if (it == lote.end()) {
            lote[e.para] = out.size();
            out.push_back(std::move(e));
            continue;
        }
        Envio& b = out[it->second];
        auto primeira = lib::parse_json(b.texto);
        auto esta = lib::parse_json(e.texto);
        if (!primeira || !esta) continue;
        // The second text turns the first into a batch and later ones join its list: A, B, C
        // become one sts with l = [A, B, C]. With a close after B, the result is sts [A, B], the
        // close, then C alone.
        if (lib::json_str(*primeira, "t") != "sts") {
            lib::Json sts = msg("sts");
            sts["l"] = lib::Json::array({std::move(*primeira)});
            *primeira = std::move(sts);
        }
        (*primeira)["l"].push_back(std::move(*esta));
        b.texto = lib::json_dump(*primeira);
    }
    return out;
}

}  // namespace

std::vector<Envio> Servidor::texto(LinkId id, std::string_view dados) {
    std::lock_guard g(m_);
    auto it = e_->links.find(id);
    if (it == e_->links.end()) return {};
    // Beyond its allowance a message is not even read.
    if (!e_->permitir(id, it->second, false)) return em_lotes(std::exchange(e_->saida, {}));
    auto j = lib::parse_json(dados);
    if (j && j->is_object() && !it->second.relay) e_->mensagem(id, it->second, *j);
    return em_lotes(std::exchange(e_->saida, {}));
}

std::vector<Envio> Servidor::fechou(LinkId id) {
    std::lock_guard g(m_);
    auto it = e_->links.find(id);
    if (it == e_->links.end()) return {};
    // A copy, because the entry is erased on the next line and its fields are needed below.
    const Estado::Link l = it->second;
    e_->links.erase(it);
    std::erase(e_->batalhas, id);
    if (Estado::Sessao* s = e_->sessao(l.sid)) {
        // The id is compared because a newer relay may already have taken this place; the end of
        // the old one must not clear it. The battle and lobby links are checked the same way.
        if (l.relay && s->relay == id) s->relay.reset();
        if (!l.relay && l.batalha && s->batalha == id) {
            s->batalha.reset();
            // em_batalha is left set, as it tells below whether he was in a battle and may still
            // return.
            s->ingame = false;
            // From a running match a dropped link has a while to come back; from one that is
            // over (the results were shown and the game closed) he is back in the lobby.
            Estado::Sala* r = s->em_batalha ? e_->sala_de(*s) : nullptr;
            Estado::Jogador* j = r ? e_->jogador_de(*r, s->sid) : nullptr;
            if (j && !r->partida->acabou) j->caiu = lib::relogio()->agora();
            else if (s->em_batalha) e_->voltou_da_batalha(*s);
        }
        // A dropped lobby link is not the player leaving his room yet: he has the wait to
        // come back on another (lobbies_abandonados).
        if (!l.batalha && s->lobby == id) {
            s->lobby.reset();
            // Only a player in a room is timed, since without one there is no place to hold for
            // him.
            if (s->sala) s->sem_lobby = lib::relogio()->agora();
        }
    }
    return em_lotes(std::exchange(e_->saida, {}));
}

// Serves battle links that are past their resume and relay links, which abrir makes ready at once.
// The result is returned as queued, not in batches.
std::vector<Envio> Servidor::binario(LinkId id, std::string_view dados) {
    std::lock_guard g(m_);
    auto it = e_->links.find(id);
    if (it == e_->links.end() || !it->second.batalha || !it->second.pronto) return {};   // relay links count
    if (!e_->permitir(id, it->second, true)) return em_lotes(std::exchange(e_->saida, {}));
    if (Estado::Sessao* s = e_->sessao(it->second.sid)) e_->estado(*s, dados);
    return std::exchange(e_->saida, {});
}

// Does the work that depends on time and not on a message, such as ending the waits that fechou
// starts, so it has to be called regularly.
std::vector<Envio> Servidor::passo() {
    std::lock_guard g(m_);
    e_->batalhas_abandonadas();
    e_->lobbies_abandonados();
    e_->relogio_das_partidas();
    return em_lotes(std::exchange(e_->saida, {}));
}

std::vector<Envio> Servidor::redefinir_zonas(std::int64_t sala, const lib::Json& dom) {
    std::lock_guard g(m_);
    if (auto it = e_->salas.find(sala); it != e_->salas.end()) e_->dom_redefinir(it->second, zonas_de_json(dom));
    return em_lotes(std::exchange(e_->saida, {}));
}

std::optional<std::int64_t> Servidor::vida(std::string_view jogador) const {
    std::lock_guard g(m_);
    for (auto& [id, r] : e_->salas)
        if (Estado::Sessao* s = e_->sessao_do_jogador(r, jogador))
            if (auto* j = e_->jogador_de(r, s->sid); j && r.partida->inicio) return j->hp;
    return std::nullopt;
}

// Only rooms whose match has begun are searched; a player still waiting in a room gives no value.
std::optional<std::array<float, 3>> Servidor::posicao(std::string_view jogador) const {
    std::lock_guard g(m_);
    for (auto& [id, r] : e_->salas)
        if (r.partida && r.partida->inicio)
            if (const Estado::Jogador* j = e_->jogador_por_id(r, jogador)) return j->pos;
    return std::nullopt;
}

// The weapon is read from the entity list that ents builds for the room, in the entry whose id is
// the player's.
std::optional<std::string> Servidor::arma(std::string_view jogador) const {
    std::lock_guard g(m_);
    for (auto& [id, r] : e_->salas)
        if (r.partida && r.partida->inicio && e_->sessao_do_jogador(r, jogador))
            for (const lib::Json& e : e_->ents(r))
                if (lib::json_str(e, "id") == jogador) return lib::json_str(e, "weapon");
    return std::nullopt;
}

// Needs only a loaded map, not a started match; with no map, or a player in no room, there is no
// answer.
std::optional<bool> Servidor::linha_livre(std::string_view jogador, std::array<float, 3> de,
                                         std::array<float, 3> ate) const {
    std::lock_guard g(m_);
    for (auto& [id, r] : e_->salas)
        if (r.partida && r.partida->mapa && e_->sessao_do_jogador(r, jogador))
            return r.partida->mapa->linha_livre({de[0], de[1], de[2]}, {ate[0], ate[1], ate[2]});
    return std::nullopt;
}

// The number grows by one each call, and every ready link gets the same one, relays excepted.
std::vector<Envio> Servidor::tique() {
    std::lock_guard g(m_);
    const std::uint64_t n = ++e_->proximo_pg;
    for (const auto& [id, l] : e_->links)
        if (l.pronto && !l.relay) e_->enviar(id, lib::Json{{"t", "pg"}, {"s", n}});
    return std::exchange(e_->saida, {});
}

// Returns a copy, which the caller can go through after the lock is released.
std::vector<LinkId> Servidor::links_de_batalha() const {
    std::lock_guard g(m_);
    return e_->batalhas;
}

std::size_t Servidor::em_jogo() const {
    std::lock_guard g(m_);
    return static_cast<std::size_t>(
        std::count_if(e_->sessoes.begin(), e_->sessoes.end(), [](const auto& p) { return p.second.ingame; }));
}

std::size_t Servidor::salas() const {
    std::lock_guard g(m_);
    return e_->salas.size();
}

// Nicks need not be unique, as unnamed guests are all "Jogador"; the first match in room order is
// returned.
std::optional<std::int64_t> Servidor::time_na_sala(std::string_view apelido) const {
    std::lock_guard g(m_);
    for (const auto& [id, r] : e_->salas)
        for (const Estado::Membro& mb : r.membros)
            if (e_->nick_de(mb.sid) == apelido) return mb.team;
    return std::nullopt;
}

Servidor::Contagens Servidor::contagens() const {
    std::lock_guard g(m_);
    Contagens c;
    for (const auto& [sid, s] : e_->sessoes) {
        // A session kept without any link is not online, and so cannot count as playing either.
        if (!s.lobby && !s.batalha) continue;
        ++c.online;
        if (s.em_batalha) ++c.jogando;
    }
    c.salas = static_cast<std::int64_t>(e_->salas.size());
    return c;
}

lib::Json Servidor::documento_de_status() const {
    // contagens locks m_ itself, so it has to run before the guard below is taken.
    const Contagens c = contagens();
    std::lock_guard g(m_);
    std::vector<const Estado::Conta*> pontuaram;
    for (const Estado::Conta& conta : e_->contas)
        if (!conta.livre && (conta.exp > 0 || conta.abates > 0)) pontuaram.push_back(&conta);
    const std::size_t n = std::min(pontuaram.size(), kTopo);
    // Only the first n places are put in order, by exp and then by kills: 500 points with 3 kills
    // come before 400 with 9, but after 500 with 7. Sorting pointers leaves contas and its indices
    // untouched.
    std::partial_sort(pontuaram.begin(), pontuaram.begin() + static_cast<std::ptrdiff_t>(n), pontuaram.end(),
                      [](const Estado::Conta* a, const Estado::Conta* b) {
                          return a->exp != b->exp ? a->exp > b->exp : a->abates > b->abates;
                      });
    lib::Json topo = lib::Json::array();
    for (std::size_t i = 0; i < n; ++i)
        topo.push_back(lib::Json{{"nick", pontuaram[i]->nick}, {"exp", pontuaram[i]->exp}, {"kills", pontuaram[i]->abates}});
    // Every room of this service is on the first server: the others count nobody.
    lib::Json doc{{"online", c.online}, {"pc", c.online},       {"mobile", 0}, {"rooms", c.salas},
                  {"playing", c.jogando}, {"top", std::move(topo)}, {"asia", 0},   {"cf", 0}};
    if (!e_->cfg.evento.empty()) doc["event"] = lib::Json{{"name", e_->cfg.evento}};
    return doc;
}

std::size_t Servidor::contas() const {
    std::lock_guard g(m_);
    // Freed slots stay in contas, so they are subtracted.
    return e_->contas.size() - e_->livres.size();
}

std::size_t Servidor::links() const {
    std::lock_guard g(m_);
    return e_->links.size();
}

std::size_t Servidor::sessoes() const {
    std::lock_guard g(m_);
    return e_->sessoes.size();
}

}  // namespace jogo
