// The screen manager: screens, navigation, the popup's routing, the lobby's messages, wheel
// and touch scrolling, and the context's operations for the screens.
#include "telas/telas.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace telas {

namespace {

constexpr std::string_view kEmBreve = "Em breve no Tarvix nativo";
constexpr float kPassoArrasto = 40;  // window pixels of finger travel per scroll step

// Indexed by ScreenId, so the order must follow the screen constants: entry 4 is "salas", entry 6
// is "loja". These are the placeholder's log names; screen_id_by_name keeps its own table with the
// aliases.
constexpr std::array<std::string_view, kScreens> kNomesTelas{"home",  "hub",        "servidores", "canais",
                                                             "salas", "inventario", "loja"};

// A screen not built yet: says so once, on its first draw, and draws nothing.
class TelaVazia final : public Screen {
public:
    // Keeps only a view of the name, so the text must outlive the screen; the literals of
    // kNomesTelas do.
    explicit TelaVazia(std::string_view nome) : nome_(nome) {}
    void draw(ScreenContext&, UiFrame&) override {
        if (avisou_) return;
        avisou_ = true;
        lib::log(fmt::format("telas: a tela {} ainda nao existe nesta versao", nome_));
    }
    void on_action(ScreenContext&, std::string_view) override {}
    // With false here, takes_lobby does not claim the lobby for a placeholder unless `drawable` is
    // set.
    bool built() const override { return false; }

private:
    std::string_view nome_;
    bool avisou_ = false;
};

// The account's member when it is a whole number that fits 64 signed bits (30.0 too).
std::int64_t saldo(const lib::Json& account, std::string_view key) {
    // An absent member, a text or a number with a fraction all read as 0, so a caller cannot tell
    // a missing balance from an empty one.
    const lib::Json* v = lib::member(account, key);
    return v ? shop_catalog::numero_inteiro(*v).value_or(0) : 0;
}

}  // namespace

std::string_view outbox_command(Outbox code) {
    switch (code) {
        case Outbox::Opcoes:
            return "opcoes";
        case Outbox::Menu:
            return "menu";
        case Outbox::Treino:
            return "treino";
        case Outbox::Criar:
            return "criar";
    }
    // Reached only by a value outside the four enumerators, such as one cast from a number; the
    // answer is then an empty command.
    return {};
}

ScreenId screen_id_by_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, ScreenId>, 10> kNomes{{{"home", 0},
                                                                                  {"hub", 1},
                                                                                  {"servidores", 2},
                                                                                  {"canais", 3},
                                                                                  {"salas", 4},
                                                                                  {"lista_salas", 4},
                                                                                  {"inventario", 5},
                                                                                  {"inv", 5},
                                                                                  {"loja", 6},
                                                                                  {"shop", 6}}};
    for (const auto& [n, id] : kNomes)
        if (n == name) return id;
    return kNoScreen;
}

// ---- Context ------------------------------------------------------------------------------

std::uint64_t ScreenContext::send_request(lib::Json message) {
    // Incremented before use, so the first request carries 1. A reset() empties the queue but
    // leaves the counter, so numbers do not start over with a new session.
    ++request_counter;
    // Setting a string key on an array or a plain value would throw, so a message that is no
    // object is dropped for an empty one, which still goes out with its number.
    if (!message.is_object()) message = lib::Json::object();
    message["req"] = request_counter;
    outgoing.push_back(std::move(message));
    return request_counter;
}

std::int64_t ScreenContext::cash_balance() const { return saldo(account, "cash"); }
std::int64_t ScreenContext::gold_balance() const { return saldo(account, "gold"); }

void ScreenContext::show_toast(std::string_view text) { toast.emplace(std::string(text), lib::relogio()->agora()); }

void ScreenContext::open_popup(std::string_view message, std::string_view caption, bool two_buttons,
                               std::string_view tag) {
    UiOverrides o;
    o.texts["lbJoinCaption"] = {std::string(caption), "c"};
    o.texts["lbJoinMessage"] = {std::string(message), "msg"};
    o.line_heights["lbJoinMessage"] = 15;
    o.flags["lbJoinInput"] = 0;
    o.flags["lbJoinCancel"] = two_buttons ? 1 : 0;
    o.texts[gui::label_key("lbJoinConfirm")] = {"Confirmar", "c lbl"};
    o.texts[gui::label_key("lbJoinCancel")] = {"Cancelar", "c lbl"};
    o.clickable.insert("lbJoinConfirm");
    o.clickable.insert("lbJoinCancel");
    // on_action compares ids with these two names to recognise the answer, so they must match the
    // widgets made clickable above.
    popup = Popup{"lbJoinWin", std::move(o), std::string(tag), "lbJoinConfirm", "lbJoinCancel"};
}

// ---- Manager ------------------------------------------------------------------------------

ScreenManager ScreenManager::create(std::filesystem::path cache_dir) {
    ContentFetchers f = content_fetchers(std::move(cache_dir));
    return create(std::move(f.fetch), std::move(f.refetch));
}

ScreenManager ScreenManager::create(Fetcher fetch, shop_catalog::Busca refetch) {
    // Copies `fetch`, so it has to be built before the next statement moves it into the manager.
    // The false keeps the catalogue's documents on the file cache.
    shop_catalog::Busca busca = [fetch](const std::string& path) { return fetch(path, false); };
    ScreenManager m(std::move(fetch));
    // Every slot gets a placeholder, so a screen that is never registered still has an object to
    // call.
    for (std::size_t i = 0; i < kScreens; ++i) m.screens[i] = std::make_unique<TelaVazia>(kNomesTelas[i]);
    m.catalogue_receiver.emplace(shop_catalog::spawn_loader(std::move(busca), std::move(refetch)));
    return m;
}

// Sets the fields directly instead of using switch_to, so no on_enter runs. The flag set last is
// read by the next "welcome", which decides whether the home screen opens.
void ScreenManager::reset() {
    current = kRoomsScreen;
    history = {kRoomsScreen};
    context.popup.reset();
    context.outgoing.clear();
    just_reset = true;
}

bool ScreenManager::takes_lobby() const {
    if (drawable) return true;
    // The range test comes before the indexing because kNoScreen (7) is one past the last slot.
    return current != kRoomsScreen && current < kScreens && screens[current] && screens[current]->built();
}

void ScreenManager::switch_to(ScreenId id) {
    // Asking for the current screen changes nothing: no second history entry, no on_enter, and an
    // open popup stays.
    if (id == current) return;
    history.push_back(id);
    current = id;
    drawer_open = false;
    context.popup.reset();
    // Runs last, so the screen sees itself as current and a popup it opens here is not closed by
    // the reset above.
    if (id < kScreens && screens[id]) screens[id]->on_enter(context);
}

void ScreenManager::apply_navigation() {
    // Ids an on_enter asks for while these are applied wait for the next application.
    for (ScreenId id : std::exchange(context.navigation, {})) switch_to(id);
    // Back is handled after the queued screens. From history [4], a queued 5 together with back
    // gives [4, 5] and then [4] again.
    if (!context.back) return;
    context.back = false;
    // The root entry is never popped; the request has already been cleared and is simply lost.
    if (history.size() < 2) return;
    history.pop_back();
    current = history.back();
    drawer_open = false;
    context.popup.reset();
}

namespace {

Screen* tela(ScreenManager& m) { return m.current < kScreens ? m.screens[m.current].get() : nullptr; }

// Hands the action to the current screen, then applies at once the navigation it asked for, so a
// later action already meets the new screen.
void para_a_tela(ScreenManager& m, std::string_view id) {
    if (Screen* s = tela(m)) s->on_action(m.context, id);
    m.apply_navigation();
}

void alternar_crossplay(ScreenContext& ctx) {
    const lib::Json* atual = lib::member(ctx.account, "cross");
    // A "cross" that is absent or no boolean counts as off, so the first toggle turns it on.
    const bool novo = atual && atual->is_boolean() ? !atual->get<bool>() : true;
    if (!ctx.account.is_object()) ctx.account = lib::Json::object();
    // The local copy flips without waiting for the server; the next message with an "acct" object
    // replaces the whole account, this value included.
    ctx.account["cross"] = novo;
    ctx.outgoing.push_back(lib::Json{{"t", "cross"}, {"on", novo}});
    ctx.show_toast(novo ? "Crossplay ligado: você vê as salas de PC." : "Crossplay desligado: só salas de celular.");
}

}  // namespace

void ScreenManager::forward_popup_control(std::string_view id) { para_a_tela(*this, fmt::format("popup:ctl:{}", id)); }

void ScreenManager::on_action(std::string_view id) {
    if (context.popup) {
        const Popup& p = *context.popup;
        const bool ok = id == p.confirm, nao = id == p.cancel;
        if (ok || nao) {
            // Copied because `p` refers into the popup that the next line destroys. Closing before
            // answering lets the screen open a follow-up popup from its handler. With the tag "x",
            // confirming sends "popup:x:ok" and cancelling "popup:x:no".
            const std::string tag = p.tag;
            context.popup.reset();
            if (!tag.empty()) para_a_tela(*this, fmt::format("popup:{}:{}", tag, ok ? "ok" : "no"));
            return;
        }
        if (id == "modal") return;
        // While a popup is open every other id goes to the screen as a popup control, so even
        // "mbShop" does not navigate.
        forward_popup_control(id);
        return;
    }
    if (id == "tt_tab") {
        drawer_open = !drawer_open;
    } else if (id == "tt_x" || id == "tt_back") {
        drawer_open = false;
    } else if (id == "tt_panel") {
    } else if (id == "ir_inv" || id == "mbInventory") {
        switch_to(5);
    } else if (id == "ir_shop" || id == "mbShop") {
        switch_to(6);
    } else if (id == "mbOption") {
        context.outbox.push_back(Outbox::Opcoes);
    } else if (id == "mbExit") {
        context.outbox.push_back(Outbox::Menu);
    } else if (id == "ir_rk" || id == "mbClan" || id == "mbProfile" || id == "mbCommunity") {
        context.show_toast(kEmBreve);
    } else if (id.starts_with("tt:")) {
        drawer_open = false;
        const std::string_view resto = id.substr(3);
        if (resto == "home") {
            if (current != kHomeScreen) switch_to(kHomeScreen);
        } else if (resto == "cross") {
            alternar_crossplay(context);
        } else if (resto == "treino") {
            context.outbox.push_back(Outbox::Treino);
        } else if (resto == "eventos") {
            switch_to(1);
        } else {
            context.show_toast(kEmBreve);
        }
    } else {
        para_a_tela(*this, id);
    }
}

void ScreenManager::on_server_message(const lib::Json& message) {
    // Done before the screen gets the message, so its handler already reads the new account.
    if (const lib::Json* acct = lib::member(message, "acct"); acct && acct->is_object()) context.account = *acct;
    if (lib::json_str(message, "t") == "welcome") {
        if (const lib::Json* nick = lib::member(message, "nick"); nick && nick->is_string())
            context.nickname = nick->get<std::string>();
        const lib::Json* sala = lib::member(message, "room");
        // An absent room and a null one count the same. Rebuilding the root first makes switch_to
        // leave the history as [4, 0], so back from home leads to the room list.
        if (just_reset && (!sala || sala->is_null())) {
            just_reset = false;
            history = {kRoomsScreen};
            current = kRoomsScreen;
            switch_to(kHomeScreen);
        } else if (current != kRoomsScreen) {
            current = kRoomsScreen;
            history = {kRoomsScreen};
        }
    }
    // The current screen is looked up only now, so a "welcome" that changed it is delivered to the
    // new one.
    if (Screen* s = tela(*this)) s->on_server_message(context, message);
}

void ScreenManager::scroll_at(float x, float y, int steps) {
    // Searched from the last recorded region to the first, so where regions overlap the later one
    // wins. Edges count as inside.
    const gui::ScrollRegion* achada = nullptr;
    for (auto it = batch.regions.rbegin(); it != batch.regions.rend(); ++it)
        if (x >= it->x && x <= it->x + it->w && y >= it->y && y <= it->y + it->h) {
            achada = &*it;
            break;
        }
    if (!achada || steps == 0) return;
    para_a_tela(*this, fmt::format("scroll:{}:{}", achada->name, steps));
}

void ScreenManager::on_touch_drag(std::uint64_t id, float x, float y) {
    if (context.popup) return;
    // A finger's first event stores its own position, so it travels 0 and cannot scroll.
    Drag& d = touch_drags.try_emplace(id, Drag{x, y, 0}).first->second;
    const float total = (y - d.y) + d.remainder;
    d.x = x;
    d.y = y;
    // A position that is not a number, or a jump beyond any sane count, must not poison
    // the carried remainder for the rest of the drag.
    if (!std::isfinite(total) || std::abs(total) > 1e6f) {
        // The position was stored before this test, so after one that is not a number the next
        // event fails too, and the drag recovers with the one after.
        d.remainder = 0;
        return;
    }
    // Truncation towards zero treats both directions alike: 95 pixels give 2 steps and -50 give
    // -1.
    const float passos = std::trunc(total / kPassoArrasto);
    if (passos == 0) {
        d.remainder = total;
        return;
    }
    // Carries the part short of a step, so slow drags add up: 95 leaves 15, and -50 leaves -10.
    d.remainder = total - kPassoArrasto * passos;
    // The sign turns because a finger moving down scrolls the content up: 95 pixels become -2. The
    // bound of a million pixels above keeps the count within 25000, so the cast cannot overflow.
    scroll_at(x, y, -static_cast<int>(passos));
}

std::optional<WidgetRect> ScreenManager::widget_rect(std::string_view layout, std::string_view widget) const {
    // Only looks the layout up; one that is not loaded is not requested here.
    auto it = layouts_loaded.find(layout);
    if (it == layouts_loaded.end()) return std::nullopt;
    return it->second.widget_rect(widget);
}

}  // namespace telas
