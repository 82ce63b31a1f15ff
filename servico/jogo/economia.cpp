// The account economy: the goods document read once, purchases of items and sets, stored
// days and their activation, equipment per category, and the account members they show.
#include "jogo/economia.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {

namespace {

// The item codes the service uses for a few items.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 7> kCodigos{{{103060, "m4a1"},
                                                                              {103004, "k2"},
                                                                              {103119, "ak47"},
                                                                              {103036, "aug"},
                                                                              {202003, "k5"},
                                                                              {301001, "m7"},
                                                                              {407001, "k400"}}};

// The categories unequip accepts, and the ones equipamento_json gathers into "parts". Numbered
// slots and the side characters stay out of this list, so they can be replaced but not emptied.
constexpr std::array<std::string_view, 9> kCategoriasDePeca{"Head", "Belt",  "Skin",    "AccF",    "AccS",
                                                            "AccT", "Beret", "Holster", "Facegear"};

// Seconds in a day. Expiries are kept in seconds while stored time is kept in days, so this factor
// applies only when days start to run.
constexpr std::int64_t kDia = 86400;

// A whole number, also when the document writes it with a zero fraction (30.0).
std::optional<std::int64_t> inteiro(const lib::Json& v) {
    // The integer reading goes first, so large ids do not pass through a double and lose digits.
    if (auto i = lib::json_int(v)) return i;
    if (!v.is_number_float()) return std::nullopt;
    const double d = v.get<double>();
    // The upper bound is exclusive because 2^63 itself does not fit the integer, and casting a
    // double out of range is undefined. NaN fails both comparisons and is refused here too.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Item and goods ids are positive: a request naming another is refused like an unknown one.
std::optional<std::int64_t> id_positivo(std::optional<std::int64_t> id) {
    return id && *id > 0 ? id : std::nullopt;
}

// Wall-clock seconds, the unit of every expiry in possuidos. The callers name the value "hoje",
// yet it is a moment and not a day number.
std::int64_t agora() {
    return std::chrono::duration_cast<std::chrono::seconds>(lib::relogio()->parede().time_since_epoch()).count();
}

bool peca(std::string_view categoria) {
    return std::find(kCategoriasDePeca.begin(), kCategoriasDePeca.end(), categoria) != kCategoriasDePeca.end();
}

// An expiry of 0 means owned for good, so code comparing expiries has to test for 0 first, or a
// permanent item would look long expired.
bool para_sempre(const Carteira& c, std::int64_t item) {
    auto it = c.possuidos.find(item);
    return it != c.possuidos.end() && it->second == 0;
}

// Owned for a time that has not run out yet.
bool tempo_correndo(const Carteira& c, std::int64_t item, std::int64_t hoje) {
    auto it = c.possuidos.find(item);
    return it != c.possuidos.end() && it->second != 0 && it->second > hoje;
}

// Days added to an item: started at once, or stored while a bought time still runs. A
// permanent option makes the item the player's for good.
void conceder(Carteira& c, std::int64_t item, std::int64_t dias, std::int64_t hoje) {
    // A negative count is no count of days, least of all "for good".
    if (dias < 0) return;
    // The cap comes before the multiplication by kDia and the sum with stored days, which bounds
    // both.
    dias = std::min(dias, kMaxDias);
    auto it = c.possuidos.find(item);
    if (dias == 0) {
        // Permanent ownership replaces a running time, and the stored days go with it since they
        // could add nothing.
        c.possuidos[item] = 0;
        c.guardados.erase(item);
        return;
    }
    // Days on top of a permanent item are dropped. Without this return the last line would turn
    // the permanent item into a timed one.
    if (it != c.possuidos.end() && it->second == 0) return;
    if (it != c.possuidos.end() && it->second > hoje) {
        std::int64_t& g = c.guardados[item];
        // The running expiry stays as it is; "activate" later adds these days to it. With 10 days
        // stored, 30 more make 40, up to kMaxDias.
        g = std::min(g + dias, kMaxDias);
        return;
    }
    // Reached when the item is not owned or its time ran out, so counting starts from now: at
    // 1,000,000 a grant of 7 days expires at 1,604,800. Days already stored are left alone.
    c.possuidos[item] = hoje + dias * kDia;
}

// The price of an option in the currency the request chose; 0 when not sold in it.
std::int64_t preco(std::int64_t gold, std::int64_t cash, bool em_cash) { return em_cash ? cash : gold; }

std::string moeda(bool em_cash) { return em_cash ? "CASH" : "GOLD"; }

}  // namespace

// Grants without charging, by the same rules as a purchase: a running time stores the days, 0 days
// gives the item for good, and a negative count does nothing.
void premiar(Carteira& c, std::int64_t item, std::int64_t dias) { conceder(c, item, dias, agora()); }

// ---- The goods document ------------------------------------------------------------------

Loja Loja::ler(std::string_view documento) {
    // A document that does not parse, or is not an object, yields an empty shop, where each
    // purchase is refused as unknown.
    Loja l;
    auto doc = lib::parse_json(documento);
    if (!doc || !doc->is_object()) return l;
    if (const lib::Json& slots = em(*doc, "slot"); slots.is_object())
        for (const auto& [chave, v] : slots.items())
            if (auto id = lib::parse_i64(chave); id && v.is_string()) l.categorias[*id] = v.get<std::string>();
    // Read after "slot", so that the default category below fills only the items the slot table
    // leaves out.
    if (const lib::Json& bens = em(*doc, "goods"); bens.is_object())
        for (const auto& [chave, linhas] : bens.items()) {
            const auto item = id_positivo(lib::parse_i64(chave));
            if (!item || !linhas.is_array()) continue;
            if (!l.categorias.contains(*item)) l.categorias[*item] = "1";
            for (const lib::Json& r : linhas) {
                if (!r.is_array() || r.empty()) continue;
                // A row is goods id, days, gold, cash. Under the key "103060", the row [5001, 30,
                // 1200, 0] makes option 5001: 30 days of that item for 1200 gold, not sold for
                // cash.
                const auto goods = id_positivo(inteiro(r[0]));
                // Days that are not a count (missing, a fraction, below 0) are no option: read
                // as 0 they would sell the item for good.
                const auto dias = r.size() > 1 ? inteiro(r[1]) : std::nullopt;
                if (!goods || !dias || *dias < 0) continue;
                // A missing or fractional price becomes 0, which the purchase treats as not sold
                // in that currency, never as free.
                const auto campo = [&](std::size_t i) { return i < r.size() ? inteiro(r[i]).value_or(0) : 0; };
                // Options are keyed by goods id across all items, so a goods id that appears twice
                // keeps the last row read.
                l.opcoes[*goods] = Opcao{*item, *dias, campo(2), campo(3)};
            }
        }
    if (const lib::Json& sets = em(*doc, "sets"); sets.is_object())
        for (const auto& [chave, v] : sets.items()) {
            Pacote p;
            if (const lib::Json& itens = em(v, "items"); itens.is_array())
                for (const lib::Json& i : itens) {
                    if (!i.is_array() || i.empty()) continue;
                    std::optional<std::int64_t> id = inteiro(i[0]);
                    // Set entries may give the item id as decimal text as well as a number.
                    if (!id && i[0].is_string()) id = lib::parse_i64(i[0].get<std::string>());
                    // As for a goods row: days that are no count give nothing, least of all
                    // the item for good; an item without days is the set's for good.
                    const auto dias = i.size() > 1 ? inteiro(i[1]) : std::optional<std::int64_t>(0);
                    if (id_positivo(id) && dias && *dias >= 0) p.itens.emplace_back(*id, *dias);
                }
            p.gold = inteiro(em(v, "gold")).value_or(0);
            p.cash = inteiro(em(v, "cash")).value_or(0);
            // A set left without a valid item is not kept, so asking for it answers as an unknown
            // set instead of charging for nothing.
            if (!p.itens.empty()) l.pacotes.emplace(chave, std::move(p));
        }
    return l;
}

// The document's category wins and the id is only the fallback: 202003 gives 202003 / 100,000 = 2,
// hence "2". An id such as 601001 gives 6, outside 1 to 5, and returns empty, which "equip"
// refuses.
std::string Loja::categoria(std::int64_t item) const {
    if (auto it = categorias.find(item); it != categorias.end()) return it->second;
    // Weapon ids carry their slot: (id mod 10,000,000) / 100,000.
    const std::int64_t slot = (item % 10'000'000) / 100'000;
    if (item > 0 && slot >= 1 && slot <= 5) return fmt::format("{}", slot);
    return {};
}

// The 0 beside each item is its expiry, so the starting items are owned for good.
std::map<std::int64_t, std::int64_t> itens_iniciais() {
    return {{103060, 0}, {202003, 0}, {301001, 0}, {407001, 0}, {508001, 0}, {601001, 0}, {602002, 0}};
}

// Each item here must also be among the starting items, because equipamento_json ignores equipped
// items that are not owned.
std::map<std::string, std::int64_t> equipados_iniciais() {
    return {{"1", 103060}, {"2", 202003}, {"3", 301001}, {"4", 407001}, {"5", 508001}};
}

// Inverse of item_por_texto: the few items with a code are written by it, the others as decimal
// digits, and both forms read back to the same id.
std::string chave_do_item(std::int64_t item) {
    for (const auto& [id, codigo] : kCodigos)
        if (id == item) return std::string(codigo);
    return fmt::format("{}", item);
}

// Codes are tried first, then a positive number, so "m4a1" and "103060" name the same item.
std::optional<std::int64_t> item_por_texto(std::string_view texto) {
    for (const auto& [id, codigo] : kCodigos)
        if (codigo == texto) return id;
    return id_positivo(lib::parse_i64(texto));
}

// ---- The account's members ------------------------------------------------------------------

void Servidor::Estado::carteira_json(const Conta& c, lib::Json& acct) const {
    const Carteira& w = c.carteira;
    acct["gold"] = w.gold;
    acct["cash"] = w.cash;
    lib::Json owned = lib::Json::object();
    // Expired items are listed too, with their past expiry; the reader has to compare it with the
    // time.
    for (const auto& [item, expira] : w.possuidos) owned[chave_do_item(item)] = expira;
    lib::Json pending = lib::Json::object();
    for (const auto& [item, dias] : w.guardados) pending[chave_do_item(item)] = dias;
    lib::Json equip = lib::Json::object();
    for (const auto& [categoria, item] : w.equipados) equip[categoria] = chave_do_item(item);
    acct["owned"] = std::move(owned);
    acct["pending"] = std::move(pending);
    acct["equip"] = std::move(equip);
}

void Servidor::Estado::equipamento_json(const Conta& c, std::int64_t team, lib::Json& ent) const {
    const Carteira& w = c.carteira;
    const std::int64_t hoje = agora();
    // An item whose time ran out is worn no longer; the default takes its place.
    const auto vale = [&](std::string_view categoria) -> std::optional<std::int64_t> {
        // Being equipped is not enough: the item must still be owned and unexpired at this moment.
        // Nothing is removed from equipados, so an item whose time is renewed is worn again
        // without a new "equip".
        auto it = w.equipados.find(std::string(categoria));
        if (it == w.equipados.end()) return std::nullopt;
        auto p = w.possuidos.find(it->second);
        if (p == w.possuidos.end() || (p->second != 0 && p->second <= hoje)) return std::nullopt;
        return it->second;
    };
    if (auto arma = vale("1")) ent["weapon"] = chave_do_item(*arma);
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kKit{
        {{"2", "k5"}, {"3", "m7"}, {"4", "k400"}, {"5", "508001"}}};
    // The kit is left out when none of the four slots has a valid item. Otherwise it has four
    // entries in slot order, defaults filling the gaps, since the position alone tells which slot
    // an entry belongs to.
    if (std::any_of(kKit.begin(), kKit.end(), [&](const auto& k) { return vale(k.first).has_value(); })) {
        lib::Json kit = lib::Json::array();
        for (const auto& [categoria, padrao] : kKit) {
            const auto item = vale(categoria);
            kit.push_back(item ? chave_do_item(*item) : std::string(padrao));
        }
        ent["kit"] = std::move(kit);
    }
    // His side's character; without one, the character he equipped for the other side.
    auto personagem = vale(team == 1 ? "blue" : "red");
    if (!personagem) personagem = vale(team == 1 ? "red" : "blue");
    if (personagem) ent["chara"] = chave_do_item(*personagem);
    lib::Json parts = lib::Json::object();
    // Parts are written as numeric ids, unlike the weapon, kit and character, which go through
    // chave_do_item.
    for (std::string_view categoria : kCategoriasDePeca)
        if (auto item = vale(categoria)) parts[std::string(categoria)] = *item;
    if (!parts.empty()) ent["parts"] = std::move(parts);
}

// ---- Requests ---------------------------------------------------------------------------------

bool Servidor::Estado::economia(LinkId id, Sessao& s, std::string_view t, const lib::Json& m) {
    // False leaves the message to the caller. From here on each path answers once and returns
    // true, refusals included.
    if (t != "buy" && t != "buyset" && t != "activate" && t != "equip" && t != "unequip") return false;
    Carteira& w = contas[s.conta].carteira;
    const lib::Json& req_json = em(m, "req");
    const std::optional<std::int64_t> req = inteiro(req_json);
    const bool com_req = req && *req >= 0;

    // The account is read when this runs, so it must be called after the wallet has changed.
    const auto responder = [&](const std::string& erro) {
        lib::Json r = msg("acct");
        if (com_req) r["req"] = *req;
        if (!erro.empty()) r["err"] = erro;
        r["acct"] = conta_json(s);
        enviar(id, std::move(r));
    };
    // The same request again (a resend after a lost answer) is answered as it was, not
    // applied a second time.
    if (com_req) {
        const auto u = static_cast<std::uint64_t>(*req);
        // Session and number together identify a request; its content is not compared. A repeat
        // gets the remembered error, or none after a success, beside the account as it stands now.
        for (const Carteira::Resposta& a : w.respostas)
            if (a.sid == s.sid && a.req == u) {
                responder(a.erro);
                return true;
            }
    }

    // One reading of the clock serves the whole request, so an item cannot expire between the
    // check and the grant.
    const std::int64_t hoje = agora();
    std::string erro;
    // Anything but a true boolean pays in gold.
    const bool em_cash = em(m, "cash").is_boolean() && em(m, "cash").get<bool>();
    if (t == "buy") {
        const auto goods = id_positivo(inteiro(em(m, "goods")));
        const auto op = goods ? loja.opcoes.find(*goods) : loja.opcoes.end();
        if (op == loja.opcoes.end()) {
            erro = "Item desconhecido.";
        } else if (const std::int64_t p = preco(op->second.gold, op->second.cash, em_cash); p <= 0) {
            erro = fmt::format("Esta opção não é vendida por {}.", moeda(em_cash));
        } else if (para_sempre(w, op->second.item)) {
            erro = "Você já possui este item para sempre.";
        } else if (op->second.dias == 0 && tempo_correndo(w, op->second.item, hoje)) {
            // While a bought time runs only more time is sold over it, as the shop offers it.
            erro = "Você possui este item por tempo: a opção permanente não é vendida por cima dele.";
        } else if ((em_cash ? w.cash : w.gold) < p) {
            erro = em_cash ? "Cash insuficiente." : "Gold insuficiente.";
        } else {
            (em_cash ? w.cash : w.gold) -= p;
            conceder(w, op->second.item, op->second.dias, hoje);
        }
    } else if (t == "buyset") {
        const lib::Json& chave = em(m, "set");
        const auto pacote = chave.is_string() ? loja.pacotes.find(chave.get<std::string>()) : loja.pacotes.end();
        if (pacote == loja.pacotes.end()) {
            erro = "Pacote desconhecido.";
        } else if (const std::int64_t p = preco(pacote->second.gold, pacote->second.cash, em_cash); p <= 0) {
            erro = fmt::format("Este pacote não é vendido por {}.", moeda(em_cash));
        } else if (std::all_of(pacote->second.itens.begin(), pacote->second.itens.end(),
                               [&](const auto& i) { return para_sempre(w, i.first); })) {
            erro = "Você já possui todos os itens deste pacote para sempre.";
        } else if ((em_cash ? w.cash : w.gold) < p) {
            erro = em_cash ? "Cash insuficiente." : "Gold insuficiente.";
        } else {
            (em_cash ? w.cash : w.gold) -= p;
            // The set costs its full price even if some items are already permanent; conceder
            // skips those. An unowned item listed twice with 7 days starts the first 7 and stores
            // the others.
            for (const auto& [item, dias] : pacote->second.itens) conceder(w, item, dias, hoje);
        }
    } else if (t == "activate") {
        const lib::Json& texto = em(m, "item");
        const auto item = texto.is_string() ? item_por_texto(texto.get<std::string>()) : std::nullopt;
        const auto g = item ? w.guardados.find(*item) : w.guardados.end();
        if (!item) {
            erro = "Item inválido.";
        } else if (g == w.guardados.end() || g->second <= 0) {
            erro = "Não há dias guardados deste item.";
        } else {
            // Copied before the erase, which invalidates the iterator.
            const std::int64_t dias = g->second;
            w.guardados.erase(g);
            auto p = w.possuidos.find(*item);
            // An absent or expired item starts from now; a running one is extended from its own
            // expiry, so 5 stored days with 2 left end 7 days from now. A permanent item keeps its
            // 0.
            if (p == w.possuidos.end() || (p->second != 0 && p->second <= hoje))
                w.possuidos[*item] = hoje + dias * kDia;
            else if (p->second != 0)
                p->second += dias * kDia;
        }
    } else if (t == "equip") {
        const lib::Json& texto = em(m, "item");
        const auto item = texto.is_string() ? item_por_texto(texto.get<std::string>()) : std::nullopt;
        const std::string categoria = item ? loja.categoria(*item) : std::string();
        const auto p = item ? w.possuidos.find(*item) : w.possuidos.end();
        if (!item || categoria.empty()) {
            erro = "Item inválido.";
        } else if (p == w.possuidos.end()) {
            erro = "Você não possui este item.";
        } else if (p->second != 0 && p->second <= hoje) {
            erro = "O tempo deste item acabou.";
        } else {
            // Each category holds one item, so equipping replaces the previous one.
            w.equipados[categoria] = *item;
        }
    } else {
        const std::string categoria = texto_de(m, "slot");
        // Removing from a category that is already empty succeeds.
        if (!peca(categoria)) erro = "Categoria inválida.";
        else w.equipados.erase(categoria);
    }

    if (com_req) {
        // Refusals are remembered as well as successes, so a resend repeats the first verdict even
        // if the balance has changed since.
        w.respostas.push_back({s.sid, static_cast<std::uint64_t>(*req), erro});
        if (w.respostas.size() > kRespostasLembradas) w.respostas.pop_front();
    }
    responder(erro);
    return true;
}

}  // namespace jogo
