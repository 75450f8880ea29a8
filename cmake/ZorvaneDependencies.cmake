# Every outside library, found once for the whole project (Debian packages).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libsodium checks the minisign signatures of update packages.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# MuPDF, only for the PDF helper process (src/pdf_worker); Debian ships it as a static
# library, so its private dependencies are linked too.
pkg_check_modules(MUPDF REQUIRED mupdf)
# qpdf reads the form data of XFA forms, also only in the PDF helper process.
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
# The desktop window and the serve bridge (used only under src/platform).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# zlib: the build stores the page's text files gzip-compressed for `serve`.
find_package(ZLIB REQUIRED)

if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(ZORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(pugixml REQUIRED)
endif()
if(ZORVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # Only the benchmarks compare against pugixml; the program never links it.
  find_package(pugixml REQUIRED)
endif()
