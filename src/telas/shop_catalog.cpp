// The goods catalogue from its three documents, its loader thread, and the lookups and labels
// the shop and the inventory share.
#include "telas/shop_catalog.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace telas::shop_catalog {

namespace {

using lib::Json;

// Paths handed to the fetch callbacks. The goods document is required; the weapon and character
// documents only enrich it, and the last one also supplies the parts.
constexpr std::string_view kGoods = "/goods.json";
constexpr std::string_view kArmas = "/static/game/weapons.json";
constexpr std::string_view kPersonagens = "/static/game/charas.json";

// The item codes the service uses for some items in the account object.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kCodigos{{{"103060", "m4a1"},
                                                                                  {"103004", "k2"},
                                                                                  {"103119", "ak47"},
                                                                                  {"103036", "aug"},
                                                                                  {"202003", "k5"},
                                                                                  {"301001", "m7"},
                                                                                  {"407001", "k400"}}};

// One shared null that outlives every caller, so em can return a reference even when nothing was
// found. A function-local static is initialised once even if two threads arrive together.
const Json& nulo() {
    static const Json kNulo;
    return kNulo;
}

// A missing key reads as null, which lets lookups be chained without checks: em(em(w, "rec"),
// "vMax") is null when "rec" is absent. A found value is a reference into j, so j must outlive it.
const Json& em(const Json& j, std::string_view k) {
    const Json* v = lib::member(j, k);
    return v ? *v : nulo();
}

// A whole JSON number within the signed 64-bit range, also when written with a zero fraction
// (30.0): the documents' writers may print any number as a float.
std::optional<std::int64_t> inteiro(const Json& v) {
    // Integers are taken directly, before the route through double, which cannot hold every whole
    // number above 2^53.
    if (auto i = lib::json_int(v)) return i;
    if (!v.is_number_float()) return std::nullopt;
    // 30.0 gives 30 and 30.5 gives nothing. The range test must come before the cast, since
    // converting an out-of-range double to an integer is undefined.
    const double d = v.get<double>();
    // 2^63 is exact as a double; the range test also turns NaN and the infinities away.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}
std::int64_t inteiro_ou_0(const Json& v) { return inteiro(v).value_or(0); }
double numero(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Texts from outside are kept valid UTF-8 and no longer than a label needs.
std::string texto_limpo(std::string_view s) {
    // The limit is in bytes, so the cut may land inside a character. Stepping back over
    // continuation bytes (10xxxxxx) drops that character whole: if the limit falls on the second
    // byte of "ã", its first byte goes too.
    std::string t = lib::is_utf8(s) ? std::string(s) : lib::utf8_lossy(s);
    if (t.size() <= kTextoMax) return t;
    std::size_t corte = kTextoMax;
    while (corte > 0 && (static_cast<unsigned char>(t[corte]) & 0xC0) == 0x80) --corte;
    t.resize(corte);
    return t;
}
// The default replaces only values that are not strings; an empty string from the document stays
// empty.
std::string texto(const Json& v, std::string_view def) {
    return v.is_string() ? texto_limpo(v.get_ref<const std::string&>()) : std::string(def);
}

// An absent body and one that does not parse both become none, so callers have a single failure
// case.
std::optional<Json> documento(std::optional<std::string_view> corpo) {
    if (!corpo) return std::nullopt;
    auto j = lib::parse_json(*corpo);
    if (!j) return std::nullopt;
    return std::move(*j);
}

// Changes ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A weapon row before merging. The type decides the melee and thrown flags, and also the slot of a
// weapon that has no goods entry.
struct Arma {
    std::string name, class_name;
    WeaponStats stats;
    std::int64_t type = 0;
    bool ok = true;
};
struct Personagem {
    std::string name;
    std::int32_t team = 0;
};
// A part row before merging; cat becomes the item's slot when the goods document does not list the
// part.
struct Peca {
    std::string name, cat;
};

// Tables keyed by id in first-seen order, a later entry replacing an earlier one in place.
template <class V>
struct Tabela {
    // Maps an id to its index in linhas. Rows are never removed or reordered, so the indexes stay
    // right.
    std::map<std::int64_t, std::size_t> onde;
    std::vector<std::pair<std::int64_t, V>> linhas;
    void por(std::int64_t id, V v) {
        if (auto it = onde.find(id); it != onde.end()) {
            linhas[it->second].second = std::move(v);
            return;
        }
        // At the cap new ids are dropped, while ids already present can still be replaced by the
        // branch above.
        if (linhas.size() >= kItensMax) return;
        onde.emplace(id, linhas.size());
        linhas.emplace_back(id, std::move(v));
    }
    // The pointer goes into linhas and may dangle after a later por, so tables are filled
    // completely before they are searched.
    const V* achar(std::int64_t id) const {
        auto it = onde.find(id);
        return it == onde.end() ? nullptr : &linhas[it->second].second;
    }
};

Tabela<Arma> tabela_de_armas(const std::optional<Json>& doc) {
    Tabela<Arma> t;
    if (!doc) return t;
    const Json& lista = em(*doc, "weapons");
    if (!lista.is_array()) return t;
    for (const Json& w : lista) {
        const auto item = inteiro(em(w, "item"));
        const Json& nome = em(w, "name");
        // An entry needs a whole-number id and a text name; anything else is skipped without
        // failing the rest of the list.
        if (!item || !nome.is_string()) continue;
        Arma a;
        a.name = texto(nome, "");
        a.type = inteiro_ou_0(em(w, "type"));
        a.stats.damage = numero(em(w, "damage"));
        a.stats.delay = numero(em(w, "delay"));
        a.stats.mag = numero(em(w, "mag"));
        a.stats.max = numero(em(w, "max"));
        a.stats.v_max = numero(em(em(w, "rec"), "vMax"));
        a.stats.h_max = numero(em(em(w, "rec"), "hMax"));
        // Only the first element of "mv" is used; an absent or empty list leaves the stat at its
        // default.
        if (const Json& mv = em(w, "mv"); mv.is_array() && !mv.empty()) a.stats.mv = numero(mv[0]);
        a.stats.melee = a.type == 3;
        a.stats.thrown = a.type == 4 || a.type == 5;
        a.class_name = minusculas(texto(em(w, "className"), ""));
        const Json& ok = em(w, "ok");
        // Only an explicit boolean counts, so a missing "ok" means true. A weapon marked false is
        // kept with its flag, unlike a character, which is left out.
        a.ok = ok.is_boolean() ? ok.get<bool>() : true;
        t.por(*item, std::move(a));
    }
    return t;
}

Tabela<Personagem> tabela_de_personagens(const std::optional<Json>& doc) {
    Tabela<Personagem> t;
    if (!doc) return t;
    const Json& lista = em(*doc, "charas");
    if (!lista.is_array()) return t;
    for (const Json& c : lista) {
        if (const Json& ok = em(c, "ok"); ok.is_boolean() && !ok.get<bool>()) continue;
        const auto time = inteiro(em(c, "team"));
        const auto id = inteiro(em(c, "id"));
        // A character without a whole, non-negative team or without an id is skipped; a missing
        // name is let through as empty.
        if (!time || *time < 0 || !id) continue;
        Personagem p;
        p.name = texto(em(c, "name"), "");
        std::replace(p.name.begin(), p.name.end(), '_', ' ');
        // Kept in 32 bits as the screens hold it; only 0 and "not 0" mean anything.
        p.team = static_cast<std::int32_t>(static_cast<std::uint32_t>(*time));
        t.por(*id, std::move(p));
    }
    return t;
}

Tabela<Peca> tabela_de_pecas(const std::optional<Json>& doc) {
    Tabela<Peca> t;
    if (!doc) return t;
    const Json& partes = em(*doc, "parts");
    if (!partes.is_object()) return t;
    // Parts are an object keyed by the id in text form, not a list; keys that are not numbers are
    // ignored.
    for (const auto& [chave, v] : partes.items()) {
        const auto id = lib::parse_i64(chave);
        if (!id) continue;
        t.por(*id, Peca{texto(em(v, "name"), ""), texto(em(v, "cat"), "")});
    }
    return t;
}

// Fields go by position: [7, 30, 500] sets goods_id 7, days 30 and gold 500, and leaves cash and
// mark at their defaults. Extra elements are ignored, and a value that is no array gives a default
// row.
PriceRow linha(const Json& v) {
    PriceRow r;
    if (!v.is_array()) return r;
    std::int64_t* campos[] = {&r.goods_id, &r.days, &r.gold, &r.cash, &r.mark};
    for (std::size_t i = 0; i < 5 && i < v.size(); ++i) *campos[i] = inteiro_ou_0(v[i]);
    return r;
}

// The id may be a number or its text, but the second value must be a number: both ["1001", 30] and
// [1001, 30] give {1001, 30}. Whatever cannot be read becomes 0.
std::pair<std::int64_t, std::int64_t> item_de_conjunto(const Json& v) {
    if (!v.is_array() || v.empty()) return {0, 0};
    std::int64_t id = 0;
    if (v[0].is_number()) id = inteiro_ou_0(v[0]);
    else if (v[0].is_string()) id = lib::parse_i64(v[0].get_ref<const std::string&>()).value_or(0);
    return {id, v.size() > 1 ? inteiro_ou_0(v[1]) : 0};
}

GoodsSet conjunto(const std::string& chave, const Json& v) {
    GoodsSet s;
    s.key = texto_limpo(chave);
    // Without a text name the set shows its key, already cleaned and shortened.
    s.name = texto(em(v, "name"), s.key);
    if (const Json& itens = em(v, "items"); itens.is_array())
        for (const Json& i : itens) {
            if (s.items.size() >= kItensPorConjuntoMax) break;
            s.items.push_back(item_de_conjunto(i));
        }
    s.gold = inteiro_ou_0(em(v, "gold"));
    s.cash = inteiro_ou_0(em(v, "cash"));
    s.mark = inteiro_ou_0(em(v, "mark"));
    return s;
}

// The view points into the bytes held by corpo and owns nothing, so it must be parsed before corpo
// goes away.
std::optional<std::string_view> texto_do_corpo(const std::expected<std::vector<std::uint8_t>, std::string>& corpo) {
    if (!corpo) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(corpo->data()), corpo->size());
}

}  // namespace

std::optional<std::int64_t> numero_inteiro(const lib::Json& v) { return inteiro(v); }

// ---- Catalogue ------------------------------------------------------------------------------

const GoodsItem* GoodsCatalogue::get(std::int64_t id) const {
    // Null for an unknown id; display_name then shows the bare number.
    auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second;
}

std::string GoodsCatalogue::display_name(std::int64_t id) const {
    if (const GoodsItem* g = get(id)) return g->name;
    return fmt::format("{}", id);
}

namespace {

// Merges the three sources. Entries of "goods" come first and alone enter order; weapons,
// characters and parts without one are added to items only, so they can be looked up but have no
// price rows.
GoodsCatalogue montar(const Json& bens_doc, const std::optional<Json>& doc_armas, const std::optional<Json>& doc_personagens) {
    GoodsCatalogue c;
    const Json* bens = &bens_doc;
    const Tabela<Arma> armas = tabela_de_armas(doc_armas);
    const Tabela<Personagem> personagens = tabela_de_personagens(doc_personagens);
    const Tabela<Peca> pecas = tabela_de_pecas(doc_personagens);

    const Json& slots = em(*bens, "slot");
    const Json& nomes = em(*bens, "name");
    if (const Json& lista = em(*bens, "goods"); lista.is_object()) {
        for (const auto& [chave, valor] : lista.items()) {
            const auto id = lib::parse_i64(chave);
            if (!id) continue;
            if (c.order.size() >= kItensMax) break;
            GoodsItem g;
            g.id = *id;
            if (valor.is_array())
                for (const Json& r : valor) {
                    if (g.rows.size() >= kLinhasPorItemMax) break;
                    g.rows.push_back(linha(r));
                }
            // Slot and name are looked up by the original key text, not the parsed number. An item
            // without a slot text goes to "1".
            g.slot = texto(em(slots, chave), "1");
            g.name = texto(em(nomes, chave), "");
            // The tables are tried as weapon, character, then part, and the first match wins. A
            // weapon or character name replaces the goods name even when empty, while an empty
            // part name keeps it.
            if (const Arma* a = armas.achar(*id)) {
                g.name = a->name;
                g.class_name = a->class_name;
                g.stats = a->stats;
                g.ok = a->ok;
            } else if (const Personagem* p = personagens.achar(*id)) {
                g.name = p->name;
                g.team = p->team;
            } else if (const Peca* pc = pecas.achar(*id); pc && !pc->name.empty()) {
                g.name = pc->name;
            }
            // Last resort when no source gave a name: the item shows its key.
            if (g.name.empty()) g.name = texto_limpo(chave);
            c.items.insert_or_assign(*id, std::move(g));
            c.order.push_back(*id);
        }
    }
    // The keys are text, where "1000" sorts before "999"; sorting the parsed ids gives numeric
    // order.
    std::stable_sort(c.order.begin(), c.order.end());

    for (const auto& [id, a] : armas.linhas) {
        // Skipping ids already present protects the goods entry and its prices. Types 1 to 5
        // become the slot text, so type 3 lands in slot "3"; other types are not added.
        if (a.type < 1 || a.type > 5 || c.items.contains(id)) continue;
        GoodsItem g;
        g.id = id;
        g.name = a.name;
        g.slot = fmt::format("{}", a.type);
        g.class_name = a.class_name;
        g.stats = a.stats;
        g.ok = a.ok;
        c.items.emplace(id, std::move(g));
    }
    for (const auto& [id, p] : personagens.linhas) {
        // Weapons were added first, so an id found in both tables stays a weapon.
        if (c.items.contains(id)) continue;
        GoodsItem g;
        g.id = id;
        g.name = p.name;
        // Team 0 goes to the "red" slot and any other team to "blue".
        g.slot = p.team != 0 ? "blue" : "red";
        g.team = p.team;
        c.items.emplace(id, std::move(g));
    }
    for (const auto& [id, p] : pecas.linhas) {
        if (c.items.contains(id)) continue;
        GoodsItem g;
        g.id = id;
        g.name = p.name;
        g.slot = p.cat;
        c.items.emplace(id, std::move(g));
    }

    if (const Json& conjuntos = em(*bens, "sets"); conjuntos.is_object())
        for (const auto& [chave, valor] : conjuntos.items()) {
            // Sets past the cap are dropped, as are items past the per-set cap in conjunto.
            if (c.sets.size() >= kConjuntosMax) break;
            c.sets.push_back(conjunto(chave, valor));
        }
    return c;
}

}  // namespace

GoodsCatalogue build_from_documents(std::optional<std::string_view> goods, std::optional<std::string_view> weapons,
                                    std::optional<std::string_view> charas) {
    const std::optional<Json> bens = documento(goods);
    // Without readable goods the catalogue is empty, even if the other two documents are fine.
    // Either of those may be missing; the goods then keep their own names.
    if (!bens) return {};
    return montar(*bens, documento(weapons), documento(charas));
}

GoodsCatalogue build_catalogue(const Busca& fetch, const Busca& refetch) {
    const auto corpo = [](const Busca& busca, std::string_view caminho) -> std::expected<std::vector<std::uint8_t>, std::string> {
        // A throwing callback becomes an ordinary failed result, so trouble with the weapon or
        // character document still leaves a catalogue built from the goods.
        try {
            return busca(std::string(caminho));
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
            return std::unexpected(std::string("falha ao buscar"));
        }
    };
    // A body that came whole but does not read is fetched once more past the cache.
    const auto ler = [&](std::string_view caminho) {
        const auto c = corpo(fetch, caminho);
        std::optional<Json> doc = documento(texto_do_corpo(c));
        // Only a body that arrived but did not parse is asked for again, and only once; a failed
        // fetch is not repeated. The refetch callback may be empty. The temporary body lives until
        // the end of this statement, long enough to be parsed.
        if (!doc && c && refetch) doc = documento(texto_do_corpo(corpo(refetch, caminho)));
        return doc;
    };
    // The goods are read first because nothing can be built without them; on failure the other two
    // are not requested.
    const std::optional<Json> doc = ler(kGoods);
    if (!doc) return {};
    const auto armas = ler(kArmas);
    const auto personagens = ler(kPersonagens);
    return montar(*doc, armas, personagens);
}

GoodsCatalogue build_catalogue(content::ContentClient& client) {
    // Capturing the client by reference is fine here because both callbacks are used only during
    // this call.
    return build_catalogue([&client](const std::string& path) { return client.get(path); },
                           [&client](const std::string& path) { return client.get_fresh(path); });
}

// Returns at once; the worker sends exactly one catalogue when the build returns, an empty one if
// the goods could not be read. The callbacks move into the worker, so whatever they refer to must
// live until it finishes.
lib::Canal<GoodsCatalogue> spawn_loader(Busca fetch, Busca refetch) {
    lib::Canal<GoodsCatalogue> canal;
    try {
        trabalhadores::iniciar([tx = canal.sender(), fetch = std::move(fetch), refetch = std::move(refetch)]() mutable {
            tx.send(build_catalogue(fetch, refetch));
        });
    } catch (const std::system_error&) {
        lib::fatal("failed to spawn thread");
    }
    return canal;
}

// ---- Lookups and labels -------------------------------------------------------------------

std::string item_id_text(std::string_view code) {
    // "m4a1" gives "103060"; a code not in the table is returned unchanged, so plain id texts pass
    // through.
    for (const auto& [id, c] : kCodigos)
        if (c == code) return std::string(id);
    return std::string(code);
}

std::string item_key_text(std::int64_t id) {
    // The reverse lookup: 103060 gives "m4a1" and an id not in the table gives its decimal text.
    // The table holds ids as text, hence the comparison with the formatted number.
    const std::string decimal = fmt::format("{}", id);
    for (const auto& [i, c] : kCodigos)
        if (i == decimal) return std::string(c);
    return decimal;
}

std::int64_t pending_days(const lib::Json& account, std::int64_t id) {
    const Json& pendentes = em(account, "pending");
    if (!pendentes.is_object()) return 0;
    // The account may key an item by its code or by its number. The code is tried first, and the
    // number also serves when the value under the code is not whole. No entry at all means 0 days.
    if (auto d = inteiro(em(pendentes, item_key_text(id)))) return *d;
    return inteiro_ou_0(em(pendentes, fmt::format("{}", id)));
}

std::optional<std::int64_t> owned_expiry(const lib::Json& account, std::int64_t id) {
    const Json& possuidos = em(account, "owned");
    if (!possuidos.is_object()) return std::nullopt;
    // Here the number is tried only if the code key is absent; an unreadable value under the code
    // does not fall through to it.
    const Json* v = lib::member(possuidos, item_key_text(id));
    if (!v) v = lib::member(possuidos, fmt::format("{}", id));
    if (!v) return std::nullopt;
    // An entry that cannot be read still counts as owned, but with kExpirada instead of 0, which
    // remaining_label shows as permanent.
    return inteiro(*v).value_or(kExpirada);
}

// 0 days stands for a permanent item, not for an expired one.
std::string days_label(std::int64_t days) {
    if (days == 0) return "Perm.";
    if (days == 1) return "1 Dia";
    return fmt::format("{} Dias", days);
}

std::string remaining_label(const lib::Json& account, std::int64_t id, bool compact, std::int64_t now) {
    const std::optional<std::int64_t> expira = owned_expiry(account, id);
    const std::int64_t guardados = pending_days(account, id);
    // Expiry 0 means permanent; stored days are not mentioned then, as they could add nothing.
    if (expira && *expira == 0) return compact ? "Perm." : "Permanente";
    if (expira) {
        // In a wide float: no expiry or clock can overflow the difference.
        const long double falta =
            std::ceil((static_cast<long double>(*expira) - static_cast<long double>(now)) / 86400.0L);
        // Expiry and now are in seconds and part days round up: 90000 seconds left is 1.04 days,
        // shown as 2. A past expiry stays at 0, and a value too large for the integer is held at
        // its maximum before the cast.
        std::int64_t dias = 0;
        if (falta >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
            dias = std::numeric_limits<std::int64_t>::max();
        else if (falta > 0)
            dias = static_cast<std::int64_t>(falta);
        std::string s = compact ? fmt::format("{}d", dias) : fmt::format("{} dia(s)", dias);
        // Days still stored are shown beside the running ones, as in "2d +7d guardados" in the
        // compact form.
        if (guardados >= 1) s += fmt::format(" +{}d guardados", guardados);
        return s;
    }
    // Reached only when the item is not in "owned": stored days alone get their own label, and
    // without them the item counts as not owned.
    if (guardados >= 1)
        return compact ? fmt::format("Guardado {}d", guardados)
                       : fmt::format("Guardado: {} dia(s) (ative no inventário)", guardados);
    return "Não possui";
}

}  // namespace telas::shop_catalog
