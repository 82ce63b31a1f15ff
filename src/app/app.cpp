/*
 * Builds the application object and answers questions about its settings, owned items and match
 * state. `App::create` loads the saved state and starts the helpers, then passes the results to
 * the private constructor and the member assignments after it. The settings queries layer stored
 * overrides over the hand-off in `launch`, so an answer can change when either does. `drop_match`
 * ends a match together with the state kept outside `Match`. At the end of the run, `AudioEnd`
 * holds back teardown for threads still at work.
 */
#include "app/app.hpp"
#include "telas/registro.hpp"
#include "telas/telas.hpp"

#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "grafico/gfx.hpp"
#include "grafico/i18n.hpp"
#include "lobby/opcoes.hpp"
#include "nucleo/trabalhadores.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using app::interno::kSmallFileLimit;

// An integer option value that fits a signed 64-bit number.
std::optional<std::int64_t> integer_option(const lib::Json& options, std::string_view key) {
    const lib::Json* v = lib::member(options, key);
    if (!v) return std::nullopt;
    // Unsigned is tested first because `is_number_integer` is true for unsigned numbers too.
    // Without this branch a value above 9223372036854775807 would not fit the result; here it
    // gives none. A float such as 60.0 gives none as well.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

// ---- Free helpers ----------------------------------------------------------------------

AudioEnd::~AudioEnd() {
    // A moved-from instance has given up `owner_`, so moving the App does not trigger the waits.
    if (!owner_) return;
    const auto real = lib::relogio_real();
    // 200 sleeps of 10 ms make the 2 s bound; the loop ends sooner once no audio thread is left.
    for (int i = 0; i < 200 && audio::live_threads() > 0; ++i) real->dormir(std::chrono::milliseconds(10));
    // The loaders (world, effects, fonts, dictionary, catalogue, models) end too: a loader
    // still writing into the cache or logging at exit would run under the process's teardown.
    if (!trabalhadores::esperar(std::chrono::seconds(5)))
        lib::log(fmt::format("app: {} carregadores ainda em curso no fim", trabalhadores::vivos()));
}

float effects_volume(const lib::Json& options) {
    if (const lib::Json* on = lib::member(options, "sfxOn"); on && on->is_boolean() && !on->get<bool>()) return 0;
    double sfx = 100;
    if (const lib::Json* v = lib::member(options, "sfx"); v && v->is_number()) sfx = v->get<double>();
    // 100 gives 0.55 and 50 gives 0.275; the value is not clamped, so 200 gives 1.1.
    return static_cast<float>(sfx / 100 * 0.55);
}

std::string stats_line(float fps, std::uint32_t draw_calls, std::uint32_t width, std::uint32_t height) {
    return fmt::format("fps {:.1f} | desenhos {} | {}x{}", fps, draw_calls, width, height);
}

std::string_view default_weapon_class() { return "assultrifle"; }

std::string weapon_class_folder(const world::World& w, std::string_view weapon) {
    // The name is lowered for the lookup, and an entry with an empty folder counts as no entry.
    const auto it = w.weapon_classes.find(lib::to_lower(weapon));
    return std::string(it != w.weapon_classes.end() && !it->second.class_folder.empty()
                           ? std::string_view(it->second.class_folder)
                           : default_weapon_class());
}

void start_dictionary(const std::filesystem::path& cache_dir, std::string_view lang) {
    // Portuguese is built in.
    if (lang.empty() || lang == "pt") return;
    if (auto started = i18n::start_dictionary_loader(cache_dir, std::string(lang)); !started)
        lib::fatal(fmt::format("nao foi possivel criar a thread do dicionario: {}", started.error()));
}

// ---- Construction ----------------------------------------------------------------------

App::App(audio::Mixer m, std::unique_ptr<telas::ScreenManager> s, fx::Effects e, hud::Canvas c,
         carga::LoadingProgress l)
    : loading(std::move(l)), mixer(std::move(m)), screens(std::move(s)), effects(std::move(e)), canvas(std::move(c)) {}
// Defaulted here and not in the header: there `telas::ScreenManager` is only declared, and
// destroying a `unique_ptr` to it needs the full type.
App::App(App&&) noexcept = default;
App::~App() = default;

App App::create(std::filesystem::path cache_dir, std::uint32_t max_texture, std::uint64_t bot_count,
                std::string map_name) {
    // Every file of the App lives here; the account's device id must survive the run.
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);

    online::Account account = online::Account::load(cache_dir);
    carga::LoadingProgress loading = carga::LoadingProgress::create(cache_dir);
    input::InputState input;
    start_dictionary(cache_dir, lib::env::get("KV_LANG").value_or(""));
    if (auto text = lib::read_file(cache_dir / "toque_lay.json", kSmallFileLimit))
        if (auto j = lib::parse_json(*text)) input.layout = toque::TouchLayout::from_json(&*j);
    std::string chara_env = lib::env::get("KV_CHARA").value_or("");
    lib::Json parts_env;
    if (auto parts = lib::env::get("KV_PARTS"))
        if (auto j = lib::parse_json(*parts)) parts_env = std::move(*j);
    std::optional<text::FontCache> fonts = text::FontCache::load();
    // Read before the mixer and the screens are built, while `now` is read after them, so the
    // first statistics window includes that time and the overlay clock does not.
    const lib::Instante fps_start = lib::relogio()->agora();
    audio::Mixer mixer = audio::Mixer::create(cache_dir);
    // Held on the heap, so the manager's address stays the same when the App is moved.
    auto screens = std::make_unique<telas::ScreenManager>(telas::ScreenManager::create(cache_dir));
    telas::registro::register_screens(*screens);
    const lib::Instante now = lib::relogio()->agora();
    Settings settings = Settings::load(cache_dir);

    App a(std::move(mixer), std::move(screens), fx::Effects::create(cache_dir), hud::Canvas::create(cache_dir),
          std::move(loading));
    // The path is moved only here, after the last loader above has used it.
    a.cache_dir = std::move(cache_dir);
    a.map_name = std::move(map_name);
    a.chara_env = std::move(chara_env);
    a.parts_env = std::move(parts_env);
    a.input = std::move(input);
    a.fonts = std::move(fonts);
    a.account = std::move(account);
    a.fps_window_start = fps_start;
    a.overlay_clock = now;
    a.settings = std::move(settings);
    a.bot_count = bot_count;
    a.max_texture = max_texture;
    return a;
}

// ---- Settings and options --------------------------------------------------------------

void App::save_options(const Settings& settings, const std::filesystem::path& cache_dir) {
    (void)lib::write_file_atomic(cache_dir / "opcoes.json", lib::json_dump(settings.to_json()));
}

lib::Json App::settings_json() const {
    lib::Json out = launch ? partida::json_object(launch->params.touch) : lib::Json(nullptr);
    // Without a usable hand-off the overlay starts from an empty object. Top-level keys are
    // replaced whole: {"a":1,"b":2} with a stored {"b":5} gives a 1 and b 5.
    if (!out.is_object()) out = lib::Json::object();
    if (settings.toque.is_object())
        for (const auto& [k, v] : settings.toque.items()) out[k] = v;
    return out;
}

lib::Json App::effective_options() const {
    return opcoes::effective_options(launch ? launch->params.opts : lib::Json::object(), settings.web);
}

partida::LaunchOptions App::launch_options() const {
    return partida::options_from_launch(effective_options(), settings_json());
}

std::pair<bool, float> App::fps_cap() const {
    std::optional<std::int64_t> cap;
    if (settings.web.is_object()) cap = integer_option(settings.web, "fpsCap");
    // The hand-off is asked only when the stored options hold no integer. A stored 0 counts as
    // found, so even with 60 in the hand-off the result is the `fps30` setting.
    if (!cap && launch) cap = integer_option(partida::json_object(launch->params.opts), "fpsCap");
    if (cap && *cap > 0) return {true, static_cast<float>(*cap)};
    return {settings.fps30, 30.0f};
}

// ---- Match and items ------------------------------------------------------------------

void App::drop_match() {
    // `own_bomb` and `effects` belong to the App and outlast `match`, so each is cleared by
    // itself.
    match.reset();
    own_bomb.reset();   // its times ran on this match's clock
    effects.clear_match();
}

std::vector<std::string> App::owned_items() const {
    std::vector<std::string> out;
    if (const lib::Json* owned = lib::member(screens->context.account, "owned"); owned && owned->is_object())
        for (const auto& [k, v] : owned->items()) out.push_back(k);
    if (!launch) return out;
    const auto add = [&](std::string_view piece) {
        if (piece.empty()) return;
        for (const auto& o : out)
            if (o == piece) return;
        out.emplace_back(piece);
    };
    // Each "own" parameter adds to the list: "a,,b,a" gives a and b, since `add` skips blanks and
    // repeats.
    for (const auto& [name, value] : launch->params.params) {
        if (name != "own") continue;
        std::string_view rest = value;
        while (true) {
            const auto comma = rest.find(',');
            // At the last piece `comma` is `npos` and `substr` takes the whole rest, so that piece
            // is added before the loop ends.
            add(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

// ---- Queries ---------------------------------------------------------------------------

bool App::hit_box_contains(Ponto p) const { return pintor::box_at(hit_boxes, p.x, p.y) != nullptr; }

bool App::in_match_state() const {
    if (mode == AppMode::Treino) return true;
    return session && session->state == online::ClientState::Playing;
}

bool App::live_match() const {
    if (!match || !match->world) return false;
    if (mode == AppMode::Treino) return true;
    // A result ends the live match even while the session is still Playing, so `in_match_state`
    // can be true when this is false.
    return session && session->state == online::ClientState::Playing && !session->result;
}

}  // namespace app
