// The in-match options window: each click on its copy of the options (tables), the tabs, the
// frame it fills, and, on a training match, confirming stores only what changed in the real
// options file and changes the view at once, cancelling keeps everything; the window drawn
// over the match in the game window (Xvfb, Mesa) with its values.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "laco_relogio.hpp"
#include "lobby/opcoes.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"
#include "telas/telas.hpp"
#include "treino_teste.hpp"

namespace {

using namespace std::chrono_literals;
using opcoes::OptionsOutcome;
using opcoes::OptionsWindowState;

// Dereferences the parse result unchecked, so the text handed in must be valid JSON.
lib::Json json(std::string_view text) { return *lib::parse_json(text); }

// A freshly opened window over the default options.
OptionsWindowState aberta(const lib::Json& patch = lib::Json::object(), const lib::Json& touch = lib::Json::object()) {
    OptionsWindowState s;
    // The patch is laid over the defaults, so a case names just the keys it wants different. The
    // touch values below get no defaults: a key left out of them is absent from the copy.
    s.opts = opcoes::effective_options(nullptr, patch);
    s.touch = touch;
    return s;
}

// Numbers are compared as doubles with a small tolerance, so 71 equals 71.0 and a stepped value
// such as 1 + 0.05 equals 1.05 despite rounding. Any other pair, including a number against null,
// needs exact JSON equality.
bool mesmo_valor(const lib::Json& a, const lib::Json& b) {
    if (a.is_number() && b.is_number()) return std::fabs(a.get<double>() - b.get<double>()) < 1e-9;
    return a == b;
}

TEST(Acoes, EachClickOnTheWindowsCopy) {
    struct Caso {
        const char* id;
        // Where along the gauge the click fell, as a share of its length from 0 to 1. Rows also
        // pass values outside that range to check the clamping, and nullopt for a click that
        // brings no position.
        std::optional<float> fracao;
        const char* opts;       // stored options the window opened with
        const char* touch;
        // Compared with "opts" below; any other text selects the touch object.
        const char* objeto;     // "opts" or "touch"
        const char* chave;
        const char* esperado;   // JSON; "null" for an absent key
        OptionsOutcome saida;
        const char* toast;
    };
    const auto K = OptionsOutcome::Keep;
    // A gauge maps its fraction linearly: sens runs from 0.1 to 3, so 0.5 gives 0.1 + 0.5 * 2.9 =
    // 1.55, while -1 and 2 stop at the ends. Without a fraction the default 0.5 stays. Steps stop
    // at the limits too: fov 80 stays 80, and gyroSens 9.95 becomes 10, not 10.05. Choices wrap,
    // as fpsCap 144 goes to 0. Odd stored values still lead somewhere: a bgmOn of "x" counts as on
    // and turns false, and a gyro of 1.0 goes to 1 just as an absent one does.
    for (const Caso& c : std::vector<Caso>{
             {"opControlMouseGageBg", 0.5f, "{}", "{}", "opts", "sens", "1.55", K, ""},
             {"opControlMouseGageBg", -1.0f, "{}", "{}", "opts", "sens", "0.1", K, ""},
             {"opControlMouseGageBg", 2.0f, "{}", "{}", "opts", "sens", "3", K, ""},
             {"opControlMouseGageBg", std::nullopt, "{}", "{}", "opts", "sens", "0.5", K, ""},
             {"opControlFovBg", 0.0f, "{}", "{}", "opts", "fov", "35", K, ""},
             {"opControlMouseGagePrev", {}, R"({"sens":0.1})", "{}", "opts", "sens", "0.1", K, ""},
             {"opControlMouseGageNext", {}, "{}", "{}", "opts", "sens", "0.51", K, ""},
             {"opControlFovNext", {}, R"({"fov":80})", "{}", "opts", "fov", "80", K, ""},
             {"opControlFovPrev", {}, "{}", "{}", "opts", "fov", "69", K, ""},
             {"opSoundBgmPrev", {}, R"({"bgm":0})", "{}", "opts", "bgm", "0", K, ""},
             {"opPlayHit", {}, "{}", "{}", "opts", "hitEffect", "true", K, ""},
             {"opSoundBgm", {}, R"({"bgmOn":"x"})", "{}", "opts", "bgmOn", "false", K, ""},
             {"opPlayCrosshairRadio1", {}, "{}", "{}", "opts", "crosshair", "1", K, ""},
             {"opPlayCrosshairType4", {}, "{}", "{}", "opts", "crosshair", "2", K, ""},
             {"opPlayCrosshairRadio-", {}, "{}", "{}", "opts", "crosshair", "0", K, ""},
             {"opPlayCrosshairRadio2x", {}, R"({"crosshair":3})", "{}", "opts", "crosshair", "3", K, ""},
             {"opPlayCrosshairRadio-9223372036854775808", {}, "{}", "{}", "opts", "crosshair",
              "9223372036854775806", K, ""},
             {"opInterfaceRadarButton", {}, "{}", "{}", "opts", "minimap", "1", K, ""},
             {"opInterfaceRadarCombo", {}, R"({"minimap":1})", "{}", "opts", "minimap", "0", K, ""},
             {"opCapacityTextureCombo", {}, R"({"quality":"mini"})", "{}", "opts", "quality", "\"auto\"", K,
              "A qualidade gráfica muda na próxima partida"},
             {"opCapacityTextureButton", {}, R"({"quality":"xyz"})", "{}", "opts", "quality", "\"alto\"", K,
              "A qualidade gráfica muda na próxima partida"},
             {"opCapacityShadowCombo", {}, R"({"fpsCap":144})", "{}", "opts", "fpsCap", "0", K, ""},
             {"opCapacityShadowCombo", {}, R"({"fpsCap":45})", "{}", "opts", "fpsCap", "30", K, ""},
             {"opCapacityShadowButton", {}, R"({"fpsCap":60.0})", "{}", "opts", "fpsCap", "30", K, ""},
             {"opPlayHandTypeCombo", {}, "{}", "{}", "opts", "leftHand", "true", K, ""},
             {"tq:ts+", {}, "{}", R"({"sens":1})", "touch", "sens", "1.05", K, ""},
             {"tq:al-", {}, "{}", R"({"alpha":0.2})", "touch", "alpha", "0.2", K, ""},
             {"tq:gs+", {}, "{}", R"({"gyroSens":9.95})", "touch", "gyroSens", "10", K, ""},
             {"tq:zz+", {}, "{}", "{}", "touch", "zz", "null", K, ""},
             {"tq:gy", {}, "{}", R"({"gyro":2})", "touch", "gyro", "0", K, ""},
             {"tq:gy", {}, "{}", R"({"gyro":1.0})", "touch", "gyro", "1", K, ""},
             {"tq:gy", {}, "{}", "{}", "touch", "gyro", "1", K, ""},
             {"opConfirm", {}, "{}", "{}", "opts", "fov", "70", OptionsOutcome::Apply, ""},
             {"opCancel", {}, "{}", "{}", "opts", "fov", "70", OptionsOutcome::Close, ""},
             {"tq:hud", {}, "{}", "{}", "opts", "fov", "70", OptionsOutcome::ApplyAndEditHud, ""},
             {"modal", {}, "{}", "{}", "opts", "fov", "70", K, ""},
             {"opconfirm", {}, "{}", "{}", "opts", "fov", "70", K, ""},
         }) {
        SCOPED_TRACE(c.id);
        OptionsWindowState s = aberta(json(c.opts), json(c.touch));
        std::string toasts;
        // Toasts are appended to one string, so an empty expectation proves silence and a toast
        // sent twice would fail the comparison.
        EXPECT_EQ(opcoes::handle_action(s, c.id, c.fracao, [&](std::string_view t) { toasts += t; }), c.saida);
        const lib::Json& o = std::string_view(c.objeto) == "opts" ? s.opts : s.touch;
        const lib::Json* v = lib::member(o, c.chave);
        // A missing key is turned into JSON null, which lets the "null" row show that the unknown
        // tq:zz+ adds no key to the touch values.
        EXPECT_TRUE(mesmo_valor(v ? *v : lib::Json(nullptr), json(c.esperado))) << (v ? lib::json_dump(*v) : "-");
        EXPECT_EQ(toasts, c.toast);
    }
}

// Covers which tab ids change the section, how the key list pages, and how a section is picked by
// name or id.
TEST(Acoes, TabsAndTheKeyListScroll) {
    struct Caso {
        const char* id;
        std::uint32_t secao;
        const char* toast;
    };
    for (const Caso& c : std::vector<Caso>{{"opPlay", 0, ""},
                                           {"opVideo", 2, ""},
                                           {"opInterface", 2, ""},
                                           {"opSound", 3, ""},
                                           {"opControl", 4, ""},
                                           {"opCapacity", 5, ""},
                                           {"opCommunity", 2, ""},
                                           {"opMacro", 2, "Em breve"},
                                           {"opVoice", 8, ""}}) {
        OptionsWindowState s = aberta();
        // Starts away from 0 so that opPlay's 0 is a real move and an ignored tab, such as
        // opVideo, is seen to stay at 2. opVoice moves to 8 here although the frame lists it as
        // disabled outside touch mode: handle_action does not refuse it, so the drawn frame has to
        // withhold the click.
        s.section = 2;
        std::string toasts;
        EXPECT_EQ(opcoes::handle_action(s, c.id, {}, [&](std::string_view t) { toasts += t; }), OptionsOutcome::Keep);
        EXPECT_EQ(s.section, c.secao) << c.id;
        EXPECT_EQ(toasts, c.toast) << c.id;
    }
    OptionsWindowState s = aberta();
    // The same window is clicked three times near the bottom. Each click pages down by 7 and the
    // last stops at the end: 0, 7, 14, then 15 instead of 21.
    for (std::int32_t esperado : {7, 14, 15}) {
        opcoes::handle_action(s, "opControlScrollFrame", 0.9f, {});
        EXPECT_EQ(s.scroll, esperado);
    }
    // A click in the upper part pages up and stops at the top: 3 - 7 would be negative, so 0 is
    // expected.
    s.scroll = 3;
    opcoes::handle_action(s, "opControlScrollFrame", 0.2f, {});
    EXPECT_EQ(s.scroll, 0);
    // A click with no position pages up as well, 7 to 0.
    s.scroll = 7;
    opcoes::handle_action(s, "opControlScrollFrame", std::nullopt, {});
    EXPECT_EQ(s.scroll, 0);

    // Captions match whatever the case of their plain letters, but the accented one is not folded:
    // "Vídeo" gives 1 and "VÍDEO" gives 0. Ids must match exactly, so "opcontrol" gives 0, and a
    // trailing space is not trimmed. Section 1 can be reached this way even though a click on its
    // tab is ignored.
    for (const auto& [nome, secao] : std::vector<std::pair<const char*, std::uint32_t>>{
             {"CONTROLE", 4}, {"opcontrol", 0}, {"opCapacity", 5}, {"Vídeo", 1}, {"VÍDEO", 0}, {"", 0}, {"som ", 0}}) {
        OptionsWindowState t = aberta();
        opcoes::select_section(t, nome);
        EXPECT_EQ(t.section, secao) << nome;
    }
}

// Builds the frame twice from one state, first on the game tab and then on the touch tab, and
// reads the widget overrides and extra items it produced.
TEST(Quadro, DefaultsAndTheTouchTab) {
    OptionsWindowState s = aberta();
    // Pins the hand that the "Direita" check below relies on.
    s.opts["leftHand"] = false;
    telas::UiFrame f;
    app::build_options_window(s, f);
    const auto& o = f.overrides;
    // Dereferences the lookup unchecked, so it may be asked just for widgets that the frame gave a
    // text.
    const auto texto = [&](std::string_view w) { return o.texts.find(w)->second.first; };
    EXPECT_TRUE(o.checked.contains("opPlay"));
    EXPECT_EQ(o.flags.find("opPlaySect")->second, 1);
    for (std::string_view p : {"opVideoSect", "opSoundSect", "opVoiceSect", "opRatingSect"}) EXPECT_EQ(o.flags.find(p)->second, 0);
    EXPECT_EQ(texto("opFrameCaption"), "Jogo");
    for (std::string_view w : {"opPlayBlood", "opInterfaceNickname", "opCapacityBulletSmoke", "opCapacityBullet",
                               "opCapacityTerrain", "opSoundBgm", "opSoundEffect", "opPlayCrosshairRadio2"})
        EXPECT_TRUE(o.checked.contains(w)) << w;
    for (std::string_view w : {"opPlayHit", "opControlReverse", "opCapacityDepth", "opPlayCrosshairRadio1"})
        EXPECT_FALSE(o.checked.contains(w)) << w;
    // The blood box is ticked but must not take clicks: it is either not clickable at all or also
    // listed as disabled.
    EXPECT_FALSE(o.clickable.contains("opPlayBlood") && !o.disabled.contains("opPlayBlood"));
    EXPECT_TRUE(o.disabled.contains("opVoice"));
    // The sensitivity is shown times one hundred, so the default 0.5 reads "50"; the fov is shown
    // as it is.
    EXPECT_EQ(texto("opControlMouseValue"), "50");
    EXPECT_EQ(texto("opControlFovValue"), "70");
    EXPECT_EQ(texto("opSoundBgmValue"), "60");
    EXPECT_EQ(texto("opSoundEffectValue"), "100");
    EXPECT_EQ(texto("opInterfaceRadarCombo"), "Rotação");
    EXPECT_EQ(texto("opPlayHandTypeCombo"), "Direita");
    EXPECT_EQ(texto("opCapacityTextureCombo"), "Automática");
    EXPECT_EQ(texto("opCapacityShadowCombo"), "Sem limite");
    // The gauge's knob travels 107 units over the fov range of 35 to 80, so 70 sits at 35 / 45 *
    // 107, about 83.2.
    EXPECT_NEAR(o.x_offsets.find("opControlFovGage")->second, (70.0 - 35) / 45 * 107, 1e-3);
    EXPECT_TRUE(f.items.empty());

    // Music off: its track takes no clicks; the key list scrolled to its end; touch mode.
    s.opts["bgmOn"] = false;
    s.scroll = 15;
    s.touch_mode = true;
    s.section = opcoes::kTouchSection;
    s.touch = json(R"({"sens":1,"gyro":2,"alpha":0.55})");
    telas::UiFrame g;
    app::build_options_window(s, g);
    // With the music off the track is disabled, yet its step button still takes clicks.
    EXPECT_TRUE(g.overrides.disabled.contains("opSoundBgmGageBg"));
    EXPECT_FALSE(g.overrides.disabled.contains("opSoundBgmPrev"));
    EXPECT_FALSE(g.overrides.disabled.contains("opVoice"));
    EXPECT_EQ(g.overrides.texts.find("opControlSlotKey1")->second.first, "Virar de costas");
    EXPECT_EQ(g.overrides.texts.find("opControlSlotValue7")->second.first, "C");
    EXPECT_EQ(g.overrides.texts.find("opFrameCaption")->second.first, "Toque");
    std::vector<std::string> itens;
    for (const auto& it : g.items) {
        // Buttons are flattened to "id|label" and texts to their bare words, in drawing order. The
        // button ids carry an "op:" prefix that handle_action's own ids do not have.
        if (const auto* b = std::get_if<telas::ItemButton>(&it)) itens.push_back(b->id + "|" + b->label);
        if (const auto* t = std::get_if<telas::ItemText>(&it)) itens.push_back(t->text);
    }
    // Must be fatal, because the fixed positions below would otherwise read past the end. The
    // positions checked fit rows of label, "<", value and ">": the first value is at 2 and the
    // alpha's, in the fifth row, at 4 * 4 + 2 = 18.
    ASSERT_EQ(itens.size(), 23u);
    EXPECT_EQ(itens[0], "Sensibilidade do toque");
    EXPECT_EQ(itens[1], "op:tq:ts-|<");
    EXPECT_EQ(itens[2], "1.00");
    EXPECT_EQ(itens[18], "55%");
    EXPECT_EQ(itens[21], "op:tq:gy|Sempre");
    EXPECT_EQ(itens[22], "op:tq:hud|Editar HUD de toque");
}

// ---- On a training match, with the real options file ----

class NaPartida : public ::testing::Test {
protected:
    // Declared before the app, which is created from its path; members are built in this order and
    // destroyed in reverse.
    teste::Pasta d{"opcoes_janela"};
    app::App a = app::App::create(d.p, 512, 0, "arena");
    void SetUp() override {
        teste::treino_vazio(a);
        a.match->esc_menu = true;
        a.dispatch_command("esc_opcoes");
        // A fatal failure here keeps the test body from running, which is what lets janela()
        // dereference the window unchecked.
        ASSERT_TRUE(a.match->options_window);
    }
    OptionsWindowState& janela() { return *a.match->options_window; }
};

TEST_F(NaPartida, ConfirmStoresOnlyTheChangesAndTheViewFollows) {
    EXPECT_FLOAT_EQ(a.launch_options().fov, 70);
    EXPECT_EQ(janela().section, 0u);
    EXPECT_EQ(lib::member(janela().opts, "leftHand")->get<bool>(), false);
    opcoes::handle_action(janela(), "opControlFovNext", {}, {});
    opcoes::handle_action(janela(), "opControlMouseGageBg", 0.5f, {});
    // Changing tab alters the window's state but no option, so it must leave no trace in the file.
    opcoes::handle_action(janela(), "opControl", {}, {});
    ASSERT_EQ(opcoes::handle_action(janela(), "opConfirm", {}, {}), OptionsOutcome::Apply);
    // handle_action just reports the outcome; storing the copy and changing the view happen in
    // this call.
    a.apply_options_state(janela());
    EXPECT_FLOAT_EQ(a.launch_options().fov, 71);
    EXPECT_FLOAT_EQ(a.launch_options().sens, 1.55f);
    const auto texto = lib::read_file(d.p / "opcoes.json", 1 << 16);
    ASSERT_TRUE(texto);
    const lib::Json salvo = json(*texto);
    // Compared as text, so the number format counts too: the stepped fov is written as 71.0.
    // Defaults left alone are absent.
    EXPECT_EQ(lib::json_dump(salvo["web"]), R"({"fov":71.0,"sens":1.55})");
    EXPECT_EQ(salvo["toque"], lib::Json::object());   // the touch values were those in use
    // The hand is stored under its own key, outside "web", and is written as a boolean although it
    // was not clicked.
    EXPECT_TRUE(salvo["mao"].is_boolean());
    EXPECT_FALSE(std::filesystem::exists(d.p / "toque_lay.json"));   // the layout did not move

    // Reopened: the stored values, afresh; confirming unchanged adds nothing.
    a.dispatch_command("esc_opcoes");
    EXPECT_TRUE(mesmo_valor(janela().opts["fov"], 71));
    a.apply_options_state(janela());
    EXPECT_EQ(lib::json_dump(a.settings.web), R"({"fov":71.0,"sens":1.55})");

    // The gyroscope stepped: the touch layout is written.
    opcoes::handle_action(janela(), "tq:gy", {}, {});
    a.apply_options_state(janela());
    EXPECT_EQ(a.input.layout.gyro, toque::Gyro::Ads);
    EXPECT_TRUE(std::filesystem::exists(d.p / "toque_lay.json"));
}

TEST_F(NaPartida, CancelKeepsTheStoredOptions) {
    opcoes::handle_action(janela(), "opControlFovPrev", {}, {});
    opcoes::handle_action(janela(), "opPlayHandTypeCombo", {}, {});
    EXPECT_EQ(opcoes::handle_action(janela(), "opCancel", {}, {}), OptionsOutcome::Close);
    // Close is just an outcome here, so the test drops the window itself, and the edited copy goes
    // with it.
    a.match->options_window.reset();
    EXPECT_FLOAT_EQ(a.launch_options().fov, 70);
    EXPECT_FALSE(a.settings.mao.has_value());
    EXPECT_FALSE(std::filesystem::exists(d.p / "opcoes.json"));
    a.dispatch_command("esc_opcoes");
    // The reopened copy comes from the settings again: 70, not the 69 of the cancelled click.
    EXPECT_TRUE(mesmo_valor(janela().opts["fov"], 70));
    EXPECT_EQ(janela().opts["leftHand"], false);
}

// ---- Drawn over a training match, clicked through the window's own boxes ----

class NaJanela : public teste::LacoComRelogio {
protected:
    NaJanela() : LacoComRelogio("800x600") {}
    // Runs before the window exists, so the test service is already up by then.
    void antes_da_janela() override { srv_ = std::make_unique<teste::ServicoTeste>("opcoes_janela"); }
    gfx::Renderer& r() { return *t->s.gl->renderer; }
    // Moves the test clock, draws one frame at the window's size and reads its pixels back. Queued
    // clicks are handled in such a frame too.
    imagem::RgbaImage quadro() {
        relogio->avancar(16ms);
        a().frame(r(), 800, 600, 1.0f / 60);
        return r().read_pixels(800, 600);
    }
    // Searches the boxes left by the last frame. The pointer leads into the app's own list, so it
    // should not be kept across another frame.
    const app::HitBox* caixa(std::string_view acao) {
        for (const auto& b : a().hit_boxes)
            if (b.action == acao) return &b;
        return nullptr;
    }
    // Clicks the centre of the box and draws a frame so the click takes effect. The position is
    // copied out before that frame. A failed assertion leaves this helper but not the calling
    // test.
    void clicar(std::string_view acao) {
        const app::HitBox* b = caixa(acao);
        ASSERT_TRUE(b) << acao;
        a().pending_clicks.push_back({b->x + b->w / 2, b->y + b->h / 2});
        quadro();
    }
    std::unique_ptr<teste::ServicoTeste> srv_;
};

TEST_F(NaJanela, TheWindowShowsItsValuesAndItsClicksApplyLive) {
    telas::ScreenManager& m = *a().screens;
    // Drawing is repeated until the popup's layout and the textures of all its atlases are in;
    // without them the later checks would depend on loading speed.
    ASSERT_TRUE(teste::esperar_ate([&] {
        quadro();
        const auto l = m.layouts_loaded.find("popup_option");
        if (l == m.layouts_loaded.end()) return false;
        for (const auto& at : l->second.atlases())
            if (!m.store.texture(at)) return false;
        return true;
    }));
    teste::treino_vazio(a());
    quadro();
    a().match->esc_menu = true;
    a().dispatch_command("esc_opcoes");
    // The window opens on the game page (once the buttons' skins are in): the control page's
    // widgets are hidden with it.
    EXPECT_TRUE(teste::esperar_ate([&] {
        quadro();
        return caixa("op:opPlayHit") != nullptr;
    }));
    EXPECT_FALSE(caixa("op:opControlFovNext"));
    clicar("op:opControl");
    EXPECT_FALSE(caixa("op:opPlayHit"));
    std::vector<gfx::GlyphQuad> glifos;
    // Runs in each later frame and overwrites the list, so after the two draws below the glyphs
    // belong to the same frame as the image. The list is captured by reference and must outlive
    // those frames.
    a().test_layer = [&](app::Quadro2d& q) { glifos = q.painter.glyphs; };
    quadro();
    const imagem::RgbaImage img = quadro();
    ASSERT_TRUE(caixa("op:opControlFovNext"));
    ASSERT_TRUE(caixa("op:opConfirm"));
    EXPECT_FALSE(caixa("op:opVideo")) << "a disabled tab takes no clicks";
    // The fov's number is drawn inside its widget, and the pixels there are not one colour.
    const auto rect = m.widget_rect("popup_option", "opControlFovValue");
    ASSERT_TRUE(rect);
    // Widget rectangles are in a 1024 by 768 layout, so both factors come to 0.78125 for this
    // window.
    const float sx = 800.0f / 1024, sy = 600.0f / 768;
    std::size_t dentro = 0;
    for (const auto& g : glifos) {
        // A glyph counts by its centre, so one whose quad overhangs the widget's edge is still
        // included.
        const float cx = g.x + g.w / 2, cy = g.y + g.h / 2;
        if (cx >= rect->x * sx && cx <= (rect->x + rect->w) * sx && cy >= rect->y * sy && cy <= (rect->y + rect->h) * sy)
            ++dentro;
    }
    EXPECT_EQ(dentro, 2u) << "\"70\"";
    std::set<std::uint32_t> cores;
    for (auto y = static_cast<std::uint32_t>(rect->y * sy); y < static_cast<std::uint32_t>((rect->y + rect->h) * sy); ++y)
        for (auto x = static_cast<std::uint32_t>(rect->x * sx); x < static_cast<std::uint32_t>((rect->x + rect->w) * sx); ++x) {
            const teste::Cor c = teste::pixel(img, x, y);
            // Packs red, green and blue into one number; alpha is left out, so it cannot make two
            // equal colours count as different.
            cores.insert(static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b);
        }
    // At least three colours are needed, so a flat background with text in a single flat colour
    // would not pass.
    EXPECT_GT(cores.size(), 2u);

    clicar("op:opControlFovNext");
    clicar("op:opControlFovNext");
    ASSERT_TRUE(a().match->options_window);
    EXPECT_TRUE(mesmo_valor(a().match->options_window->opts["fov"], 72));
    // The two clicks took the window's copy from 70 to 72, while the frame still draws with the
    // stored options.
    EXPECT_FLOAT_EQ(a().frame_state.frame_launch.fov, 70) << "nothing applies before confirming";
    clicar("op:opConfirm");
    EXPECT_FALSE(a().match->options_window);
    // The confirming click was handled within a frame, so one more is drawn before checking the
    // fov that a frame uses.
    quadro();
    EXPECT_FLOAT_EQ(a().frame_state.frame_launch.fov, 72);
    EXPECT_EQ(lib::json_dump(a().settings.web), R"({"fov":72.0})");
}

}  // namespace
