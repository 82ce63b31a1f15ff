// The in-game option object (`GameOptions`): its 23 fixed keys with their defaults, and the
// merge of its three sources (defaults, the hand-off's "opts", the player's stored
// overrides) into the effective object, recomputed whenever it is needed; the edits the
// options window makes on a copy of it, and the comparison that keeps only what the player
// changed. Pure functions, main thread.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace opcoes {

using GameOptions = lib::Json;

// The defaults, in the fixed key order.
GameOptions default_options();
// An object as it is, a text holding an object parsed; anything else null.
lib::Json options_object(const lib::Json& source);
// The frame counter: the stored "showFps" when it is a boolean, else the hand-off's when that
// is one, else off (merged options would let a stored non-boolean hide the hand-off's choice).
bool show_fps(const lib::Json& stored, const lib::Json& handed);
// Defaults, then the hand-off object, then the stored overrides (existing keys keep their
// place, new keys are appended); "fov" (35..80, else 70) and "sens" (0.1..3, else 0.5)
// normalised and written as floats. A zero counts as missing.
GameOptions effective_options(const lib::Json& launch, const lib::Json& overrides);
// The entries of `edited` that differ from `current`, in `edited`'s order: two numbers are
// equal within 1e-9 (70 equals 70.0); other values must match in kind and content (inside
// arrays and objects an integer and a float differ); a key `current` lacks always differs.
lib::Json options_diff(const lib::Json& current, const lib::Json& edited);
// Writes `value` under `key` (in place, or appended), then normalises the scale options
// the options window edits: "sens" to two decimals in 0.1..3, "fov" whole in 35..80, "bgm"
// and "sfx" whole in 0..100, all four written as floats (absent ones are added).
void set_option(GameOptions& options, std::string_view key, lib::Json value);
// "leftHand" negated when it is a boolean, else true; through `set_option`.
void toggle_left_hand(GameOptions& options);

// ---- The in-match options window ----------------------------------------------------------

// The window's copy of the options, made when it opens; nothing reaches the stored settings
// until it is confirmed.
struct OptionsWindowState {
    GameOptions opts = lib::Json::object();
    lib::Json touch = lib::Json::object();   // "sens" "adsSens" "scopeSens" "gyro" "gyroSens" "alpha"
    std::uint32_t section = 0;               // always a row of `kSections`
    std::int32_t scroll = 0;                 // first shown row of the key list, 0..15
    bool touch_mode = false;
};

// What the frame does with the window after a click.
enum class OptionsOutcome : std::uint8_t { Keep = 0, Apply = 1, Close = 2, ApplyAndEditHud = 3 };

// Receives each toast text a click produces.
using ToastSink = std::function<void(std::string_view)>;

struct Section {
    std::string_view tab, panel, caption, name;
};
inline constexpr std::array<Section, 9> kSections{{
    {"opPlay", "opPlaySect", "Jogo", "jogo"},
    {"opVideo", "opVideoSect", "Vídeo", "vídeo"},
    {"opInterface", "opInterfaceSect", "Interface", "interface"},
    {"opSound", "opSoundSect", "Som", "som"},
    {"opControl", "opControlSect", "Controle", "controle"},
    {"opCapacity", "opCapacitySect", "Desempenho", "desempenho"},
    {"opCommunity", "opCommunitySect", "Comunidade", "comunidade"},
    {"opMacro", "opMacroSect", "Macro", "macro"},
    {"opVoice", "opVoiceSect", "Voz", "voz"},
}};
inline constexpr std::uint32_t kTouchSection = 8;

// Check boxes: widget, option key, value when the option is not a boolean.
struct Switch {
    std::string_view widget, key;
    bool fallback;
};
inline constexpr std::array<Switch, 10> kSwitches{{
    {"opPlayBlood", "blood", true},          {"opPlayHit", "hitEffect", false},
    {"opControlReverse", "invert", false},   {"opInterfaceNickname", "allyName", true},
    {"opCapacityBulletSmoke", "bulletSmoke", true}, {"opCapacityBullet", "bulletTrace", true},
    {"opCapacityTerrain", "terrainFx", true}, {"opSoundBgm", "bgmOn", true},
    {"opSoundEffect", "sfxOn", true},        {"opCapacityDepth", "showFps", false},
}};

// Sliders: name (its bar is name + "Gage", its number name + "Value"), track, step buttons,
// option key, range, step, and the switch whose "off" disables the track.
struct Slider {
    std::string_view name, track, prev, next, key;
    double min, max, step;
    std::string_view switch_key;
};
inline constexpr std::array<Slider, 4> kSliders{{
    {"opControlMouse", "opControlMouseGageBg", "opControlMouseGagePrev", "opControlMouseGageNext", "sens", 0.1, 3, 0.01, ""},
    {"opControlFov", "opControlFovBg", "opControlFovPrev", "opControlFovNext", "fov", 35, 80, 1, ""},
    {"opSoundBgm", "opSoundBgmGageBg", "opSoundBgmPrev", "opSoundBgmNext", "bgm", 0, 100, 1, "bgmOn"},
    {"opSoundEffect", "opSoundEffectGageBg", "opSoundEffectPrev", "opSoundEffectNext", "sfx", 0, 100, 1, "sfxOn"},
}};

// Graphics quality values and labels, in cycle order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kQualities{{
    {"auto", "Automática"}, {"alto", "Alta"}, {"medio", "Média"},
    {"baixo", "Baixa"}, {"lite", "Mínima (LITE)"}, {"mini", "Ultra leve"},
}};

// The key list the control tab shows (display only), seven rows at a time.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kKeyList{{
    {"Frente", "W"}, {"Trás", "S"}, {"Esquerda", "A"}, {"Direita", "D"}, {"Pular", "Espaço"},
    {"Agachar", "Ctrl"}, {"Andar", "Shift"}, {"Recarregar", "R"}, {"Arma primária", "1"},
    {"Arma secundária", "2"}, {"Arma branca", "3"}, {"Granada", "4"}, {"Item especial", "5"},
    {"Última arma", "Q"}, {"Trocar armas", "T"}, {"Virar de costas", "F"}, {"Silenciador", "B"},
    {"Ação / bomba", "E"}, {"Placar", "Tab"}, {"Rádio: time", "Z"}, {"Rádio: pedido", "X"},
    {"Rádio: resposta", "C"},
}};
inline constexpr std::int32_t kKeyRows = 7, kMaxScroll = 15;

// The touch tab's steppers: code, label, key of the touch object, range, step.
struct TouchRow {
    std::string_view code, label, key;
    double min, max, step;
};
inline constexpr std::array<TouchRow, 5> kTouchRows{{
    {"ts", "Sensibilidade do toque", "sens", 0.3, 10, 0.05},
    {"ta", "Sensibilidade mirando", "adsSens", 0.3, 10, 0.05},
    {"tl", "Sensibilidade na luneta", "scopeSens", 0.3, 10, 0.05},
    {"gs", "Sensibilidade do giroscópio", "gyroSens", 0.3, 10, 0.1},
    {"al", "Transparência dos botões", "alpha", 0.2, 1, 0.05},
}};
// A touch value as the window reads it: a number, else 1 (0.55 for "alpha").
double touch_value(const lib::Json& touch, std::string_view key);
// The gyroscope mode 0..2 ("gyro" modulo 3 when an unsigned integer, else 0).
std::uint32_t gyro_index(const lib::Json& touch);
// "crosshair" as a signed integer, 0 when it is none.
std::int64_t crosshair_value(const GameOptions& options);

// One click of the window, the id without its "op:" / "t:op:" prefix; `fraction` is where
// a track or the key list was hit (unclamped). Ids it does not know change nothing.
OptionsOutcome handle_action(OptionsWindowState& state, std::string_view id, std::optional<float> fraction,
                             const ToastSink& toast);
// Selects a tab by its name (ASCII letters folded) or its widget id (exact); anything else
// leaves the state as it is.
void select_section(OptionsWindowState& state, std::string_view name);

}  // namespace opcoes
