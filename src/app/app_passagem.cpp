// The match hand-off from the launcher: the lobby page's domain and language, the web
// lobby's touch layout against the player's own, then the page's online session or training
// match, or a notice for a page the native game cannot play.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "nucleo/config.hpp"
#include "rede/dominios.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using app::interno::kSmallFileLimit;
constexpr std::uint64_t kMaxHandoffBots = 15;
constexpr auto kNoticeExit = std::chrono::seconds(3);
constexpr auto kStatusExit = std::chrono::seconds(4);

std::optional<lib::Json> read_json_file(const std::filesystem::path& path) {
    auto text = lib::read_file(path, kSmallFileLimit);
    if (!text) return std::nullopt;
    auto j = lib::parse_json(*text);
    return j ? std::optional<lib::Json>(std::move(*j)) : std::nullopt;
}

// The web lobby's layout replaces the player's own unless the player already has a layout
// file and the web one is empty or the one last accepted. The current web layout is kept
// beside it either way.
void reconcile_touch_layout(input::InputState& input, const std::filesystem::path& cache_dir,
                            const lib::Json& touch) {
    toque::TouchLayout web = toque::TouchLayout::from_json(&touch);
    const lib::Json web_json = web.to_json();
    const bool empty = web.btn.empty() && web.hide.empty();
    const auto accepted = read_json_file(cache_dir / "toque_web.json");
    std::error_code ec;
    const bool own_file = std::filesystem::exists(cache_dir / "toque_lay.json", ec);
    if (!((empty || (accepted && *accepted == web_json)) && own_file)) input.layout = std::move(web);
    (void)lib::write_file_atomic(cache_dir / "toque_web_atual.json", lib::json_dump(web_json));
}

}  // namespace

std::uint64_t handoff_bot_count(const tagrules::PageParams& params, std::uint64_t current) {
    const std::string* text = nullptr;
    for (std::string_view key : {"blue", "bots"}) {
        for (const auto& [k, v] : params)
            if (k == key) {
                text = &v;
                break;
            }
        if (text) break;
    }
    if (!text) return current;
    const auto n = lib::parse_u64(*text);
    if (!n) return current;
    return std::clamp<std::uint64_t>(*n, 1, kMaxHandoffBots);
}

void log_hybrid_status(lib::Instante now, HandoffLink& link, std::string_view text) {
    lib::log(fmt::format("hibrido: {}", text));
    link.notice = std::string(text);
    link.exit_at = now + kStatusExit;
}

std::optional<std::filesystem::path> own_handoff_file(const std::filesystem::path& given,
                                                      const std::filesystem::path& data_dir) {
    // A launcher's own file: "partida.json", or the numbered one of a second launcher of the
    // same folder ("partida-2.json", "partida-p1234.json"), named as the file the given path
    // leads to, so that a link to the folder's own file still names it.
    std::error_code erro;
    const std::filesystem::path real = std::filesystem::canonical(given, erro);
    const std::string name = (erro ? given : real).filename().string();
    std::string_view middle = name;
    if (!middle.starts_with("partida") || !middle.ends_with(".json")) return std::nullopt;
    middle = middle.substr(7, middle.size() - 12);
    if (!middle.empty()) {
        if (!middle.starts_with('-')) return std::nullopt;
        middle.remove_prefix(1);
        if (middle.starts_with('p')) middle.remove_prefix(1);
        if (middle.empty() || !std::ranges::all_of(middle, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    const std::filesystem::path own = data_dir / name;
    std::error_code ec;
    if (!std::filesystem::equivalent(given, own, ec) || ec) return std::nullopt;
    return own;
}

void App::apply_launch_params(std::filesystem::path path, std::optional<std::filesystem::path> data_dir) {
    auto text = lib::read_file(path, kSmallFileLimit);
    auto params = text ? partida::LaunchParams::parse(*text) : std::nullopt;
    if (!params) {
        lib::log(fmt::format("partida.json invalido: {}", path.string()));
        return;
    }

    dominios::adopt_url_host(params->url);
    start_dictionary(cache_dir, params->lang);
    reconcile_touch_layout(input, cache_dir, params->touch);

    const std::optional<std::string> notice = partida::launch_notice(*params);
    const bool online_start = params->page_param("net") && !params->page_param("watch");

    const lib::Instante now = lib::relogio()->agora();
    HandoffLink link;
    link.params = std::move(*params);
    if (data_dir) link.delete_file = own_handoff_file(path, *data_dir);
    link.path = std::move(path);
    link.started = now;
    // The match start reads the page through `launch`: the link is in place before it.
    launch = std::move(link);
    loading.start();

    const partida::LaunchParams& p = launch->params;
    if (notice) {
        launch->notice = *notice;
        launch->exit_at = now + kNoticeExit;
    } else if (online_start) {
        // The hand-off's session keeps its own account file apart from the player's, and
        // that folder holds a session token: owner-only.
        const std::filesystem::path dir = cache_dir / "partida";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        mode = AppMode::Online;
        session.reset();
        session = online::start_from_launch(dir, p, p.page_param("nick").value_or("Jogador"));
        modes::install_hooks(*session);
        status_text = "Entrando na partida...";
    } else {
        bot_count = handoff_bot_count(p.params, bot_count);
        mode = AppMode::Treino;
        std::string map = p.page_param("map").value_or(config::mapa_padrao);
        std::optional<std::string> weapon = p.page_param("weapon");
        chara_env = p.page_param("chara").value_or("");
        parts_env = nullptr;
        if (auto parts = p.page_param("parts"))
            if (auto j = lib::parse_json(*parts)) parts_env = std::move(*j);
        start_match(std::move(map), std::move(weapon), {});
    }
}

}  // namespace app
