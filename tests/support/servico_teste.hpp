// The in-process local service for tests: started on the content pack with this process's
// clients pointed at it, beside a content-cache folder unique to this process. Header-only:
// only the test programs link the service.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "content.hpp"
#include "servico.hpp"

namespace teste {

struct ServicoTeste {
    std::unique_ptr<servico::Servico> servico;
    std::filesystem::path cache;   // "<temp>/tarvix_<nome>_<pid>", emptied at start and when dropped

    // A service that cannot start fails the test and ends the process: nothing can go on.
    explicit ServicoTeste(std::string_view nome)
        : cache(std::filesystem::temp_directory_path() /
                ("tarvix_" + std::string(nome) + "_" + std::to_string(::getpid()))) {
        auto s = servico::Servico::iniciar();
        if (!s) {
            ADD_FAILURE() << s.error();
            std::abort();
        }
        servico = std::move(*s);
        servico->apontar_cliente();
        std::filesystem::remove_all(cache);
    }
    ~ServicoTeste() {
        std::error_code ec;
        std::filesystem::remove_all(cache, ec);
    }
    ServicoTeste(const ServicoTeste&) = delete;
    ServicoTeste& operator=(const ServicoTeste&) = delete;

    // A client whose cache is `sub` inside the folder (the folder itself when empty).
    content::ContentClient cliente(const std::string& sub = {}) const {
        return content::ContentClient::new_client(sub.empty() ? cache : cache / sub);
    }
};

}  // namespace teste
