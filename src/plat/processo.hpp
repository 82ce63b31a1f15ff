// Child processes over POSIX: a program started with an argument vector and an environment
// vector (never through a shell), optionally with its standard output on a pipe; the
// system's address opener; the program's own path; a file held by one process at a time.
// POSIX headers stay in processo.cpp.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// What to start. The child inherits the working folder, standard input and standard error,
// and the process's environment (`lib::env::snapshot`) with `ambiente` set on top.
struct Comando {
    std::string programa;                                       // a path (no PATH search)
    std::vector<std::string> argumentos;                        // after the program's own name
    std::vector<std::pair<std::string, std::string>> ambiente;  // NAME, value
    bool saida_em_tubo = false;                                 // standard output to a pipe read here
};

// How a child ended.
struct FimFilho {
    bool por_sinal = false;
    int valor = 0;  // exit code, or the signal number
};

// A started child. Dropping it closes the pipe; it neither waits for nor stops the child.
class Filho {
public:
    Filho(int pid, int saida) : pid_(pid), saida_(saida) {}
    Filho(Filho&& o) noexcept;
    Filho& operator=(Filho&& o) noexcept;
    Filho(const Filho&) = delete;
    Filho& operator=(const Filho&) = delete;
    ~Filho();

    int pid() const { return pid_; }
    // Reads what the child wrote: the byte count, 0 at the end of its output, or an error.
    std::expected<std::size_t, std::string> ler(std::span<char> buf);
    void fechar_saida();
    // Waits without a time limit (once).
    std::expected<FimFilho, std::string> esperar();
    // How it ended, without waiting; none while it runs.
    std::optional<FimFilho> terminou();

private:
    int pid_ = -1;
    int saida_ = -1;
};

std::expected<Filho, std::string> iniciar(const Comando& c);
// Runs "xdg-open" (found on PATH) with the address as its only argument and reaps it on a
// thread of its own; failures are ignored.
void abrir_endereco(const std::string& endereco);
std::optional<std::filesystem::path> executavel_proprio();
// This process's id.
int id_processo();

// A file this process holds alone (an advisory lock the system drops with the process):
// another process asking for the same file is refused while this one lives.
class Trava {
public:
    explicit Trava(int fd) : fd_(fd) {}
    Trava(Trava&& o) noexcept;
    Trava& operator=(Trava&& o) noexcept;
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;
    ~Trava();

private:
    int fd_ = -1;
};
// Takes `arquivo` (created owner-only when missing); none while another process holds it or
// when it cannot be opened.
std::optional<Trava> travar(const std::filesystem::path& arquivo);

}  // namespace plat
