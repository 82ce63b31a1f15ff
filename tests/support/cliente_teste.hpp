// A game session in a test, pumped as the frame would pump it, keeping the actions it returns.
// Header-only.
#pragma once
#include <chrono>
#include <functional>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "espera_teste.hpp"
#include "sessao/online.hpp"

namespace teste {

struct Cliente {
    online::OnlineSession s;
    std::vector<online::SessionAction> acoes;

    // Pumps (real time, generously) until `pronto` holds; false if it never does.
    bool ate(const std::function<bool()>& pronto, std::chrono::milliseconds d = std::chrono::seconds(30)) {
        return esperar_ate(
            [&] {
                online::SessionAction a = s.pump();
                if (!std::holds_alternative<std::monostate>(a)) acoes.push_back(std::move(a));
                return pronto();
            },
            d);
    }
    bool estado(online::ClientState e) {
        return ate([&] { return s.state == e; });
    }
    // Takes the battle switch the pump asked for and makes it, as the frame does.
    bool trocar() {
        if (!ate([&] { return !acoes.empty(); })) return false;
        auto* b = std::get_if<online::action::Battle>(&acoes.back());
        if (!b) return false;
        s.switch_server(b->target.address, b->target.ticket);
        acoes.clear();
        return true;
    }
    void enviar(lib::Json m) { s.conn.send_json(std::move(m)); }
    // Stands at `p` facing `yaw` for the others (the server relays the state to them).
    void em(glm::vec3 p, float yaw = 0) { s.send_state({p.x, p.y, p.z}, yaw, 0, false, true, 0, 0, false, {}); }
};

}  // namespace teste
