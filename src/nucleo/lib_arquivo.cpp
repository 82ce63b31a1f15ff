// Files: the program's only file calls below std::filesystem and the standard streams, for
// what those cannot give (creation modes, exclusive creation, fsync, writes at an offset,
// writes without allocation inside a signal handler).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <utility>

#include "nucleo/lib.hpp"

namespace lib {
namespace {

// Writes all of `bytes` unless the file refuses; the count written. Allocates nothing.
std::size_t escrever_tudo(int fd, std::string_view bytes) {
    // An interrupted write is retried from the same place, and a short write moves `feito` on and
    // continues. An error or a zero return ends the loop, so callers detect failure by a count
    // below the size.
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        feito += static_cast<std::size_t>(n);
    }
    return feito;
}

}  // namespace

// ---- open files ----

std::expected<Arquivo, std::string> Arquivo::criar(const std::filesystem::path& path, bool ao_fim) {
    // With `ao_fim` the kernel moves to the end of the file before each write, so writers sharing
    // the file do not overwrite one another.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (ao_fim ? O_APPEND : 0), 0644);
    if (fd < 0)
        return std::unexpected(fmt::format("nao foi possivel criar {}: {}", path.string(), std::strerror(errno)));
    return Arquivo(fd, true);
}

// Borrowed, not owned: `dono_` is false, so neither the destructor nor a move assignment closes
// stderr.
Arquivo Arquivo::erro_padrao() { return Arquivo(STDERR_FILENO, false); }

// The source is left at -1, which its destructor skips, so the descriptor is closed once.
Arquivo::Arquivo(Arquivo&& o) noexcept : fd_(std::exchange(o.fd_, -1)), dono_(o.dono_) {}

Arquivo& Arquivo::operator=(Arquivo&& o) noexcept {
    if (this != &o) {
        if (dono_ && fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        dono_ = o.dono_;
    }
    return *this;
}

Arquivo::~Arquivo() {
    if (dono_ && fd_ >= 0) ::close(fd_);
}

std::size_t Arquivo::escrever(std::string_view bytes) const { return escrever_tudo(fd_, bytes); }

// Leaves the file position alone. On Linux O_APPEND overrides the offset of pwrite, so the file
// must have been created with `ao_fim` false.
std::size_t Arquivo::escrever_em(std::span<const std::uint8_t> bytes, std::uint64_t offset) const {
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + feito, bytes.size() - feito, static_cast<off_t>(offset + feito));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        feito += static_cast<std::size_t>(n);
    }
    return feito;
}

// ---- whole files ----

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned modo) {
    // The pid separates processes and the counter separates calls within one; the random part
    // covers names left behind by an earlier process with the same pid.
    static std::atomic<std::uint64_t> seq{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // The suffix is added to the full path, so the temporary file sits in the target's directory
    // and the rename stays within one directory.
    auto tmp = path;
    tmp += fmt::format(".tmp{}_{}_{:x}", ::getpid(), seq.fetch_add(1), rng());
    // Created with its final mode, so a token never sits in a file others may read.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
    if (fd < 0) return std::unexpected(fmt::format("nao foi possivel criar {}: {}", tmp.string(), strerror(errno)));
    if (escrever_tudo(fd, bytes) < bytes.size()) {
        // Saved first, because close and unlink may overwrite errno.
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(fmt::format("falha ao escrever {}: {}", path.string(), strerror(err)));
    }
    ::fsync(fd);
    ::close(fd);
    // Rename replaces the target in one step: a reader opens either the old file or the complete
    // new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(fmt::format("falha ao renomear para {}: {}", path.string(), strerror(err)));
    }
    return {};
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t limite) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string out;
    char buf[65536];
    // The last block is usually short: read then fails but gcount is positive. A file of 70000
    // bytes gives 65536, then 4464, then 0, which ends the loop.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        out.append(buf, static_cast<std::size_t>(f.gcount()));
        // Tested per block, so an oversized file is given up at most one block past the limit;
        // exactly `limite` bytes still pass.
        if (out.size() > limite) return std::nullopt;
    }
    if (f.bad()) return std::nullopt;
    return out;
}

}  // namespace lib
