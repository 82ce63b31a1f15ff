// A one-thread image pool held at a gate: every job asked for stays queued, so nothing is
// fetched and every picture comes from the test. It must outlive the canvas using it.
#pragma once
#include <memory>

#include "espera_teste.hpp"
#include "nucleo/lib.hpp"

namespace teste {

struct PoolParado {
    std::shared_ptr<lib::Oficina> pool = std::make_shared<lib::Oficina>(1, 512);
    std::shared_ptr<Portao> portao = std::make_shared<Portao>();
    PoolParado() { pool->enviar([p = portao] { p->esperar(); }); }
    ~PoolParado() { portao->abrir(); }
};

}  // namespace teste
