// The zorvane program: the desktop window, the headless `serve` mode and the `call`
// runner all start here.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "src/util/app_version.h"

int main(int argc, char** argv) {
    CLI::App app{"Zorvane: a desktop companion for books kept in TallyPrime"};
    app.set_version_flag("--version", std::string(zorvane::util::app_version()));
    CLI11_PARSE(app, argc, argv);
    std::cout << app.help();
    return 0;
}
