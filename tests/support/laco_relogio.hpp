// A test fixture with a game window on the fake clock: the clock installed before the window
// and the App exist (so that every time they keep is the test's), a `LacoTeste` of the given
// `KV_WH` size shown by its first idle pass, and the process clock put back at the end.
// Header-only.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "laco_teste.hpp"
#include "relogio_teste.hpp"

namespace teste {

class LacoComRelogio : public ::testing::Test {
protected:
    explicit LacoComRelogio(std::string tamanho) : tamanho_(std::move(tamanho)) {}
    void SetUp() override {
        lib::set_relogio(relogio);
        lib::env::set("KV_WH", tamanho_);
        antes_da_janela();
        t = std::make_unique<LacoTeste>();
        t->abrir();
    }
    void TearDown() override {
        t.reset();
        lib::set_relogio(nullptr);
    }
    // What a suite needs before the window and the App exist (a local service, settings).
    virtual void antes_da_janela() {}
    app::App& a() { return t->s.app; }

    std::shared_ptr<RelogioDoTeste> relogio = std::make_shared<RelogioDoTeste>();
    std::unique_ptr<LacoTeste> t;

private:
    std::string tamanho_;
};

}  // namespace teste
