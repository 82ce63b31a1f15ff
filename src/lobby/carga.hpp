// The loading screen's progress estimate: fetches counted during a load against the count
// the last load needed ("carga_n.txt" in the cache folder). Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace carga {

struct LoadingProgress {
    std::filesystem::path path;                 // "carga_n.txt"
    bool active = false;
    lib::Instante started{};
    std::optional<lib::Instante> finished;
    std::uint32_t expected = 0;                 // fetches the last load needed (0: unknown)

    static LoadingProgress create(const std::filesystem::path& cache_dir);
    // Zeroes the fetch counter, reads the expected count, notes the start, clears the finish.
    void start();
    // Once per load: records the finish and, past 19 fetches, writes the count for next time.
    void finish();
};

}  // namespace carga
