// update_signer keygen <secret-key-file>        writes a new secret key (mode 0600) and prints the
//                                                Base64 of its public-key file (the program's setting)
// update_signer pubkey <secret-key-file>         prints that Base64 again
// update_signer sign <secret-key-file> <file> <version> <appimage|deb|rpm> [legacy]
//                                                prints the Base64 of the file's signature (prehashed,
//                                                or the legacy form with "legacy"); its trusted
//                                                comment names the release's version and the
//                                                package's kind, which the update client requires
//                                                to be the offered version and its own kind
#include "minisign_sign.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

int usage() {
    std::cerr << "usage: update_signer keygen|pubkey <secret-key-file>\n"
                 "       update_signer sign <secret-key-file> <file> <version> <appimage|deb|rpm> [legacy]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "keygen") {
        const auto key = minisign_sign::generate();
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) throw std::runtime_error(std::string("cannot create ") + argv[2]);
        const std::string text = minisign_sign::secret_key_file(key);
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) throw std::runtime_error("cannot write the secret key");
        std::cout << minisign_sign::b64(minisign_sign::public_key_file(key)) << "\n";
        return 0;
    }
    const auto key = minisign_sign::read_secret_key_file(read_file(argv[2]));
    if (command == "pubkey") {
        std::cout << minisign_sign::b64(minisign_sign::public_key_file(key)) << "\n";
        return 0;
    }
    if (command == "sign" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "legacy"))) {
        const std::string data = read_file(argv[3]);
        const bool legacy = argc == 7;
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        const std::string file = std::filesystem::path(argv[3]).filename().string();
        const std::string comment =
            minisign_sign::release_comment(argv[4], argv[5], file, static_cast<long long>(std::time(nullptr)));
        std::cout << minisign_sign::b64(minisign_sign::sign(key, bytes, !legacy, comment)) << "\n";
        return 0;
    }
    return usage();
} catch (const std::exception& e) {
    std::cerr << "update_signer: " << e.what() << "\n";
    return 1;
}
