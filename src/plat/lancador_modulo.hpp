// Where the program and its launcher module ("tarvix_lancador.so", beside the executable)
// meet: the one symbol the module exports and the table of operations it gives. Only
// lancador.cpp (in the module) and lancador_carga.cpp (in the program) include this.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/lancador.hpp"

namespace plat::lancador {

// Raised whenever this table or a type it passes changes shape, so that a module left
// from another build is refused instead of called.
inline constexpr int VERSAO_MODULO = 1;
inline constexpr char ARQUIVO_MODULO[] = "tarvix_lancador.so";
inline constexpr char ENTRADA_MODULO[] = "tarvix_lancador_modulo";

// The launcher functions that need GTK and WebKit. The module lives as long as the process.
class Modulo {
public:
    virtual bool iniciar() = 0;
    virtual std::vector<Retangulo> monitores() = 0;
    virtual bool mostrar_erro(const std::string& titulo, const std::string& texto) = 0;
    virtual std::optional<std::string> versao_runtime() = 0;
    virtual std::expected<std::unique_ptr<Janela>, std::string> criar_janela(const Atributos& a) = 0;

protected:
    ~Modulo() = default;
};

// The module's entry (ENTRADA_MODULO): its table, or null when `versao` is not its own.
using Entrada = Modulo* (*)(int versao);

}  // namespace plat::lancador
