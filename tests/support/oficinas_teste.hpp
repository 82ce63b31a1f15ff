// Worker pools that outlive a test's folder: a pool dropped with its screen or canvas leaves
// its running jobs to end on their threads, and a job that fetched something still writes it
// into the cache folder. Declared after the folder and before what owns the pools, this
// waits, once they are dropped, until their threads have ended, so that the folder goes last
// and stays gone. Header-only.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>

#include "espera_teste.hpp"
#include "hud/hud.hpp"
#include "nucleo/lib.hpp"

namespace teste {

struct EsperaOficinas {
    // The image pool lives as long as the process: made now, its threads count as before.
    std::size_t antes = ((void)hud::image_pool(), lib::oficina_threads_vivas());
    ~EsperaOficinas() {
        EXPECT_TRUE(esperar_ate([this] { return lib::oficina_threads_vivas() <= antes; }))
            << lib::oficina_threads_vivas() << " threads de oficina ainda vivas";
    }
};

}  // namespace teste
