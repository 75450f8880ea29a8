// Showing things to the person at the desktop: revealing a file in the file manager and
// opening a link in the browser. The window layer supplies the implementation that talks
// to the desktop; without a desktop session (the `call` runner, the `serve` mode, tests)
// HeadlessOpener answers a clear error instead. Implementations must be callable from
// any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zorvane::platform {

// Without a desktop nothing can be shown; the person is told where to look instead (the
// folder holding `file`).
[[nodiscard]] std::string no_desktop_reveal_text(const std::filesystem::path& file);
inline constexpr std::string_view no_desktop_open_message = "no desktop session to open links in";

class Opener {
  public:
    virtual ~Opener() = default;

    // Shows `file` selected in the file manager; the error is a text for the user.
    [[nodiscard]] virtual std::expected<void, std::string> reveal_file(
        const std::filesystem::path& file) = 0;

    // Opens `url` with the desktop's default application.
    [[nodiscard]] virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

class HeadlessOpener final : public Opener {
  public:
    [[nodiscard]] std::expected<void, std::string> reveal_file(
        const std::filesystem::path& file) override;
    [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override;
};

// For end-to-end runs without a desktop: links are handed to a program of the test's
// choosing (its one argument is the URL; it is started directly, never through a shell,
// and not waited for), which can play the browser. Revealing files answers as headless.
class ProgramOpener final : public Opener {
  public:
    explicit ProgramOpener(std::filesystem::path program) : program_(std::move(program)) {}
    [[nodiscard]] std::expected<void, std::string> reveal_file(
        const std::filesystem::path& file) override;
    [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override;

  private:
    std::filesystem::path program_;
};

// The environment variable that names such a program.
inline constexpr const char* test_opener_variable = "ZORVANE_TEST_OPENER";

// The opener of the modes without a window: a ProgramOpener when ZORVANE_TEST_OPENER names
// a program, else a HeadlessOpener.
[[nodiscard]] std::unique_ptr<Opener> headless_mode_opener();

}  // namespace zorvane::platform
