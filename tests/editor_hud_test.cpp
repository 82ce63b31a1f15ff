// The HUD editor and the drawn touch controls: the editor's commands on the live layout, its
// panel, a whole edit by fingers through the window loop (Esc menu, drag, save) that writes
// "toque_lay.json" keeping what it did not know, and the controls read back from the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "laco_relogio.hpp"
#include "treino_teste.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr float W = 320, H = 200;

const char* const kArquivo =
    R"({"zz":{"a":[1,2]},"btn":{"fire":{"x":0.8,"y":0.6,"s":0.2},"velho":{"x":0.1,"y":0.1,"s":0.1}},"alpha":0.7,"fim":"z"})";

class EditorHud : public teste::LacoComRelogio {
protected:
    EditorHud() : LacoComRelogio("320x200") {}
    teste::Ambiente env;
    fs::path cache = teste::LacoTeste::config().cache_dir;

    void antes_da_janela() override {
        env.set("KV_TOQUE", "1");
        fs::create_directories(cache);
        ASSERT_TRUE(lib::write_file_atomic(cache / "toque_lay.json", kArquivo));
        ASSERT_TRUE(lib::write_file_atomic(cache / "toque_web_atual.json", R"({"web":1})"));
        std::error_code ec;
        fs::remove(cache / "toque_web.json", ec);
    }
    void TearDown() override {
        std::error_code ec;
        for (const char* f : {"toque_lay.json", "toque_web_atual.json", "toque_web.json"}) fs::remove(cache / f, ec);
        LacoComRelogio::TearDown();
    }
    input::InputState& in() { return a().input; }
    toque::TouchLayout& lay() { return a().input.layout; }

    void quadro() {
        relogio->avancar(16ms);
        t->evento(plat::PedidoRedesenho{});
    }
    void dedo(Uint32 tipo, float x, float y) {
        SDL_Event e{};
        e.type = tipo;
        e.tfinger.windowID = SDL_GetWindowID(t->janela().sdl());
        e.tfinger.fingerId = 5;
        e.tfinger.x = x / W;
        e.tfinger.y = y / H;
        t->sdl(e);
    }
    void tocar(float x, float y) {
        dedo(SDL_FINGERDOWN, x, y);
        relogio->avancar(50ms);
        dedo(SDL_FINGERUP, x, y);
        quadro();
    }
    // Taps the middle of last frame's button with this action.
    void tocar_botao(std::string_view acao) {
        const auto b = std::ranges::find(a().hit_boxes, acao, &app::HitBox::action);
        ASSERT_NE(b, a().hit_boxes.end()) << acao;
        tocar(b->x + b->w / 2, b->y + b->h / 2);
    }
};

// The option commands on the live layout, stepped within their bounds and cycled.
TEST_F(EditorHud, OptionCommands) {
    struct Case {
        std::vector<std::string_view> cmds;
        float toque::TouchLayout::* field;
        float before, after;
    };
    for (const Case& c : std::vector<Case>{{{"al+"}, &toque::TouchLayout::alpha, 0.98f, 1.0f},
                                           {{"al-"}, &toque::TouchLayout::alpha, 0.22f, 0.2f},
                                           {{"al-"}, &toque::TouchLayout::alpha, 0.25f, 0.2f},
                                           {{"wz+"}, &toque::TouchLayout::walkZone, 0.88f, 0.9f},
                                           {{"wz-", "wz-"}, &toque::TouchLayout::walkZone, 0.6f, 0.5f},
                                           {{"gs-"}, &toque::TouchLayout::gyroSens, 0.35f, 0.3f},
                                           {{"gs+"}, &toque::TouchLayout::gyroSens, 9.95f, 10.0f}}) {
        lay().*c.field = c.before;
        for (auto cmd : c.cmds) a().hud_editor_command(cmd);
        EXPECT_FLOAT_EQ(lay().*c.field, c.after) << c.cmds[0] << " from " << c.before;
    }
    for (int i = 0; i < 3; ++i) a().hud_editor_command("gyro");
    EXPECT_EQ(lay().gyro, toque::Gyro::Off);
    a().hud_editor_command("fa");
    EXPECT_EQ(lay().fireAim, toque::FireAim::Right);
    a().hud_editor_command("sm");
    EXPECT_EQ(lay().sniperMode, toque::SniperMode::Tap);
    for (auto flip : {"ix", "iy", "lf", "ad", "cs", "auto", "stk", "fm"}) a().hud_editor_command(flip);
    EXPECT_TRUE(lay().gyroInvX && lay().gyroInvY && lay().auto_fire);
    EXPECT_FALSE(lay().leftFire || lay().aimDrag || lay().crouchStand);
    EXPECT_EQ(lay().stickMode, toque::StickMode::Fixed);
    EXPECT_EQ(lay().fireMode, toque::FireMode::Ads);
    for (const auto& [cmd, tab] : std::vector<std::pair<std::string_view, int>>{
             {"tab3", 3}, {"tab0003", 3}, {"tab+2", 2}, {"tab300", 0}, {"tab", 0}, {"tab-1", 0}, {"tab+", 0}, {"tab1x", 0}})
    {
        a().hud_editor_command(cmd);
        EXPECT_EQ(in().editor_tab, tab) << cmd;
    }
    a().hud_editor_command("nada");   // an unknown command does nothing
    a().hud_editor_command("def");
    EXPECT_TRUE(lay().btn.empty());
    EXPECT_TRUE(lay().source.is_null());
    EXPECT_FLOAT_EQ(lay().alpha, 0.55f);
}

// Selection commands, presets, and cancelling back to the layout the editor opened on.
TEST_F(EditorHud, SelectionPresetsAndCancel) {
    EXPECT_FLOAT_EQ(lay().alpha, 0.7f);   // read from the file at start
    a().hud_editor_command("x");          // no editor open: nothing to restore
    EXPECT_FLOAT_EQ(lay().alpha, 0.7f);
    EXPECT_FALSE(in().edit_mode);

    a().hud_editor_command("open");
    EXPECT_TRUE(in().edit_mode);
    EXPECT_FALSE(in().selected_control);
    a().hud_editor_command("hide");       // nothing selected: nothing hidden
    EXPECT_TRUE(lay().hide.empty());
    in().selected_control = "jump";
    a().hud_editor_command("hide");
    EXPECT_TRUE(lay().hide.contains("jump"));
    a().hud_editor_command("hide");
    EXPECT_FALSE(lay().hide.contains("jump"));
    a().hud_editor_command("sz+");
    EXPECT_FLOAT_EQ(lay().btn.at("jump").s, 0.15f);
    a().hud_editor_command("rst");
    EXPECT_FALSE(lay().btn.contains("jump"));

    a().hud_editor_command("pre:codm");
    EXPECT_EQ(lay().btn.size(), 10u);
    EXPECT_EQ(lay().btn.at("swap"), (toque::ControlRect{0.47f, 0.86f, 0.11f}));
    EXPECT_EQ(lay().fireMode, toque::FireMode::Ads);
    const lib::Json escrito = lay().to_json();
    EXPECT_EQ(escrito.at("zz"), lib::Json::parse(R"({"a":[1,2]})"));   // unknown keys stay...
    EXPECT_FALSE(escrito.at("btn").contains("velho"));                 // ... the old rectangles do not
    a().hud_editor_command("pre:kv");
    EXPECT_TRUE(lay().btn.empty());
    EXPECT_FALSE(lay().leftFire);

    a().hud_editor_command("x");
    EXPECT_FALSE(in().edit_mode);
    EXPECT_FALSE(a().editor_layout);
    EXPECT_EQ(lay().btn.at("fire"), (toque::ControlRect{0.8f, 0.6f, 0.2f}));
    EXPECT_TRUE(lay().leftFire);
}

// A save that cannot be written is logged; the edited layout stays in use.
TEST_F(EditorHud, AFailedSaveIsLogged) {
    a().hud_editor_command("open");
    in().selected_control = "jump";
    a().hud_editor_command("sz+");
    std::error_code ec;
    fs::remove(cache / "toque_lay.json", ec);
    fs::create_directories(cache / "toque_lay.json" / "ocupado");   // a folder where the file goes
    const fs::path log = cache / "log_editor.txt";
    lib::open_log_file(log);
    a().hud_editor_command("ok");
    lib::open_log_file(cache / "log_fim.txt");
    const auto texto = lib::read_file(log, 1 << 20);
    ASSERT_TRUE(texto);
    EXPECT_NE(texto->find("editor do HUD: layout nao salvo"), std::string::npos);
    EXPECT_FALSE(in().edit_mode);
    EXPECT_FLOAT_EQ(lay().btn.at("jump").s, 0.15f);
    fs::remove_all(cache / "toque_lay.json", ec);
}

// The panel's rows and rectangle follow the tab, the options and the panel's side.
TEST_F(EditorHud, PanelRowsAndRect) {
    const auto rect = a().hud_editor_rect(1000, 500);
    EXPECT_FLOAT_EQ(rect[3], 3 * 0.072f * 500 + 6);   // tab 0: one row, the title and the tabs
    EXPECT_FLOAT_EQ(rect[0], 230);
    EXPECT_FLOAT_EQ(rect[1], 0.97f * 500 - rect[3]);
    a().hud_editor_command("pn");
    EXPECT_FLOAT_EQ(a().hud_editor_rect(1000, 500)[1], 25);
    a().hud_editor_command("tab2");
    lay().alpha = 0.55f;
    const auto rows = a().hud_editor_rows();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[1].size(), 4u);
    EXPECT_EQ(rows[1][1].label, "55% +");
    EXPECT_EQ(rows[2][1].label, "60% +");
    EXPECT_EQ(rows[0][0].label, "Tamanho \u2212");
    std::vector<float> pesos;
    for (const auto& it : rows[1]) pesos.push_back(it.weight);
    EXPECT_EQ(pesos, (std::vector<float>{1.0f, 0.6f, 1.2f, 1.2f}));
    EXPECT_FALSE(rows[0][2].highlight);   // nothing selected
    a().hud_editor_command("tab3");
    EXPECT_EQ(a().hud_editor_rows()[0][2].label, "1.0 +");
}

// The whole edit by fingers: the menu control opens the Esc menu, its "Editar HUD" button the
// editor; a control dragged to the middle; "Salvar" writes the file with the change, keeping
// the keys and rectangles this program does not know, and accepts the web layout.
TEST_F(EditorHud, FingersEditAndSave) {
    teste::treino_vazio(a());
    quadro();
    quadro();
    const auto menu = in().control_rect("menu");
    tocar(menu.x * W, menu.y * H);
    ASSERT_TRUE(a().match->esc_menu);
    quadro();
    tocar_botao("ed:open");
    ASSERT_TRUE(in().edit_mode);
    EXPECT_FALSE(a().match->esc_menu);
    quadro();

    const auto jump = in().control_rect("jump");
    dedo(SDL_FINGERDOWN, jump.x * W, jump.y * H);
    dedo(SDL_FINGERMOTION, 200, 90);
    dedo(SDL_FINGERMOTION, 160, 40);
    relogio->avancar(700ms);
    dedo(SDL_FINGERUP, 160, 40);
    EXPECT_EQ(in().selected_control, "jump");
    EXPECT_EQ(lay().btn.at("jump"), (toque::ControlRect{0.5f, 0.2f, 0.14f}));
    quadro();
    tocar_botao("ed:ok");
    EXPECT_FALSE(in().edit_mode);

    const auto texto = lib::read_file(cache / "toque_lay.json");
    ASSERT_TRUE(texto);
    const lib::Json f = lib::Json::parse(*texto);
    EXPECT_EQ(f.at("btn").at("jump"), lib::Json::parse(R"({"x":0.5,"y":0.20000000298023224,"s":0.14000000059604645})"));
    EXPECT_EQ(f.at("btn").at("velho"),
              lib::Json::parse(R"({"x":0.10000000149011612,"y":0.10000000149011612,"s":0.10000000149011612})"));
    EXPECT_EQ(f.at("zz"), lib::Json::parse(R"({"a":[1,2]})"));
    EXPECT_EQ(f.at("fim"), "z");
    EXPECT_EQ(f.begin().key(), "zz");   // known and unknown keys keep their places
    EXPECT_EQ(lib::read_file(cache / "toque_web.json"), R"({"web":1})");
}

// The controls on the screen: a dark disc with a light ring when idle, the warm glow while a
// finger holds one, nothing where no control is; the editor's selection ring is green.
TEST_F(EditorHud, ControlsReadBack) {
    teste::treino_vazio(a());
    gfx::Renderer& r = *t->s.gl->renderer;
    const auto desenhar = [&] {
        a().frame(r, 320, 200, 1.0f / 60);
        return r.read_pixels(320, 200);
    };
    // The generated images come from the HUD's loader thread, the rings from the frame after
    // their first use.
    ASSERT_TRUE(teste::esperar_ate([&] {
        desenhar();
        return a().canvas.loaded("gen:bg") && a().canvas.loaded("gen:glow") && a().canvas.loaded("ico:fire");
    }));
    desenhar();
    const auto fogo = in().control_rect("fire");
    const float cx = fogo.x * W, cy = fogo.y * H, raio = std::round(fogo.s * H) / 2;
    const auto fundo = [&](const imagem::RgbaImage& img) {
        return teste::pixel(img, static_cast<std::uint32_t>(cx - 0.55f * raio), static_cast<std::uint32_t>(cy - 0.55f * raio));
    };
    const auto borda = [&](const imagem::RgbaImage& img) {
        return teste::pixel(img, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy - raio + 1));
    };
    const auto icone = [&](const imagem::RgbaImage& img) {
        return teste::pixel(img, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy + 0.46f * 2 * raio * (21.5f - 12) / 24));
    };
    in().screen_w = W;
    in().screen_h = H;
    // The sky far from every control, for comparison.
    auto img = desenhar();
    const teste::Cor ceu = teste::pixel(img, 160, 150);
    const teste::Cor idle = fundo(img);
    EXPECT_LT(idle.r + idle.g + idle.b, ceu.r + ceu.g + ceu.b - 30) << "the dark disc";
    EXPECT_GT(borda(img).r + borda(img).g + borda(img).b, idle.r + idle.g + idle.b + 60) << "the ring";
    EXPECT_GT(icone(img).r, 180) << "the icon's white stroke";

    dedo(SDL_FINGERDOWN, cx, cy);
    img = desenhar();
    desenhar();
    img = desenhar();
    const teste::Cor aceso = fundo(img);
    EXPECT_GT(aceso.r - aceso.b, idle.r - idle.b + 15) << "the warm glow";
    EXPECT_GT(aceso.r, idle.r + 20);
    dedo(SDL_FINGERUP, cx, cy);

    a().hud_editor_command("open");
    in().selected_control = "fire";
    desenhar();
    img = desenhar();
    const teste::Cor sel = teste::pixel(img, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy - raio - 2));
    EXPECT_GT(sel.g, sel.r + 40) << "the selection ring";
    EXPECT_GT(sel.g, sel.b + 40);
}

}  // namespace
