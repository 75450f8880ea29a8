/*
 * Turns the SQLite rows of documents and their links into records or JSON, and prepares the texts
 * searches are run with and shown by. One path looks columns up by name and fills a record, which
 * the search readers then pair with a snippet. The other writes a list row straight to JSON by
 * position, so the select list and the record table must keep the same order. Both paths pass
 * integers through the same two conversions, so a document gives the same numbers either way. The
 * search helpers split what the user typed into words and quote them for the full-text index.
 */
#include "src/documents/document_rows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include <unicode/utf8.h>

#include "records/json_writer.h"
#include "records/record_table.h"
#include "src/documents/row_columns.h"
#include "src/util/text.h"

namespace zorvane::documents {
namespace {

// The sign is tested before the cast, since a cast alone would turn -1 into 18446744073709551615.
std::uint64_t non_negative(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Clamps first and cuts second: -1 gives 0 rather than 4294967295, while 4294967297 (2^32 + 1)
// gives 1.
std::uint32_t low_32_bits(std::int64_t value) {
    return static_cast<std::uint32_t>(non_negative(value));
}

}  // namespace

// The columns are read in the order document_columns_sql selects them: each is then found
// at the first place the row looks.
std::expected<DocumentRecord, DbError> read_document_row(const Row& row) {
    DocumentRecord record;
    // One call fills members of a single type, so the text columns are read in several calls,
    // split wherever a nullable column or a number interrupts the select order. The first failure
    // ends the read and the half-filled record is dropped.
    if (auto texts = read_text_columns<std::string>(row, {{"id", &record.id},
                                                          {"company", &record.company},
                                                          {"sha256", &record.sha256},
                                                          {"filename", &record.filename},
                                                          {"media_type", &record.media_type}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    const auto byte_size = row.integer("byte_size");
    if (!byte_size) {
        return std::unexpected(byte_size.error());
    }
    record.byte_size = non_negative(*byte_size);

    // Two layers are tested: the outer one is a failed read, the inner one a null column, which
    // leaves page_count at its default.
    const auto page_count = row.optional_integer("page_count");
    if (!page_count) {
        return std::unexpected(page_count.error());
    }
    if (*page_count) {
        record.page_count = low_32_bits(**page_count);
    }
    if (auto texts = read_text_columns<std::optional<std::string>>(
            row, {{"doc_type", &record.doc_type}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    if (auto texts = read_text_columns<std::string>(row, {{"status", &record.status}}); !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    if (auto texts = read_text_columns<std::optional<std::string>>(row, {{"error", &record.error}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    if (auto texts = read_text_columns<std::string>(row, {{"source", &record.source}}); !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    const auto link_count = row.integer("link_count");
    if (!link_count) {
        return std::unexpected(link_count.error());
    }
    record.link_count = low_32_bits(*link_count);
    if (auto texts = read_text_columns<std::string>(row, {{"created_at", &record.created_at},
                                                          {"updated_at", &record.updated_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    if (auto texts = read_text_columns<std::optional<std::string>>(
            row, {{"statement_csv_path", &record.statement_csv_path}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    return record;
}

namespace {

using DocumentTable = std::remove_cvref_t<decltype(DocumentRecord::record_table())>;

// Each key of the record as it is written after another key: `,"key":`.
const std::array<std::string, DocumentTable::key_count>& document_key_prefixes() {
    // Built on the first call and shared from then on. Initialisation of a local static is
    // thread-safe, and the array is const afterwards, so rows can be written from several threads
    // without a lock.
    static const auto prefixes = [] {
        std::array<std::string, DocumentTable::key_count> texts;
        records::detail::visit_fields(DocumentRecord::record_table(),
                                      [&](std::size_t index, const auto& field) {
                                          texts[index] = ",";
                                          records::append_json_string(texts[index], field.key);
                                          texts[index] += ':';
                                          return true;
                                      });
        return texts;
    }();
    return prefixes;
}

// The document's statement file: none when it has none.
std::expected<std::optional<std::string_view>, DbError> statement_path_of(
    const StatementPaths& statement_paths, std::string_view id) {
    // A list without statement files skips the lookup for each of its rows; the answer is the same
    // as that of a failed find.
    if (statement_paths.empty()) {
        return std::nullopt;
    }
    // The map's std::less<> comparator lets the view be looked up without building a std::string
    // for it.
    const auto found = statement_paths.find(id);
    if (found == statement_paths.end()) {
        return std::nullopt;
    }
    if (!found->second) {
        return std::unexpected(found->second.error());
    }
    // The view points into the map's own string, so the map must stay unchanged until the text has
    // been appended.
    return std::string_view(*found->second);
}

}  // namespace

// Nothing is rolled back on failure: `out` may then end in the keys written before the failing
// one, still without an opening brace, so a caller that goes on using it must cut it back to its
// earlier size.
std::expected<void, DbError> write_document_row_json(std::string& out, const Row& row,
                                                     const StatementPaths& statement_paths) {
    const auto& prefixes = document_key_prefixes();
    std::optional<DbError> failure;
    std::string_view id;
    // `out` may already hold earlier text, such as previous rows, so the place of this object's
    // first byte is remembered.
    const std::size_t start = out.size();
    records::detail::visit_fields(
        DocumentRecord::record_table(), [&](std::size_t index, const auto& field) {
            using Field = std::remove_cvref_t<decltype(field)>;
            using Member = typename Field::MemberType;
            constexpr bool nullable = Field::KindType::is_optional;
            // The branch is chosen at compile time from the member's type, so each key gets only
            // the code that fits it.
            if constexpr (std::is_same_v<Member, std::string> ||
                          std::is_same_v<Member, std::optional<std::string>>) {
                auto text = [&]() -> std::expected<std::optional<std::string_view>, DbError> {
                    if constexpr (nullable) {
                        // This key has no column in the list statement: the fourteen columns take
                        // positions 0 to 13 and this would be 14. The comparison sits inside the
                        // nullable branch because pointers to std::string members cannot be
                        // compared with it.
                        if (field.member == &DocumentRecord::statement_csv_path) {
                            // Relies on `id` having been filled by an earlier key, so the id must
                            // stay ahead of the statement path in the record table.
                            return statement_path_of(statement_paths, id);
                        }
                    }
                    return row.text_view_at(static_cast<int>(index), nullable);
                }();
                if (!text) {
                    failure = std::move(text.error());
                    return false;
                }
                // Decided before the prefix is appended, so an omitted key leaves no trace; other
                // null values are written as null.
                if (!*text && field.omitted_when_none) {
                    return true;
                }
                out += prefixes[index];
                if (*text) {
                    if constexpr (std::is_same_v<Member, std::string>) {
                        if (field.member == &DocumentRecord::id) {
                            // A view into the row's memory, which lasts for this call because the
                            // statement is not stepped here.
                            id = **text;
                        }
                    }
                    records::append_json_string(out, **text);
                } else {
                    records::append_null(out);
                }
            } else {
                // A member of a new type stops the build here instead of falling into the 32-bit
                // branch below.
                static_assert(std::is_same_v<Member, std::uint64_t> ||
                                  std::is_same_v<Member, std::uint32_t> ||
                                  std::is_same_v<Member, std::optional<std::uint32_t>>,
                              "a document key the list writer does not know");
                const auto number = row.integer_at(static_cast<int>(index), nullable);
                if (!number) {
                    failure = number.error();
                    return false;
                }
                out += prefixes[index];
                if (!*number) {
                    records::append_null(out);
                } else if constexpr (std::is_same_v<Member, std::uint64_t>) {
                    records::append_unsigned(out, non_negative(**number));
                } else {
                    records::append_unsigned(out, low_32_bits(**number));
                }
            }
            return true;
        });
    // The visitor can only answer with a bool, so the error is carried out through `failure`.
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    // Every key was written with a comma before it; the object's first one opens it.
    if (out.size() == start) {
        // With no key written there is no byte at `start` to overwrite, so the brace is appended.
        out += '{';
    } else {
        // For example `,"id":"a","company":"b"` becomes `{"id":"a","company":"b"`, and the closing
        // brace follows.
        out[start] = '{';
    }
    out += '}';
    return {};
}

std::expected<DocumentLinkRecord, DbError> read_document_link_row(const Row& row) {
    DocumentLinkRecord record;
    if (auto texts = read_text_columns<std::string>(row, {{"id", &record.id},
                                                          {"document_id", &record.document_id},
                                                          {"company", &record.company},
                                                          {"target_type", &record.target_type},
                                                          {"target_id", &record.target_id},
                                                          {"link_method", &record.link_method},
                                                          {"created_at", &record.created_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    // The label may be null, so it is read apart from the required texts above.
    if (auto label = read_text_columns<std::optional<std::string>>(
            row, {{"target_label", &record.target_label}});
        !label) {
        return std::unexpected(std::move(label.error()));
    }
    const auto confidence = row.optional_real("confidence");
    if (!confidence) {
        return std::unexpected(confidence.error());
    }
    record.confidence = *confidence;
    return record;
}

// Lookup by name matters here: the full-text statement selects link_count after the two dates,
// unlike document_columns_sql.
std::expected<DocumentSearchHit, DbError> read_document_search_hit(const Row& row) {
    auto document = read_document_row(row);
    if (!document) {
        return std::unexpected(document.error());
    }
    auto snippet = row.text("snippet");
    if (!snippet) {
        return std::unexpected(snippet.error());
    }
    return DocumentSearchHit{std::move(*document), std::move(*snippet)};
}

std::expected<DocumentSearchHit, DbError> read_document_list_row(const Row& row,
                                                                 std::string_view search_text) {
    auto document = read_document_row(row);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    // Made before the document is moved from, as it reads the filename. The text is not
    // HTML-escaped; the LIKE search does that on the hit it gets back.
    auto snippet = fallback_search_snippet(document->filename, search_text);
    return DocumentSearchHit{std::move(*document), std::move(snippet)};
}

std::expected<void, DbError> read_id_row(const Row& row, std::unordered_set<std::string>& ids) {
    auto id = row.text("id");
    if (!id) {
        return std::unexpected(id.error());
    }
    ids.insert(std::move(*id));
    return {};
}

std::string fallback_search_snippet(std::string_view filename, std::string_view search_text) {
    static constexpr std::string_view ellipsis = "\u2026";
    // Lower case serves the comparison only, and the snippet keeps the original spelling: "rent"
    // in "Rent.PDF" gives "…Rent.PDF…", while "lease" gives "…lease…". An empty search text is
    // found in every name.
    const bool in_name =
        util::to_lower_full(filename).find(util::to_lower_full(search_text)) != std::string::npos;
    const auto shown = in_name ? filename : search_text;
    std::string snippet;
    snippet.reserve(shown.size() + 2 * ellipsis.size());
    snippet.append(ellipsis).append(shown).append(ellipsis);
    return snippet;
}

std::vector<std::string> search_words(std::string_view search_text) {
    std::vector<std::string> words;
    std::string word;
    const auto finish_word = [&] {
        if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(search_text.data());
    const auto length = static_cast<std::int64_t>(search_text.size());
    std::int64_t offset = 0;
    while (offset < length) {
        // U8_NEXT moves `offset` past the whole character, so its first byte is noted to copy all
        // its bytes.
        const auto start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        // U8_NEXT gives a negative value for ill-formed UTF-8. It is tested before the cast, and
        // such bytes stay in the word unchanged.
        if (character >= 0 && util::is_unicode_whitespace(static_cast<char32_t>(character))) {
            finish_word();
        } else {
            word.append(search_text.substr(static_cast<std::size_t>(start),
                                           static_cast<std::size_t>(offset - start)));
        }
    }
    // The last word has no white space after it to end it. Runs of white space add nothing, so
    // "rent  may " gives two words.
    finish_word();
    return words;
}

std::string quoted_search_phrase(std::string_view text) {
    std::string phrase;
    phrase.reserve(text.size() + 2);
    phrase.push_back('"');
    for (const char character : text) {
        if (character == '"') {
            // The extra quote goes in ahead of the character itself, so `a"b` becomes `"a""b"`.
            phrase.push_back('"');
        }
        phrase.push_back(character);
    }
    phrase.push_back('"');
    return phrase;
}

std::string join_search_terms(std::string_view search_text) {
    std::string expression;
    for (const auto& word : search_words(search_text)) {
        if (!expression.empty()) {
            expression.push_back(' ');
        }
        // The star stands outside the quotes, where it marks a prefix; inside them it would be
        // part of the phrase. The input `rent "may` gives `"rent"* """may"*`, and the space
        // between terms requires both to match.
        expression.append(quoted_search_phrase(word)).push_back('*');
    }
    return expression;
}

}  // namespace zorvane::documents
