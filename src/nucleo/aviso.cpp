// Faults logged once a second.
#include "nucleo/aviso.hpp"

#include <string>

#include <fmt/format.h>

namespace aviso {

// Throttles a repeating line by the installed clock; only a written line restarts the interval,
// and the text is cut before the count is appended, so the count survives.
bool Repetido::registrar(std::string_view linha) {
    if (ultima_ && lib::relogio()->agora() - *ultima_ < kIntervalo) {
        ++omitidas_;
        return false;
    }
    ultima_ = lib::relogio()->agora();
    std::string texto(linha.substr(0, kMaxLinha));
    if (omitidas_ > 0) texto += fmt::format(" (+{} omitidas)", omitidas_);
    omitidas_ = 0;
    lib::log(std::move(texto));
    return true;
}

}  // namespace aviso
