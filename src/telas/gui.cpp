/*
 * Turns the text of a layout script into a tree of widgets with a draw order and a list of the
 * sprite atlases it uses. `GuiTemplate::parse` cuts out the array, reads it as JSON and builds the
 * widgets in one pass in file order, linking each to an earlier parent. Links, name index and draw
 * order are positions in `widgets`, so that vector must not be reordered afterwards. Broken limits
 * and bad atlas names reject the whole layout with an error text, while missing or mistyped
 * numbers become 0. `widget_rect` then answers lookups by name.
 */
#include "telas/gui.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace telas::gui {

namespace {

// A JSON number as stored: through a 64-bit float, then clamped so that a huge value
// becomes a large finite one rather than an infinity.
float numero(const lib::Json& j, std::string_view key) {
    const lib::Json* m = lib::member(j, key);
    if (!m || !m->is_number()) return 0;
    double v = m->get<double>();
    // `std::clamp` would hand a NaN back unchanged, so it needs its own case.
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp(v, double{-kCoordenadaMax}, double{kCoordenadaMax}));
}

// Only numbers mirror: the JSON value true does not.
bool espelhado(const lib::Json& j, std::string_view key) {
    const lib::Json* m = lib::member(j, key);
    return m && m->is_number() && m->get<double>() != 0;
}

// The limit counts bytes, not characters: an accented letter in UTF-8 takes two. Exactly
// `kNomeMax` bytes still pass.
std::expected<std::string, std::string> nome(const lib::Json& j, std::string_view key) {
    std::string s = lib::json_str(j, key);
    if (s.size() > kNomeMax) return std::unexpected(fmt::format("nome com mais de {} bytes", kNomeMax));
    return s;
}

// Only the atlas name can make a piece fail. Its control-character test goes through `unsigned
// char` because a plain char may be signed, and the bytes of accented UTF-8 letters would then be
// negative and count as below 0x20.
std::expected<WidgetShape, std::string> peca(const lib::Json& j) {
    WidgetShape s;
    auto atlas = nome(j, "atlas");
    if (!atlas) return std::unexpected(atlas.error());
    // The name becomes part of a fetched path: a bare file name only.
    if (atlas->find_first_of("/\\") != std::string::npos || atlas->find("..") != std::string::npos ||
        std::any_of(atlas->begin(), atlas->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return std::unexpected(fmt::format("atlas com nome invalido: {}", lib::utf8_lossy(*atlas)));
    s.atlas = std::move(*atlas);
    s.x = numero(j, "x");
    s.y = numero(j, "y");
    s.u = numero(j, "u");
    s.v = numero(j, "v");
    s.w = numero(j, "w");
    s.h = numero(j, "h");
    s.dw = numero(j, "dw");
    s.dh = numero(j, "dh");
    // Scales 0..255 to 0..1: 255 gives 1, 128 about 0.502, and a missing "a" gives 0.
    s.alpha = numero(j, "a") / 255.0f;
    s.flip_x = espelhado(j, "fx");
    s.flip_y = espelhado(j, "fy");
    return s;
}

// The distinct non-empty atlas names, in first-use order.
std::vector<std::string> nomes_dos_atlas(const std::vector<Widget>& widgets) {
    std::vector<std::string> out;
    // The views point at the names inside `widgets`, which stay put during the walk. Views into
    // `out` would not do, as its strings move when it grows.
    std::unordered_set<std::string_view> vistos;
    for (const Widget& w : widgets)
        for (const WidgetShape& s : w.shapes)
            if (!s.atlas.empty() && vistos.insert(s.atlas).second) out.push_back(s.atlas);
    return out;
}

// A tiled background of one repeated sprite becomes one sprite over the whole widget.
void fundir_estatico(Widget& w) {
    if (w.cls != WidgetClass::Static || w.shapes.size() < 2) return;
    // Atlas and source rectangle decide whether the pieces are the same. Position, drawn size,
    // alpha and flips are not compared; the merged piece takes alpha and flips from the first.
    const WidgetShape& a = w.shapes.front();
    bool iguais = std::all_of(w.shapes.begin(), w.shapes.end(), [&](const WidgetShape& s) {
        return s.atlas == a.atlas && s.u == a.u && s.v == a.v && s.w == a.w && s.h == a.h;
    });
    if (!iguais) return;
    // A copy is needed, since `assign` below replaces the element `a` refers to. Four 64x64 tiles
    // in a 128x128 widget become one piece at 0,0 drawn 128x128.
    WidgetShape um = a;
    um.x = 0;
    um.y = 0;
    um.dw = w.w;
    um.dh = w.h;
    w.shapes.assign(1, std::move(um));
}

// The array text of a layout script: from the first "=[" on, trimmed, trailing ";" removed.
std::optional<std::string_view> recorte(std::string_view text) {
    // The two characters must be adjacent. Skipping only the "=" keeps the bracket: `x=[{}];` is
    // cut to `[{}]`. The result is a view into `text` and lives no longer than it.
    auto pos = text.find("=[");
    if (pos == std::string_view::npos) return std::nullopt;
    std::string_view r = lib::trim(text.substr(pos + 1));
    while (!r.empty() && r.back() == ';') r.remove_suffix(1);
    return r;
}

// Depth-first, parent before children, with an explicit stack: the nesting a file may
// describe is bounded, but the walk must not lean on the call stack either way.
std::vector<std::size_t> ordem_de_desenho(const std::vector<Widget>& ws) {
    std::vector<std::size_t> ordem;
    ordem.reserve(ws.size());
    std::vector<std::size_t> pilha;
    for (std::size_t r = 0; r < ws.size(); ++r) {
        // Children are reached through their parent, so starting only at roots puts each widget in
        // the order once.
        if (ws[r].parent) continue;
        pilha.push_back(r);
        while (!pilha.empty()) {
            std::size_t i = pilha.back();
            pilha.pop_back();
            ordem.push_back(i);
            const auto& filhos = ws[i].children;
            // Pushed in reverse so that the first child is popped first. With 1 and 2 under 0, and
            // 3 under 1, the order is 0, 1, 3, 2.
            pilha.insert(pilha.end(), filhos.rbegin(), filhos.rend());
        }
    }
    return ordem;
}

}  // namespace

// Case matters, and an unknown class becomes `Other` instead of failing the layout.
WidgetClass widget_class(std::string_view cls) {
    if (cls == "Window") return WidgetClass::Window;
    if (cls == "Static") return WidgetClass::Static;
    if (cls == "EditBox") return WidgetClass::EditBox;
    if (cls == "Button") return WidgetClass::Button;
    if (cls == "CheckBox") return WidgetClass::CheckBox;
    if (cls == "RadioButton" || cls == "Radio") return WidgetClass::RadioButton;
    if (cls == "List") return WidgetClass::List;
    if (cls == "PopupList") return WidgetClass::PopupList;
    return WidgetClass::Other;
}

std::expected<GuiTemplate, std::string> GuiTemplate::parse(std::string_view text) {
    auto corpo = recorte(text);
    if (!corpo) return std::unexpected(std::string("layout sem \"=[\""));
    auto doc = lib::parse_json(*corpo);
    if (!doc) return std::unexpected(doc.error());
    if (!doc->is_array()) return std::unexpected(std::string("layout nao e uma lista"));
    if (doc->size() > kWidgetsMax)
        return std::unexpected(fmt::format("layout com {} widgets (maximo {})", doc->size(), kWidgetsMax));

    GuiTemplate t;
    t.widgets.reserve(doc->size());
    std::map<std::string, std::size_t, std::less<>> por_nome;  // the latest widget of each name
    // Nesting level of each widget, parallel to `t.widgets`, with 0 for a root; both must grow
    // together at the end of the loop.
    std::vector<std::size_t> profundidade;
    std::size_t pecas = 0;
    for (const lib::Json& e : *doc) {
        // The position this widget will take when it is pushed at the end of the loop; links made
        // before then already use it.
        std::size_t p = t.widgets.size();
        Widget w;
        auto n = nome(e, "name");
        if (!n) return std::unexpected(fmt::format("widget {}: {}", p, n.error()));
        w.name = std::move(*n);
        w.cls = widget_class(lib::json_str(e, "cls"));
        std::size_t nivel = 0;
        // An empty or not yet seen parent name is no error: the widget becomes a root.
        std::string pai = lib::json_str(e, "parent");
        // Only an earlier widget can be a parent, so the links cannot form a cycle.
        if (auto it = por_nome.find(pai); !pai.empty() && it != por_nome.end()) {
            nivel = profundidade[it->second] + 1;
            if (nivel > kProfundidadeMax)
                return std::unexpected(fmt::format("widget {}: mais de {} niveis de aninhamento", p, kProfundidadeMax));
            w.parent = it->second;
            t.widgets[it->second].children.push_back(p);
        }
        // The size is tested before reserving, against both the widget's own limit and the running
        // total of the layout. Without a "shapes" array the widget simply has no pieces.
        if (const lib::Json* sh = lib::member(e, "shapes"); sh && sh->is_array()) {
            if (sh->size() > kPecasPorWidgetMax || pecas + sh->size() > kPecasMax)
                return std::unexpected(fmt::format("widget {}: pecas demais", p));
            pecas += sh->size();
            w.shapes.reserve(sh->size());
            for (const lib::Json& s : *sh) {
                auto pc = peca(s);
                if (!pc) return std::unexpected(fmt::format("widget {}: {}", p, pc.error()));
                w.shapes.push_back(std::move(*pc));
            }
        }
        // The size has to be read before `fundir_estatico`, which copies it into the merged piece.
        w.w = numero(e, "w");
        w.h = numero(e, "h");
        w.x = numero(e, "x");
        w.y = numero(e, "y");
        fundir_estatico(w);
        // A popup list starts hidden whatever its "hidden" key says.
        w.hidden = lib::json_bool(e, "hidden") || w.cls == WidgetClass::PopupList;
        if (!w.name.empty()) {
            // For a repeated name the two maps differ: the index keeps the first widget,
            // `por_nome` the latest. With "ok" at 3 and 9, `widget_rect` finds 3, while children
            // listed after 9 attach to 9.
            t.index.try_emplace(w.name, p);
            por_nome.insert_or_assign(w.name, p);
        }
        profundidade.push_back(nivel);
        t.widgets.push_back(std::move(w));
    }
    // Must wait for the last widget, since child lists can grow until then.
    t.order = ordem_de_desenho(t.widgets);
    t.atlas_names = nomes_dos_atlas(t.widgets);
    return t;
}

// Gives the position as stored in the layout, without adding that of the parents; an unknown name
// gives none.
std::optional<WidgetRect> GuiTemplate::widget_rect(std::string_view name) const {
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    const Widget& w = widgets[it->second];
    return WidgetRect{w.x, w.y, w.w, w.h};
}

}  // namespace telas::gui
