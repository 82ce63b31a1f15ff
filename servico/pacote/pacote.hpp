// The generator of the synthetic content pack the local service serves: every file the
// client fetches has a generated counterpart here. Deterministic: the same bytes every run.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

// Writes the whole pack under `dir` (created when missing).
std::expected<void, std::string> gerar(const std::filesystem::path& dir);

}  // namespace pacote
