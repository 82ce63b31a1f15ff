// Log lines of a fault that can come again every frame (a server naming a weapon the match
// lacks, a flood of grants the loadout cannot take): the first is written at once, later ones
// at most once a second, each saying how many were left out meanwhile, so that a flood leaves
// a line a second instead of one a frame. Time comes from the clock seam. One owner, one
// thread at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nucleo/lib.hpp"

namespace aviso {

// The shortest time between two lines of one fault.
inline constexpr std::chrono::seconds kIntervalo{1};
// A line longer than this is cut (a fault's line may carry a server's text).
inline constexpr std::size_t kMaxLinha = 256;

class Repetido {
public:
    // Writes the line when its time has come ("(+N omitidas)" after it when N were left out
    // since the last one), else counts it as left out. True when it was written.
    bool registrar(std::string_view linha);
    // Lines left out since the last one written.
    std::uint64_t omitidas() const { return omitidas_; }

private:
    std::optional<lib::Instante> ultima_;
    std::uint64_t omitidas_ = 0;
};

}  // namespace aviso
