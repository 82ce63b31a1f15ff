// The HUD's content in the generated pack: the pictures the HUD asset loader fetches, at the
// sizes and with the regions the HUD reads; the minimap manifest against the arena's own
// geometry; the nick palette; the scope pictures; the HUD sounds; and all of it through the
// local service.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "arena.hpp"
#include "minimapa.hpp"
#include "pacote_servico.hpp"
#include "audio/audio.hpp"
#include "formatos/imagem.hpp"
#include "hud/hud.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

// A content path ("/static/...") or a name under the HUD folder, as a file of the pack.
fs::path arquivo(const std::string& nome) {
    const std::string caminho = nome.starts_with("/") ? nome.substr(1) : "static/game/hud/" + nome;
    return fs::path(TARVIX_PACOTE_DIR) / caminho;
}

std::optional<imagem::RgbaImage> abrir(const std::string& nome) {
    auto bytes = lib::read_file(arquivo(nome));
    if (!bytes) return std::nullopt;
    auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!img) return std::nullopt;
    return std::move(*img);
}

std::array<int, 4> pixel(const imagem::RgbaImage& img, int x, int y) {
    const auto* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The highest alpha in a rectangle (clipped to the picture).
int alfa_maximo(const imagem::RgbaImage& img, int x0, int y0, int w, int h) {
    int m = 0;
    for (int y = std::max(y0, 0); y < std::min<int>(y0 + h, img.height); ++y)
        for (int x = std::max(x0, 0); x < std::min<int>(x0 + w, img.width); ++x) m = std::max(m, pixel(img, x, y)[3]);
    return m;
}

TEST(ImagensHud, EveryLoaderNameDecodesWithSomethingDrawn) {
    const auto nomes = hud::hud_image_set();
    ASSERT_EQ(nomes.size(), 101u);
    for (const auto& n : nomes) {
        SCOPED_TRACE(n);
        auto img = abrir(n);
        ASSERT_TRUE(img);
        // The third banner sheet holds no banner kind the game produces.
        if (n != "km/loc_kill_message_03.png") {
            EXPECT_GT(alfa_maximo(*img, 0, 0, img->width, img->height), 200);
        }
    }
}

// Pictures read by pixel rectangles have their sizes fixed; pictures scaled into a layout
// box keep that box's shape, so nothing is drawn squashed.
TEST(ImagensHud, SizesAndShapesFollowHowTheHudDrawsThem) {
    enum Tipo { Exata, Minima, Forma };
    struct Caso {
        std::string nome;
        double w, h;
        Tipo tipo;
    };
    std::vector<Caso> casos = {
        {"oficial/fx/blood.png", 512, 1024, Exata},  // drawn with uv 511/512 x 767/1024
        {"km/loc_kill_message_01.png", 1024, 1024, Exata},
        {"km/loc_kill_message_02.png", 1024, 1024, Exata},
        {"km/loc_kill_message_03.png", 1024, 1024, Exata},
        {"km/marks.png", 416, 168, Exata},
        {"oficial/fx/score.png", 801, 576, Minima},  // the board and the ping bars up to x 800
        {"km/count_110.png", 330, 110, Minima},
        {"/static/v37/atlas/hud.png", 320, 405, Minima},
        {"/static/v37/atlas/level_icon.png", 238, 238, Minima},
        {"oficial/T_HP.png", 31, 16, Forma},
        {"oficial/Ico_Bullet.png", 21, 22, Forma},
        {"oficial/infinite.png", 27, 16, Forma},
        {"km/feed_hs.png", 55, 38, Forma},
        {"km/feed_bg.png", 320, 28, Forma},
        {"km/mark_bg.png", 1, 1, Forma},
        {"oficial/Num_G18/ss__.png", 17, 17, Forma},
        {"oficial/Num_W24/ss_etc.png", 23, 23, Forma},
        {"oficial/mm_bg.png", 164, 181, Forma},
        {"oficial/mm_dead.png", 1, 1, Forma},
        {"oficial/mm_ally.png", 10, 22, Forma},
        {"oficial/mm_me.png", 17, 34.5, Forma},
        {"oficial/headgear.png", 1, 1, Forma},
        {"oficial/plus.png", 1, 1, Forma},
        {"oficial/minus.png", 1, 1, Forma},
        {"oficial/c4_installed.png", 190, 53, Forma},
        {"oficial/c4_available.png", 79, 53, Forma},
        {"oficial/esc_options.png", 72, 66, Forma},
        {"oficial/esc_report.png", 72, 66, Forma},
        {"oficial/esc_exit.png", 72, 66, Forma},
        {"oficial/esc_cancel.png", 90, 35, Forma},
    };
    for (int d = 0; d <= 9; ++d) {
        casos.push_back({fmt::format("oficial/Num_W36/ss_{}.png", d), 33, 29, Forma});
        casos.push_back({fmt::format("oficial/Num_G18/ss_{}.png", d), 17, 17, Forma});
        casos.push_back({fmt::format("oficial/Num_W24/ss_{}.png", d), 23, 23, Forma});
    }
    for (int i = 0; i <= 10; ++i)
        casos.push_back({fmt::format("oficial/Ingame10_num02/ss_{:03}.png", i), 15, 21, Forma});
    for (const char* f : {"Frame_33", "Frame_34"})
        for (int i : {0, 2, 6, 8})
            casos.push_back({fmt::format("/rml/gen/gen_assets/{}/ss_{}.png", f, i), 10, 10, Forma});
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto img = abrir(c.nome);
        ASSERT_TRUE(img);
        const double w = img->width, h = img->height;
        switch (c.tipo) {
            case Exata:
                EXPECT_EQ(w, c.w);
                EXPECT_EQ(h, c.h);
                break;
            case Minima:
                EXPECT_GE(w, c.w);
                EXPECT_GE(h, c.h);
                break;
            case Forma:
                EXPECT_NEAR((w / h) / (c.w / c.h), 1.0, 0.03);
                EXPECT_GE(w, c.w);  // at least the reference size: sharp at 768 lines and up
                break;
        }
    }
}

TEST(ImagensHud, AtlasRegionsHoldTheirPictures) {
    auto hud = abrir("/static/v37/atlas/hud.png");
    ASSERT_TRUE(hud);
    EXPECT_GT(pixel(*hud, 32, 32)[3], 200);                  // disc: solid in the middle
    EXPECT_GT(alfa_maximo(*hud, 14, 66, 4, 4), 200);         // arrow: its tip at the top...
    EXPECT_EQ(alfa_maximo(*hud, 0, 64, 4, 4), 0);            // ...not in the corners
    EXPECT_GT(alfa_maximo(*hud, 1, 203, 160, 101), 200);     // damage: away from the screen centre
    EXPECT_LT(alfa_maximo(*hud, 1, 405 - 40, 160, 40), 40);  // (which lies below the sprite)
    EXPECT_GT(alfa_maximo(*hud, 286, 122, 33, 32), 200);     // hit marker
    EXPECT_EQ(pixel(*hud, 302, 138)[3], 0);                  // with a clear centre

    // Level icons: 22 x 22 on a 24-pixel grid, the two gutter columns and rows left clear
    // so that a linear filter never pulls in the neighbour.
    auto niveis = abrir("/static/v37/atlas/level_icon.png");
    ASSERT_TRUE(niveis);
    for (int r = 0; r < 100; ++r) {
        const int x = (r % 10) * 24, y = (r / 10) * 24;
        EXPECT_GT(alfa_maximo(*niveis, x, y, 22, 22), 200) << r;
        EXPECT_EQ(alfa_maximo(*niveis, x + 22, y, 2, 24), 0) << r;
        EXPECT_EQ(alfa_maximo(*niveis, x, y + 22, 24, 2), 0) << r;
    }
}

TEST(ImagensHud, SheetsHoldTheCellsTheKillMarksUse) {
    // Badges: 52 x 56 cells of which 51 x 55 are read; the badges the kill marks name
    // (0..7, 9 and 11 -> cells 10 and 12, 17 -> cell 9).
    auto marcas = abrir("km/marks.png");
    ASSERT_TRUE(marcas);
    for (int c = 0; c < 24; ++c) {
        const int x = (c % 8) * 52, y = (c / 8) * 56;
        EXPECT_EQ(alfa_maximo(*marcas, x + 51, y, 1, 56), 0) << c;
        EXPECT_EQ(alfa_maximo(*marcas, x, y + 55, 52, 1), 0) << c;
    }
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12})
        EXPECT_GT(alfa_maximo(*marcas, (c % 8) * 52, (c / 8) * 56, 51, 55), 200) << c;

    // Banners: kinds 0..8 on the first sheet, 34 and 36 on the second (cells 14 and 16).
    struct Faixa {
        int folha, celula;
    };
    std::vector<Faixa> faixas = {{2, 14}, {2, 16}};
    for (int k = 0; k <= 8; ++k) faixas.push_back({1, k});
    for (const auto& f : faixas) {
        auto folha = abrir(fmt::format("km/loc_kill_message_0{}.png", f.folha));
        ASSERT_TRUE(folha);
        EXPECT_GT(alfa_maximo(*folha, (f.celula % 2) * 512, (f.celula / 2) * 102, 512, 102), 200)
            << f.folha << " " << f.celula;
    }

    auto contagem = abrir("km/count_110.png");
    ASSERT_TRUE(contagem);
    for (int n = 1; n <= 3; ++n) EXPECT_GT(alfa_maximo(*contagem, (n - 1) * 110, 0, 110, 110), 200) << n;

    // Ping bars: source (783, 155, 6 k + 5, 14) for k + 1 bars, so a gap column between
    // bars and the taller bars to the right.
    auto placar = abrir("oficial/fx/score.png");
    ASSERT_TRUE(placar);
    for (int k = 0; k < 3; ++k) EXPECT_GT(pixel(*placar, 783 + 6 * k + 2, 167)[3], 200) << k;
    for (int x : {788, 794}) EXPECT_EQ(alfa_maximo(*placar, x, 155, 1, 14), 0) << x;
    EXPECT_GT(pixel(*placar, 797, 156)[3], 200);
    EXPECT_EQ(pixel(*placar, 785, 156)[3], 0);
    EXPECT_GT(alfa_maximo(*placar, 0, 0, 776, 576), 200);
}

// The names a weapon definition gives its scope ("ScopeType" cut before ".q8i"/".Q8I"), and
// the built-in ones.
TEST(ImagensHud, ScopePicturesHaveOpaqueSidesAClearLensAndAReticle) {
    auto texto = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / "static/game/weapons.json");
    ASSERT_TRUE(texto);
    auto doc = nlohmann::json::parse(*texto);
    std::set<std::string> nomes = {"Scope_G36C", "Dotsight_SG550"};
    for (const auto& w : doc["weapons"])
        for (const auto& e : w.value("ext", nlohmann::json::array()))
            if (e.is_object() && e.contains("ScopeType")) {
                std::string n = e["ScopeType"];
                nomes.insert(n.substr(0, std::min(n.find(".q8i"), n.find(".Q8I"))));
            }
    EXPECT_TRUE(nomes.contains("Scope_Sniper01"));
    for (const auto& n : nomes) {
        SCOPED_TRACE(n);
        auto img = abrir(n + ".png");
        ASSERT_TRUE(img);
        EXPECT_GE(img->width, 512u);
        EXPECT_GE(img->height, 820u);  // the largest reticle reaches row 819
        for (int y = 0; y < 768; y += 16) EXPECT_EQ(pixel(*img, 0, y)[3], 255) << y;  // stretched over the sides
        EXPECT_LT(pixel(*img, 470, 300)[3], 128);                                     // inside the lens
        EXPECT_GT(alfa_maximo(*img, 0, 768, 32, 32), 200);
    }
}

// The kill feed draws "/rml/items/<item>.png" at 100 x 36 for the weapon of a kill line.
TEST(ImagensHud, EveryCatalogueWeaponHasAKillFeedIcon) {
    auto texto = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / "static/game/weapons.json");
    ASSERT_TRUE(texto);
    const auto doc = nlohmann::json::parse(*texto);
    ASSERT_FALSE(doc["weapons"].empty());
    for (const auto& w : doc["weapons"]) {
        const auto nome = "/rml/items/" + std::to_string(w["item"].get<long long>()) + ".png";
        SCOPED_TRACE(nome);
        auto img = abrir(nome);
        ASSERT_TRUE(img);
        EXPECT_NEAR(double(img->width) / img->height, 100.0 / 36.0, 0.03);
        EXPECT_GE(img->width, 100u);
        EXPECT_GT(alfa_maximo(*img, 0, 0, img->width, img->height), 200);
    }
}

TEST(MinimapaHud, ManifestPlacesTheArenaOnItsPicture) {
    auto texto = lib::read_file(arquivo("minimap/minfo.json"));
    ASSERT_TRUE(texto);
    auto minfo = nlohmann::json::parse(*texto);
    for (const char* codigo : {"arena", "porto_cv3", "patio"}) {
        ASSERT_TRUE(minfo.contains(codigo)) << codigo;
        const auto& e = minfo[codigo];
        ASSERT_TRUE(e["imgs"].is_array() && !e["imgs"].empty() && e["imgs"][0].is_string()) << codigo;
        for (const char* k : {"baked", "scale", "cx", "cy"}) EXPECT_TRUE(e[k].is_number()) << codigo << k;
        EXPECT_TRUE(abrir("minimap/" + e["imgs"][0].get<std::string>() + ".png")) << codigo;
    }
    const auto& e = minfo["arena"];
    auto img = abrir("minimap/" + e["imgs"][0].get<std::string>() + ".png");
    ASSERT_TRUE(img);
    // As the HUD reads it: r = baked / max(scale, 0.001); (x, z) lies at (cx - r x, cy - r z).
    const float r = e["baked"].get<float>() / std::max(e["scale"].get<float>(), 0.001f);
    const float cx = e["cx"].get<float>(), cy = e["cy"].get<float>();
    auto em = [&](float x, float z) {
        const int u = static_cast<int>(std::floor(cx - r * x)), v = static_cast<int>(std::floor(cy - r * z));
        EXPECT_TRUE(u >= 0 && v >= 0 && u < static_cast<int>(img->width) && v < static_cast<int>(img->height))
            << x << " " << z;
        return pixel(*img, std::clamp<int>(u, 0, img->width - 1), std::clamp<int>(v, 0, img->height - 1));
    };
    auto luz = [](std::array<int, 4> p) { return (p[0] + p[1] + p[2]) / 3; };
    // The walls' tops (0.5 m thick, inner faces at +-19.5) in every corner and on each side,
    // the open floor, the 0.3 m step and just outside the walls.
    const int chao = luz(em(0.7f, 2.4f));
    EXPECT_EQ(em(0.7f, 2.4f)[3], 255);
    EXPECT_LT(chao, 90);
    for (auto [x, z] : {std::pair{19.75f, 19.75f},
                        {-19.75f, -19.75f},
                        {19.75f, -19.75f},
                        {-19.75f, 19.75f},
                        {19.75f, 2.4f},
                        {-19.75f, 2.4f},
                        {2.4f, 19.75f},
                        {2.4f, -19.75f}}) {
        EXPECT_GT(luz(em(x, z)), 180) << x << " " << z;
        EXPECT_EQ(em(x, z)[3], 255) << x << " " << z;
    }
    const int degrau = luz(em(6, -10));
    EXPECT_GT(degrau, chao + 20);
    EXPECT_LT(degrau, 180);
    EXPECT_EQ(em(20.8f, 0.5f)[3], 0);
    EXPECT_EQ(em(0.5f, -20.8f)[3], 0);
    // The spawns, each in its team's colour: both axes turned the right way.
    for (const auto& s : pacote::spawns_arena()) {
        const auto p = em(s.x, s.z);
        const int vermelho = s.team == 0 ? p[0] : p[2], azul = s.team == 0 ? p[2] : p[0];
        EXPECT_GT(vermelho, azul + 80) << s.team << ": " << s.x << " " << s.z;
    }
}

// Every bomb map of the service's "stagecfg" has its own minimap picture with each site
// painted on it, where the HUD writes the site's letter; the training maps that share the
// arena's stage keep a picture without them.
TEST(MinimapaHud, BombMapsShowTheirSitesUnderTheirLetters) {
    auto texto = lib::read_file(arquivo("minimap/minfo.json"));
    ASSERT_TRUE(texto);
    const auto minfo = nlohmann::json::parse(*texto);
    const auto cfg = nlohmann::json::parse(pacote::documento_stagecfg());
    const auto [sr, sg, sb] = pacote::MINIMAPA_RGB_SITIO;
    // The picture's pixel at a world point, as the HUD places it.
    const auto no_mapa = [&](const std::string& codigo, float x, float z) -> std::optional<std::array<int, 4>> {
        const auto& e = minfo[codigo];
        auto img = abrir("minimap/" + e["imgs"][0].get<std::string>() + ".png");
        if (!img) return std::nullopt;
        const float r = e["baked"].get<float>() / std::max(e["scale"].get<float>(), 0.001f);
        const int u = static_cast<int>(std::floor(e["cx"].get<float>() - r * x));
        const int v = static_cast<int>(std::floor(e["cy"].get<float>() - r * z));
        if (u < 0 || v < 0 || u >= static_cast<int>(img->width) || v >= static_cast<int>(img->height)) return std::nullopt;
        return pixel(*img, u, v);
    };
    const auto tinta = [&](const std::array<int, 4>& p) {
        return std::abs(p[0] - sr) + std::abs(p[1] - sg) + std::abs(p[2] - sb) < 30 && p[3] == 255;
    };
    std::size_t mapas = 0;
    for (const auto& [codigo, e] : cfg.items()) {
        if (!e.contains("bombA")) continue;
        SCOPED_TRACE(codigo);
        ASSERT_TRUE(minfo.contains(codigo));
        EXPECT_EQ(minfo[codigo]["imgs"][0], codigo);   // a picture of its own
        for (const char* k : {"bombA", "bombB"}) {
            const auto p = no_mapa(codigo, e[k][0].get<float>(), e[k][2].get<float>());
            ASSERT_TRUE(p) << k;
            EXPECT_TRUE(tinta(*p)) << k << ": " << (*p)[0] << " " << (*p)[1] << " " << (*p)[2];
        }
        ++mapas;
    }
    EXPECT_GE(mapas, 3u);   // the arena, the old city and Downtown
    for (const char* codigo : {"porto_cv3", "patio"}) {
        const auto p = no_mapa(codigo, 0, -6);
        ASSERT_TRUE(p) << codigo;
        EXPECT_FALSE(tinta(*p)) << codigo;
    }
}

// Read as the loader reads each entry: leading "#" dropped, the rest a hexadecimal number.
TEST(PaletaNicks, EveryEntryIsAReadableColour) {
    auto texto = lib::read_file(fs::path(TARVIX_PACOTE_DIR) / "static/game/nickpalette.json");
    ASSERT_TRUE(texto);
    auto lista = nlohmann::json::parse(*texto);
    ASSERT_TRUE(lista.is_array());
    EXPECT_GE(lista.size(), 16u);  // effect codes name entries up to 15 and beyond
    std::set<std::string> vistas;
    for (const auto& c : lista) {
        ASSERT_TRUE(c.is_string());
        std::string s = c;
        const auto corpo = s.substr(s.find_first_not_of('#'));
        ASSERT_EQ(corpo.size(), 6u) << s;
        ASSERT_EQ(corpo.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << s;
        const auto v = std::stoul(corpo, nullptr, 16);
        // Drawn over dark panels: no colour darker than half-bright in every channel.
        EXPECT_GE(std::max({v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF}), 0x80u) << s;
        EXPECT_TRUE(vistas.insert(lib::to_lower(corpo)).second) << s;
    }
}

TEST(SonsHud, AnnouncerAndCountdownSoundsDecode) {
    std::vector<std::string> nomes = {"mv_ann_chain_killer",   "mv_ann_masskill",      "mv_ann_double_kill",
                                      "mv_ann_chain_stopper",  "mv_ann_triple_kill",   "mv_ann_headshot",
                                      "mv_ann_chain_slugger",  "mv_ann_piercing",      "mv_ann_chain_headshot",
                                      "ui_hud_revenge_effect", "ui_mission_countdown", "ui_mission_countdown_2",
                                      "ui_mission_countdown_3"};
    for (int k = 1; k <= 3; ++k) nomes.push_back("mv_ann_start_mission_" + std::to_string(k));
    for (const auto& n : nomes) {
        SCOPED_TRACE(n);
        auto bytes = lib::read_file(arquivo("snd/" + n + ".wav"));
        ASSERT_TRUE(bytes);
        auto s = audio::decode_sound(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        ASSERT_TRUE(s);
        EXPECT_GT(s->size(), 4000u);
    }
}

TEST(ServicoHud, ServesTheHudFilesAsThePackHoldsThem) {
    teste::ServicoTeste local("pacote_hud");
    auto c = local.cliente();
    for (const std::string caminho :
         {"/static/game/hud/oficial/T_HP.png", "/static/game/hud/km/marks.png", "/static/v37/atlas/hud.png",
          "/static/v37/atlas/level_icon.png", "/rml/gen/gen_assets/Frame_33/ss_4.png", "/static/game/nickpalette.json",
          "/static/game/hud/minimap/minfo.json", "/static/game/hud/minimap/arena.png",
          "/static/game/hud/Scope_Sniper01.png", "/static/game/hud/snd/mv_ann_headshot.wav", "/rml/items/103004.png"}) {
        SCOPED_TRACE(caminho);
        auto corpo = c.get(caminho);
        ASSERT_TRUE(corpo) << corpo.error();
        EXPECT_EQ(std::string(corpo->begin(), corpo->end()), lib::read_file(arquivo(caminho)));
    }
}

}  // namespace
