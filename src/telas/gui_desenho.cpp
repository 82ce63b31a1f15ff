// Template drawing: one parsed layout and its frame overrides into textured quads (grouped
// by texture), texts and click regions. Runs for every widget every frame: the lookup keys
// ("parent/child", "name#piece", the label key) are built in buffers reused across calls.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "telas/gui.hpp"

namespace telas::gui {

namespace {

// The hex escape ends at "l", which is not a hex digit, so this is four bytes: U+0001 and "lbl".
constexpr std::string_view kSufixoRotulo = "\x01lbl";

// 0..1; anything not above 0 (NaN included) is 0.
float fracao(float v) {
    if (!(v > 0)) return 0;
    return std::min(v, 1.0f);
}

// The pointer aims into the map, so it holds only while that map is left unchanged; null means no
// entry.
template <class V>
const V* achar(const Mapa<V>& m, std::string_view k) {
    if (m.empty()) return nullptr;  // most maps are empty in most frames: skip the hash
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

bool tem(const Conjunto& c, std::string_view k) { return !c.empty() && c.find(k) != c.end(); }

// Compares whole space-separated tokens, so "mark1" is not found in "mark10 c".
bool tem_token(std::string_view style, std::string_view t) {
    for (std::size_t i = 0;;) {
        std::size_t f = style.find(' ', i);
        if (style.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i) == t) return true;
        if (f == std::string_view::npos) return false;
        i = f + 1;
    }
}

// Builds the piece key in the caller's buffer, e.g. "ok" and 2 give "ok#2". The 24 characters hold
// the 20 digits of the largest 64-bit index, so the conversion cannot run out of room.
void com_peca(std::string& out, std::string_view nome, std::size_t j) {
    out.assign(nome);
    out.push_back('#');
    char num[24];
    auto r = std::to_chars(num, num + sizeof num, j);
    out.append(num, r.ptr);
}

// A flag decides alone: 1 shows a widget that the layout or a prefix would hide. It covers this
// widget only; `draw` still drops it when its parent is not shown.
bool escondido(const Widget& w, const UiOverrides& ov) {
    if (const std::uint8_t* f = achar(ov.flags, w.name)) return *f != 1;
    if (w.hidden) return true;
    return std::any_of(ov.hidden_prefixes.begin(), ov.hidden_prefixes.end(),
                       [&](const std::string& p) { return w.name.starts_with(p); });
}

// The piece a frame choice leaves, or none for "no piece at all".
struct Escolha {
    // While false, `classe_desenha` picks the pieces. When true, only `peca` is drawn, and
    // SIZE_MAX equals no piece position, so nothing is.
    bool ativa = false;
    std::size_t peca = SIZE_MAX;
};

// When a widget has both entries, `levels` wins, because each of its branches overwrites `peca`.
Escolha escolha(const Widget& w, const UiOverrides& ov) {
    Escolha e;
    const std::size_t n = w.shapes.size();
    if (const std::int32_t* k = achar(ov.shape_index, w.name)) {
        e.ativa = true;
        // A negative or too large index leaves SIZE_MAX in place: the widget then draws no piece
        // instead of falling back to its class.
        if (*k >= 0 && static_cast<std::size_t>(*k) < n) e.peca = static_cast<std::size_t>(*k);
    }
    if (const auto* nv = achar(ov.levels, w.name)) {
        e.ativa = true;
        if (n <= 1) {
            e.peca = 0;
        } else if (nv->first != 1) {
            e.peca = 1;
        } else {
            // Spreads the fraction over pieces 1 to n - 1, rounding up: with n = 5, 0.5 gives
            // piece 2 and 0.6 gives ceil(2.4) = 3. The limits are applied before the cast, since
            // converting NaN or an out-of-range double to an integer is undefined; NaN and values
            // up to 0 give piece 1, values above 1 the last piece.
            const double c = std::ceil(static_cast<double>(nv->second) * static_cast<double>(n - 1));
            e.peca = !(c >= 1) ? 1 : c > static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(c);
        }
    }
    return e;
}

// Piece 0 is the base and the checked mark is drawn over it, at a position that depends on the
// class. Other pieces of these three classes appear only through `escolha`.
bool classe_desenha(WidgetClass cls, std::size_t j, bool marcado) {
    switch (cls) {
        case WidgetClass::Button:
            return j == 0 || (j == 2 && marcado);
        case WidgetClass::CheckBox:
            return j == 0 || (j == 4 && marcado);
        case WidgetClass::RadioButton:
            return j == 0 || (j == 1 && marcado);
        default:
            return true;
    }
}

Quad quad(float u0, float v0, float u1, float v1, const std::array<float, 4>& rgba, float x, float y, float w,
          float h) {
    return Quad{u0, v0, u1, v1, rgba[0], rgba[1], rgba[2], rgba[3], x, y, w, h};
}

constexpr std::array<float, 4> kBranco{1, 1, 1, 1};
constexpr std::array<float, 4> kRealce{0.24f, 0.43f, 0.71f, 0.22f};
constexpr std::array<float, 4> kMarcaVerde{0.12f, 0.54f, 0.18f, 1};
constexpr std::array<float, 4> kMarcaVermelha{0.75f, 0.15f, 0.17f, 1};

// Working state of one draw, kept between calls so a frame allocates nothing once warm.
struct Trabalho {
    // Indexed by widget position. `mostrado` and `esmaecido` are refilled by each draw; `solo`
    // only by `marcar_solo`, so without a root widget it holds stale values and must not be read.
    std::vector<std::uint8_t> mostrado, esmaecido, solo;
    std::vector<std::size_t> pilha;
    std::string chave, estilo, acao;
};

// The named widget, its ancestors and its descendants.
void marcar_solo(const GuiTemplate& t, std::size_t raiz, Trabalho& tb) {
    tb.solo.assign(t.widgets.size(), 0);
    // Ancestors are marked because `draw` shows a child only if its parent was shown. The walk
    // ends because a parent is at an earlier position.
    for (std::optional<std::size_t> p = raiz; p; p = t.widgets[*p].parent) tb.solo[*p] = 1;
    tb.pilha.assign(1, raiz);
    while (!tb.pilha.empty()) {
        std::size_t i = tb.pilha.back();
        tb.pilha.pop_back();
        tb.solo[i] = 1;
        tb.pilha.insert(tb.pilha.end(), t.widgets[i].children.begin(), t.widgets[i].children.end());
    }
}

// A text entry drawn with the widget's name, "dim " in front of the style when disabled.
void desenhar_texto(pintor::UiPainter& painter, const std::pair<std::string, std::string>& entrada, bool dim,
                    std::string_view widget, float x, float y, float w, float h, float sx, float sy,
                    std::optional<float> altura, std::string& estilo) {
    std::string_view st = entrada.second;
    if (dim) {
        estilo.assign("dim ");
        estilo.append(entrada.second);
        st = estilo;
    }
    draw_text_box(painter, entrada.first, st, widget, x, y, w, h, sx, sy, altura);
}

}  // namespace

// Must build the same bytes as the label lookup at the end of `draw`, or labels stored under this
// key are not found.
std::string label_key(std::string_view widget) {
    std::string k;
    k.reserve(widget.size() + kSufixoRotulo.size());
    k.append(widget);
    k.append(kSufixoRotulo);
    return k;
}

const Textura* TextureStore::texture(std::string_view key) const { return achar(textures, key); }

const Textura* TextureStore::image(std::string_view path) const {
    const std::optional<Textura>* t = achar(image_store, path);
    // Null both for a path without an entry and for an entry whose texture has not arrived.
    return t && *t ? &**t : nullptr;
}

void QuadBatch::push(std::uint32_t texture, const Quad& quad) {
    // Only the last batch is compared, so textures A, B, A open three batches. Merging the two A's
    // would change which quads overlap which.
    if (batches.empty() || batches.back().texture != texture) batches.push_back(Lote{texture, {}});
    batches.back().quads.push_back(quad);
}

void QuadBatch::reset() {
    batches.clear();
    regions.clear();
    modal = false;
}

void QuadBatch::push_nine_slice(const TextureStore& store, std::string_view key, const std::array<float, 4>& tex,
                                const std::array<float, 4>& tela, float x, float y, float w, float h) {
    const Textura* t = store.texture(key);
    if (!t || !(t->width > 0) || !(t->height > 0)) return;
    const float tw = t->width, th = t->height;
    const float linhas_tex[4] = {0, tex[1], th - tex[3], th};
    // The four cut lines of each axis. With w = 200 and side insets of 20, the columns are x, x +
    // 20, x + 180 and x + 200; a texture 64 wide with insets of 16 gives u = 0, 0.25, 0.75, 1, so
    // its middle 32 pixels stretch over 160.
    const float linhas[4] = {y, y + tela[1], y + h - tela[3], y + h};
    const float colunas[4] = {x, x + tela[0], x + w - tela[2], x + w};
    const float us[4] = {0, tex[0] / tw, (tw - tex[2]) / tw, 1};
    for (int r = 0; r < 3; ++r) {
        if (!(linhas[r + 1] > linhas[r])) continue;
        for (int c = 0; c < 3; ++c) {
            // When the insets exceed the width the middle column turns negative and is skipped: w
            // = 30 with insets of 20 leaves two outer columns overlapping by 10.
            if (!(colunas[c + 1] > colunas[c])) continue;
            push(t->handle, quad(us[c], linhas_tex[r] / th, us[c + 1], linhas_tex[r + 1] / th, kBranco, colunas[c],
                                 linhas[r], colunas[c + 1] - colunas[c], linhas[r + 1] - linhas[r]));
        }
    }
}

void GuiTemplate::draw(const UiOverrides& ov, const TextureStore& store, pintor::UiPainter& painter, QuadBatch& batch,
                       float width, float height, std::string_view prefix) const {
    thread_local Trabalho tb;
    // The axes scale separately: a 1280 x 720 window gives 1.25 and 0.9375.
    const float sx = width / 1024.0f, sy = height / 768.0f;
    const std::size_t n = widgets.size();
    // Starting from 0 matters: a widget skipped below keeps 0, and that hides its descendants.
    tb.mostrado.assign(n, 0);
    tb.esmaecido.assign(n, 0);

    bool solo = false;
    if (ov.root_widget) {
        // A root name the layout lacks leaves `solo` false, and the whole template is drawn.
        if (auto it = index.find(*ov.root_widget); it != index.end()) {
            marcar_solo(*this, it->second, tb);
            solo = true;
        }
    }
    const std::optional<std::uint32_t>& branco = store.white_texture;

    // Relies on `order` placing a parent before its children: a child reached first would read its
    // parent's 0 and vanish.
    for (std::size_t i : order) {
        const Widget& w = widgets[i];
        if (escondido(w, ov)) continue;
        if (solo && !tb.solo[i]) continue;
        if (w.parent) {
            tb.mostrado[i] = tb.mostrado[*w.parent];
            if (!tb.mostrado[i]) continue;
        } else {
            tb.mostrado[i] = 1;
        }
        const bool marcado = tem(ov.checked, w.name);
        // Disabling passes down level by level through `esmaecido`, so a grandchild is disabled
        // too.
        const bool desativado = tem(ov.disabled, w.name) || (w.parent && tb.esmaecido[*w.parent]);
        tb.esmaecido[i] = desativado;
        const float f = desativado ? 0.4f : 1.0f;

        const float* dx = achar(ov.x_offsets, w.name);
        // The offset moves this widget alone; children have absolute positions and need their own
        // entries.
        const float X = (w.x + (dx ? *dx : 0)) * sx, Y = w.y * sy, Wd = w.w * sx, Ht = w.h * sy;
        const float* fill = achar(ov.fills, w.name);
        const float borda_fill = fill ? X + Wd * fracao(*fill) : 0;

        // An image entry replaces the pieces even before its texture arrives; until then neither
        // is drawn.
        if (const std::string* img = achar(ov.images, w.name)) {
            if (const Textura* t = store.image(*img); t && t->width > 0 && t->height > 0) {
                // The smaller ratio fits the whole image without distortion: 200 x 200 in a 100 x
                // 50 box gives 0.25, drawn 50 x 50 and centred.
                const float s = std::min(Wd / t->width, Ht / t->height);
                const float iw = t->width * s, ih = t->height * s;
                batch.push(t->handle, quad(0, 0, 1, 1, kBranco, X + (Wd - iw) / 2, Y + (Ht - ih) / 2, iw, ih));
            }
        } else {
            const Escolha e = escolha(w, ov);
            // Requiring two pieces protects the reads of `shapes[1]` below.
            const float* rolagem =
                w.cls == WidgetClass::List && w.shapes.size() > 1 ? achar(ov.scroll_fractions, w.name) : nullptr;
            for (std::size_t j = 0; j < w.shapes.size(); ++j) {
                if (e.ativa ? j != e.peca : !classe_desenha(w.cls, j, marcado)) continue;
                const WidgetShape& s = w.shapes[j];
                if (!(s.w > 0) || !(s.h > 0) || !(s.dw > 0) || !(s.dh > 0)) continue;
                const Textura* t = store.texture(s.atlas);
                if (!t || !(t->width > 0) || !(t->height > 0)) continue;
                float u0 = s.u / t->width, u1 = (s.u + s.w) / t->width;
                float v0 = s.v / t->height, v1 = (s.v + s.h) / t->height;
                if (s.flip_x) std::swap(u0, u1);
                if (s.flip_y) std::swap(v0, v1);
                float oy = s.y;
                // Piece 2 is the thumb and travels along piece 1, the track: with the track at y =
                // 10 and 100 high, a thumb 20 high at 0.5 sits at 10 + 0.5 * 80 = 50.
                if (rolagem && j == 2) oy = w.shapes[1].y + fracao(*rolagem) * (w.shapes[1].dh - s.dh);
                const float qx = X + s.x * sx, qy = Y + oy * sy, qh = s.dh * sy;
                float qw = s.dw * sx;
                // Done before the gauge cut, so a clickable piece keeps its full region even where
                // the fill hides it.
                if (!desativado && !ov.clickable.empty()) {
                    com_peca(tb.chave, w.name, j);
                    if (tem(ov.clickable, tb.chave)) {
                        tb.acao.assign(prefix);
                        tb.acao.append(tb.chave);
                        painter.hit_boxes.push_back({qx, qy, qw, qh, tb.acao});
                    }
                }
                if (fill) {
                    if (qx >= borda_fill) continue;
                    if (qx + qw > borda_fill) {
                        // Cuts the texture in proportion instead of squeezing it: a piece at 100,
                        // 80 wide, with the edge at 120 keeps a quarter of its u range. This also
                        // holds when `flip_x` has swapped u0 and u1.
                        u1 = u0 + (u1 - u0) * (borda_fill - qx) / qw;
                        qw = borda_fill - qx;
                    }
                }
                batch.push(t->handle, quad(u0, v0, u1, v1, {1, 1, 1, s.alpha * f}, qx, qy, qw, qh));
            }
        }

        if (branco && tem(ov.highlighted, w.name)) batch.push(*branco, quad(0, 0, 1, 1, kRealce, X, Y, Wd, Ht));
        if (tem(ov.scroll_regions, w.name)) batch.regions.push_back({X, Y, Wd, Ht, w.name});
        if (!desativado && tem(ov.clickable, w.name)) {
            tb.acao.assign(prefix);
            tb.acao.append(w.name);
            painter.hit_boxes.push_back({X, Y, Wd, Ht, tb.acao});
        }
        // With `modal` set, marks and texts are left out, but the loop goes on so later widgets
        // still give quads and regions.
        if (batch.modal) continue;

        if (ov.texts.empty()) continue;
        const auto* proprio = achar(ov.texts, w.name);
        if (proprio && branco) {
            // Marks are read from the entry under the bare name, even when a "parent/child" entry
            // supplies the text. With both tokens the red quad is drawn last and covers the green.
            if (tem_token(proprio->second, "mark1")) batch.push(*branco, quad(0, 0, 1, 1, kMarcaVerde, X, Y, Wd, Ht));
            if (tem_token(proprio->second, "mark2"))
                batch.push(*branco, quad(0, 0, 1, 1, kMarcaVermelha, X, Y, Wd, Ht));
        }
        const std::pair<std::string, std::string>* texto = nullptr;
        if (w.parent) {
            tb.chave.assign(widgets[*w.parent].name);
            tb.chave.push_back('/');
            tb.chave.append(w.name);
            texto = achar(ov.texts, tb.chave);
        }
        // The "parent/child" entry wins, which lets widgets of the same name under different
        // parents carry different texts.
        if (!texto) texto = proprio;
        const float* altura = achar(ov.line_heights, w.name);
        if (texto)
            desenhar_texto(painter, *texto, desativado, w.name, X, Y, Wd, Ht, sx, sy,
                           altura ? std::optional<float>(*altura) : std::nullopt, tb.estilo);
        // `chave` can be reused here because `texto` points into the map, not into the buffer. The
        // label is drawn in addition to the text, without the line height override.
        tb.chave.assign(w.name);
        tb.chave.append(kSufixoRotulo);
        if (const auto* rotulo = achar(ov.texts, tb.chave))
            desenhar_texto(painter, *rotulo, desativado, w.name, X, Y, Wd, Ht, sx, sy, std::nullopt, tb.estilo);
    }
}

}  // namespace telas::gui
