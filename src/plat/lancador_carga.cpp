// The program's side of the launcher module: found in the program's own folder and opened
// at the first call, once per process, and never closed (its windows, queues and GTK's
// threads live until the process ends). Nothing here maps GTK or WebKit.
#include <dlfcn.h>

#include <fmt/format.h>

#include "plat/lancador_modulo.hpp"
#include "plat/processo.hpp"

namespace plat::lancador {
namespace {

struct Carga {
    Modulo* modulo = nullptr;
    std::string erro;  // why there is none, for the user
};

Carga abrir_modulo() {
    const auto exe = executavel_proprio();
    if (!exe) return {nullptr, "o lancador nao achou a pasta do proprio programa (/proc/self/exe)"};
    const auto arquivo = exe->parent_path() / ARQUIVO_MODULO;
    std::error_code ec;
    if (!std::filesystem::exists(arquivo, ec))
        return {nullptr, fmt::format("falta o modulo do lancador {}; instale o Tarvix de novo", arquivo.string())};
    // Every symbol resolved now: a module that cannot work fails here, not in the middle.
    void* h = ::dlopen(arquivo.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        return {nullptr, fmt::format("o modulo do lancador {} nao carregou: {}", arquivo.string(), e ? e : "?")};
    }
    auto entrada = reinterpret_cast<Entrada>(::dlsym(h, ENTRADA_MODULO));
    if (!entrada) return {nullptr, fmt::format("{} nao e um modulo do lancador", arquivo.string())};
    Modulo* m = entrada(VERSAO_MODULO);
    if (!m) return {nullptr, fmt::format("o modulo do lancador {} e de outra versao do Tarvix", arquivo.string())};
    return {m, {}};
}

const Carga& carga() {
    static const Carga c = abrir_modulo();
    return c;
}

}  // namespace

std::expected<void, std::string> carregar() {
    if (!carga().modulo) return std::unexpected(carga().erro);
    return {};
}

bool iniciar() { return carga().modulo && carga().modulo->iniciar(); }

std::vector<Retangulo> monitores() { return carga().modulo ? carga().modulo->monitores() : std::vector<Retangulo>{}; }

bool mostrar_erro(const std::string& titulo, const std::string& texto) {
    return carga().modulo && carga().modulo->mostrar_erro(titulo, texto);
}

std::optional<std::string> versao_runtime() {
    return carga().modulo ? carga().modulo->versao_runtime() : std::nullopt;
}

std::expected<std::unique_ptr<Janela>, std::string> Janela::criar(const Atributos& a) {
    if (!carga().modulo) return std::unexpected(carga().erro);
    return carga().modulo->criar_janela(a);
}

}  // namespace plat::lancador
