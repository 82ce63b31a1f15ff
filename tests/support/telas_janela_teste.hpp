// The template screens through the real game window and overlay (Xvfb, Mesa), online against
// the in-process local service: frames on the fake clock, the texts each frame drew read back
// by their glyphs' atlas cells, and mouse clicks on the boxes the last frame drew.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "espera_teste.hpp"
#include "grafico/pintor.hpp"
#include "laco_relogio.hpp"
#include "servico_teste.hpp"

namespace teste {

using namespace std::chrono_literals;

// The characters of the glyphs in drawing order, read back by their atlas cell.
class Leitor {
public:
    explicit Leitor(const text::FontCache& fonte) {
        const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:;!?%()/-+<>#ãçéêíóú";
        for (std::size_t i = 0; i < abc.size();) {
            std::size_t n = 1;
            while (i + n < abc.size() && (static_cast<unsigned char>(abc[i + n]) & 0xC0) == 0x80) ++n;
            const std::string c = abc.substr(i, n);
            std::vector<gfx::GlyphQuad> g;
            fonte.draw_text(c, 0, 0, 40, {1, 1, 1, 1}, g);
            if (!g.empty()) celulas_[{g[0].u_min, g[0].v_min}] = c;
            i += n;
        }
    }
    std::string tudo(const pintor::UiPainter& p) const {
        std::string s;
        for (const auto& g : p.glyphs) {
            auto it = celulas_.find({g.u_min, g.v_min});
            s += it == celulas_.end() ? "?" : it->second;
        }
        return s;
    }

private:
    std::map<std::pair<float, float>, std::string> celulas_;
};

class TelasNaJanela : public LacoComRelogio {
protected:
    // `servico`: the name of the in-process service's folder.
    explicit TelasNaJanela(std::string servico) : LacoComRelogio("800x600"), servico_(std::move(servico)) {}
    void antes_da_janela() override {
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS"}) amb.set(k, std::nullopt);
        srv = std::make_unique<ServicoTeste>(servico_);
    }
    void TearDown() override {
        a().test_layer = nullptr;
        LacoComRelogio::TearDown();
    }
    // One frame through the loop, its texts kept.
    void quadro() {
        relogio->avancar(16ms);
        t->evento(plat::PedidoRedesenho{});
    }
    bool quadros_ate(const std::function<bool()>& pronto) {
        return esperar_ate([&] {
            quadro();
            return pronto();
        });
    }
    void capturar() {
        a().test_layer = [this](app::Quadro2d& q) {
            if (!leitor) leitor.emplace(*q.painter.font);
            texto = leitor->tudo(q.painter);
            lotes = q.gui_batches.size();
        };
    }
    const app::HitBox* caixa(std::string_view acao) const {
        for (const app::HitBox& b : a().hit_boxes)
            if (b.action == acao) return &b;
        return nullptr;
    }
    // A mouse click at the centre of the box of `acao` drawn by the last frame, then the frame
    // that acts on it and the one that draws the result.
    bool clicar(std::string_view acao) {
        const app::HitBox* b = caixa(acao);
        if (!b) return false;
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.x = static_cast<Sint32>(b->x + b->w / 2);
        m.motion.y = static_cast<Sint32>(b->y + b->h / 2);
        t->sdl(m);
        t->clique(true);
        t->clique(false);
        quadro();
        quadro();
        return true;
    }
    bool contem(std::string_view s) const { return texto.find(s) != std::string::npos; }
    const app::App& a() const { return t->s.app; }
    app::App& a() { return t->s.app; }

    Ambiente amb;
    std::unique_ptr<ServicoTeste> srv;
    std::optional<Leitor> leitor;
    std::string texto;
    std::size_t lotes = 0;

private:
    std::string servico_;
};

}  // namespace teste
