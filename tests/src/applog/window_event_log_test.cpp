/*
 * Tests which window events leave a line in books-sync.log and what the line holds. A FakeWindow
 * supplies the state that WindowEventLog asks for with each event, and the lines are read back
 * from a temporary folder. Resize events are compared with a remembered minimised flag, so the
 * order of events within a test matters; focus events are logged with the state at that moment.
 */
#include "src/applog/window_event_log.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::applog {
namespace {

// A window whose answers the test sets.
struct FakeWindow : WindowProbe {
    // An empty optional stands for a window that cannot tell its state; the defaults are a visible
    // window that is not minimised.
    std::optional<bool> minimized = false;
    std::optional<bool> visible = true;
    [[nodiscard]] std::optional<bool> is_minimized() const override { return minimized; }
    [[nodiscard]] std::optional<bool> is_visible() const override { return visible; }
};

struct Logged {
    std::string message;
    nlohmann::json data;
};

// Checks on the way that each line has the source "window" and the level "info", so the tests
// compare just message and data. A line without "data" gives a null value.
std::vector<Logged> logged(const testing::TempFolder& folder) {
    std::vector<Logged> out;
    for (const auto& line : testing::read_lines(folder / "books-sync.log")) {
        const auto parsed = nlohmann::json::parse(line);
        EXPECT_EQ(parsed["source"], "window");
        EXPECT_EQ(parsed["level"], "info");
        out.push_back({parsed["message"], parsed.value("data", nlohmann::json())});
    }
    return out;
}

TEST(WindowEventLog, ResizesLogEachMinimizeAndRestoreOnce) {
    testing::TempFolder folder;
    AppLog log;
    log.set_folder(folder.path());
    WindowEventLog events(log);
    FakeWindow window;

    const WindowEvent resize{WindowEventKind::resized};
    events.log_window_event(window, resize);  // not minimised, as at start: nothing
    // The flag goes from false to true here, which logs "minimized"; the second resize finds it
    // already true and logs nothing. The unknown state then counts as false and logs "restored".
    // With the move and the close request adding nothing, two lines are left.
    window.minimized = true;
    events.log_window_event(window, resize);
    events.log_window_event(window, resize);
    window.minimized = std::nullopt;  // cannot tell: taken as not minimised
    events.log_window_event(window, resize);
    events.log_window_event(window, {WindowEventKind::moved});
    events.log_window_event(window, {WindowEventKind::close_requested});

    const auto lines = logged(folder);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "minimized");
    EXPECT_EQ(lines[1].message, "restored");
    EXPECT_TRUE(lines[0].data.is_null());
}

TEST(WindowEventLog, FocusChangesCarryMinimizedAndVisible) {
    testing::TempFolder folder;
    AppLog log;
    log.set_folder(folder.path());
    WindowEventLog events(log);
    FakeWindow window;
    // Unknown answers fall back to the ordinary state: the first line must say minimized false and
    // visible true.
    window.minimized = std::nullopt;
    window.visible = std::nullopt;
    events.log_window_event(window, {WindowEventKind::focus_changed, true});
    window.minimized = true;
    window.visible = false;
    events.log_window_event(window, {WindowEventKind::focus_changed, false});
    // A focus change leaves the minimised flag alone, so this resize still logs "minimized".
    events.log_window_event(window, {WindowEventKind::resized});

    const auto lines = logged(folder);
    // Had the focus event set the flag when the window was already minimised, the resize would
    // have seen no change and the third line would be missing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "focused");
    EXPECT_EQ(lines[0].data, (nlohmann::json{{"minimized", false}, {"visible", true}}));
    EXPECT_EQ(lines[1].message, "lost focus");
    EXPECT_EQ(lines[1].data, (nlohmann::json{{"minimized", true}, {"visible", false}}));
    EXPECT_EQ(lines[2].message, "minimized");
}

}  // namespace
}  // namespace zorvane::applog
