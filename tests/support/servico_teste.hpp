// The in-process local service for tests: started on the content pack with this process's
// clients pointed at it, beside a content-cache folder unique to this process; or one
// service shared by a whole suite. Header-only: only the test programs link the service.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "rede/content.hpp"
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

// A suite whose tests share one service, started once for the suite; each test starts with
// no fault rules and an empty request log.
class ServicoDaSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = servico::Servico::iniciar();
        ASSERT_TRUE(s) << s.error();
        srv_ = std::move(*s);
        srv_->apontar_cliente();
    }
    static void TearDownTestSuite() { srv_.reset(); }
    void SetUp() override {
        srv_->limpar_regras();
        srv_->limpar_pedidos();
    }
    inline static std::unique_ptr<servico::Servico> srv_;
};

}  // namespace teste
