// The GUI's resources: the request queue on the bounded loader pool (each path once, at
// most six in flight, failures logged once and retried later), the workers' decoding, and
// the pump that turns results into templates, textures, images and the status document,
// against the local service and a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "espera_teste.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "oficinas_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "telas/registro.hpp"
#include "telas/telas.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Resposta = std::expected<Bytes, std::string>;
using telas::ResourceQueue;
using telas::ScreenManager;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes png(std::uint32_t w, std::uint32_t h) {
    imagem::RgbaImage img{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200), w, h};
    return bytes(imagem::encode_png(img).value());
}

// A fetcher answering from a table, counting what it was asked; answers may change.
struct Tabela {
    std::mutex m;
    std::map<std::string, std::vector<Resposta>> respostas;  // one per fetch, the last one repeats
    std::map<std::string, int> pedidos;

    static telas::Fetcher fetcher(const std::shared_ptr<Tabela>& t) {
        return [t](const std::string& path, bool) -> Resposta {
            std::lock_guard g(t->m);
            const int n = t->pedidos[path]++;
            auto it = t->respostas.find(path);
            if (it == t->respostas.end() || it->second.empty()) return std::unexpected(std::string("nao ha"));
            return it->second[std::min<std::size_t>(static_cast<std::size_t>(n), it->second.size() - 1)];
        };
    }
    int contar(const std::string& path) {
        std::lock_guard g(m);
        return pedidos[path];
    }
};

// A fetcher that holds each fetch until the test lets its path go.
struct Represa {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> soltos;
    bool tudo = false;
    std::vector<std::string> iniciados;
    int ativos = 0, maximo = 0;

    static telas::Fetcher fetcher(const std::shared_ptr<Represa>& r) {
        return [r](const std::string& path, bool) -> Resposta {
            std::unique_lock g(r->m);
            r->iniciados.push_back(path);
            r->maximo = std::max(r->maximo, ++r->ativos);
            r->cv.wait(g, [&] { return r->tudo || r->soltos.contains(path); });
            --r->ativos;
            return bytes("var a=[];");
        };
    }
    void soltar(const std::string& path) {
        std::lock_guard g(m);
        soltos.insert(path);
        cv.notify_all();
    }
    void soltar_tudo() {
        std::lock_guard g(m);
        tudo = true;
        cv.notify_all();
    }
    std::vector<std::string> vistos() {
        std::lock_guard g(m);
        return iniciados;
    }
};

// The lines of a log file that begin so.
std::vector<std::string> linhas(const std::filesystem::path& arquivo, std::string_view prefixo) {
    std::vector<std::string> out;
    std::ifstream f(arquivo);
    for (std::string l; std::getline(f, l);)
        if (l.starts_with(prefixo)) out.push_back(l);
    return out;
}

TEST(ResourceQueue, SeisEmVooEOSetimoDepoisDeUmResultado) {
    auto represa = std::make_shared<Represa>();
    ResourceQueue q(Represa::fetcher(represa));
    for (int i = 0; i < 8; ++i) q.push_unique(fmt::format("/p{}", i));
    q.push_unique("/p0");
    EXPECT_EQ(q.waiting(), 8u);
    EXPECT_TRUE(q.pump().empty());
    EXPECT_EQ(q.in_flight(), 6u);
    EXPECT_EQ(q.waiting(), 2u);
    ASSERT_TRUE(teste::esperar_ate([&] { return represa->vistos().size() == 6; }));

    represa->soltar("/p3");
    std::vector<telas::LoaderResult> chegados;
    ASSERT_TRUE(teste::esperar_ate([&] {
        chegados = q.pump();
        return !chegados.empty();
    }));
    ASSERT_EQ(chegados.size(), 1u);
    EXPECT_EQ(chegados[0].path, "/p3");
    EXPECT_EQ(q.in_flight(), 6u);  // the seventh took its place in the same pump
    EXPECT_EQ(q.waiting(), 1u);
    ASSERT_TRUE(teste::esperar_ate([&] { return represa->vistos().size() == 7; }));
    EXPECT_EQ(represa->vistos().back(), "/p6");

    represa->soltar_tudo();
    std::multiset<std::string> todos{"/p3"};
    ASSERT_TRUE(teste::esperar_ate([&] {
        for (auto& r : q.pump()) todos.insert(r.path);
        return q.in_flight() == 0 && q.waiting() == 0;
    }));
    EXPECT_EQ(todos.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(todos.count(fmt::format("/p{}", i)), 1u);
    EXPECT_LE(represa->maximo, 6);
    // Ever queued stays queued; a text fetch goes again every time.
    q.push_unique("/p5");
    q.push_text("/home.json");
    q.push_text("/home.json");
    EXPECT_EQ(q.waiting(), 2u);
    EXPECT_TRUE(q.queued("/p5"));
    EXPECT_FALSE(q.queued("/home.json"));
}

TEST(ResourceQueue, FalhaAvisadaUmaVezENovaTentativaComAtrasoDobrado) {
    teste::Pasta pasta("telas_recursos");
    lib::open_log_file(pasta.p / "log.txt");
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    auto tabela = std::make_shared<Tabela>();
    ResourceQueue q(Tabela::fetcher(tabela));
    q.push_unique("/f.png");
    const double atrasos[] = {5, 10, 20, 40, 60, 60};
    for (double atraso : atrasos) {
        SCOPED_TRACE(atraso);
        std::vector<telas::LoaderResult> r;
        ASSERT_TRUE(teste::esperar_ate([&] {
            r = q.pump();
            return !r.empty();
        }));
        ASSERT_FALSE(r[0].body);
        q.falhou(r[0].path, r[0].body.error());
        EXPECT_EQ(q.aguardando_nova_tentativa(), 1u);
        relogio->avancar(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(atraso - 0.01)));
        EXPECT_TRUE(q.pump().empty());
        EXPECT_EQ(q.in_flight(), 0u);
        relogio->avancar(std::chrono::milliseconds(10));
        EXPECT_TRUE(q.pump().empty());
        EXPECT_EQ(q.in_flight(), 1u);
    }
    lib::set_relogio(nullptr);
    lib::open_log_file("/dev/null");
    EXPECT_EQ(linhas(pasta.p / "log.txt", "telas: "), std::vector<std::string>{"telas: /f.png: nao ha"});
}

TEST(ResourceQueue, OTrabalhadorDecodificaEBaliza) {
    struct Caso {
        const char* path;
        std::function<Resposta()> resposta;
        const char* erro;    // a part of the error text; nullptr: success
        std::uint32_t w, h;  // the decoded image's size; 0: no image
    };
    const Caso casos[] = {
        {"/static/v37/skin/a.png", [] { return png(3, 2); }, nullptr, 3, 2},
        {"/rml/items/1.png", [] { return bytes("abc"); }, "imagem invalida", 0, 0},
        {"/rml/items/2.png", [] { return png(telas::kImagemLadoMax + 1, 1); }, "fora de 1..4096", 0, 0},
        {"/static/v37/screens/a.js", [] { return bytes("var a=[];"); }, nullptr, 0, 0},
        {"/home.json", [] { return bytes("{}"); }, nullptr, 0, 0},
        {"/x.png", []() -> Resposta { return std::unexpected(std::string("404")); }, "404", 0, 0},
        {"/y.png", []() -> Resposta { throw std::runtime_error("quebrou"); }, "falha ao buscar: quebrou", 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.path);
        auto r = telas::carregar_recurso([&](const std::string&, bool) { return c.resposta(); }, c.path, false);
        EXPECT_EQ(r.path, c.path);
        if (c.erro) {
            ASSERT_FALSE(r.body);
            EXPECT_NE(r.body.error().find(c.erro), std::string::npos) << r.body.error();
            EXPECT_FALSE(r.image);
            continue;
        }
        ASSERT_TRUE(r.body) << r.body.error();
        EXPECT_EQ(r.image.has_value(), c.w > 0);
        if (r.image) {
            EXPECT_EQ(r.image->width, c.w);
            EXPECT_EQ(r.image->height, c.h);
            EXPECT_TRUE(r.body->empty());  // only the pixels cross over
        } else {
            EXPECT_EQ(*r.body, c.resposta().value());
        }
    }
}

// The goods catalogue is built once per run and taken once: a goods list that cannot be had
// gives the empty catalogue, which the shop and the inventory show as it is, with no text of
// their own, and nothing fetches it again however long the run; a list that came but does
// not read is fetched once more past the cache. Every hand-over is waited for as it comes
// (the loader may answer before the first look).
TEST(ScreenManager, CatalogoUmaVezPorExecucao) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    const auto doc = [](const char* p) -> Resposta {
        return bytes(lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / p).value_or(""));
    };
    const Resposta falha = std::unexpected(std::string("500"));
    // The texts a screen adds to its frame of its own (the shop's fifth tab's label).
    const auto textos = [](ScreenManager& m, telas::ScreenId tela) {
        telas::UiFrame f;
        m.screens[tela]->draw(m.context, f);
        std::vector<std::string> t;
        for (const telas::UiItem& i : f.items)
            if (const auto* x = std::get_if<telas::ItemText>(&i)) t.push_back(x->text);
        return t;
    };
    const auto entregue = [](ScreenManager& m) {
        return teste::esperar_ate([&] {
            m.take_catalogue();
            return m.catalogue_arrived;
        });
    };
    struct Caso {
        const char* nome;
        std::vector<Resposta> bens;
        int pedidos;        // of the goods list
        bool com_bens;
    };
    const Caso casos[] = {{"falha", {falha, doc("goods.json")}, 1, false},
                          {"nao se le", {bytes("<html>portal</html>"), doc("goods.json")}, 2, true},
                          {"nao se le duas vezes", {bytes("<html>"), bytes("{")}, 2, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto tabela = std::make_shared<Tabela>();
        tabela->respostas["/goods.json"] = c.bens;
        tabela->respostas["/static/game/weapons.json"] = {doc("static/game/weapons.json")};
        tabela->respostas["/static/game/charas.json"] = {doc("static/game/charas.json")};
        const telas::Fetcher busca = Tabela::fetcher(tabela);
        ScreenManager m = ScreenManager::create(busca, [busca](const std::string& path) { return busca(path, true); });
        telas::registro::register_screens(m);
        m.context.account = lib::Json{{"owned", {{"103004", 0}}}};
        ASSERT_TRUE(m.open_preview("inv:ivInvenWeaponInfoDetail"));
        ASSERT_TRUE(entregue(m));
        EXPECT_FALSE(m.catalogue_receiver);
        EXPECT_EQ(tabela->contar("/goods.json"), c.pedidos);
        EXPECT_EQ(!m.context.catalogue.order.empty(), c.com_bens);
        // The preview's actions ran on what came, goods or none.
        EXPECT_TRUE(m.preview_waiting.empty());
        EXPECT_EQ(m.context.popup.has_value(), c.com_bens);
        m.context.popup.reset();
        EXPECT_TRUE(textos(m, telas::kInventoryScreen).empty());
        EXPECT_EQ(textos(m, telas::kShopScreen), std::vector<std::string>{"Acessórios"});
        relogio->avancar(std::chrono::minutes(10));
        m.take_catalogue();
        EXPECT_FALSE(m.catalogue_receiver);
        EXPECT_EQ(tabela->contar("/goods.json"), c.pedidos);
    }
    lib::set_relogio(nullptr);
}

TEST(ScreenManager, StatusPedidoACada15sNasTelasQueOMostram) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    struct Caso {
        telas::ScreenId tela;
        std::size_t pedidos;  // in 40 s, one check a second
    };
    const Caso casos[] = {{0, 3}, {2, 3}, {3, 3}, {1, 0}, {4, 0}, {5, 0}, {6, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(int{c.tela});
        auto tabela = std::make_shared<Tabela>();
        ScreenManager m = ScreenManager::create(Tabela::fetcher(tabela));
        m.switch_to(c.tela);
        for (int s = 0; s < 40; ++s) {
            m.pedir_status_se_devido();
            relogio->avancar(std::chrono::seconds(1));
        }
        EXPECT_EQ(m.resources.waiting(), c.pedidos);
    }
    // The time is kept across screens: back on the home after 15 s, it asks at once.
    ScreenManager m = ScreenManager::create(Tabela::fetcher(std::make_shared<Tabela>()));
    m.switch_to(0);
    m.pedir_status_se_devido();
    m.switch_to(1);
    relogio->avancar(std::chrono::milliseconds(14999));
    m.switch_to(0);
    m.pedir_status_se_devido();
    EXPECT_EQ(m.resources.waiting(), 1u);
    relogio->avancar(std::chrono::milliseconds(1));
    m.pedir_status_se_devido();
    EXPECT_EQ(m.resources.waiting(), 2u);
    lib::set_relogio(nullptr);
}

TEST(ScreenManager, ImagensPedidasSaoLimitadas) {
    ScreenManager m = ScreenManager::create(Tabela::fetcher(std::make_shared<Tabela>()));
    m.ensure_image(std::string(telas::kCaminhoMax + 1, 'a'));
    EXPECT_TRUE(m.store.image_store.empty());
    for (std::size_t i = 0; i < telas::kImagensMax + 10; ++i)
        m.ensure_image(fmt::format("/rml/patentes_nativas/{}.png", i));
    m.ensure_image("/rml/patentes_nativas/1.png");
    EXPECT_EQ(m.store.image_store.size(), telas::kImagensMax);
    EXPECT_EQ(m.resources.waiting(), telas::kImagensMax);
    EXPECT_FALSE(m.resources.queued(fmt::format("/rml/patentes_nativas/{}.png", telas::kImagensMax)));
}

// ---- The manager's pump, on a GL context and the local service ----------------------------

class Recursos : public teste::ServicoDaSuite {
protected:
    static void SetUpTestSuite() {
        teste::ServicoDaSuite::SetUpTestSuite();
        auto c = teste::ContextoGl::criar_qualquer(64, 64);
        ASSERT_TRUE(c) << c.error();
        gl_ = std::move(*c);
    }
    static void TearDownTestSuite() {
        gl_.reset();
        teste::ServicoDaSuite::TearDownTestSuite();
    }
    void TearDown() override {
        lib::set_relogio(nullptr);
        lib::open_log_file("/dev/null");
    }
    // Pumps, as the overlay does every frame, until `pronto` holds.
    static bool bombear_ate(ScreenManager& m, const std::function<bool()>& pronto) {
        return teste::esperar_ate([&] {
            m.pump_resources(*gl_->r);
            return pronto();
        });
    }
    // Pumps until nothing is queued or in flight.
    static bool bombear_tudo(ScreenManager& m) {
        return bombear_ate(m, [&] { return m.resources.in_flight() == 0 && m.resources.waiting() == 0; });
    }
    inline static std::unique_ptr<teste::ContextoGl> gl_;
    teste::Pasta pasta{"telas_recursos"};
    teste::EsperaOficinas oficinas;   // each test's screen manager loads into the folder
};

TEST_F(Recursos, SkinsDoPacoteUmPedidoCadaNoTamanhoDoNoveFatias) {
    ScreenManager m = ScreenManager::create(pasta.p / "cache");
    struct Caso {
        const char* skin;
        float w, h;
    };
    const Caso casos[] = {{"win", 67, 152},  {"frame", 17, 17},  {"btn", 61, 24},
                          {"btn_p", 61, 24}, {"wide_b", 82, 24}, {"shop_tab_blank", 96, 64}};
    for (const auto& c : casos) {
        EXPECT_FALSE(m.ensure_texture(c.skin, true));
        EXPECT_FALSE(m.ensure_texture(c.skin, true));
    }
    EXPECT_EQ(m.resources.waiting(), std::size(casos));
    ASSERT_TRUE(bombear_ate(m, [&] { return m.store.textures.size() == std::size(casos); }));
    EXPECT_TRUE(m.store.white_texture);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.skin);
        EXPECT_TRUE(m.ensure_texture(c.skin, true));
        const auto& t = m.store.textures.at(fmt::format("skin/{}", c.skin));
        EXPECT_EQ(t.width, c.w);
        EXPECT_EQ(t.height, c.h);
        EXPECT_EQ(srv_->contar(fmt::format("/static/v37/skin/{}.png", c.skin)), 1u);
    }
    EXPECT_TRUE(m.store.image_store.empty());
}

// A goods list that came whole from a broken answer (a cut body, a portal's page) sits fresh
// in the cache for a day: the one load of the run fetches it once more past the cache, and
// the shop opens with the service's goods, the cache holding them from then on.
TEST_F(Recursos, CatalogoQueNaoSeLeBuscadoDeNovoPassandoOCache) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    ScreenManager m0 = ScreenManager::create(pasta.p / "cache");
    const std::filesystem::path arq = content::ContentClient::new_client(pasta.p / "cache").cache_file("/goods.json");
    const auto entregue = [](ScreenManager& m) {
        return teste::esperar_ate([&] {
            m.take_catalogue();
            return m.catalogue_arrived;
        });
    };
    // The first manager's load has already begun: wait it out, then spoil the cached list.
    ASSERT_TRUE(entregue(m0));
    ASSERT_TRUE(lib::write_file_atomic(arq, "<html>portal</html>"));
    // Dated by the fake clock, not by the real time of the write: a slow wait above would
    // otherwise leave the file in the fake clock's future, which the cache never takes as fresh.
    std::filesystem::last_write_time(arq, std::chrono::file_clock::from_sys(relogio->parede()));
    relogio->avancar(std::chrono::seconds(1));
    srv_->limpar_pedidos();
    ScreenManager m = ScreenManager::create(pasta.p / "cache");
    ASSERT_TRUE(entregue(m));
    EXPECT_EQ(srv_->contar("/goods.json"), 1u);
    EXPECT_FALSE(m.context.catalogue.order.empty());
    EXPECT_NE(lib::read_file(arq).value_or(""), "<html>portal</html>");
}

// After a new renderer, everything drawn from a texture is asked again and uploaded anew;
// the layouts, which are no textures, stay.
TEST_F(Recursos, RenderizadorNovoPedeAsTexturasDeNovo) {
    ScreenManager m = ScreenManager::create(pasta.p / "cache");
    EXPECT_FALSE(m.ensure_texture("btn", true));
    EXPECT_FALSE(m.ensure_texture("menu_bg", false));
    m.ensure_image("/rml/patentes_nativas/3.png");
    EXPECT_FALSE(m.has_layout("ready_root"));
    const auto carregados = [&] {
        return m.store.texture("skin/btn") && m.store.texture("menu_bg") && m.store.image("/rml/patentes_nativas/3.png") &&
               m.store.white_texture;
    };
    ASSERT_TRUE(bombear_ate(m, [&] { return carregados() && m.has_layout("ready_root"); }));
    const std::uint32_t antes = m.store.textures.at("skin/btn").handle;

    m.forget_textures();
    EXPECT_FALSE(m.store.white_texture);
    EXPECT_TRUE(m.store.image_store.empty());
    EXPECT_TRUE(m.has_layout("ready_root"));
    EXPECT_FALSE(m.ensure_texture("btn", true));
    EXPECT_FALSE(m.ensure_texture("menu_bg", false));
    m.ensure_image("/rml/patentes_nativas/3.png");
    for (const char* p : {"/static/v37/skin/btn.png", "/static/v37/atlas/menu_bg.png", "/rml/patentes_nativas/3.png"})
        EXPECT_TRUE(m.resources.queued(p)) << p;
    ASSERT_TRUE(bombear_ate(m, carregados));
    EXPECT_NE(m.store.textures.at("skin/btn").handle, antes);
}

TEST_F(Recursos, LayoutDoServicoTrazSeuAtlasUmaVez) {
    ScreenManager m = ScreenManager::create(pasta.p / "cache");
    EXPECT_FALSE(m.has_layout("ready_menubar"));
    EXPECT_FALSE(m.widget_rect("ready_menubar", "mbWin"));
    ASSERT_TRUE(bombear_ate(m, [&] { return m.has_layout("ready_menubar"); }));
    EXPECT_TRUE(m.widget_rect("ready_menubar", "mbWin"));
    EXPECT_TRUE(m.resources.queued("/static/v37/atlas/gui_comum.png"));
    m.request_layout("ready_menubar");
    m.request_layout("ready_root");  // not loaded: only asked for
    ASSERT_TRUE(bombear_tudo(m));
    for (const char* k : {"gui_comum", "skin/btn", "skin/frame", "skin/wide_b"})
        EXPECT_TRUE(m.store.textures.contains(k)) << k;
    EXPECT_TRUE(m.layouts_loaded.contains("ready_root"));
    EXPECT_EQ(srv_->contar("/static/v37/atlas/gui_comum.png"), 1u);
    EXPECT_EQ(srv_->contar("/static/v37/screens/ready_root.js"), 1u);
    EXPECT_EQ(srv_->contar("/static/v37/screens/ready_menubar.js"), 1u);
    // The rank badges and the menu background are in the pack too.
    m.context.image_requests = {"/rml/patentes_nativas/3.png", "/rml/patentes_nativas/3.png"};
    m.ensure_texture("menu_bg", false);
    ASSERT_TRUE(bombear_ate(m, [&] {
        auto it = m.store.image_store.find("/rml/patentes_nativas/3.png");
        return it != m.store.image_store.end() && it->second && m.store.textures.contains("menu_bg");
    }));
    EXPECT_EQ(srv_->contar("/rml/patentes_nativas/3.png"), 1u);
}

TEST_F(Recursos, AtlasDoLayoutNaFilaUmaVezENenhumaSeJaCarregados) {
    const std::string layout = R"(var x=[{"name":"a","shapes":[{"atlas":"um"},{"atlas":"dois"}]},)"
                               R"({"name":"b","shapes":[{"atlas":"dois"},{"atlas":""},{"atlas":"um"}]}];)";
    for (bool carregados : {false, true}) {
        SCOPED_TRACE(carregados);
        auto tabela = std::make_shared<Tabela>();
        tabela->respostas["/static/v37/screens/x.js"] = {bytes(layout)};
        ScreenManager m = ScreenManager::create(Tabela::fetcher(tabela));
        if (carregados)
            for (const char* a : {"um", "dois"}) m.store.textures[a] = {};
        EXPECT_FALSE(m.has_layout("x"));
        ASSERT_TRUE(bombear_ate(m, [&] { return m.layouts_loaded.contains("x"); }));
        EXPECT_EQ(m.resources.waiting(), carregados ? 0u : 2u);
        EXPECT_EQ(m.resources.queued("/static/v37/atlas/um.png"), !carregados);
        EXPECT_EQ(m.resources.queued("/static/v37/atlas/dois.png"), !carregados);
        EXPECT_FALSE(m.resources.queued("/static/v37/atlas/.png"));
    }
}

TEST_F(Recursos, CadaCaminhoNoSeuLugar) {
    auto tabela = std::make_shared<Tabela>();
    struct Caso {
        const char* path;
        const char* chave;  // texture key; nullptr: an image by path
    };
    const Caso casos[] = {
        {"/rml/items/101.png", nullptr},          {"/rml/patentes_nativas/2.png", nullptr},
        {"/static/v37/atlas/gui.png", "gui"},     {"/static/v37/atlas/semfim", "semfim"},
        {"/static/v37/skin/btn.png", "skin/btn"},
    };
    for (const auto& c : casos) tabela->respostas[c.path] = {png(2, 2)};
    ScreenManager m = ScreenManager::create(Tabela::fetcher(tabela));
    for (const auto& c : casos) m.resources.push_unique(c.path);
    m.context.image_requests.push_back("/rml/items/101.png");
    ASSERT_TRUE(bombear_tudo(m));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.path);
        if (c.chave) {
            EXPECT_TRUE(m.store.textures.contains(c.chave));
            EXPECT_FALSE(m.store.image_store.contains(c.path));
        } else {
            EXPECT_FALSE(m.store.textures.contains(c.path));
        }
    }
    // Asked through the screens' list: an entry, filled once it arrived.
    ASSERT_TRUE(m.store.image_store.contains("/rml/items/101.png"));
    ASSERT_TRUE(m.store.image_store.at("/rml/items/101.png"));
    EXPECT_EQ(m.store.image_store.at("/rml/items/101.png")->width, 2);
    EXPECT_EQ(tabela->contar("/rml/items/101.png"), 1);
}

TEST_F(Recursos, LayoutQueFalhaEAvisadoUmaVezEVoltaDepoisDoAtraso) {
    lib::open_log_file(pasta.p / "log.txt");
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    const std::string caminho = "/static/v37/screens/ready_popup.js";
    srv_->regra({.caminho = caminho, .status = 404});
    ScreenManager m = ScreenManager::create(pasta.p / "cache");
    EXPECT_FALSE(m.has_layout("ready_popup"));
    auto falhou = [&] { return m.resources.aguardando_nova_tentativa() == 1 && m.resources.in_flight() == 0; };
    ASSERT_TRUE(bombear_ate(m, falhou));
    EXPECT_EQ(srv_->contar(caminho), 1u);

    // Not before its time; then once more (404 again), then after a doubled delay it loads.
    relogio->avancar(std::chrono::milliseconds(4900));
    for (int i = 0; i < 5; ++i) m.pump_resources(*gl_->r);
    EXPECT_EQ(m.resources.in_flight() + m.resources.waiting(), 0u);
    EXPECT_EQ(srv_->contar(caminho), 1u);
    relogio->avancar(std::chrono::milliseconds(200));
    ASSERT_TRUE(bombear_ate(m, [&] { return falhou() && srv_->contar(caminho) == 2; }));
    srv_->limpar_regras();
    relogio->avancar(std::chrono::milliseconds(9900));
    for (int i = 0; i < 5; ++i) m.pump_resources(*gl_->r);
    EXPECT_EQ(srv_->contar(caminho), 2u);
    relogio->avancar(std::chrono::milliseconds(200));
    ASSERT_TRUE(bombear_ate(m, [&] { return m.has_layout("ready_popup"); }));
    EXPECT_EQ(srv_->contar(caminho), 3u);
    EXPECT_TRUE(m.widget_rect("ready_popup", "lbJoinWin"));

    lib::open_log_file("/dev/null");
    const auto avisos = linhas(pasta.p / "log.txt", "telas: ");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], "telas: " + caminho + ": HTTP status 404");
}

TEST_F(Recursos, StatusInvalidoMantemOAnterior) {
    lib::open_log_file(pasta.p / "log.txt");
    auto tabela = std::make_shared<Tabela>();
    tabela->respostas["/home.json"] = {bytes(R"({"online":3})"), bytes("{oops"), bytes("[1]"),
                                       bytes(R"({"online":4})")};
    ScreenManager m = ScreenManager::create(Tabela::fetcher(tabela));
    for (int esperado : {3, 3, 3, 4}) {
        SCOPED_TRACE(esperado);
        m.resources.push_text("/home.json");
        ASSERT_TRUE(bombear_tudo(m));
        EXPECT_EQ(lib::json_i64(m.context.status, "online"), esperado);
    }
    EXPECT_EQ(m.resources.aguardando_nova_tentativa(), 0u);  // the refresh asks again, not the queue
    lib::open_log_file("/dev/null");
    const auto avisos = linhas(pasta.p / "log.txt", "telas: ");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_TRUE(avisos[0].starts_with("telas: /home.json: ")) << avisos[0];
}

TEST_F(Recursos, StatusAoVivoDoServicoLocal) {
    ScreenManager m = ScreenManager::create(pasta.p / "cache");
    for (int i = 0; i < 2; ++i) {
        m.context.status = nullptr;
        m.resources.push_text("/home.json");
        ASSERT_TRUE(bombear_ate(m, [&] { return !m.context.status.is_null(); }));
    }
    EXPECT_EQ(srv_->contar("/home.json"), 2u);  // never from the file cache
    const lib::Json& s = m.context.status;
    for (const char* k : {"online", "pc", "mobile", "rooms", "playing", "asia", "cf"}) {
        ASSERT_TRUE(s.contains(k)) << k;
        EXPECT_TRUE(s[k].is_number_integer()) << k;
    }
    EXPECT_EQ(s["online"], 0);
    EXPECT_TRUE(s["top"].is_array());
    EXPECT_TRUE(s["event"]["name"].is_string());
}

}  // namespace
