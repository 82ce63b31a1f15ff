// A server message's type read off its text before any parse, and the size bounds that
// follow from it: a mode message is a few hundred bytes, so one of tens of kilobytes is
// refused before the parser builds (and the game frees) a tree of it.
#include <array>
#include <utility>

#include <fmt/format.h>

#include "rede/net_tipo.hpp"

namespace net {
namespace {

constexpr bool branco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t pular_brancos(std::string_view s, std::size_t i) {
    while (i < s.size() && branco(s[i])) ++i;
    return i;
}

// The end of the string starting at the quote `i` (past its closing quote), and whether an
// escape was in it; nothing when the text ends first.
struct FimTexto {
    std::size_t fim;
    bool escapes;
};
std::optional<FimTexto> pular_texto(std::string_view s, std::size_t i) {
    bool escapes = false;
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            escapes = true;
            ++i;
        } else if (s[i] == '"') {
            return FimTexto{i + 1, escapes};
        }
    }
    return std::nullopt;
}

// The end of the value starting at `i`: a string, an array or object (brackets counted,
// strings inside skipped), or a bare word (number, true, false, null). Nothing when the text
// ends first or there is no value; a malformed value is the parser's to refuse.
std::optional<std::size_t> pular_valor(std::string_view s, std::size_t i) {
    if (i >= s.size()) return std::nullopt;
    if (s[i] == '"') {
        auto t = pular_texto(s, i);
        return t ? std::optional(t->fim) : std::nullopt;
    }
    if (s[i] == '{' || s[i] == '[') {
        std::size_t nivel = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                auto t = pular_texto(s, i);
                if (!t) return std::nullopt;
                i = t->fim;
                continue;
            }
            if (c == '{' || c == '[') ++nivel;
            else if ((c == '}' || c == ']') && --nivel == 0) return i + 1;
            ++i;
        }
        return std::nullopt;
    }
    const std::size_t inicio = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !branco(s[i])) ++i;
    if (i == inicio) return std::nullopt;
    return i;
}

// A key's raw text (between its quotes) that reads as the one letter `c`: the letter itself
// or its "\u00XX" escape, hex digits of either case.
bool chave_e(std::string_view bruto, char c) {
    if (bruto.size() == 1) return bruto[0] == c;
    if (bruto.size() != 6 || bruto[0] != '\\' || bruto[1] != 'u' || bruto[2] != '0' || bruto[3] != '0') return false;
    const auto hex = [](char h) {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
    };
    const int alto = hex(bruto[4]), baixo = hex(bruto[5]);
    return alto >= 0 && baixo >= 0 && alto * 16 + baixo == static_cast<unsigned char>(c);
}

// Types that can never legitimately be large, and their bounds: several times the largest
// the local server sends in a full room (a few hundred bytes), and more than the session's
// own bounds let through (16 zones or captures, a roster of ids of 64 bytes).
constexpr std::size_t kLimiteModo = kMaxMensagemDeModo;
constexpr std::size_t kLimiteLista = kMaxListaDeModo;
constexpr std::array<std::pair<std::string_view, std::size_t>, 11> kLimites{{
    {"dom", kLimiteModo},
    {"ktag", kLimiteModo},
    {"kgone", kLimiteModo},
    {"ktake", kLimiteModo},
    {"gg", kLimiteModo},
    {"zlast", kLimiteModo},
    {"arm", kLimiteModo},
    {"disarm", kLimiteModo},
    {"planted", kLimiteModo},
    {"domz", kLimiteLista},
    {"zinf", kLimiteLista},
}};

}  // namespace

TipoLido ler_tipo(std::string_view s) {
    using E = TipoLido::Estado;
    TipoLido out;
    std::size_t i = 0;
    // The parser skips a byte-order mark at the very start.
    if (s.starts_with("\xEF\xBB\xBF")) i = 3;
    i = pular_brancos(s, i);
    if (i >= s.size()) return out;
    // Anything but an object has no type.
    if (s[i] != '{') {
        out.estado = E::SemTipo;
        return out;
    }
    i = pular_brancos(s, i + 1);
    // The last "t" and "l" of the object are the ones the parse keeps.
    E estado = E::SemTipo;
    std::string_view tipo, lote;
    if (i < s.size() && s[i] == '}') {
        out.estado = E::SemTipo;
        return out;
    }
    for (;;) {
        if (i >= s.size() || s[i] != '"') return out;
        auto chave = pular_texto(s, i);
        if (!chave) return out;
        const std::string_view bruto = s.substr(i + 1, chave->fim - i - 2);
        i = pular_brancos(s, chave->fim);
        if (i >= s.size() || s[i] != ':') return out;
        i = pular_brancos(s, i + 1);
        const std::size_t inicio = i;
        auto fim = pular_valor(s, i);
        if (!fim) return out;
        const std::string_view valor = s.substr(inicio, *fim - inicio);
        if (chave_e(bruto, 't')) {
            if (valor.front() != '"') {
                estado = E::SemTipo;
                tipo = {};
            } else if (auto t = pular_texto(valor, 0); t && !t->escapes) {
                estado = E::Tipo;
                tipo = valor.substr(1, valor.size() - 2);
            } else {
                estado = E::Ilegivel;
                tipo = {};
            }
        } else if (chave_e(bruto, 'l')) {
            lote = valor.front() == '[' ? valor : std::string_view{};
        }
        i = pular_brancos(s, *fim);
        if (i >= s.size()) return out;
        if (s[i] == '}') break;
        if (s[i] != ',') return out;
        i = pular_brancos(s, i + 1);
    }
    out.estado = estado;
    out.tipo = tipo;
    out.lote = lote;
    return out;
}

std::size_t limite_do_tipo(const TipoLido& t) {
    if (t.estado != TipoLido::Estado::Tipo) return kLimiteModo;
    for (const auto& [tipo, limite] : kLimites)
        if (tipo == t.tipo) return limite;
    return kMaxServerMessage;
}

std::optional<std::string> recusa_previa(std::string_view texto) {
    // Whatever its type, a text this short is taken.
    if (texto.size() <= kLimiteModo) return std::nullopt;
    const TipoLido t = ler_tipo(texto);
    const auto nome = [](const TipoLido& x) {
        return x.estado == TipoLido::Estado::Tipo ? lib::debug_str(x.tipo.substr(0, 32))
               : x.estado == TipoLido::Estado::SemTipo ? std::string("sem tipo")
                                                       : std::string("de tipo ilegivel");
    };
    if (const std::size_t limite = limite_do_tipo(t); texto.size() > limite)
        return fmt::format("mensagem {} de {} bytes (maximo {})", nome(t), texto.size(), limite);
    // A batch is dropped whole when one of its messages is beyond its own bound.
    if (t.estado != TipoLido::Estado::Tipo || t.tipo != "sts" || t.lote.size() <= kLimiteModo) return std::nullopt;
    std::size_t i = pular_brancos(t.lote, 1);
    while (i < t.lote.size() && t.lote[i] != ']') {
        const std::size_t inicio = i;
        auto fim = pular_valor(t.lote, i);
        if (!fim) return std::nullopt;
        const std::string_view item = t.lote.substr(inicio, *fim - inicio);
        if (item.size() > kLimiteModo) {
            const TipoLido ti = ler_tipo(item);
            if (const std::size_t limite = limite_do_tipo(ti); item.size() > limite)
                return fmt::format("lote com mensagem {} de {} bytes (maximo {})", nome(ti), item.size(), limite);
        }
        i = pular_brancos(t.lote, *fim);
        if (i < t.lote.size() && t.lote[i] == ',') i = pular_brancos(t.lote, i + 1);
        else break;
    }
    return std::nullopt;
}

}  // namespace net
