// Downtown, the bomb map, as the pack makes it and a player sees it: every surface painted
// (none left in the test pattern), a light model, its minimap with the streets, buildings,
// sites and both sides' spawns, and the street and a site's painted letter read back from a
// real GL context (Xvfb, Mesa).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "cidade.hpp"
#include "estagio.hpp"
#include "materiais.hpp"
#include "formatos/imagem.hpp"
#include "formatos/tvx.hpp"
#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

std::optional<imagem::RgbaImage> imagem_do_pacote(const fs::path& caminho) {
    auto bytes = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / caminho);
    if (!bytes) return std::nullopt;
    auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!img) return std::nullopt;
    return std::move(*img);
}

teste::Cor em(const imagem::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const auto* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The test pattern runs green with u and blue with v from 0 to 255 across the tile; no
// painted material does both.
bool padrao_de_teste(const imagem::RgbaImage& img) {
    const teste::Cor a = em(img, 0, 0), b = em(img, img.width - 1, img.height - 1);
    return a.g < 24 && a.b < 24 && b.g > 230 && b.b > 230;
}

tvx::Model modelo_do_downtown() {
    auto bytes = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / pacote::caminho_asset("mesh", {{"path", pacote::DOWNTOWN_MUNDO}}));
    EXPECT_TRUE(bytes);
    auto m = tvx::parse_model(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    EXPECT_TRUE(m) << (m ? "" : m.error());
    return m ? std::move(*m) : tvx::Model{};
}

}  // namespace

// The test pattern itself is recognised (a name no painter knows gets it), and none of
// Downtown's textures is it; the whole map stays a few thousand triangles.
TEST(Downtown, EverySurfaceIsPaintedAndTheModelIsLight) {
    EXPECT_TRUE(padrao_de_teste(pacote::material("textures/nenhum/desconhecida.png", 128, 7)));

    const tvx::Model m = modelo_do_downtown();
    std::set<std::string> texturas;
    std::size_t triangulos = 0;
    for (const auto& p : m.parts) {
        if (p.tex) texturas.insert(*p.tex);
        triangulos += p.indices.size() / 3;
    }
    EXPECT_GE(texturas.size(), 9u);
    for (const std::string& t : texturas) {
        for (const content::Pairs& q : {content::Pairs{{"path", t}}, content::Pairs{{"path", t}, {"s", "512"}}}) {
            const auto img = imagem_do_pacote(pacote::caminho_asset("tex", q));
            ASSERT_TRUE(img) << t;
            EXPECT_FALSE(padrao_de_teste(*img)) << t;
        }
    }
    EXPECT_LT(triangulos, 6000u);
    EXPECT_GT(triangulos, 1000u);
}

// No model of the pack, on any map, wears the test pattern: a texture whose name no painter
// knows shows as a rainbow patch in the world (the arena's sign on its brick block did).
TEST(Downtown, NoTextureOfAnyPackModelIsTheTestPattern) {
    const std::set<std::string> nomes = pacote::texturas_dos_modelos(TARVIX_PACOTE_DIR);
    ASSERT_GT(nomes.size(), 20u);
    for (const std::string& t : nomes) {
        const auto img = imagem_do_pacote(pacote::caminho_asset("tex", {{"path", t}}));
        ASSERT_TRUE(img) << t;
        EXPECT_FALSE(padrao_de_teste(*img)) << t;
    }
}

// The minimap: the manifest places Downtown on its picture, with the streets dark, the
// buildings' roofs light, the painted sites on the street, and each side's spawns in its
// colour.
TEST(Downtown, MinimapShowsStreetsBuildingsAndBothSides) {
    auto texto = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / "static/game/hud/minimap/minfo.json");
    ASSERT_TRUE(texto);
    const auto minfo = nlohmann::json::parse(*texto);
    ASSERT_TRUE(minfo.contains("Downtown"));
    const auto& e = minfo["Downtown"];
    const auto img = imagem_do_pacote(fs::path("static/game/hud/minimap") / (e["imgs"][0].get<std::string>() + ".png"));
    ASSERT_TRUE(img);
    const float r = e["baked"].get<float>() / std::max(e["scale"].get<float>(), 0.001f);
    const float cx = e["cx"].get<float>(), cy = e["cy"].get<float>();
    const auto ponto = [&](float x, float z) {
        const auto u = static_cast<std::uint32_t>(std::clamp(std::floor(cx - r * x), 0.0f, img->width - 1.0f));
        const auto v = static_cast<std::uint32_t>(std::clamp(std::floor(cy - r * z), 0.0f, img->height - 1.0f));
        return em(*img, u, v);
    };
    const auto luz = [](teste::Cor c) { return (c.r + c.g + c.b) / 3; };
    const int rua = luz(ponto(0.5f, 20.5f)), telhado = luz(ponto(20.5f, 20.5f));
    EXPECT_EQ(ponto(0.5f, 20.5f).a, 255);
    EXPECT_LT(rua, 100);
    EXPECT_GT(telhado, 180);
    for (const auto& s : pacote::SITIOS_DA_CIDADE) EXPECT_EQ(ponto(s[0] + 0.5f, s[2] + 0.5f).a, 255);
    const auto vermelho = ponto(-6, 80), azul = ponto(-6, -60);
    EXPECT_GT(vermelho.r, vermelho.b + 80);
    EXPECT_GT(azul.b, azul.r + 80);
}

// Loaded as the game loads it and drawn from RED's spawn: the street ahead is grey asphalt;
// from above site A its painted marking shows in road paint.
TEST(Downtown, TheStreetAndASitesMarkingOnScreen) {
    constexpr std::uint32_t W = 160, H = 120;
    auto made = teste::ContextoGl::criar_qualquer(W, H);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    const teste::ServicoTeste local("downtown");
    auto client = local.cliente();
    auto s = scene::load_stage(client, pacote::CIDADE_BOMBA, 512, [](std::string) {});
    ASSERT_TRUE(s) << s.error();
    gfx::Renderer& r = *ctx->r;
    r.upload_world(*s);
    const glm::mat4 proj = glm::perspective(glm::radians(60.0f), float(W) / H, 0.1f, 1000.0f);

    const glm::vec3 olho(-2, 1.6f, 80);
    r.draw_world(W, H, olho, glm::lookAt(olho, olho + glm::vec3(0, -0.35f, -1), glm::vec3(0, 1, 0)), proj, {});
    auto img = ctx->ler();
    int n = 0, r_ = 0, g_ = 0, b_ = 0;
    for (std::uint32_t y = H - 20; y < H - 4; ++y)
        for (std::uint32_t x = W / 2 - 10; x < W / 2 + 10; ++x) {
            const teste::Cor c = teste::pixel(img, x, y);
            r_ += c.r, g_ += c.g, b_ += c.b, ++n;
        }
    r_ /= n, g_ /= n, b_ /= n;
    EXPECT_LT(std::max({r_, g_, b_}) - std::min({r_, g_, b_}), 25) << r_ << " " << g_ << " " << b_;
    EXPECT_LT(r_, 140);
    EXPECT_GT(r_, 20);

    const auto& a = pacote::SITIOS_DA_CIDADE[0];
    const glm::vec3 acima(a[0], 9, a[2] + 0.01f);
    r.draw_world(W, H, acima, glm::lookAt(acima, glm::vec3(a[0], 0, a[2]), glm::vec3(0, 0, -1)), proj, {});
    img = ctx->ler();
    int tinta = 0;
    for (std::uint32_t y = H / 4; y < 3 * H / 4; ++y)
        for (std::uint32_t x = W / 4; x < 3 * W / 4; ++x) {
            const teste::Cor c = teste::pixel(img, x, y);
            tinta += c.r > c.b + 70 && c.g > c.b + 30;
        }
    EXPECT_GT(tinta, 200);
}
