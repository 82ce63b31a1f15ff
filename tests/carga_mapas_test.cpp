// Every map of the pack has its loading picture, drawn by the game's loading screen (its own
// loader against the local service, the canvas, the renderer under Xvfb) and read back: the
// window above the cards and the panel is a picture, not black, for either side; and a
// thumbnail of every map is served.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "carga.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "lobby/carga.hpp"
#include "servico_teste.hpp"

namespace {

constexpr std::uint32_t kL = 320, kA = 180;

// Mean brightness (0..255) and its spread over the rows [y0, y1) of the picture.
std::pair<float, float> brilho(const imagem::RgbaImage& img, std::uint32_t y0, std::uint32_t y1) {
    double soma = 0, soma2 = 0;
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const teste::Cor c = teste::pixel(img, x, y);
            const double v = (c.r + c.g + c.b) / 3.0;
            soma += v;
            soma2 += v * v;
            ++n;
        }
    const double m = soma / static_cast<double>(n);
    return {static_cast<float>(m), static_cast<float>(std::sqrt(std::max(soma2 / static_cast<double>(n) - m * m, 0.0)))};
}

}  // namespace

TEST(CargaDosMapas, EveryPackMapShowsItsPictureOnTheLoadingScreen) {
    teste::ServicoTeste srv("carga_mapas");
    teste::Ambiente amb;
    amb.set("KV_TOQUE", std::nullopt);
    gfx::set_display_scale(1);
    auto gl = teste::ContextoGl::criar(plat::TipoContexto::Gl21, kL, kA);
    ASSERT_TRUE(gl) << gl.error();
    gfx::Renderer& r = *(*gl)->r;
    hud::Canvas canvas = hud::Canvas::create(srv.cache);
    for (const char* mapa : pacote::MAPAS_DO_PACOTE)
        for (std::int32_t time : {0, 1}) {
            SCOPED_TRACE(fmt::format("{}:{}", mapa, time));
            carga::LoadingProgress prog = carga::LoadingProgress::create(srv.cache);
            prog.start();
            carga::LoadingInfo in;
            in.map = mapa;
            in.mode = "dm";
            in.own_team = time;
            const std::string nome = carga::picture_name(mapa, time);
            // The screen starts the picture's loader; the frames go on until it is in.
            const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            imagem::RgbaImage img;
            for (bool chegou = false; !chegou && std::chrono::steady_clock::now() < ate;) {
                chegou = canvas.loaded(nome);
                pintor::UiPainter p(teste::fonte(), kL, kA);
                // The world pass first, as in a frame: it clears colour and depth and sets the
                // state the overlay draws on.
                r.draw_world(kL, kA, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
                carga::draw_loading_screen(prog, p, canvas, kL, kA, in);
                canvas.flush(r, kL, kA);
                if (chegou) img = (*gl)->ler();
                else std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(canvas.loaded(nome)) << "a imagem de carga não chegou";
            // Above the cards (at 0.6 of the height): a lit picture with something in it.
            const auto [media, espalho] = brilho(img, 0, static_cast<std::uint32_t>(kA * 0.55f));
            EXPECT_GT(media, 30) << "tela preta";
            EXPECT_GT(espalho, 8) << "uma cor só";
        }
    // A thumbnail of every map.
    auto cliente = srv.cliente("miniaturas");
    for (const char* mapa : pacote::MAPAS_DO_PACOTE) {
        auto bytes = cliente.get(fmt::format("/static/game/hud/minimap/thumb_{}.jpg", mapa));
        ASSERT_TRUE(bytes) << mapa << ": " << bytes.error();
        auto img = imagem::decode(*bytes);
        ASSERT_TRUE(img) << mapa;
        EXPECT_GT(img->width, 0u);
    }
}
