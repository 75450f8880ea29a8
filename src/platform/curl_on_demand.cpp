// libcurl loaded on first use. The programs link these definitions of the libcurl functions
// they call instead of the library itself: the library and the two dozen libraries it
// brings (TLS, Kerberos, LDAP, SSH, IDN...) are mapped the first time an HTTP exchange
// begins, not at every start. A `zorvane call` that reaches no peer never loads them.
//
// Each function forwards to the library's own, found by dlsym once (any thread: the first
// caller loads, the others wait for it). When the library or one of its functions cannot
// be found, the calls fail as libcurl's own do when it cannot work: a null handle,
// CURLE_FAILED_INIT, CURLUE_OUT_OF_MEMORY, and a message naming the cause.
//
// Options and information items take one argument whose type the item's number gives (as
// libcurl reads them): a long, a pointer, a function pointer or a curl_off_t for options,
// always a pointer for information items.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstdarg>
#include <climits>
#include <cstdio>

#include "src/platform/on_demand_library.h"

// The definitions stay inside the program: no library loaded with it or later binds to them
// in place of the library's own.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>

namespace {

using zorvane::platform::find_library_function;

using FunctionPointer = void (*)();

struct CurlFunctions {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    void (*free)(void*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*url_cleanup)(CURLU*) = nullptr;
    CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    const char* (*url_strerror)(CURLUcode) = nullptr;
    bool loaded = false;
};

CurlFunctions load_curl() {
    CurlFunctions functions;
    // Never closed: the library stays for the rest of the process, as a linked one would.
    void* library = zorvane::platform::open_on_demand_library("libcurl.so.4");
    if (library == nullptr) {
        return functions;
    }
    functions.loaded =
        find_library_function(library, "curl_global_init", functions.global_init) &&
        find_library_function(library, "curl_easy_init", functions.easy_init) &&
        find_library_function(library, "curl_easy_cleanup", functions.easy_cleanup) &&
        find_library_function(library, "curl_easy_setopt", functions.easy_setopt) &&
        find_library_function(library, "curl_easy_getinfo", functions.easy_getinfo) &&
        find_library_function(library, "curl_easy_perform", functions.easy_perform) &&
        find_library_function(library, "curl_easy_strerror", functions.easy_strerror) &&
        find_library_function(library, "curl_free", functions.free) &&
        find_library_function(library, "curl_slist_append", functions.slist_append) &&
        find_library_function(library, "curl_slist_free_all", functions.slist_free_all) &&
        find_library_function(library, "curl_url", functions.url) &&
        find_library_function(library, "curl_url_cleanup", functions.url_cleanup) &&
        find_library_function(library, "curl_url_get", functions.url_get) &&
        find_library_function(library, "curl_url_set", functions.url_set) &&
        find_library_function(library, "curl_url_strerror", functions.url_strerror);
    return functions;
}

const CurlFunctions& curl_functions() {
    static const CurlFunctions functions = load_curl();
    return functions;
}

constexpr const char* not_loaded = "libcurl (libcurl.so.4) could not be loaded";

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    const auto& curl = curl_functions();
    if (curl.loaded) {
        curl.easy_cleanup(handle);
    }
}

// curl's header fixes these two signatures: the last named parameter is an enumeration, which
// clang flags for va_start although every ABI we build for passes it as the int it promotes to.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    const auto& curl = curl_functions();
    if (!curl.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl.easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl.easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = curl.easy_setopt(handle, option, va_arg(arguments, FunctionPointer));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl.easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl.easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO item, ...) {
    const auto& curl = curl_functions();
    if (!curl.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, item);
    const CURLcode result = curl.easy_getinfo(handle, item, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL* handle) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.easy_strerror(code) : not_loaded;
}

void curl_free(void* pointer) {
    const auto& curl = curl_functions();
    if (curl.loaded) {
        curl.free(pointer);
    }
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const auto& curl = curl_functions();
    if (curl.loaded) {
        curl.slist_free_all(list);
    }
}

CURLU* curl_url() {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    const auto& curl = curl_functions();
    if (curl.loaded) {
        curl.url_cleanup(url);
    }
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.url_get(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.url_set(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
    const auto& curl = curl_functions();
    return curl.loaded ? curl.url_strerror(code) : not_loaded;
}

}  // extern "C"

#pragma GCC visibility pop
