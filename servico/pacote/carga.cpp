#include "carga.hpp"

#include <algorithm>
#include <cmath>

#include "desenho.hpp"
#include "formatos/imagem.hpp"
#include "hud.hpp"
#include "pacote_servico.hpp"
#include "nucleo/lib.hpp"

namespace pacote {
namespace {

using namespace desenho;

// A skyline of boxes against a sky, the map's name large in the middle, tinted towards the
// side's colour: the kind of picture a loading screen covers the window with.
Tela paisagem(const Fonte& f, std::string_view nome, Cor ceu_alto, Cor ceu_baixo, Cor predios, int w, int h) {
    Tela t(w, h);
    t.pintar(mascara(w, h, caixa(0, 0, static_cast<float>(w), static_cast<float>(h))),
             [&](int, int y) { return mistura(ceu_alto, ceu_baixo, static_cast<float>(y) / static_cast<float>(h)); });
    // Deterministic heights: a fixed sequence, not a random source.
    float x = 0;
    for (int i = 0; x < static_cast<float>(w); ++i) {
        const float largura = 40.0f + static_cast<float>((i * 37) % 70);
        const float altura = static_cast<float>(h) * (0.18f + 0.04f * static_cast<float>((i * 53) % 9));
        t.encher(caixa(x, static_cast<float>(h) - altura, x + largura - 4, static_cast<float>(h)),
                 mistura(predios, rgb(0, 0, 0), 0.1f * static_cast<float>(i % 3)));
        x += largura;
    }
    t.encher(circulo(static_cast<float>(w) * 0.78f, static_cast<float>(h) * 0.22f, static_cast<float>(h) * 0.07f),
             rgb(255, 236, 190, 0.9f));
    escrever(t, f, nome, static_cast<float>(h) * 0.11f, static_cast<float>(w) / 2, static_cast<float>(h) * 0.4f,
             rgb(240, 240, 240), 3);
    return t;
}

std::expected<std::string, std::string> jpeg(const Tela& t) { return imagem::encode_jpeg(t.imagem(), 85); }

std::expected<void, std::string> asset_jpeg(const std::filesystem::path& dir, const std::string& endpoint,
                                            const content::Pairs& pares, const Tela& t) {
    auto bytes = jpeg(t);
    if (!bytes) return std::unexpected(bytes.error());
    return escrever_asset(dir, endpoint, pares, *bytes);
}

// A shield with a star, in the team's colour.
Tela emblema(Cor cor, Cor claro) {
    constexpr int L = 128;
    Tela t(L, L);
    const Forma escudo = poligono({{{16, 14}, {112, 14}, {112, 62}, {64, 118}, {16, 62}}});
    t.com_contorno(escudo, cor, 4);
    t.encher(mover(poligono({{{22, 20}, {106, 20}, {106, 60}, {64, 110}, {22, 60}}}), 0, 0), mistura(cor, claro, 0.25f));
    std::vector<std::array<float, 2>> estrela;
    for (int i = 0; i < 10; ++i) {
        const float r = i % 2 == 0 ? 30.0f : 12.0f;
        const float ang = -1.5707963f + static_cast<float>(i) * 3.14159265f / 5;
        estrela.push_back({64 + r * std::cos(ang), 56 + r * std::sin(ang)});
    }
    t.encher(poligono(std::move(estrela)), claro);
    return t;
}

}  // namespace

std::expected<void, std::string> gerar_cargas(const std::filesystem::path& dir) {
    auto fonte = Fonte::abrir();
    if (!fonte) return std::unexpected(fonte.error());
    constexpr int W = 960, H = 540;
    // The arena: one picture per side (the blue one cooler).
    const struct {
        const char* lado;
        Cor alto, baixo, predios;
    } lados[] = {{"Red", rgb(90, 30, 36), rgb(230, 120, 80), rgb(40, 16, 20)},
                 {"Blue", rgb(20, 40, 90), rgb(110, 170, 230), rgb(14, 22, 44)}};
    for (const auto& l : lados) {
        const std::string caminho = std::string("World/arena/Images_NoText/Load_arena_") + l.lado + ".q8i";
        if (auto ok = asset_jpeg(dir, "tex", {{"path", caminho}},
                                 paisagem(*fonte, "Arena de Treino", l.alto, l.baixo, l.predios, W, H));
            !ok)
            return ok;
    }
    // The old town has no side pictures: its picture sits on the map-number endpoint.
    if (auto ok = asset_jpeg(dir, "mapimg", {{"uid", "2"}},
                             paisagem(*fonte, "Cidade Velha", rgb(40, 50, 60), rgb(200, 180, 140), rgb(30, 28, 26), W, H));
        !ok)
        return ok;
    // The dinosaur maps' pictures, on their map numbers (green valley, red canyon, ruins), and
    // the royale's airbase.
    const struct {
        const char* uid;
        const char* nome;
        Cor alto, baixo, predios;
    } dinos[] = {{"11", "Vale Jurássico", rgb(70, 120, 150), rgb(150, 200, 110), rgb(20, 50, 24)},
                 {"12", "Cânion", rgb(150, 90, 60), rgb(240, 180, 110), rgb(90, 40, 26)},
                 {"13", "Templo Perdido", rgb(60, 90, 80), rgb(190, 200, 150), rgb(40, 46, 36)},
                 {"34", "Base Aérea", rgb(90, 130, 180), rgb(210, 200, 160), rgb(50, 56, 48)}};
    for (const auto& d : dinos)
        if (auto ok = asset_jpeg(dir, "mapimg", {{"uid", d.uid}}, paisagem(*fonte, d.nome, d.alto, d.baixo, d.predios, W, H)); !ok)
            return ok;
    // Thumbnails of every map, small.
    const std::pair<const char*, const char*> mapas[] = {{"arena", "Arena de Treino"}, {"cidade", "Cidade Velha"},
                                                         {"DinoValley", "Vale Jurássico"}, {"DinoCanyon", "Cânion"},
                                                         {"DinoTemple", "Templo Perdido"}, {"Airbase", "Base Aérea"}};
    for (const auto& [codigo, nome] : mapas) {
        auto bytes = jpeg(paisagem(*fonte, nome, rgb(30, 40, 60), rgb(120, 140, 160), rgb(20, 24, 30), 256, 144));
        if (!bytes) return std::unexpected(bytes.error());
        const auto arquivo = dir / "static/game/hud/minimap" / (std::string("thumb_") + codigo + ".jpg");
        std::error_code ec;
        std::filesystem::create_directories(arquivo.parent_path(), ec);
        if (auto ok = lib::write_file_atomic(arquivo, *bytes); !ok) return ok;
    }
    if (auto ok = escrever_png(dir, "rml/gen/gen_assets/Bt_teamC_F02/ss_0.png", emblema(rgb(220, 40, 52), rgb(255, 210, 120)));
        !ok)
        return ok;
    return escrever_png(dir, "rml/gen/gen_assets/Bt_teamC_C02/ss_0.png", emblema(rgb(30, 110, 230), rgb(200, 230, 255)));
}

}  // namespace pacote
