/*
 * Turns minisign text into fixed-size keys and signatures, then checks a package in memory or on
 * disk against them. The readers check lengths and layout, so the checking code works on arrays of
 * known size. Both checking functions first compare key ids, which also starts libsodium, then
 * take the message that was signed: the package's bytes or their hash. They meet in one helper
 * that checks the package signature and then the trusted comment.
 */
#include "src/platform/minisign.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "src/util/base64.h"
#include "src/util/file_descriptor.h"
#include "src/util/system_error.h"

namespace zorvane::platform {
namespace {

constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
// 1 MiB: a package that is hashed passes through a buffer of this size, so memory use does not
// grow with the file.
constexpr std::size_t read_piece = 1U << 20;

// sodium_init returns 0 on the first success, 1 when already started and -1 on failure, hence the
// test for >= 0. The static runs it once even when several threads call, and a failure is
// remembered, not retried.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The file's lines without their line ends ("\r\n" or "\n"); a last line may lack one.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b"; a blank
    // line stays as an empty entry, so a stray one makes the readers' line counts fail.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// N comes from the destination, and `from` must hold at least that many bytes. substr shortens
// silently at the end of its text, so the readers check the decoded size before they slice.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
    std::memcpy(to.data(), from.data(), N);
}

std::expected<void, std::string> verify_global(const MinisignPublicKey& key,
                                               const MinisignSignature& signature) {
    // The signed text is the 64 raw signature bytes followed by the comment without its prefix.
    // This ties the comment to this one signature: a comment taken from another signature fails
    // here.
    std::string signed_text(reinterpret_cast<const char*>(signature.signature.data()),
                            signature.signature.size());
    signed_text += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()),
                                    signed_text.size(), key.key.data()) != 0) {
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    }
    return {};
}

// Must run before the other libsodium calls here, since it starts the library. The id is a label
// that gives a clearer message for a wrong key; the proof lies in the signatures.
std::expected<void, std::string> check_key_id(const MinisignPublicKey& key,
                                              const MinisignSignature& signature) {
    if (!sodium_ready()) {
        return std::unexpected(std::string("the signature library could not be started"));
    }
    if (key.key_id != signature.key_id) {
        return std::unexpected(std::string("the package was signed with another key"));
    }
    return {};
}

std::expected<void, std::string> verify_message(const MinisignPublicKey& key,
                                                const MinisignSignature& signature,
                                                const unsigned char* message, std::size_t length) {
    if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) != 0) {
        return std::unexpected(std::string("the package's signature does not verify"));
    }
    return verify_global(key, signature);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text) {
    auto lines = lines_of(text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) {
        lines.erase(lines.begin());
    }
    const auto invalid = std::unexpected(std::string("the update key is not a minisign public key"));
    if (lines.size() != 1) {
        return invalid;
    }
    const auto bytes = util::decode_base64(lines.front());
    // 42 bytes: "Ed" at 0, the key id at 2 and the key at 10. The key's tag is "Ed" even when its
    // signatures use "ED".
    if (!bytes || bytes->size() != 2 + 8 + 32 || !bytes->starts_with("Ed")) {
        return invalid;
    }
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

std::expected<MinisignPublicKey, std::string> read_minisign_public_key_base64(std::string_view base64) {
    const auto file = util::decode_base64(base64);
    if (!file) {
        return std::unexpected(std::string("the update key is not Base64"));
    }
    return read_minisign_public_key(*file);
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    const auto invalid = std::unexpected(std::string("the package's signature is not a minisign signature"));
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return invalid;
    }
    const auto main = util::decode_base64(lines[1]);
    const auto global = util::decode_base64(lines[3]);
    if (!main || !global || main->size() != 2 + 8 + 64 || global->size() != 64) {
        return invalid;
    }
    MinisignSignature signature;
    // The two tags differ only in the case of one letter, so the comparison must stay
    // case-sensitive.
    const auto algorithm = std::string_view(*main).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") {
        return std::unexpected(std::string("the package's signature uses an unknown algorithm"));
    }
    signature.prehashed = algorithm == "ED";
    copy_bytes(signature.key_id, std::string_view(*main).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*main).substr(10, 64));
    // "trusted comment: build 7" keeps "build 7". Further spaces stay, because the global
    // signature covers the exact text.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::string_view bytes) {
    if (auto same = check_key_id(key, signature); !same) {
        return same;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!signature.prehashed) {
        return verify_message(key, signature, data, bytes.size());
    }
    // 64 bytes and no key, as in verify_minisign_file; if the two differed, a package could verify
    // by one route and fail by the other.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data, bytes.size(), nullptr, 0);
    return verify_message(key, signature, hash.data(), hash.size());
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key,
                                                      const MinisignSignature& signature,
                                                      const std::filesystem::path& path) {
    if (auto same = check_key_id(key, signature); !same) {
        return same;
    }
    util::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat metadata {};
    if (file.get() < 0 || ::fstat(file.get(), &metadata) != 0) {
        return std::unexpected("cannot read the package: " + util::describe_errno(errno));
    }
    const auto size = static_cast<std::size_t>(metadata.st_size);
    if (!signature.prehashed) {
        // mmap refuses a length of zero, so an empty file is checked as an empty message.
        if (size == 0) {
            return verify_message(key, signature, nullptr, 0);
        }
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (mapped == MAP_FAILED) {
            return std::unexpected("cannot read the package: " + util::describe_errno(errno));
        }
        // The result is held until the mapping is released, so both outcomes unmap it.
        auto verified = verify_message(key, signature, static_cast<const unsigned char*>(mapped), size);
        ::munmap(mapped, size);
        return verified;
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> piece(read_piece);
    while (true) {
        const auto got = ::read(file.get(), piece.data(), piece.size());
        // A signal interrupted the read before any data came; nothing was hashed, so the read is
        // simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected("cannot read the package: " + util::describe_errno(errno));
        }
        if (got == 0) {
            break;
        }
        crypto_generichash_update(&state, piece.data(), static_cast<std::size_t>(got));
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return verify_message(key, signature, hash.data(), hash.size());
}

}  // namespace zorvane::platform
