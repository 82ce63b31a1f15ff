// A server message's type read off its text before any parse, and the size bounds of the
// types that can never legitimately be large: the link refuses such a message before the
// parser builds a tree of it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rede/net.hpp"

namespace net {

// Mode messages that can never legitimately be large ("dom", "ktag", "kgone", "ktake", "gg",
// "zlast", "arm", "disarm", "planted") are refused beyond this many bytes before any parse,
// and so is a text whose type cannot be read off it without parsing; "domz" and "zinf",
// which name a few zones or a roster of ids, beyond the second bound.
inline constexpr std::size_t kMaxMensagemDeModo = 4u << 10;
inline constexpr std::size_t kMaxListaDeModo = 8u << 10;

// The top-level "t" of a text, read in one pass over its bytes with nothing built. When the
// text parses, the parse agrees: `Tipo` is an object whose (last) "t" is that string,
// `SemTipo` anything without a string "t"; `Ilegivel` (a "t" written with escapes, a text
// cut short or malformed) claims nothing.
struct TipoLido {
    enum class Estado { Tipo, SemTipo, Ilegivel };
    Estado estado = Estado::Ilegivel;
    std::string_view tipo;   // `Tipo`: the type as it stands in the text
    std::string_view lote;   // the top-level "l" when it is an array (a batch's messages), else empty
};
TipoLido ler_tipo(std::string_view texto);
// The most bytes a message of that type may have: the bounds above for the small mode
// messages, and for a text without a readable type; `kMaxServerMessage` for the others.
std::size_t limite_do_tipo(const TipoLido& t);
// Why a server text is refused before it is parsed (beyond its type's bound, or a batch
// holding such a message), or nothing.
std::optional<std::string> recusa_previa(std::string_view texto);

}  // namespace net
