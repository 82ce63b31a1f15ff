// The goods catalogue from its three documents (small fixtures, then the pack the local
// service serves): ids and rows, names and slots from the other catalogues, the items not on
// sale, the sets, the failures; and the lookups and labels over the account object.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "espera_teste.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"
#include "telas/inventario.hpp"
#include "telas/shop_catalog.hpp"

namespace {

namespace sc = telas::shop_catalog;
using sc::PriceRow;

constexpr std::string_view kArmas = R"({"weapons":[
  {"item":103004,"name":"K-2","type":1,"damage":27,"delay":0.075,"mag":30,"max":120,
   "rec":{"vMax":11,"hMax":4.2},"mv":[80,33],"className":"AssaultRifle"},
  {"item":202003,"name":"K-5","type":2,"className":"HandGun","ok":false},
  {"item":999001,"name":"Torre","type":0,"damage":5,"className":"Turret"},
  {"item":999002,"name":"Mira","type":6},
  {"item":-7,"name":"Negativa","type":3},
  {"item":1.5,"name":"Fracao","type":1},
  {"item":"301001","name":"Texto","type":3},
  {"item":301001,"type":3},
  {"item":508001,"name":"Fumaca_A","type":5},
  {"item":508001,"name":"Fumaca","type":5,"className":"Throwing"},
  {"item":104006,"name":"","type":1}
]})";

constexpr std::string_view kPersonagens = R"({"charas":[
  {"id":601001,"team":0,"ok":true,"name":"Night_Owl"},
  {"id":602002,"team":2,"name":"Bravo"},
  {"id":601003,"team":0,"ok":false,"name":"Fora"},
  {"id":601004,"team":-1,"name":"Negativo"},
  {"id":601006,"team":1.5,"name":"Fracao"},
  {"id":"601007","team":1,"name":"Texto"},
  {"id":20009,"team":1,"name":"Ambos"}
 ],
 "parts":{"20001":{"name":"Capacete","cat":"Head"},"x1":{"name":"Ruim","cat":"Head"},
          "20009":{"name":"Tambem_peca","cat":"Belt"},"30001":{"cat":"Skin"},"999002":{"name":"Peca","cat":"AccT"}}})";

constexpr std::string_view kBens = R"({
 "goods":{
   "103004":[[1030041,7,1200,0,0],[1030042,0,12000,0,2]],
   "40001":[[400011,30,1200,0,1]],
   "+7":[[71,1,2,3,4]],
   "7":[[72,5,6,7,8]],
   "abc":[[1]],
   "":[[2]],
   "+":[[3]],
   "-":[[4]],
   "-5":[[5,30],77,[6,1.5,"9",3,0,99]],
   "601001":[],
   "20001":[[200011,7,800,0,0]]
 },
 "slot":{"40001":"AccT","-5":"","20001":"Head"},
 "name":{"103004":"Outro nome","40001":"Antena","7":"Sete"},
 "sets":{
   "900001":{"name":"900001 Set","items":[[103004,30],["202003",7],[103060],103060,["x",2]],"gold":6000,"cash":0,"mark":1},
   "zz":{"items":[]},
   "900002":5
 }})";

sc::GoodsCatalogue fixture() { return sc::build_from_documents(kBens, kArmas, kPersonagens); }

TEST(GoodsCatalogue, GoodsIdsRowsAndNames) {
    const sc::GoodsCatalogue c = fixture();
    // Ascending, keys that are no decimal ids skipped, 7 listed twice (+7 and 7).
    EXPECT_EQ(c.order, (std::vector<std::int64_t>{-5, 7, 7, 20001, 40001, 103004, 601001}));
    struct Caso {
        std::int64_t id;
        std::string nome, slot;
        std::vector<PriceRow> linhas;
    };
    const Caso casos[] = {
        // The weapon's name wins over the document's.
        {103004, "K-2", "1", {{1030041, 7, 1200, 0, 0}, {1030042, 0, 12000, 0, 2}}},
        {40001, "Antena", "AccT", {{400011, 30, 1200, 0, 1}}},
        // The later member of one numeric id wins.
        {7, "Sete", "1", {{72, 5, 6, 7, 8}}},
        // Short rows padded, a bare number five zeros, fractions and texts 0; an empty slot
        // stays empty; no name anywhere: the key as written.
        {-5, "-5", "", {{5, 30, 0, 0, 0}, {0, 0, 0, 0, 0}, {6, 0, 0, 3, 0}}},
        {601001, "Night Owl", "1", {}},
        {20001, "Capacete", "Head", {{200011, 7, 800, 0, 0}}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.id);
        const sc::GoodsItem* g = c.get(k.id);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->name, k.nome);
        EXPECT_EQ(g->slot, k.slot);
        EXPECT_EQ(g->rows, k.linhas);
    }
    const sc::GoodsItem& k2 = *c.get(103004);
    ASSERT_TRUE(k2.stats);
    EXPECT_EQ(k2.class_name, "assaultrifle");
    EXPECT_DOUBLE_EQ(k2.stats->damage, 27);
    EXPECT_DOUBLE_EQ(k2.stats->h_max, 4.2);
    EXPECT_DOUBLE_EQ(k2.stats->mv, 80);
    EXPECT_EQ(c.get(601001)->team, 0);
}

TEST(GoodsCatalogue, WeaponsCharactersAndPartsNotOnSale) {
    const sc::GoodsCatalogue c = fixture();
    struct Caso {
        std::int64_t id;
        bool existe;
        std::string nome, slot;
        std::int32_t team;
        bool ok;
    };
    const Caso casos[] = {
        {202003, true, "K-5", "2", 0, false},
        {-7, true, "Negativa", "3", 0, true},
        {508001, true, "Fumaca", "5", 0, true},   // the later element replaces the earlier
        {104006, true, "", "1", 0, true},          // weapons keep an empty name
        {999001, false, "", "", 0, true},          // type 0 and 6 are no entries of their own
        {602002, true, "Bravo", "blue", 2, true},
        {601003, false, "", "", 0, true},          // "ok" false, a negative or fractional team, a text id: ignored
        {601004, false, "", "", 0, true},
        {601006, false, "", "", 0, true},
        {601007, false, "", "", 0, true},
        {20009, true, "Ambos", "blue", 1, true},   // a character before a part
        {30001, true, "", "Skin", 0, true},
        {999002, true, "Peca", "AccT", 0, true},   // a type-6 weapon gives way to the part
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.id);
        const sc::GoodsItem* g = c.get(k.id);
        ASSERT_EQ(g != nullptr, k.existe);
        if (!g) continue;
        EXPECT_EQ(g->name, k.nome);
        EXPECT_EQ(g->slot, k.slot);
        EXPECT_EQ(g->team, k.team);
        EXPECT_EQ(g->ok, k.ok);
        EXPECT_TRUE(g->rows.empty());
    }
    EXPECT_EQ(c.display_name(30001), "");
    EXPECT_EQ(c.display_name(103060), "103060");
    EXPECT_EQ(c.display_name(-5), "-5");
}

TEST(GoodsCatalogue, SetsInDocumentOrder) {
    const sc::GoodsCatalogue c = fixture();
    ASSERT_EQ(c.sets.size(), 3u);
    EXPECT_EQ(c.sets[0].key, "900001");
    EXPECT_EQ(c.sets[0].name, "900001 Set");
    EXPECT_EQ(c.sets[0].items, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                   {103004, 30}, {202003, 7}, {103060, 0}, {0, 0}, {0, 2}}));
    EXPECT_EQ(c.sets[0].gold, 6000);
    EXPECT_EQ(c.sets[0].mark, 1);
    EXPECT_EQ(c.sets[1].name, "zz");   // named by its key
    EXPECT_TRUE(c.sets[1].items.empty());
    EXPECT_EQ(c.sets[2].name, "900002");
}

TEST(GoodsCatalogue, EmptyGoodsStillNamesEveryItem) {
    const sc::GoodsCatalogue c = sc::build_from_documents(R"({"goods":{}})", kArmas, kPersonagens);
    EXPECT_TRUE(c.order.empty());
    EXPECT_TRUE(c.get(202003) && c.get(602002) && c.get(20001));
    // Without the other two documents the goods keep their own names.
    const sc::GoodsCatalogue s = sc::build_from_documents(kBens, std::nullopt, "nao e json");
    EXPECT_EQ(s.get(103004)->name, "Outro nome");
    EXPECT_FALSE(s.get(103004)->stats);
    EXPECT_EQ(s.get(601001)->name, "601001");
    EXPECT_EQ(s.items.size(), 6u);
}

// The loader: the goods document first; when it fails nothing else is asked and nothing is
// logged: the empty catalogue. A body that came but does not read is asked once more from
// the second fetcher (past the cache); one that did not come is not.
TEST(GoodsCatalogue, FailureOfTheGoodsDocument) {
    teste::Pasta pasta{"shop_catalog_falha"};
    lib::open_log_file(pasta.p / "jogo.log");
    using Corpo = std::expected<std::vector<std::uint8_t>, std::string>;
    struct Caso {
        std::optional<std::string> corpo;
        std::vector<std::string> pedidos;
    };
    for (const Caso& k : {Caso{std::nullopt, {"/goods.json"}}, Caso{"{nao json", {"/goods.json", "/goods.json de novo"}}}) {
        std::vector<std::string> pedidos;
        const auto busca = [&](std::string sufixo) {
            return [&, sufixo](const std::string& path) -> Corpo {
                pedidos.push_back(path + sufixo);
                if (!k.corpo) return std::unexpected(path + ": recusado");
                return std::vector<std::uint8_t>(k.corpo->begin(), k.corpo->end());
            };
        };
        const sc::GoodsCatalogue c = sc::build_catalogue(busca(""), busca(" de novo"));
        EXPECT_EQ(pedidos, k.pedidos);
        EXPECT_TRUE(c.order.empty() && c.items.empty() && c.sets.empty());
    }
    // A fetcher that throws is a failure like any other.
    const sc::GoodsCatalogue c = sc::build_catalogue([](const std::string&) -> Corpo { throw std::runtime_error("x"); });
    EXPECT_TRUE(c.items.empty());
    lib::open_log_file("/dev/null");
    EXPECT_EQ(lib::read_file(pasta.p / "jogo.log").value_or("?"), "");
}

// The pack the local service serves, through the loader thread and a real content client:
// every goods item is named, and has a picture in the pack.
TEST(GoodsCatalogue, ThePacksGoodsThroughTheLoader) {
    teste::ServicoTeste srv("shop_catalog");
    auto cliente = std::make_shared<content::ContentClient>(srv.cliente());
    lib::Canal<sc::GoodsCatalogue> canal = sc::spawn_loader([cliente](const std::string& p) { return cliente->get(p); });
    std::optional<sc::GoodsCatalogue> c;
    ASSERT_TRUE(teste::esperar_ate([&] {
        c = canal.try_recv();
        return c.has_value();
    }));
    EXPECT_GE(c->order.size(), 20u);
    EXPECT_GE(c->sets.size(), 2u);
    const std::filesystem::path pacote = TARVIX_PACOTE_DIR;
    for (std::int64_t id : c->order) {
        SCOPED_TRACE(id);
        const sc::GoodsItem& g = *c->get(id);
        EXPECT_FALSE(g.name.empty());
        EXPECT_NE(g.name, std::to_string(id));
        EXPECT_FALSE(g.rows.empty());
        const std::string imagem = g.slot == "namecard" ? "/rml/namecards/" + std::to_string(id) + ".png"
                                                        : telas::item_image_path(id);
        EXPECT_TRUE(std::filesystem::exists(pacote / imagem.substr(1))) << imagem;
    }
    EXPECT_EQ(c->get(103004)->slot, "1");
    EXPECT_TRUE(c->get(103004)->stats);
    EXPECT_EQ(c->get(601005)->slot, "red");
    // What the screen preview's account owns, stores and wears is on sale in the pack.
    for (std::string_view codigo : {"ak47", "103342", "103064", "700030", "202004", "301003", "103409"}) {
        SCOPED_TRACE(codigo);
        const auto id = lib::parse_i64(sc::item_id_text(codigo));
        ASSERT_TRUE(id);
        EXPECT_TRUE(std::find(c->order.begin(), c->order.end(), *id) != c->order.end());
    }
}

// ---- Lookups and labels -------------------------------------------------------------------

TEST(ShopLookups, ItemCodes) {
    struct Caso {
        std::string_view entrada, saida;
    };
    for (const Caso& k : {Caso{"m4a1", "103060"}, Caso{"k400", "407001"}, Caso{"M4A1", "M4A1"}, Caso{"m4a1 ", "m4a1 "},
                          Caso{"", ""}, Caso{"103060", "103060"}, Caso{"xyz", "xyz"}})
        EXPECT_EQ(sc::item_id_text(k.entrada), k.saida) << k.entrada;
    EXPECT_EQ(sc::item_key_text(103060), "m4a1");
    EXPECT_EQ(sc::item_key_text(104006), "104006");
}

TEST(ShopLookups, OwnedAndStoredDays) {
    const lib::Json conta = *lib::parse_json(R"({
      "owned":{"m4a1":5,"103060":9,"104006":0,"105003":2.5,"106001":"x","110001":18446744073709551615,"-3":7},
      "pending":{"k2":1.5,"103004":4,"104006":-2,"m7":"9","301001":3}})");
    struct Caso {
        std::int64_t id;
        std::optional<std::int64_t> expira;
        std::int64_t guardados;
    };
    const Caso casos[] = {
        {103060, 5, 0},                  // the code key wins over the decimal one
        {104006, 0, -2},                 // permanent; negative stored days come back as they are
        {105003, sc::kExpirada, 0},      // unreadable expiries are no proof of "for good"
        {106001, sc::kExpirada, 0},
        {110001, sc::kExpirada, 0},
        {-3, 7, 0},
        {103004, std::nullopt, 4},       // a fraction under the code key falls back to the id
        {301001, std::nullopt, 3},       // so does a text
        {202003, std::nullopt, 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(sc::owned_expiry(conta, k.id), k.expira);
        EXPECT_EQ(sc::pending_days(conta, k.id), k.guardados);
    }
    for (const lib::Json& sem : {lib::Json(), lib::Json::array(), lib::Json{{"owned", 1}, {"pending", "x"}}}) {
        EXPECT_FALSE(sc::owned_expiry(sem, 103060));
        EXPECT_EQ(sc::pending_days(sem, 103060), 0);
    }
}

TEST(ShopLookups, DaysAndRemainingLabels) {
    for (auto [d, l] : {std::pair{0, "Perm."}, {1, "1 Dia"}, {30, "30 Dias"}, {-2, "-2 Dias"}})
        EXPECT_EQ(sc::days_label(d), l);

    constexpr std::int64_t E = 1'800'000'000;
    const auto conta = [](std::string_view owned, std::string_view pending) {
        return *lib::parse_json(fmt::format(R"({{"owned":{{{}}},"pending":{{{}}}}})", owned, pending));
    };
    struct Caso {
        lib::Json conta;
        std::int64_t agora;
        std::string longo, curto;
    };
    const std::string exp = fmt::format(R"("555":{})", E);
    const Caso casos[] = {
        {conta(R"("555":0)", R"("555":9)"), E, "Permanente", "Perm."},
        {conta(exp, ""), E - 1, "1 dia(s)", "1d"},
        {conta(exp, ""), E - 86400, "1 dia(s)", "1d"},
        {conta(exp, ""), E - 86401, "2 dia(s)", "2d"},
        {conta(exp, ""), E, "0 dia(s)", "0d"},
        {conta(exp, ""), E + 5 * 86400, "0 dia(s)", "0d"},
        {conta(exp, R"("555":7)"), E - 3 * 86400, "3 dia(s) +7d guardados", "3d +7d guardados"},
        {conta("", R"("555":5)"), E, "Guardado: 5 dia(s) (ative no inventário)", "Guardado 5d"},
        {conta("", R"("555":0)"), E, "Não possui", "Não possui"},
        {conta("", R"("555":-4)"), E, "Não possui", "Não possui"},
        // An unreadable expiry reads as run out, never as permanent.
        {conta(R"("555":"sempre")", ""), E, "0 dia(s)", "0d"},
        {conta(R"("555":2.5)", ""), E, "0 dia(s)", "0d"},
        // Clocks and expiries at the ends of the range neither overflow nor wrap.
        {conta(R"("555":9223372036854775807)", ""), -9223372036854775807 - 1, "213503982334602 dia(s)",
         "213503982334602d"},
        {conta(R"("555":-9223372036854775808)", ""), 9223372036854775807, "0 dia(s)", "0d"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(lib::json_dump(k.conta) + " @" + std::to_string(k.agora));
        EXPECT_EQ(sc::remaining_label(k.conta, 555, false, k.agora), k.longo);
        EXPECT_EQ(sc::remaining_label(k.conta, 555, true, k.agora), k.curto);
    }
}

}  // namespace
