// The GUI's text box: style tokens, colour by widget name, wrapping, shortening, the
// horizontal squeeze. Runs for every text of the GUI every frame, so the lines are views
// into the caller's text and the working lists are reused from call to call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

#include "grafico/i18n.hpp"
#include "telas/gui.hpp"

namespace telas::gui {

namespace {

enum Token : std::uint32_t {
    Xs = 1u << 0,
    Mark1 = 1u << 1,
    Mark2 = 1u << 2,
    Sm = 1u << 3,
    Wrap = 1u << 4,
    Msg = 1u << 5,
    Lbl = 1u << 6,
    Centro = 1u << 7,
    Direita = 1u << 8,
    Ov = 1u << 9,
    Branco = 1u << 10,
    Dim = 1u << 11,
    Amarelo = 1u << 12,
    Vermelho = 1u << 13,
    Azul = 1u << 14,
    Verde = 1u << 15,
};

std::uint32_t token(std::string_view t) {
    struct Par {
        std::string_view nome;
        std::uint32_t bit;
    };
    static constexpr Par kTokens[] = {{"xs", Xs},      {"mark1", Mark1}, {"mark2", Mark2}, {"sm", Sm},
                                      {"wrap", Wrap},  {"msg", Msg},     {"lbl", Lbl},     {"c", Centro},
                                      {"ra", Direita}, {"ov", Ov},       {"w", Branco},    {"dim", Dim},
                                      {"y", Amarelo},  {"r", Vermelho},  {"b", Azul},      {"g", Verde}};
    for (const Par& p : kTokens)
        if (p.nome == t) return p.bit;
    return 0;
}

// Single spaces separate tokens; repeated spaces give empty tokens, which match nothing.
std::uint32_t tokens(std::string_view style) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0;;) {
        std::size_t fim = style.find(' ', i);
        bits |= token(style.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i));
        if (fim == std::string_view::npos) return bits;
        i = fim + 1;
    }
}

float tamanho_base(std::uint32_t t) {
    if (t & Xs) return 9.5f;
    if (t & (Mark1 | Mark2)) return 10;
    if (t & (Sm | Wrap)) return 11;
    return 12;
}

text::Rgba rgb(float r, float g, float b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1}; }

text::Rgba cor(std::uint32_t t, std::string_view widget) {
    if (t & (Branco | Mark1 | Mark2)) return rgb(255, 255, 255);
    if (t & Dim) return rgb(142, 142, 142);
    if (t & Amarelo) return rgb(255, 211, 74);
    if (t & Vermelho) return rgb(255, 107, 107);
    if (t & Azul) return rgb(111, 180, 255);
    if (t & Verde) return rgb(136, 255, 136);
    // The menu bar's own texts sit on a light band.
    for (std::string_view p : {"mbNickname", "mbExp", "mbGold", "mbCash"})
        if (widget.starts_with(p)) return rgb(0, 0, 0);
    if (widget.ends_with("Caption")) return rgb(230, 230, 230);
    return rgb(215, 215, 215);
}

// Sum of the 40-pixel advances of an already translated text, scaled to `size`: the same
// sum in the same order as the font's own measure, so both give equal widths.
float largura_traduzida(const text::FontCache& fonte, std::string_view t, float size) {
    float soma = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(t.size(), INT32_MAX));
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (auto g = fonte.glyph(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c))) soma += g->advance;
    }
    return soma * size / 40.0f;
}

float largura(const text::FontCache& fonte, std::string_view t, float size) {
    const i18n::Translated tr = i18n::translate(t);
    return largura_traduzida(fonte, tr.view(), size);
}

// Greedy word wrap of one piece (no line feeds): lines are views into the piece, as the
// words of a line are the piece's own words joined by its own single spaces.
void quebrar(const text::FontCache& fonte, std::string_view peca, float size, float k, float disponivel,
             std::vector<std::string_view>& linhas) {
    std::size_t inicio = 0, fim = 0;  // the current line [inicio, fim)
    bool vazia = true;
    for (std::size_t i = 0;;) {
        std::size_t f = peca.find(' ', i);
        const std::size_t fim_palavra = f == std::string_view::npos ? peca.size() : f;
        if (vazia) {
            inicio = i;
            fim = fim_palavra;
            vazia = false;
        } else if (largura(fonte, peca.substr(inicio, fim_palavra - inicio), size) * k <= disponivel) {
            fim = fim_palavra;
        } else {
            linhas.push_back(peca.substr(inicio, fim - inicio));
            inicio = i;
            fim = fim_palavra;
        }
        if (f == std::string_view::npos) break;
        i = f + 1;
    }
    linhas.push_back(peca.substr(inicio, fim - inicio));
}

// The line cut to the available width by whole characters from its end, each candidate
// measured by its translation. The untranslated prefixes take their widths from one pass
// of running sums, so a long line costs one walk instead of one measure per character.
std::string_view encurtar(const text::FontCache& fonte, std::string_view linha, float size, float k, float disponivel,
                          float& largura_final) {
    thread_local std::vector<float> somas;  // somas[b]: 40-pixel advances of bytes [0, b)
    somas.assign(linha.size() + 1, 0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(linha.data());
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(linha.size(), INT32_MAX));
    float soma = 0;
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t antes = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (auto g = fonte.glyph(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c))) soma += g->advance;
        for (std::int32_t b = antes + 1; b <= i; ++b) somas[static_cast<std::size_t>(b)] = soma;
    }
    std::int32_t fim = n;
    for (;;) {
        // At least two characters: the last one does not start the line.
        std::int32_t ultimo = fim;
        U8_BACK_1(p, 0, ultimo);
        if (ultimo <= 0) return linha.substr(0, static_cast<std::size_t>(fim));
        fim = ultimo;
        const std::string_view candidato = linha.substr(0, static_cast<std::size_t>(fim));
        const i18n::Translated tr = i18n::translate(candidato);
        const float w = tr.translated() ? largura_traduzida(fonte, tr.view(), size)
                                        : somas[static_cast<std::size_t>(fim)] * size / 40.0f;
        largura_final = w;
        if (w * k <= disponivel) return candidato;
    }
}

}  // namespace

void draw_text_box(pintor::UiPainter& painter, std::string_view texto, std::string_view style, std::string_view widget,
                   float x, float y, float w, float h, float sx, float sy, std::optional<float> line_height) {
    if (texto.empty() || !painter.font) return;
    const text::FontCache& fonte = *painter.font;
    const std::uint32_t t = tokens(style);
    const float s = tamanho_base(t) * sy;
    const float pad = (widget.ends_with("WinCaption") ? 10.0f : 4.0f) * sx;
    const float k = 0.86f * sx / sy;
    const float disponivel = w - 2 * pad;
    const text::Rgba colour = cor(t, widget);

    thread_local std::vector<std::string_view> linhas;
    thread_local std::string uma_linha;
    linhas.clear();
    const bool quebra = (t & (Wrap | Msg)) || line_height;
    if (quebra || (t & Lbl)) {
        for (std::size_t i = 0;;) {
            std::size_t f = texto.find('\n', i);
            std::string_view peca = texto.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i);
            if (quebra)
                quebrar(fonte, peca, s, k, disponivel, linhas);
            else
                linhas.push_back(peca);
            if (f == std::string_view::npos) break;
            i = f + 1;
        }
    } else if (texto.find('\n') != std::string_view::npos) {
        uma_linha.assign(texto);
        std::replace(uma_linha.begin(), uma_linha.end(), '\n', ' ');
        linhas.push_back(uma_linha);
    } else {
        linhas.push_back(texto);
    }

    const float altura = line_height ? *line_height * sy : (t & Lbl) ? 13 * sy : 1.2f * s;
    const float bloco = static_cast<float>(linhas.size()) * altura;
    const float y0 = (t & (Wrap | Msg)) ? y + sy : y + (h - bloco) / 2;
    const float g = std::max(0.0f, altura - 1.15f * s) / 2;
    const bool encurta = !(t & (Wrap | Msg | Ov));

    for (std::size_t i = 0; i < linhas.size(); ++i) {
        std::string_view linha = linhas[i];
        if (linha.empty()) continue;
        float d = largura(fonte, linha, s);
        if (encurta && d * k > disponivel) linha = encurtar(fonte, linha, s, k, disponivel, d);
        d *= k;
        float borda = x + pad;
        if (t & (Centro | Lbl | Msg))
            borda = x + (w - d) / 2;
        else if (t & Direita)
            borda = x + w - pad - d;
        const std::size_t antes = painter.glyphs.size();
        fonte.draw_text(linha, borda, y0 + static_cast<float>(i) * altura + g, s, colour, painter.glyphs);
        if (std::abs(k - 1) > 0.01f) {
            for (std::size_t q = antes; q < painter.glyphs.size(); ++q) {
                gfx::GlyphQuad& gq = painter.glyphs[q];
                gq.x = borda + (gq.x - borda) * k;
                gq.w *= k;
            }
        }
    }
}

}  // namespace telas::gui
