// The server and channel lists.
#include "telas/servidores.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace telas {

namespace {

// The index is the row number that server_count takes. The clan server has to stay at index 2,
// because cla_permite tests for slot number 3, which is row 2.
constexpr std::array<std::string_view, 3> kNomes{"Brasil", "Indonésia", servidores::kServidorDoCla};
constexpr float kCheio = 300;   // players that fill a row's gauge

// A key that is absent or holds no readable integer counts as 0, so a document without "asia"
// gives row 0 the whole "online" figure.
std::int64_t contagem(const lib::Json& status, std::string_view chave) {
    return json_integer(lib::member(status, chave)).value_or(0);
}

void medidor(UiFrame& f, const std::string& widget, const lib::Json& status, std::uint64_t row) {
    const auto n = servidores::server_count(status, row);
    // The second number is the fill: 150 players give 150 / 300 = 0.5. Before the first status
    // document both numbers are 0.
    f.overrides.levels[widget] = {n ? 1 : 0, n ? static_cast<float>(*n) / kCheio : 0.0f};
}

// A slot number after its prefix: 1 to 3, else none.
std::optional<std::uint64_t> linha(std::string_view id, std::string_view prefixo) {
    // Only a bare number may follow the prefix: with "ssSlot", the id "ssSlot2" gives 2, while
    // "ssSlotNumber2" leaves "Number2", which is no number.
    if (!id.starts_with(prefixo)) return std::nullopt;
    const auto n = lib::parse_u64(id.substr(prefixo.size()));
    if (!n || *n < 1 || *n > 3) return std::nullopt;
    return n;
}

// The clan server refuses players of no clan; true when the choice may go on.
bool cla_permite(ScreenContext& ctx, std::uint64_t n) {
    if (n != 3) return true;
    // An account with no "clan" entry and one whose entry is null are treated alike: the popup
    // opens and the caller must stop before it changes any state.
    const lib::Json* cla = lib::member(ctx.account, "clan");
    if (cla && !cla->is_null()) return true;
    ctx.open_popup(fmt::format("{}: só membros de clã entram neste servidor.", servidores::kServidorDoCla), "Aviso",
                   false, "");
    return false;
}

}  // namespace

namespace servidores {

std::optional<std::int64_t> server_count(const lib::Json& status, std::uint64_t row) {
    // No document means "unknown" and drops the count from the label, whereas a document with
    // missing keys yields a real 0.
    if (status.is_null()) return std::nullopt;
    switch (row) {
        case 0: {
            // With 50 online and 20 in "asia" the row shows 30. A negative "asia" turns the
            // subtraction into an addition, so a result past the 64-bit maximum is held at that
            // maximum.
            const std::int64_t online = contagem(status, "online"), asia = contagem(status, "asia");
            // Both come from outside: the difference must not overflow.
            if (asia >= 0 ? online < asia : online > std::numeric_limits<std::int64_t>::max() + asia)
                return asia >= 0 ? 0 : std::numeric_limits<std::int64_t>::max();
            return std::max<std::int64_t>(0, online - asia);
        }
        case 1:
            return contagem(status, "asia");
        default:
            return contagem(status, "cf");
    }
}

std::string server_label(const lib::Json& status, std::uint64_t row) {
    // Rows above 2 share the last name, just as server_count's default case gives them the "cf"
    // count.
    const std::string_view nome = kNomes[std::min<std::uint64_t>(row, 2)];
    const auto n = server_count(status, row);
    return n ? fmt::format("{}  \u00b7  {} online", nome, *n) : std::string(nome);
}

}  // namespace servidores

void ServerListScreen::draw(ScreenContext& ctx, UiFrame& f) {
    f.layouts = {"ready_root", "ready_phaseserverlist"};
    f.menu_bar_mode = 1;
    f.set_text(gui::label_key("ssServer_Tab0"), "Todos", "c lbl");
    f.set_text(gui::label_key("ssServer_Tab1"), "Public1", "c lbl");
    for (int t = 2; t <= 5; ++t) f.set_flag(fmt::format("ssServer_Tab{}", t), 0);
    // Widgets are numbered from 1 and rows from 0, hence c - 1. Slots 4 to 28 have no server
    // behind them, so they get blank text, a gauge value of -1 and no clickable entry.
    for (std::uint64_t c = 1; c <= 28; ++c) {
        const std::string texto = fmt::format("ssServerSlotText{}", c), medida = fmt::format("ssServerSlotUserGage{}", c);
        if (c <= 3) {
            f.set_text_owned(texto, servidores::server_label(ctx.status, c - 1), "c");
            medidor(f, medida, ctx.status, c - 1);
            f.overrides.clickable.insert(fmt::format("ssServerSlot{}", c));
        } else {
            f.set_text(texto, "", "c");
            f.set_value(medida, -1);
        }
    }
    f.overrides.clickable.emplace("ssServer_Enter");
    f.overrides.clickable.emplace("ssServer_ListRefresh");
}

void ServerListScreen::on_action(ScreenContext& ctx, std::string_view id) {
    // The clan check comes first, so a refused choice leaves both region and navigation as they
    // were. Slot 2 stores region 1, and the Enter button goes on with the region already set.
    if (const auto n = linha(id, "ssServerSlot")) {
        if (!cla_permite(ctx, *n)) return;
        ctx.region = *n - 1;
        ctx.navigation.push_back(kChannelsScreen);
    } else if (id == "ssServer_Enter") {
        ctx.navigation.push_back(kChannelsScreen);
    }
}

// Channel 0 means none chosen; "ssEnter" relies on this to ask for a channel first.
void ChannelListScreen::on_enter(ScreenContext& ctx) { ctx.channel = 0; }

void ChannelListScreen::draw(ScreenContext& ctx, UiFrame& f) {
    f.layouts = {"ready_root", "ready_phaseserver"};
    f.menu_bar_mode = 1;
    f.set_text("ssAnnounceCaption", "Notícia", "c");
    f.set_text("ssServerCaption", "Lista de servidores", "c");
    f.set_text("ServerLabelKey1", "Open Server", "");
    for (int t = 2; t <= 5; ++t) f.set_flag(fmt::format("ServerLabel{}", t), 0);
    // This caption and the next share their last name, so the parent widget's name in front tells
    // them apart.
    f.set_text("ssGotoServerList/ssPrevCaption", "Server List", "c sm");
    f.set_text("ssPrev/ssPrevCaption", "", "c sm");
    f.set_text("ssRefreshCaption", "Refresh", "c sm");
    f.set_text("ssEnterCaption", "Conectar", "c sm");
    f.set_text("ssNextCaption", "próxima página", "c sm");
    for (std::uint64_t b = 1; b <= 15; ++b) {
        const std::string numero = fmt::format("ssSlotNumber{}", b), nome = fmt::format("ssSlotServer{}", b),
                          medida = fmt::format("ssSlotUserGage{}", b);
        if (b <= 3) {
            // The fixed "00" gives three digits, "001" to "003", only because b is a single digit
            // here.
            f.set_text_owned(numero, fmt::format("00{}", b), "c");
            f.set_text_owned(nome, servidores::server_label(ctx.status, b - 1), "c");
            medidor(f, medida, ctx.status, b - 1);
            f.overrides.clickable.insert(fmt::format("ssSlot{}", b));
        } else {
            f.set_text(numero, "", "c");
            f.set_text(nome, "", "c");
            f.set_value(medida, -1);
        }
    }
    for (std::string_view w : {"ssEnter", "ssGotoServerList", "ssRefresh"}) f.overrides.clickable.emplace(w);
}

void ChannelListScreen::on_action(ScreenContext& ctx, std::string_view id) {
    if (const auto n = linha(id, "ssSlot")) {
        if (!cla_permite(ctx, *n)) return;
        // Region counts from 0 and channel from 1, which keeps 0 free for "none": slot 2 sets
        // region 1 and channel 2. The room request is queued along with the move to the room list.
        ctx.region = *n - 1;
        ctx.channel = *n;
        ctx.navigation.push_back(kRoomsScreen);
        ctx.outgoing.push_back(lib::Json{{"t", "rooms"}});
    } else if (id == "ssEnter") {
        if (ctx.channel != 0)
            ctx.navigation.push_back(kRoomsScreen);
        else
            ctx.show_toast("Escolha um canal");
    } else if (id == "ssGotoServerList") {
        ctx.back = true;
    }
}

}  // namespace telas
