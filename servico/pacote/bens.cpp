/*
 * Builds the shop's data document and its pictures from the weapon and character catalogues plus
 * the tables below. The two catalogues must already be on disk, since a category map filled from
 * them and from EXTRAS drives the rest: it is written out as the document's "slot" object, then
 * read again to choose how each item on sale is drawn. The prices and sets do not depend on the
 * catalogues. The document goes out first and the pictures after it, and the first failed write
 * ends the run with its error.
 */
#include "bens.hpp"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desenho.hpp"
#include "hud.hpp"
#include "nucleo/lib.hpp"

namespace pacote {

using namespace desenho;

namespace {

using lib::Json;

// One purchase option: days (0 permanent), gold, cash, mark (1 "NEW", 2 "HOT").
struct Opcao {
    int dias, gold, cash, marca;
};
struct Bem {
    long long item;
    // The order matters: an option's place here becomes the last digit of its goods id, so
    // inserting or removing one before the end renumbers those after it. New options belong at the
    // end.
    std::vector<Opcao> opcoes;
};

// Prices sized to the new account's 30,000 gold and 1,500 cash: a few rentals, or one
// permanent weapon, or a cash item.
const std::vector<Bem> BENS = {
    {103060, {{0, 5000, 0, 0}}},   // every account owns it: a refusal to see
    {103004, {{7, 1200, 0, 0}, {30, 3500, 0, 0}, {0, 12000, 0, 2}}},
    {104006, {{7, 1000, 0, 0}, {30, 3000, 0, 0}, {0, 10000, 0, 0}}},
    {103003, {{7, 1100, 0, 0}, {0, 11000, 0, 0}}},
    {105003, {{7, 2500, 0, 1}, {30, 6000, 0, 1}, {0, 0, 900, 1}}},
    {106001, {{7, 1300, 0, 0}, {0, 9000, 0, 0}}},
    {104008, {{30, 4200, 0, 2}, {0, 0, 990, 2}}},
    {103015, {{7, 2000, 0, 0}, {30, 5500, 0, 0}}},
    {110001, {{7, 2200, 0, 0}, {0, 16000, 0, 0}}},
    {103020, {{30, 3800, 0, 0}}},
    {103037, {{7, 0, 150, 1}, {0, 0, 1200, 1}}},
    {202003, {{0, 4000, 0, 0}}},
    {202010, {{7, 900, 0, 0}, {30, 2400, 0, 0}, {0, 8000, 0, 0}}},
    {301001, {{0, 3000, 0, 0}}},
    {301005, {{30, 1800, 0, 0}, {0, 6000, 0, 0}}},
    {323001, {{7, 600, 0, 0}, {0, 5000, 0, 0}}},
    {508002, {{30, 1500, 0, 0}}},
    {508003, {{30, 2000, 0, 1}, {0, 7000, 0, 1}}},
    {601005, {{30, 4000, 0, 0}, {0, 0, 700, 0}}},
    {20001, {{7, 800, 0, 0}, {30, 2000, 0, 0}}},
    {20004, {{30, 2600, 0, 0}, {0, 9000, 0, 0}}},
    {20002, {{7, 500, 0, 0}, {0, 4500, 0, 0}}},
    {20003, {{30, 1500, 0, 0}}},
    {30001, {{30, 5000, 0, 2}, {0, 0, 1500, 2}}},
    {40001, {{30, 1200, 0, 1}}},
    {40002, {{0, 0, 400, 0}}},
    {1600006, {{7, 900, 0, 0}, {30, 2500, 0, 0}}},
    {1600201, {{1, 200, 0, 1}}},
    {3400001, {{0, 800, 0, 0}}},
    {3400002, {{0, 0, 300, 1}}},
    // The screen preview's account holds these (the built-in AK-47, three rifles, a handgun,
    // a knife and an item).
    {103119, {{7, 1000, 0, 0}, {0, 11000, 0, 0}}},
    {103342, {{7, 1300, 0, 0}, {30, 3800, 0, 0}, {0, 13000, 0, 0}}},
    {103064, {{30, 3600, 0, 1}, {0, 0, 1100, 1}}},
    {103409, {{7, 1200, 0, 0}, {30, 3500, 0, 0}}},
    {202004, {{30, 1500, 0, 0}, {0, 5000, 0, 0}}},
    {301003, {{30, 1200, 0, 0}, {0, 4000, 0, 0}}},
    {700030, {{0, 0, 250, 0}}},
};

// Goods the catalogues do not name, with their category.
struct Extra {
    long long item;
    const char* nome;
    const char* categoria;
};
// These entries are applied after the catalogues and win over them. A category of one character
// marks a weapon, as a catalogue type does, and the name cards need their names from here for
// their banners.
const Extra EXTRAS[] = {
    {103060, "M4A1", "1"},
    {103119, "AK-47", "1"},
    {700030, "Bônus de Gold", "item"},
    {40001, "Antena tática", "AccT"},
    {40002, "Distintivo Tarvix", "AccF"},
    {1600006, "Bônus de EXP 2x", "item"},
    {1600201, "Bônus EXP (evento)", "item"},
    {3400001, "Cartão Tarvix", "namecard"},
    {3400002, "Cartão Noturno", "namecard"},
};

// Keys are set ids, and each pair under "items" is an item id and its days, 0 for permanent. The
// JSON library reads a braced list of pairs as an object when every pair starts with a string, so
// at least one id per set has to stay a number for "items" to remain an array.
Json conjuntos() {
    Json s = Json::object();
    // A name of digits and " Set" shows as its first item's name and " Set".
    s["900001"] = {{"name", "900001 Set"},
                   {"items", {{103004, 30}, {202010, 30}, {"20001", 30}}},
                   {"gold", 6000},
                   {"cash", 0},
                   {"mark", 1}};
    s["900002"] = {{"name", "Pacote Sniper"}, {"items", {{105003, 7}, {20003, 7}}}, {"gold", 0}, {"cash", 300}, {"mark", 0}};
    // Everything in it is every account's for good: the service refuses it.
    s["900003"] = {{"name", "Pacote Inicial"}, {"items", {{103060, 0}, {202003, 0}}}, {"gold", 1000}, {"cash", 0}, {"mark", 0}};
    return s;
}

// ---- Pictures ------------------------------------------------------------------------------

const Cor ESCURO = rgb(12, 14, 18, 0.92f);

// Layers are painted from back to front: body, face, hair, headgear, badge. A `cabeca` other than
// "Head" or "Beret", the empty string included, leaves the head bare.
Tela pessoa(Cor farda, bool feminina, std::string_view cabeca) {
    Tela t(120, 160);
    const Forma corpo = poligono({{30, 150}, {90, 150}, {84, 84}, {72, 72}, {48, 72}, {36, 84}});
    const Forma rosto = circulo(60, 52, feminina ? 17 : 19);
    t.com_contorno(corpo, farda, 2.5f);
    t.com_contorno(rosto, rgb(214, 170, 130), 2.5f);
    if (feminina) t.encher(uniao(circulo(46, 58, 8), circulo(74, 58, 8)), rgb(70, 44, 28));
    if (cabeca == "Head") t.com_contorno(caixa(38, 28, 82, 50, 14), rgb(70, 82, 60), 2);
    if (cabeca == "Beret") t.com_contorno(caixa(40, 30, 84, 42, 6), rgb(150, 30, 40), 2);
    t.encher(caixa(50, 96, 70, 100), rgb(240, 240, 240, 0.6f));
    return t;
}

// The category picks the shape, and `item` changes it for 20004 alone, so other pieces of one
// category share the same drawing. A category without a branch, such as "AccF" or an empty one,
// ends in the badge of the last branch.
Tela peca(std::string_view categoria, long long item) {
    Tela t(128, 128);
    if (categoria == "Head") {
        const bool fechado = item == 20004;
        t.com_contorno(uniao(circulo(64, 70, 40), caixa(20, 66, 108, 84, 6)), rgb(70, 82, 60), 3);
        if (fechado) t.encher(caixa(34, 72, 94, 90, 6), rgb(30, 40, 50));
    } else if (categoria == "Beret") {
        t.com_contorno(girar(caixa(20, 50, 110, 80, 14), 64, 64, -0.2f), rgb(150, 30, 40), 3);
        t.encher(circulo(40, 62, 8), rgb(230, 200, 80));
    } else if (categoria == "Facegear") {
        t.com_contorno(caixa(14, 56, 114, 66, 4), rgb(40, 40, 44), 2);
        t.com_contorno(uniao(circulo(44, 62, 18), circulo(84, 62, 18)), rgb(60, 110, 150), 3);
    } else if (categoria == "Skin") {
        Forma f = poligono({{30, 120}, {98, 120}, {92, 40}, {64, 14}, {36, 40}});
        // Circles of radius 7 set 9 apart, from x = 30 to x = 102, overlap into a scalloped hem.
        // They are joined to the body before drawing so that the outline runs around the whole
        // shape and not around each circle.
        for (int i = 0; i < 9; ++i) f = uniao(f, circulo(30.0f + 9 * static_cast<float>(i), 120, 7));
        t.com_contorno(f, rgb(70, 100, 50), 3);
    } else if (categoria == "AccT") {
        t.com_contorno(uniao(traco(64, 110, 64, 30, 5), circulo(64, 26, 10)), rgb(150, 160, 170), 3);
    } else {
        t.com_contorno(poligono({{64, 14}, {110, 40}, {100, 100}, {64, 118}, {28, 100}, {18, 40}}), rgb(190, 150, 50), 3);
        t.encher(circulo(64, 64, 16), rgb(250, 230, 160));
    }
    return t;
}

Tela item_de_uso(const Fonte& f, std::string_view texto) {
    Tela t(128, 128);
    t.com_contorno(caixa(14, 24, 114, 110, 12), rgb(60, 120, 180), 3);
    t.encher(caixa(14, 24, 114, 44, 12), rgb(250, 200, 80));
    escrever(t, f, texto, 34, 64, 78, rgb(255, 255, 255), 2);
    return t;
}

Tela cartao(const Fonte& f, std::string_view nome, Cor a, Cor b) {
    Tela t(256, 64);
    t.encher(caixa(0, 0, 256, 64, 8), ESCURO);
    // The mask is inset by 2 pixels, which leaves the dark base showing as a border. The blend
    // runs left to right by column: x = 64 gives 0.25, x = 128 gives 0.5.
    t.pintar(mascara(256, 64, caixa(2, 2, 254, 62, 7)), [&](int x, int) { return mistura(a, b, static_cast<float>(x) / 256); });
    escrever(t, f, nome, 22, 128, 32, rgb(255, 255, 255), 2);
    return t;
}

// An unreadable file and invalid JSON both come back as nullopt, so the caller reports the two
// cases with the same error.
std::optional<Json> ler(const std::filesystem::path& p) {
    auto texto = lib::read_file(p);
    if (!texto) return std::nullopt;
    auto j = lib::parse_json(*texto);
    if (!j) return std::nullopt;
    return std::move(*j);
}

}  // namespace

std::expected<void, std::string> gerar_bens(const std::filesystem::path& dir) {
    const auto armas = ler(dir / "static" / "game" / "weapons.json");
    const auto personagens = ler(dir / "static" / "game" / "charas.json");
    if (!armas || !personagens) return std::unexpected(std::string("faltam os catalogos para a loja"));

    Json slot = Json::object(), nome = Json::object();
    std::map<long long, std::string> categorias;
    std::set<long long> com_icone;   // weapons whose side view the HUD writer draws
    for (const Json& w : (*armas)["weapons"]) {
        // Recorded before the type check, so a weapon without a type still counts as having its
        // icon although it gets no category here.
        if (w.contains("item") && w["item"].is_number_integer()) com_icone.insert(w["item"].get<long long>());
        if (!w.contains("type") || !w["type"].is_number_integer()) continue;
        // The type is kept as text, and the picture loop tells weapons by a category of exactly
        // one character: type 4 becomes "4" and is a weapon, while a type of 10 would be drawn as
        // a character part.
        categorias[w["item"].get<long long>()] = std::to_string(w["type"].get<int>());
    }
    std::map<long long, std::pair<bool, std::string>> pessoas;   // id -> (female, default head part's category)
    for (const Json& c : (*personagens)["charas"]) {
        const long long id = c["id"].get<long long>();
        categorias[id] = c["team"].get<int>() != 0 ? "blue" : "red";
        const Json& partes = c["parts"];
        // A beret wins when the default parts hold both kinds of headgear, and the empty string
        // stands for neither.
        pessoas[id] = {c.value("female", false), partes.contains("Beret") ? "Beret" : partes.contains("Head") ? "Head" : ""};
    }
    // Part ids are the keys of a JSON object, hence text. A key that does not start with a number
    // makes std::stoll throw, and nothing here catches it.
    for (const auto& [id, p] : (*personagens)["parts"].items()) categorias[std::stoll(id)] = p["cat"].get<std::string>();
    for (const Extra& e : EXTRAS) {
        categorias[e.item] = e.categoria;
        nome[std::to_string(e.item)] = e.nome;
    }
    for (const auto& [id, c] : categorias) slot[std::to_string(id)] = c;

    Json goods = Json::object();
    for (const Bem& b : BENS) {
        Json linhas = Json::array();
        for (std::size_t k = 0; k < b.opcoes.size(); ++k) {
            const Opcao& o = b.opcoes[k];
            // For item 103004 the three options get ids 1030041, 1030042 and 1030043. One digit
            // leaves room for nine options: an eleventh would give 1030051, the first id of item
            // 103005.
            linhas.push_back({b.item * 10 + static_cast<long long>(k) + 1, o.dias, o.gold, o.cash, o.marca});
        }
        // Rows are stored by item, so a second entry for the same item in BENS would replace the
        // first one's options.
        goods[std::to_string(b.item)] = std::move(linhas);
    }
    const Json doc = {{"goods", goods}, {"slot", slot}, {"name", nome}, {"sets", conjuntos()}};
    // The document is in place before the font is opened or a picture drawn, so an error returned
    // further down can leave a new goods.json beside missing or older pictures.
    if (auto r = lib::write_file_atomic(dir / "goods.json", doc.dump(1)); !r) return r;

    auto fonte = Fonte::abrir();
    if (!fonte) return std::unexpected(fonte.error());
    // Weapons have their side views from the HUD writer; every other goods item gets one here.
    for (const Bem& b : BENS) {
        // Indexing adds an empty category for an item that no source named. The document is
        // already written by then, so "slot" is unaffected, and the item falls through to the
        // badge picture.
        const std::string& cat = categorias[b.item];
        const std::string caminho = "rml/items/" + std::to_string(b.item) + ".png";
        std::optional<Tela> t;
        if (cat == "red" || cat == "blue") {
            continue;   // every character's picture is written below
        } else if (cat == "item") {
            if (b.item == 1600201) continue;   // shares the picture of 1600006
            t = item_de_uso(*fonte, b.item == 700030 ? "+G" : "2x");
        } else if (cat == "namecard") {
            continue;
        } else if (cat.size() != 1) {
            t = peca(cat, b.item);
        } else if (!com_icone.contains(b.item)) {
            // A built-in weapon the catalogue does not list (the AK-47): a rifle's side view.
            t = icone_de_arma(Json{{"className", "AssaultRifle"}, {"name", nome[std::to_string(b.item)]}});
        }
        // `t` stays empty for a weapon that has its side view already, and nothing is written for
        // it.
        if (t)
            if (auto ok = escrever_png(dir, caminho, *t); !ok) return ok;
    }
    // Goes over the whole character catalogue, so characters that are not on sale get a picture
    // too.
    for (const auto& [id, p] : pessoas) {
        const std::string c = categorias[id];
        if (auto ok = escrever_png(dir, "rml/items/" + std::to_string(id) + ".png",
                                   pessoa(c == "red" ? rgb(150, 60, 50) : rgb(50, 80, 150), p.first, p.second));
            !ok)
            return ok;
    }
    const std::pair<long long, std::array<Cor, 2>> cartoes[] = {
        {3400001, {rgb(40, 70, 130), rgb(200, 140, 40)}}, {3400002, {rgb(20, 20, 40), rgb(90, 40, 120)}}};
    // The name is read back from `nome`, which holds only the EXTRAS entries. A card id missing
    // there would yield a null, and converting that to a string throws.
    for (const auto& [id, cores] : cartoes)
        if (auto ok = escrever_png(dir, "rml/namecards/" + std::to_string(id) + ".png",
                                   cartao(*fonte, nome[std::to_string(id)].get<std::string>(), cores[0], cores[1]));
            !ok)
            return ok;
    return {};
}

}  // namespace pacote
