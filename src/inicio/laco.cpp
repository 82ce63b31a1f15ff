/*
 * Gathers what the event loop needs, then runs it. Environment text becomes a WindowPlacement,
 * which prepare_run turns into a hidden window with a matching GL configuration and context.
 * Window and context are parked in LoopState, the context not current, until the first resume
 * takes both. run keeps that state on its stack and lends it by reference to each event, which
 * ends up in handle_event. Failing to get a configuration, window or context is fatal here, so the
 * loop starts with all three.
 */
#include "inicio/laco.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "grafico/icone.hpp"
#include "inicio/devmodes.hpp"

namespace laco {
namespace {

constexpr std::uint32_t kDefaultWidth = 1280, kDefaultHeight = 720;

// Splits at the first 'x'. A zero side passes here; window_size raises it, so "0x600" becomes 1 x
// 600.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(std::string_view text) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = lib::parse_u32(text.substr(0, x));
    auto h = lib::parse_u32(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

// A zero side would give the window layer an empty client area, fatal at resume.
std::uint32_t at_least_1(std::uint32_t v) { return std::max<std::uint32_t>(v, 1); }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> window_size(const std::optional<std::string>& kv_wh,
                                                    const std::optional<std::string>& kv_foto_wh) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (kv_wh) size = parse_size(*kv_wh);
    else if (kv_foto_wh) size = parse_size(*kv_foto_wh);
    if (!size) return {kDefaultWidth, kDefaultHeight};
    return {at_least_1(size->first), at_least_1(size->second)};
}

std::optional<lib::WindowGeometry> parse_geometry(std::string_view text) {
    std::vector<std::int64_t> n;
    while (auto v = lib::next_list_integer(text)) {
        n.push_back(*v);
        // A sixth number refuses the text at once, so the list never grows past six entries.
        if (n.size() > 5) return std::nullopt;
    }
    // Tested on the full 64 bits, before the cut below: 4294967296 passes as a width, its low half
    // is 0, and at_least_1 makes it 1.
    if (n.size() != 5 || n[2] < 1 || n[3] < 1) return std::nullopt;
    // Going through unsigned keeps the low 32 bits of negatives too: -8 becomes 4294967288, and
    // the cast for x or y brings back -8.
    const auto low32 = [](std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); };
    lib::WindowGeometry g;
    g.x = static_cast<std::int32_t>(low32(n[0]));
    g.y = static_cast<std::int32_t>(low32(n[1]));
    g.width = at_least_1(low32(n[2]));
    g.height = at_least_1(low32(n[3]));
    // Keeps the low byte, so 257 is stored as 1, which window_attributes reads as maximized.
    g.state = static_cast<std::uint8_t>(static_cast<std::uint64_t>(n[4]) & 0xFF);
    return g;
}

WindowPlacement window_placement() {
    WindowPlacement p;
    std::tie(p.width, p.height) = window_size(lib::env::get("KV_WH"), lib::env::get("KV_FOTO_WH"));
    // Text that parse_geometry refuses leaves geometry empty, and the plain width and height then
    // apply.
    if (auto j = lib::env::get("KV_JANELA")) p.geometry = parse_geometry(*j);
    return p;
}

std::optional<std::size_t> choose_gl_config(std::span<const plat::ConfigGl> configs) {
    std::optional<std::size_t> best;
    const auto depth = [](const plat::ConfigGl& c) { return std::min<std::uint32_t>(c.profundidade, 24); };
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (!best) {
            best = i;
            continue;
        }
        const auto& c = configs[i];
        const auto& b = configs[*best];
        // Both comparisons are strict, so an equal later entry never replaces the best. With
        // (samples, depth) of (4, 24), (0, 16), (0, 32), (0, 24), the best moves from 0 to 1 to 2
        // and stays there, since 32 counts as 24.
        if (c.amostras < b.amostras || (c.amostras == b.amostras && depth(c) > depth(b))) best = i;
    }
    return best;
}

plat::AtributosJanela window_attributes(const WindowPlacement& placement) {
    plat::AtributosJanela a;
    a.titulo = "Tarvix";
    a.oculta = true;
    a.redimensionavel = true;
    a.decorada = true;
    a.largura = at_least_1(placement.width);
    a.altura = at_least_1(placement.height);
    // The icon is attached only when its buffer holds exactly four bytes a pixel, 4096 for 32 x
    // 32. Widening the first factor makes the product a size_t one.
    if (auto icon = icone::window_icon();
        icon.largura > 0 && icon.altura > 0 && icon.rgba.size() == std::size_t{icon.largura} * icon.altura * 4)
        a.icone = std::move(icon);
    // A saved geometry overrides the plain size. States other than 1 and 2 set neither flag.
    if (const auto& g = placement.geometry) {
        a.posicao = std::pair{g->x, g->y};
        a.largura = at_least_1(g->width);
        a.altura = at_least_1(g->height);
        a.maximizada = g->state == 1;
        a.tela_cheia = g->state == 2;
    }
    return a;
}

void* gl_proc_address(const char* name) { return plat::proc_address(name); }

std::expected<plat::Contexto, std::string> create_gl_context(plat::Janela& window, const ContextRequest& request) {
    if (auto es = request(window, plat::TipoContexto::Es20)) return std::move(*es);
    return request(window, plat::TipoContexto::Gl21);
}

LoopState prepare_run(RunConfig cfg, const ContextRequest& request) {
    devmodes::install_self_test();
    app::App a = app::App::create(cfg.cache_dir, cfg.max_texture, cfg.bots, cfg.map_code);
    if (cfg.handoff) a.apply_launch_params(*cfg.handoff, cfg.data_dir);

    WindowPlacement placement = window_placement();

    std::optional<std::string> start_screen = lib::env::get("KV_TELA");
    const bool auto_play = lib::env::get("KV_AUTO").has_value();
    // photo_step counts frames only with a start screen or a loaded match world, so a photo run
    // with neither KV_TELA nor KV_AUTO starts a match here.
    if (!start_screen && cfg.photo && !auto_play) a.dispatch_command("treino");
    else if (start_screen) devmodes::open_start_screen(a, *start_screen);

    const auto configs = plat::configuracoes();
    const auto chosen = choose_gl_config(configs);
    if (!chosen) lib::fatal("sem configuracao de OpenGL: nenhuma configuracao");
    auto window = plat::criar_janela(window_attributes(placement), configs[*chosen]);
    if (!window) lib::fatal(fmt::format("sem configuracao de OpenGL: {}", window.error()));

    auto context = create_gl_context(**window, request);
    if (!context) lib::fatal(fmt::format("sem contexto GL: {}", context.error()));
    // What the display actually gave can only be read with the context current.
    plat::ConfigGl given = configs[*chosen];
    // If this fails, the log line shows the requested values instead. The context is released
    // again because on_resumed expects to make it current itself.
    if (plat::tornar_atual(**window, *context)) {
        given = plat::config_atual();
        (void)plat::soltar_atual();
    }
    lib::log(fmt::format("GL: profundidade {} bits, {} amostras", given.profundidade, given.amostras));

    const lib::Instante now = lib::relogio()->agora();
    const bool photo_mode = cfg.photo.has_value();
    // gl_config keeps the requested configuration, from which on_resumed builds a new window after
    // a suspend.
    return LoopState{
        .app = std::move(a),
        .gl_config = configs[*chosen],
        .photo = std::move(cfg.photo),
        .placement = placement,
        .last_right_press = now,
        .last_frame = now,
        .fingers = {},
        .start_window = std::move(*window),
        .waiting_context = std::move(*context),
        .gl = std::nullopt,
        .start_screen = std::move(start_screen),
        .photo_mode = photo_mode,
        .auto_play = auto_play,
        .first_show_done = photo_mode,
    };
}

int run(plat::Laco loop, RunConfig cfg) {
    // The state (and with it the App, which waits for its audio threads) goes before the
    // loop, which quits SDL.
    LoopState state = prepare_run(std::move(cfg));
    auto ended = loop.executar([&state](const plat::Evento& e, plat::Controle& c) { run_event_handler(state, e, c); });
    if (!ended) lib::fatal(fmt::format("laco de eventos: {}", ended.error()));
    return state.exit_status;
}

void run_event_handler(LoopState& s, const plat::Evento& e, plat::Controle& c) { handle_event(s, e, c); }

}  // namespace laco
