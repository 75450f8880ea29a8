// A stand-in for zorvane-pdf that misbehaves on request, for the tests of the program's side
// of the helper. Built without sanitizers, so it runs under a real address-space limit. The
// request line names what to do:
//   crash, hang, spin, allocate, flood, broken, early (answer without reading the input),
//   linger (close the answer, then hang), echo (answer the size of the input after the
//   line), detect, convert and plain (plausible answers), layout (crash: the one step of
//   the preview that breaks down, and any request for the worker's layout text); these
//   three hang instead when the input after the line is "hang".
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void write_text(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) {
            _exit(1);
        }
        done += static_cast<std::size_t>(written);
    }
}

std::string read_all() {
    std::string input;
    char buffer[65536];
    ssize_t count = 0;
    while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        input.append(buffer, static_cast<std::size_t>(count));
    }
    return input;
}

[[noreturn]] void hang() {
    while (true) {
        pause();
    }
}

}  // namespace

int main() {
    std::set_new_handler([] { _exit(3); });
    char first[256] = {};
    std::size_t length = 0;
    while (length + 1 < sizeof first && read(STDIN_FILENO, first + length, 1) == 1 &&
           first[length] != '\n') {
        ++length;
    }
    const std::string line(first, length);
    if (line == "early") {
        write_text("{}");
        return 0;
    }
    const std::string rest = read_all();
    if ((line == "convert" || line == "layout" || line == "plain") && rest == "hang") {
        hang();
    }
    if (line == "crash") {
        std::raise(SIGSEGV);
    } else if (line == "hang") {
        hang();
    } else if (line == "spin") {
        volatile unsigned long counter = 0;
        while (true) {
            counter = counter + 1;
        }
    } else if (line == "allocate") {
        std::vector<char*> blocks;
        while (true) {
            char* block = new char[16 << 20];
            std::memset(block, 1, 16 << 20);
            blocks.push_back(block);
        }
    } else if (line == "flood") {
        const std::string chunk(1 << 16, 'x');
        while (true) {
            write_text(chunk);
        }
    } else if (line == "broken") {
        write_text("{\"plain\":{\"text\":\"cut sho");
    } else if (line == "linger") {
        close(STDOUT_FILENO);
        hang();
    } else if (line == "echo") {
        write_text("{\"plain\":{\"text\":\"" + std::to_string(rest.size()) + "\"}}");
    } else if (line == "detect") {
        write_text("{\"detect\":{\"classification\":\"text_based\",\"pagesNeedingOcr\":[],\"pageCount\":1}}");
    } else if (line == "convert") {
        write_text("{\"convert\":{\"classification\":\"text_based\",\"pagesNeedingOcr\":[],"
                   "\"pageCount\":1,\"pagesWithTables\":[],\"pagesWithColumns\":[],"
                   "\"isComplex\":false,\"hasEncodingIssues\":false,\"markdown\":\"stand-in words\"}}");
    } else if (line == "layout" || line.find("layout-when-text-based") != std::string::npos) {
        std::raise(SIGSEGV);
    } else if (line == "plain") {
        write_text("{\"plain\":{\"text\":\"  plain words  \"}}");
    } else {
        write_text("{\"plain\":{\"error\":\"unknown request\"}}");
    }
    return 0;
}
