// The in-match options window: opening it from the stored options, filling its layout each
// frame, and storing what a confirmed window changed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/app.hpp"
#include "entrada/toque.hpp"
#include "lobby/opcoes.hpp"
#include "sessao/partida.hpp"
#include "telas/gui.hpp"
#include "telas/telas.hpp"

namespace app {
namespace {

using opcoes::kSections;

// A JSON number for a float the window shows, null when it is not finite.
lib::Json finite_or_null(double v) { return std::isfinite(v) ? lib::Json(v) : lib::Json(nullptr); }

// Gives nothing when the key is absent or holds something other than a number, so each caller
// picks its own default. The null that finite_or_null stores for an infinite or NaN value is read
// here as absent.
std::optional<double> number(const lib::Json& o, std::string_view key) {
    const lib::Json* v = lib::member(o, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// Halves round away from zero, so 2.5 shows as "3". The finite test comes first because llround
// has no defined result for infinity or NaN.
std::string whole_text(double v) { return std::isfinite(v) ? fmt::format("{}", std::llround(v)) : "0"; }

// The section indexes kSections unchecked, so it has to be in range already; build_options_window
// clamps it before asking.
std::string_view caption_of(const opcoes::OptionsWindowState& s, std::uint32_t section) {
    return section == opcoes::kTouchSection && s.touch_mode ? "Toque" : kSections[section].caption;
}

void mark(telas::UiFrame& f, std::string_view w) { f.overrides.checked.emplace(w); }
void clickable(telas::UiFrame& f, std::string_view w) { f.overrides.clickable.emplace(w); }
void disable(telas::UiFrame& f, std::string_view w) { f.overrides.disabled.emplace(w); }
// The text goes to the key that label_key derives from the widget's name, not to the widget
// itself, and is copied because the view may not outlive the call.
void caption(telas::UiFrame& f, std::string_view w, std::string_view text) {
    f.set_text_owned(telas::gui::label_key(w), std::string(text), "c lbl");
}

// Texts that no option changes. Some widget names do not match what they show: opCapacityShadowKey
// heads the FPS limit and opCapacityTextureKey the graphics quality, so go by the text when
// looking for a row.
constexpr std::pair<std::string_view, std::string_view> kFixedTexts[] = {
    {"opPlayBloodKey", "Sangue"},
    {"opPlayHitKey", "Efeito de acerto na mira"},
    {"opPlayCrosshairKey", "Tipo de mira"},
    {"opPlayHandTypeKey", "Mão da arma"},
    {"opInterfaceNicknameKey", "Mostrar nick dos aliados"},
    {"opInterfaceMarkKey", "Mostrar marca dos aliados"},
    {"opInterfaceEffectKey", "Efeito de texto"},
    {"opInterfaceChallengeKey", "Janela de missão"},
    {"opInterface1VS1Key", "Histórico de 1 contra 1"},
    {"opInterfaceRadarKey", "Minimapa"},
    {"opSoundSpeakerKey", "Caixas de som"},
    {"opSoundBgmKey", "Música de fundo"},
    {"opSoundEffectKey", "Efeitos sonoros"},
    {"opSoundVoiceKey", "Mensagem de rádio"},
    {"opControlKeyboardKey", "Teclas"},
    {"opControlMouseKey", "Sensibilidade do mouse"},
    {"opControlFovKey", "Campo de visão (FOV)"},
    {"opCapacityBulletKey", "Rastro da bala"},
    {"opCapacityBulletSmokeKey", "Fumaça da bala"},
    {"opCapacityLightKey", "Luz dinâmica"},
    {"opCapacityNormalKey", "Normal map"},
    {"opCapacityTerrainKey", "Efeito de terreno"},
    {"opCapacityDepthKey", "Mostrar FPS"},
    {"opCapacityPhysXKey", "Física (PhysX)"},
    {"opCapacityBloomKey", "Bloom"},
    {"opCapacityTextureKey", "Qualidade gráfica"},
    {"opCapacityShadowKey", "Limite de FPS"},
    {"opCapacitySpecularKey", "Reflexo"},
    {"opCapacityEffectQualityKey", "Efeitos"},
};
// Combos showing a constant value; no stored option is read for them.
constexpr std::pair<std::string_view, std::string_view> kFixedCombos[] = {
    {"opSoundSpeakerCombo", "2.1 canais"},
    {"opSoundVoiceCombo", "Inglês"},
    {"opCapacitySpecularCombo", "Média"},
    {"opCapacityEffectQualityCombo", "Média"},
};
// Features shown but not offered: faded, and those that read as on, ticked.
constexpr std::string_view kDisabled[] = {
    "opPlayBlood", "opInterfaceMark", "opInterfaceEffect", "opInterfaceChallenge", "opInterface1VS1",
    "opSoundSpeaker", "opSoundVoice", "opSoundVoiceCombo", "opCapacityLight", "opCapacityNormal",
    "opCapacityPhysX", "opCapacityBloom", "opCapacitySpecular", "opCapacityEffectQuality", "opVideo",
    "opCommunity", "opInit", "opOptimize",
};
// Ticked without reading any option. Each name also stands in kDisabled, which is what fades it;
// one added here alone would look like a working, ticked switch.
constexpr std::string_view kAlwaysOn[] = {"opInterfaceMark", "opInterfaceEffect", "opInterfaceChallenge",
                                          "opInterface1VS1", "opSoundVoice", "opCapacityPhysX"};
// The tabs, bottom buttons, switches, crosshair choices and slider parts are made clickable where
// they are filled in; this list holds the remaining widgets.
constexpr std::string_view kClickable[] = {
    "opInterfaceRadarCombo", "opInterfaceRadarButton", "opPlayHandTypeCombo", "opCapacityTextureCombo",
    "opCapacityTextureButton", "opCapacityShadowCombo", "opCapacityShadowButton", "opControlScrollFrame",
};

// The returned view points into the quality table or at a literal, not into the options, so it
// stays valid after they change.
std::string_view quality_label(const lib::Json& options) {
    const lib::Json* q = lib::member(options, "quality");
    if (q && q->is_string())
        for (const auto& [value, label] : opcoes::kQualities)
            if (value == q->get_ref<const std::string&>()) return label;
    // Reached when the quality is missing, is not a string or matches no entry of the table.
    return "Automática";
}

// The number is read by its stored kind, since a JSON integer may be held signed or unsigned. Thus
// 60 gives "60 FPS" either way, while 0, a negative, a fraction or a missing value means no limit.
std::string fps_cap_label(const lib::Json& options) {
    const lib::Json* c = lib::member(options, "fpsCap");
    if (c && c->is_number_unsigned() && c->get<std::uint64_t>() >= 1) return fmt::format("{} FPS", c->get<std::uint64_t>());
    // is_number_integer also holds for unsigned values, so they are excluded here: an unsigned 0
    // has already failed the test above.
    if (c && c->is_number_integer() && !c->is_number_unsigned() && c->get<std::int64_t>() >= 1)
        return fmt::format("{} FPS", c->get<std::int64_t>());
    return "Sem limite";
}

// Places each gauge and its value text. Every slider's max must differ from its min, as their
// difference is the divisor.
void sliders(const lib::Json& o, telas::UiFrame& f) {
    for (const opcoes::Slider& s : opcoes::kSliders) {
        const double v = number(o, s.key).value_or(s.min);
        // The gauge travels from 0 to 107. With a range of 0 to 2, a value of 0.5 gives 0.25 and
        // an offset of 26.75. A value out of range pins the gauge at an end, though the text still
        // shows the number itself.
        const double frac = std::isfinite(v) ? std::clamp((v - s.min) / (s.max - s.min), 0.0, 1.0) : 0.0;
        f.overrides.x_offsets[std::string(s.name) + "Gage"] = static_cast<float>(frac * 107);
        // The "sens" value is shown as a percentage: 0.35 reads "35".
        f.set_text_owned(std::string(s.name) + "Value", whole_text(s.key == "sens" ? v * 100 : v), "c");
        if (!s.switch_key.empty()) {
            // An explicit false is needed to fade the track; a missing or non-boolean switch
            // leaves it as it is.
            const lib::Json* on = lib::member(o, s.switch_key);
            if (on && on->is_boolean() && !on->get<bool>()) disable(f, s.track);
        }
        for (std::string_view w : {s.track, s.prev, s.next}) clickable(f, w);
    }
}

// Lays the rows out from y 304 in steps of 48, label above and buttons 20 below it. The gyroscope
// row and the HUD button follow the final y, so another entry in kTouchRows pushes them down.
void touch_tab(const opcoes::OptionsWindowState& s, telas::UiFrame& f) {
    float y = 304;
    for (const opcoes::TouchRow& row : opcoes::kTouchRows) {
        // A stored value below the row's minimum is shown as that minimum; the state itself is not
        // altered.
        const double v = std::max(opcoes::touch_value(s.touch, row.key), row.min);
        // Opacity reads as a percentage, 0.55 as "55%", and the other rows with two decimals, 1.5
        // as "1.50".
        const std::string shown = row.key == "alpha" ? whole_text(v * 100) + "%" : fmt::format("{:.2f}", v);
        const std::string id = fmt::format("op:tq:{}", row.code);
        f.add_text(row.label, "", 700, y, 230, 18);
        f.add_button(id + "-", "<", 700, y + 20, 30, 20, 0);
        f.add_text(shown, "c y", 732, y + 20, 150, 20);
        f.add_button(id + "+", ">", 884, y + 20, 30, 20, 0);
        y += 48;
    }
    static constexpr std::string_view kGyro[] = {"Desligado", "Só mirando", "Sempre"};
    // The index picks straight from the three labels, so gyro_index must stay within 0 to 2.
    const std::uint32_t g = opcoes::gyro_index(s.touch);
    f.add_text("Giroscópio", "", 700, y, 120, 20);
    f.add_button("op:tq:gy", kGyro[g], 820, y, 94, 20, g != 0 ? 2 : 0);
    f.add_button("op:tq:hud", "Editar HUD de toque", 700, y + 30, 214, 24, 1);
}

}  // namespace

// Fills the frame from the window's state alone and changes nothing in it, so edits not yet
// confirmed show up without touching the game's settings.
void build_options_window(const opcoes::OptionsWindowState& s, telas::UiFrame& f) {
    const lib::Json& o = s.opts;
    // A section past the end falls back to the last tab, which keeps the kSections lookups in
    // bounds.
    const std::uint32_t section = std::min<std::uint32_t>(s.section, kSections.size() - 1);
    f.set_text("opOptionCaption", "Opções", "c");
    f.set_flag("opRating", 0);
    for (std::uint32_t i = 0; i < kSections.size(); ++i) {
        caption(f, kSections[i].tab, caption_of(s, i));
        if (i == section) mark(f, kSections[i].tab);
        clickable(f, kSections[i].tab);
        // One panel gets 1 and the others 0, so the previous tab's panel is hidden when the
        // section changes.
        f.set_flag(kSections[i].panel, i == section ? 1 : 0);
    }
    f.set_flag("opRatingSect", 0);
    f.set_text("opFrameCaption", caption_of(s, section), "");
    for (auto [w, text] : {std::pair{"opInit", "Padrão"}, {"opOptimize", "Otimizar"}, {"opConfirm", "OK"},
                           {"opCancel", "Cancelar"}}) {
        caption(f, w, text);
        clickable(f, w);
    }
    for (const auto& [w, text] : kFixedTexts) f.set_text(w, text, "");
    for (const auto& [w, text] : kFixedCombos) f.set_text(w, text, "c");
    f.set_text("opControlReverseKey", "Inverter mouse", "ov");
    // The XOR swaps neighbours: types 1, 2, 3, 4 get values 1, 0, 3, 2. The radio test further
    // down uses the same mapping and must change with it.
    for (int n = 1; n <= 4; ++n) f.set_value(fmt::format("opPlayCrosshairType{}", n), (n - 1) ^ 1);
    for (std::string_view w : {"opPlayBloodRadio1", "opPlayBloodRadio2", "opPlayBlood2Key", "opControlKeyButton",
                               "opControlKeyDelete"})
        f.set_flag(w, 0);
    for (std::string_view w : kDisabled) disable(f, w);
    if (!s.touch_mode) disable(f, "opVoice");
    for (std::string_view w : kAlwaysOn) mark(f, w);

    for (const opcoes::Switch& sw : opcoes::kSwitches) {
        const lib::Json* v = lib::member(o, sw.key);
        // The switch's own fallback decides when the option is missing or is not a boolean.
        if (v && v->is_boolean() ? v->get<bool>() : sw.fallback) mark(f, sw.widget);
        clickable(f, sw.widget);
    }
    const std::int64_t c = opcoes::crosshair_value(o);
    for (int n = 1; n <= 4; ++n) {
        const std::string radio = fmt::format("opPlayCrosshairRadio{}", n);
        // True when the stored value equals (n - 1) ^ 1: value 0 marks radio 2, and value 3 marks
        // radio 3. A value outside 0 to 3 marks none.
        if (((n - 1) ^ c) == 1) mark(f, radio);
        clickable(f, radio);
        clickable(f, fmt::format("opPlayCrosshairType{}", n));
    }
    const lib::Json* mm = lib::member(o, "minimap");
    // Absent, zero or non-integer values all mean the rotating map.
    const bool fixed = mm && mm->is_number_integer() && mm->get<std::int64_t>() != 0;
    f.set_text("opInterfaceRadarCombo", fixed ? "Fixo" : "Rotação", "c");
    f.set_text("opPlayHandTypeCombo", lib::json_bool(o, "leftHand", false) ? "Esquerda" : "Direita", "c");
    f.set_text("opCapacityTextureCombo", quality_label(o), "c");
    f.set_text_owned("opCapacityShadowCombo", fps_cap_label(o), "c");
    for (std::string_view w : kClickable) clickable(f, w);
    sliders(o, f);

    // The clamp bounds the table lookup below, whose highest index is kMaxScroll + kKeyRows - 1;
    // kKeyList must have an entry there.
    const std::int32_t scroll = std::clamp(s.scroll, 0, opcoes::kMaxScroll);
    for (std::int32_t m = 1; m <= opcoes::kKeyRows; ++m) {
        const auto& [action, key] = opcoes::kKeyList[static_cast<std::size_t>(scroll + m - 1)];
        f.set_text(fmt::format("opControlSlotKey{}", m), action, "");
        f.set_text(fmt::format("opControlSlotValue{}", m), key, "c");
    }
    f.overrides.scroll_fractions["opControlList"] = static_cast<float>(scroll) / opcoes::kMaxScroll;
    if (section == opcoes::kTouchSection && s.touch_mode) touch_tab(s, f);
}

// Works on a copy: edits stay in the window's state until apply_options_state stores them. Opening
// again replaces that state, and with no match there is nothing to hold it.
void App::open_options() {
    if (!match) return;
    opcoes::OptionsWindowState s;
    s.opts = effective_options();
    const partida::LaunchOptions lo = partida::options_from_launch(s.opts, settings_json());
    // The hand stored in the settings wins over the launch value, and is written into the copy so
    // that the window shows the one in force.
    s.opts["leftHand"] = settings.mao.value_or(lo.leftHand);
    const toque::TouchLayout& lay = input.layout;
    s.touch = lib::Json::object();
    s.touch["sens"] = finite_or_null(lo.touch_sens);
    s.touch["adsSens"] = finite_or_null(lo.touch_ads_sens);
    s.touch["scopeSens"] = finite_or_null(lo.touch_scope_sens);
    // Stored unsigned because apply_options_state accepts the gyro mode only as an unsigned number
    // and takes anything else as 0.
    s.touch["gyro"] = static_cast<std::uint64_t>(lay.gyro);
    s.touch["gyroSens"] = finite_or_null(lay.gyroSens);
    s.touch["alpha"] = finite_or_null(lay.alpha);
    s.touch_mode = lib::env::get("KV_TOQUE").has_value();
    match->options_window = std::move(s);
}

// Splits the window's state between two places: options, hand and touch sensitivities go to the
// settings, while gyro mode, gyro sensitivity and opacity go to the live touch layout and its own
// file.
void App::apply_options_state(const opcoes::OptionsWindowState& s) {
    const lib::Json changed = opcoes::options_diff(effective_options(), s.opts);
    if (!settings.web.is_object()) settings.web = lib::Json::object();
    // The hand is left out because it is kept in settings.mao, set just below.
    for (const auto& [k, v] : changed.items())
        if (k != "leftHand") settings.web[k] = v;
    if (const lib::Json* hand = lib::member(s.opts, "leftHand"); hand && hand->is_boolean()) settings.mao = hand->get<bool>();
    if (const lib::Json* q = lib::member(s.opts, "quality"); q && q->is_string()) {
        const std::string& text = q->get_ref<const std::string&>();
        // Recomputed from the text each time, so choosing any other quality turns it off again; a
        // quality that is not a string leaves it untouched.
        settings.leve = text == "baixo" || text == "lite" || text == "mini";
    }
    // Only the touch sensitivities that differ from those in use become overrides (compared
    // with the values the game uses, so the defaults the window showed are not stored); one
    // stored once is kept up to date.
    const partida::LaunchOptions in_use = launch_options();
    if (!settings.toque.is_object()) settings.toque = lib::Json::object();
    for (const auto& [k, old] : {std::pair{"sens", in_use.touch_sens}, {"adsSens", in_use.touch_ads_sens},
                                 {"scopeSens", in_use.touch_scope_sens}}) {
        const std::optional<double> now = number(s.touch, k);
        // Compared as floats, the type in use: the window's double came from a float and converts
        // back exactly, so an untouched value does not count as changed. A missing or null one
        // does.
        const bool differ = !now || static_cast<float>(*now) != old;
        if (differ || settings.toque.contains(k)) {
            const lib::Json* v = lib::member(s.touch, k);
            settings.toque[k] = v ? *v : lib::Json(nullptr);
        }
    }
    // Saved before the layout is looked at, since the early return below would otherwise skip it.
    save_options(settings, cache_dir);

    const lib::Json* g = lib::member(s.touch, "gyro");
    // The cap at 2 keeps the cast within the three modes the window offers: a stored 7 becomes 2.
    const auto gyro = static_cast<toque::Gyro>(g && g->is_number_unsigned() ? std::min<std::uint64_t>(g->get<std::uint64_t>(), 2) : 0);
    const auto gyro_sens = static_cast<float>(number(s.touch, "gyroSens").value_or(1.0));
    const auto alpha = static_cast<float>(number(s.touch, "alpha").value_or(0.55));
    toque::TouchLayout& lay = input.layout;
    // With the layout unchanged, its file is not rewritten.
    if (gyro == lay.gyro && gyro_sens == lay.gyroSens && alpha == lay.alpha) return;
    // The live layout is set before the file is written, so the new values hold for this run
    // whatever the write returns.
    lay.gyro = gyro;
    lay.gyroSens = gyro_sens;
    lay.alpha = alpha;
    (void)lib::write_file_atomic(cache_dir / "toque_lay.json", lib::json_dump(lay.to_json()));
}

}  // namespace app
