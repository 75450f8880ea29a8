/*
 * Maps a file name and a document's first bytes to a media type, trying the extension first and
 * the content's signature second. sniff_media_type drives the path: extension_of cuts the
 * extension from the name, media_type_for_extension lowers its case and searches a compile-time
 * table, and media_type_of_content compares leading bytes when either step comes back empty. The
 * inner lookups hand out views of string literals, which stay valid for the whole run of the
 * program. is_supported_media_type stands apart: it tests a finished type against a short list, so
 * a type can be recognised here and still not be supported.
 */
#include "src/documents/media_type.h"

#include <algorithm>
#include <array>
#include <utility>

#include "src/util/text.h"

namespace zorvane::documents {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Common extensions and their registered media types, sorted by extension.
constexpr std::array media_types_by_extension = std::to_array<Entry>({
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"ai", "application/postscript"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"apng", "image/apng"},
    {"arw", "image/x-sony-arw"},
    {"asc", "text/plain"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bat", "application/x-msdownload"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"bz", "application/x-bzip"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cer", "application/pkix-cert"},
    {"cr2", "image/x-canon-cr2"},
    {"crt", "application/x-x509-ca-cert"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"dat", "application/octet-stream"},
    {"deb", "application/x-debian-package"},
    {"der", "application/x-x509-ca-cert"},
    {"dib", "image/bmp"},
    {"djv", "image/vnd.djvu"},
    {"djvu", "image/vnd.djvu"},
    {"dll", "application/x-msdownload"},
    {"dng", "image/x-adobe-dng"},
    {"doc", "application/msword"},
    {"docm", "application/vnd.ms-word.document.macroenabled.12"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dtd", "application/xml-dtd"},
    {"dvi", "application/x-dvi"},
    {"emf", "image/emf"},
    {"eml", "message/rfc822"},
    {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"exe", "application/x-msdownload"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"heics", "image/heic-sequence"},
    {"heif", "image/heif"},
    {"heifs", "image/heif-sequence"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"ini", "text/plain"},
    {"jar", "application/java-archive"},
    {"java", "text/x-java-source"},
    {"jfif", "image/jpeg"},
    {"jp2", "image/jp2"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"jpm", "image/jpm"},
    {"jpx", "image/jpx"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jxl", "image/jxl"},
    {"key", "application/vnd.apple.keynote"},
    {"latex", "application/x-latex"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mht", "message/rfc822"},
    {"mhtml", "message/rfc822"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"msg", "application/vnd.ms-outlook"},
    {"msi", "application/x-msdownload"},
    {"nef", "image/x-nikon-nef"},
    {"numbers", "application/vnd.apple.numbers"},
    {"odg", "application/vnd.oasis.opendocument.graphics"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"otf", "font/otf"},
    {"p12", "application/x-pkcs12"},
    {"p7m", "application/pkcs7-mime"},
    {"p7s", "application/pkcs7-signature"},
    {"pages", "application/vnd.apple.pages"},
    {"pbm", "image/x-portable-bitmap"},
    {"pcx", "image/x-pcx"},
    {"pdf", "application/pdf"},
    {"pem", "application/x-x509-ca-cert"},
    {"pfx", "application/x-pkcs12"},
    {"pgm", "image/x-portable-graymap"},
    {"pjp", "image/jpeg"},
    {"pjpeg", "image/jpeg"},
    {"png", "image/png"},
    {"pnm", "image/x-portable-anymap"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {"ppm", "image/x-portable-pixmap"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroenabled.12"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"py", "text/x-python"},
    {"rar", "application/vnd.rar"},
    {"raw", "image/x-panasonic-raw"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tex", "application/x-tex"},
    {"text", "text/plain"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vcf", "text/vcard"},
    {"vsd", "application/vnd.visio"},
    {"vsdx", "application/vnd.ms-visio.drawing"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"wmf", "image/wmf"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xbm", "image/x-xbitmap"},
    {"xht", "application/xhtml+xml"},
    {"xhtml", "application/xhtml+xml"},
    {"xla", "application/vnd.ms-excel"},
    {"xlc", "application/vnd.ms-excel"},
    {"xlm", "application/vnd.ms-excel"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsb", "application/vnd.ms-excel.sheet.binary.macroenabled.12"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlt", "application/vnd.ms-excel"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"xml", "text/xml"},
    {"xps", "application/vnd.ms-xpsdocument"},
    {"xsl", "application/xml"},
    {"xz", "application/x-xz"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
});

// lower_bound gives wrong answers without any error on an unsorted range, so a misplaced entry has
// to stop the build. The order is plain byte order: digits come before letters and a prefix before
// its longer forms, as with "bz" and "bz2". Keys must also be lower case, because the lookup
// lowers the wanted extension and never the key.
static_assert(std::ranges::is_sorted(media_types_by_extension, {}, &Entry::first),
              "the extension table must stay sorted for the binary search");

// The part of the last path component after its last dot; none for a name without a
// dot or whose only dot is its first character.
std::optional<std::string_view> extension_of(std::string_view file_name) {
    // Folders are cut off first so that a dot in a folder name cannot count: "v1.2/readme" becomes
    // "readme", which has no extension. Only the forward slash separates; a backslash stays part
    // of the name.
    if (const auto slash = file_name.rfind('/'); slash != std::string_view::npos) {
        file_name.remove_prefix(slash + 1);
    }
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    // Only the last dot matters, so "archive.tar.gz" gives "gz". A trailing dot gives an empty
    // extension rather than none; the table lists no empty key, so the caller still goes on to the
    // content.
    return file_name.substr(dot + 1);
}

// The size is tested first because substr throws when the offset lies past the end. Content that
// is too short is simply no match: "WEBP" at offset 8 needs at least 12 bytes.
bool has_at(std::string_view content, std::size_t offset, std::string_view bytes) {
    return content.size() >= offset + bytes.size() && content.substr(offset, bytes.size()) == bytes;
}

// Returns the type of the first signature that fits. Empty or unknown content falls through every
// test to the generic binary type, so there is always an answer.
std::string_view media_type_of_content(std::string_view content) {
    using namespace std::string_view_literals;
    if (has_at(content, 0, "%PDF"sv)) {
        return "application/pdf";
    }
    // A hex escape swallows every hex digit that follows it. \x89 ends here because P is not one;
    // a signature byte followed by a digit or a letter from a to f would need the literal split in
    // two.
    if (has_at(content, 0, "\x89PNG\r\n\x1a\n"sv)) {
        return "image/png";
    }
    // The fourth byte differs between kinds of JPEG file, so only the three shared bytes are
    // compared.
    if (has_at(content, 0, "\xff\xd8\xff"sv)) {
        return "image/jpeg";
    }
    // Both formats below are told apart by the four bytes from offset 8, so 12 bytes are the least
    // that can decide. RIFF alone is not enough, since WAV and AVI files begin with it too.
    if (content.size() >= 12) {
        if (has_at(content, 0, "RIFF"sv) && has_at(content, 8, "WEBP"sv)) {
            return "image/webp";
        }
        // MP4 video also has "ftyp" at offset 4, so the brand after it has to decide. All four
        // accepted brands are reported as image/heic, even "heif", whereas the table gives
        // image/heif for a name ending in ".heif".
        const auto brand = content.substr(8, 4);
        if (has_at(content, 4, "ftyp"sv) &&
            (brand == "heic" || brand == "heif" || brand == "mif1" || brand == "msf1")) {
            return "image/heic";
        }
    }
    return "application/octet-stream";
}

}  // namespace

// Searches with a lower-cased copy, so "PDF" and "pdf" find the same entry. The view returned
// points into the table, not at the argument or the copy, and may outlive both.
std::optional<std::string_view> media_type_for_extension(std::string_view extension) {
    const auto wanted = util::ascii_lower(extension);
    const auto found = std::ranges::lower_bound(media_types_by_extension, std::string_view(wanted),
                                                {}, &Entry::first);
    // lower_bound stops at the first key not below the wanted one, which need not be equal: "jpf"
    // lands on "jpg" and is refused. "zzz" lies past the last key, so the end must be ruled out
    // before the entry is read.
    if (found == media_types_by_extension.end() || found->first != wanted) {
        return std::nullopt;
    }
    return found->second;
}

// A listed extension wins without a look at the content: PNG bytes named "scan.pdf" give
// application/pdf. With the unlisted name "scan.xyz" the same bytes give image/png.
std::string sniff_media_type(std::string_view file_name, std::string_view content) {
    if (const auto extension = extension_of(file_name)) {
        if (const auto known = media_type_for_extension(*extension)) {
            return std::string(*known);
        }
    }
    return std::string(media_type_of_content(content));
}

// Nothing is lowered or trimmed here, so "IMAGE/PNG" or a type with a parameter after a semicolon
// is refused. image/heif has to be listed beside image/heic because the extension table can
// produce it, though the content check never does.
bool is_supported_media_type(std::string_view media_type) {
    return media_type == "application/pdf" || media_type == "image/png" ||
           media_type == "image/jpeg" || media_type == "image/webp" || media_type == "image/heic" ||
           media_type == "image/heif";
}

}  // namespace zorvane::documents
