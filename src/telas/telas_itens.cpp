// What a screen writes into its frame, the frame's extra items drawn over the layouts, and
// the skin buttons of the side column and the drawer.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "telas/telas.hpp"

namespace telas {

namespace {

// Inserts or replaces. The search uses the view itself, so a key string is built only when the
// entry is new.
template <class V>
void gravar(gui::Mapa<V>& m, std::string_view chave, V valor) {
    if (auto it = m.find(chave); it != m.end())
        it->second = std::move(valor);
    else
        m.emplace(std::string(chave), std::move(valor));
}

// Texture insets (left, top, right, bottom) of the skins, in their pixels.
constexpr std::array<float, 4> kJanela{10, 32, 10, 50};
// Same order and unit as above, for "skin/frame".
constexpr std::array<float, 4> kMoldura{5, 5, 5, 5};
// Shared by the plain, pressed and wide button skins, so the three textures need the same border.
constexpr std::array<float, 4> kBotao{9, 7, 9, 7};

// One factor for all four sides, so corners keep their proportions even when the screen is
// stretched more one way than the other.
std::array<float, 4> vezes(const std::array<float, 4>& a, float k) { return {a[0] * k, a[1] * k, a[2] * k, a[3] * k}; }

// Records a click area under the action prefix + id, for example "t:" and "buy" as "t:buy". An
// empty prefix leaves the id as it is.
void caixa(pintor::UiPainter& painter, float x, float y, float w, float h, std::string_view prefixo,
           std::string_view id) {
    std::string acao;
    acao.reserve(prefixo.size() + id.size());
    acao.append(prefixo);
    acao.append(id);
    painter.hit_boxes.push_back({x, y, w, h, std::move(acao)});
}

}  // namespace

// Position and size are in 1024 x 768 units; draw_item scales them. Items are drawn in the order
// they were added, so a later one lies over an earlier one in the same batch.
void UiFrame::add_button(std::string_view action, std::string_view label, float x, float y, float w, float h,
                         std::uint8_t style) {
    items.emplace_back(ItemButton{std::string(action), std::string(label), x, y, w, h, style});
}

void UiFrame::add_text(std::string_view text, std::string_view style, float x, float y, float w, float h) {
    items.emplace_back(ItemText{std::string(text), std::string(style), x, y, w, h});
}

// The last write for a widget wins. An existing entry is assigned in place, which lets its strings
// reuse their storage when a screen writes the same widget again.
void UiFrame::set_text(std::string_view widget, std::string_view text, std::string_view style) {
    if (auto it = overrides.texts.find(widget); it != overrides.texts.end()) {
        it->second.first.assign(text);
        it->second.second.assign(style);
    } else {
        overrides.texts.emplace(std::string(widget), std::pair{std::string(text), std::string(style)});
    }
}

// For text just built by the caller, such as a formatted number: it is moved in, not copied.
void UiFrame::set_text_owned(std::string_view widget, std::string text, std::string_view style) {
    gravar(overrides.texts, widget, std::pair{std::move(text), std::string(style)});
}

void UiFrame::set_flag(std::string_view widget, std::uint8_t value) { gravar(overrides.flags, widget, value); }

// The value lands in shape_index, not in the flags or the texts.
void UiFrame::set_value(std::string_view widget, std::int32_t value) { gravar(overrides.shape_index, widget, value); }

// Only the path is stored; ScreenManager::draw requests the images of all the overrides once the
// menu bar has added its own.
void UiFrame::set_image(std::string_view widget, std::string_view path) {
    if (auto it = overrides.images.find(widget); it != overrides.images.end())
        it->second.assign(path);
    else
        overrides.images.emplace(std::string(widget), std::string(path));
}

// The one kind of item that draw still shows beneath a popup or the open drawer.
void UiFrame::add_fill(float x, float y, float w, float h, const std::array<float, 4>& colour) {
    items.emplace_back(ItemFill{x, y, w, h, colour});
}

// A click area with nothing drawn for it, to lay over something visible.
void UiFrame::add_click(std::string_view action, float x, float y, float w, float h) {
    items.emplace_back(ItemClick{std::string(action), x, y, w, h});
}

// Draws one item and, for buttons and click items, records its area. Each alternative must have x,
// y, w and h, which are read before the kind is told apart.
void draw_item(const UiItem& item, const TextureStore& store, pintor::UiPainter& painter, QuadBatch& batch, float sx,
               float sy) {
    std::visit(
        [&](const auto& it) {
            using T = std::decay_t<decltype(it)>;
            // Each axis has its own factor: with sx = 2 and sy = 1, a 100 x 40 item at (10, 20)
            // becomes 200 x 40 at (20, 20).
            const float x = it.x * sx, y = it.y * sy, w = it.w * sx, h = it.h * sy;
            if constexpr (std::is_same_v<T, ItemImage>) {
                // A texture not yet in the store is passed over; draw has requested it and a later
                // frame can show it.
                if (const gui::Textura* t = store.texture(it.texture))
                    batch.push(t->handle, {it.uv[0], it.uv[1], it.uv[2], it.uv[3], 1, 1, 1, 1, x, y, w, h});
            } else if constexpr (std::is_same_v<T, ItemClick>) {
                caixa(painter, x, y, w, h, "t:", it.id);
            } else if constexpr (std::is_same_v<T, ItemWindow>) {
                // The border follows sy alone, so a wide screen lengthens the window without
                // distorting its corners.
                batch.push_nine_slice(store, "skin/win", kJanela, vezes(kJanela, sy), x, y, w, h);
                // The title strip is 32 units high, the same as the top inset of kJanela.
                gui::draw_text_box(painter, it.title, "c", "x", x, y, w, 32 * sy, sx, sy);
            } else if constexpr (std::is_same_v<T, ItemFrame>) {
                batch.push_nine_slice(store, "skin/frame", kMoldura, vezes(kMoldura, sy), x, y, w, h);
            } else if constexpr (std::is_same_v<T, ItemButton>) {
                // Style 1 takes the wide skin and any other value the plain one; style 2 differs
                // only in how the label is set.
                batch.push_nine_slice(store, it.style == 1 ? "skin/wide_b" : "skin/btn", kBotao,
                                      vezes({8, 6, 8, 6}, sy), x, y, w, h);
                gui::draw_text_box(painter, it.label, it.style == 2 ? "r" : "c", "btn", x, y, w, h, sx, sy);
                caixa(painter, x, y, w, h, "t:", it.id);
            } else if constexpr (std::is_same_v<T, ItemText>) {
                gui::draw_text_box(painter, it.text, it.style, "x", x, y, w, h, sx, sy);
            } else {
                // Makes a new kind of item without its own branch fail to compile instead of being
                // treated as a fill.
                static_assert(std::is_same_v<T, ItemFill>);
                if (store.white_texture)
                    batch.push(*store.white_texture,
                               {0, 0, 1, 1, it.colour[0], it.colour[1], it.colour[2], it.colour[3], x, y, w, h});
            }
        },
        item);
}

// Unlike draw_item, it takes position and size already in pixels; unit scales just the border and
// the text. The action is used whole, so the caller includes the prefix.
void draw_skin_button(const TextureStore& store, float unit, QuadBatch& batch, pintor::UiPainter& painter,
                      std::string_view action, std::string_view label, float x, float y, float w, float h, bool wide,
                      bool pressed) {
    // Wide wins over pressed: a wide button keeps its skin in both states.
    const std::string_view skin = wide ? "skin/wide_b" : pressed ? "skin/btn_p" : "skin/btn";
    batch.push_nine_slice(store, skin, kBotao, vezes({6, 7, 6, 7}, unit), x, y, w, h);
    gui::draw_text_box(painter, label, wide || pressed ? "xs y" : "xs c", "btn", x, y, w, h, unit, unit);
    caixa(painter, x, y, w, h, "", action);
}

}  // namespace telas
