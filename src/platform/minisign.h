// Checking minisign signatures with libsodium, for the packages of the self-update.
//
// A public-key file is an untrusted comment line and a key line; the key line is the
// Base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature file is an
// untrusted comment line, the signature line (Base64 of the algorithm "Ed" or "ED", the
// signer's key id and a 64-byte signature), a "trusted comment: " line and the global
// signature line (Base64 of a 64-byte signature over the signature and the trusted
// comment's text). "Ed" signs the file's bytes, "ED" their BLAKE2b-512 hash, which is
// computed while the file is read in pieces.
//
// A file verifies only when the key ids match and both signatures verify. Pure functions,
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::platform {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    // "ED": the signature is over the BLAKE2b-512 hash of the file.
    bool prehashed = true;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file (its comment line is optional).
[[nodiscard]] std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text);

// The configuration's form: the Base64 of a whole public-key file.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> read_minisign_public_key_base64(
    std::string_view base64);

// The text of a .minisig file.
[[nodiscard]] std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text);

// Checks the signature of `bytes`, held in memory.
[[nodiscard]] std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                               const MinisignSignature& signature,
                                                               std::string_view bytes);

// Checks the signature of the file at `path`, read in pieces ("ED") or mapped ("Ed").
[[nodiscard]] std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key,
                                                                    const MinisignSignature& signature,
                                                                    const std::filesystem::path& path);

}  // namespace zorvane::platform
