/*
 * Adds three SQL functions for full-text search to a SQLite connection: a relevance score over
 * groups of phrases, an HTML excerpt and a view of how the index splits a text into tokens.
 * register_search_functions obtains the FTS5 interface from the connection and registers them,
 * after which SQLite calls them while a query runs. The score parses its arguments once per query
 * and keeps them as FTS5 auxiliary data. The excerpt collects the row's matches, picks the best
 * window of tokens, then tokenizes the column again to write it. Failures inside these functions
 * are set on the SQL context.
 */
#include "src/documents/search_functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "src/util/html_text.h"

namespace zorvane::documents {
namespace {

// The index's tokenizer: the table is made without a tokenize option.
constexpr const char* index_tokenizer = "unicode61";

// FTS5 hands out its interface only through SQL: stepping this query makes it write the interface
// pointer into api. If the step fails, api stays null, which callers treat like an engine without
// FTS5.
fts5_api* fts5_api_of(sqlite3* handle) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        return nullptr;  // no FTS5 in this engine
    }
    // FTS5 accepts the pointer only under exactly this type name; with another one api would stay
    // null.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

// Called by the tokenizer for each token, appending it to the string behind context with one space
// between tokens. The token has no terminating zero, so its size must be used. Any result but
// SQLITE_OK would stop the tokenizing.
int collect_token(void* context, int /*flags*/, const char* token, int size, int /*start*/,
                  int /*end*/) {
    auto& joined = *static_cast<std::string*>(context);
    if (!joined.empty()) {
        joined.push_back(' ');
    }
    joined.append(token, static_cast<std::size_t>(size));
    return SQLITE_OK;
}

// Answers the tokens of a text as the index would form them, joined by spaces: "Foo-Bar 12" gives
// "foo bar 12". A tokenizer is created and deleted within each call.
void search_tokens_function(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    auto* api = static_cast<fts5_api*>(sqlite3_user_data(context));
    // The text is fetched before its size because fetching may convert the value to UTF-8, and the
    // size has to be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const int size = sqlite3_value_bytes(values[0]);
    void* user_data = nullptr;
    fts5_tokenizer tokenizer{};
    if (api->xFindTokenizer(api, index_tokenizer, &user_data, &tokenizer) != SQLITE_OK) {
        sqlite3_result_error(context, "the index's tokenizer is missing", -1);
        return;
    }
    Fts5Tokenizer* instance = nullptr;
    if (tokenizer.xCreate(user_data, nullptr, 0, &instance) != SQLITE_OK) {
        sqlite3_result_error(context, "the index's tokenizer cannot start", -1);
        return;
    }
    std::string joined;
    // A SQL NULL has no text and skips the tokenizer, so the answer is an empty string rather than
    // NULL.
    const int result =
        text == nullptr ? SQLITE_OK
                        : tokenizer.xTokenize(instance, &joined, FTS5_TOKENIZE_QUERY, text, size,
                                              collect_token);
    // Deleted before the result is looked at, so that a failed run frees it too.
    tokenizer.xDelete(instance);
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return;
    }
    sqlite3_result_text64(context, joined.data(), joined.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The group of each phrase and the inverse document frequency of each group, read from
// the function's arguments once per query.
struct Bm25Query {
    // Indexed by phrase number; each value is an index into idf_of_group. Phrases that share a
    // value are counted together as one term.
    std::vector<int> group_of_phrase;
    std::vector<double> idf_of_group;
    double average_length = 1;
    std::vector<double> frequencies;  // per group, reused row by row
};

// Reads numbers separated by spaces and appends them in order; from_chars skips no blanks itself,
// so the loop does. Empty text succeeds with no numbers. On failure the numbers read so far remain
// in the vector: "1.5" read as int appends 1 and then fails at ".5".
template <typename Number>
bool read_numbers(std::string_view text, std::vector<Number>& numbers) {
    while (!text.empty()) {
        if (text.front() == ' ') {
            text.remove_prefix(1);
            continue;
        }
        Number value{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc()) {
            return false;
        }
        numbers.push_back(value);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
    return true;
}

// NULL becomes an empty view. The bytes belong to the SQL value, so the view must be used or
// copied before the function returns.
std::string_view value_text(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text == nullptr ? std::string_view()
                           : std::string_view(text, static_cast<std::size_t>(
                                                        sqlite3_value_bytes(value)));
}

// Reads the arguments and the index's average length; nullptr when they do not fit the
// query (an error is set on `context` then).
Bm25Query* bm25_query(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                      int count, sqlite3_value** values) {
    // The first row of a query does the parsing and later rows return here. The arguments are thus
    // read only once and must be the same for every row.
    if (auto* known = static_cast<Bm25Query*>(api->xGetAuxdata(fts, 0)); known != nullptr) {
        return known;
    }
    auto query = std::make_unique<Bm25Query>();
    if (count != 2 || !read_numbers(value_text(values[0]), query->group_of_phrase) ||
        !read_numbers(value_text(values[1]), query->idf_of_group) ||
        static_cast<int>(query->group_of_phrase.size()) != api->xPhraseCount(fts)) {
        sqlite3_result_error(context, "zorvane_bm25: groups and frequencies do not fit the query",
                             -1);
        return nullptr;
    }
    // Checking here lets bm25_function index by group on every row without a test. With two
    // frequencies given, groups 0 and 1 pass and group 2 is refused.
    for (const int group : query->group_of_phrase) {
        if (group < 0 || static_cast<std::size_t>(group) >= query->idf_of_group.size()) {
            sqlite3_result_error(context, "zorvane_bm25: a phrase names no group", -1);
            return nullptr;
        }
    }
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int result = api->xRowCount(fts, &rows);
    if (result == SQLITE_OK) {
        result = api->xColumnTotalSize(fts, -1, &tokens);
    }
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return nullptr;
    }
    // The -1 above asks for tokens across all columns, so 10 rows with 500 tokens average 50. An
    // empty index keeps 1 to avoid dividing by zero.
    query->average_length = rows > 0 ? static_cast<double>(tokens) / static_cast<double>(rows) : 1;
    query->frequencies.resize(query->idf_of_group.size());
    // FTS5 takes ownership and calls the deleter at the query's end, and also when storing fails.
    // The pointer must therefore be released first and not be deleted on the error path.
    auto* kept = query.release();
    if (api->xSetAuxdata(fts, kept, [](void* data) { delete static_cast<Bm25Query*>(data); }) !=
        SQLITE_OK) {
        sqlite3_result_error_nomem(context);
        return nullptr;
    }
    return kept;
}

// Scores a row with the BM25 formula, but adds up the matches of all phrases in a group before the
// frequency is damped, so variants of one term do not count as separate terms. The weights come
// from the SQL arguments instead of the index.
void bm25_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                   int count, sqlite3_value** values) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    auto* query = bm25_query(api, fts, context, count, values);
    if (query == nullptr) {
        return;
    }
    // The query object is shared by all rows, so the previous row's counts have to be cleared.
    std::fill(query->frequencies.begin(), query->frequencies.end(), 0.0);
    int instances = 0;
    int result = api->xInstCount(fts, &instances);
    for (int index = 0; result == SQLITE_OK && index < instances; ++index) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        result = api->xInst(fts, index, &phrase, &column, &offset);
        if (result == SQLITE_OK) {
            // If phrases 0 and 1 both belong to group 0 and match twice and once, group 0 ends at
            // 3.
            query->frequencies[static_cast<std::size_t>(
                query->group_of_phrase[static_cast<std::size_t>(phrase)])] += 1.0;
        }
    }
    int length = 0;
    if (result == SQLITE_OK) {
        result = api->xColumnSize(fts, -1, &length);
    }
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return;
    }
    // Longer rows get a larger norm and so a lower score: a row of average length gives 1.2, one
    // twice as long gives 1.2 * (0.25 + 1.5) = 2.1.
    const double norm = k1 * (1 - b + b * static_cast<double>(length) / query->average_length);
    double score = 0;
    for (std::size_t group = 0; group < query->frequencies.size(); ++group) {
        const double frequency = query->frequencies[group];
        // Repeats count for less and less. With a norm of 1.2, one match gives a factor of 1 and
        // three give 6.6 / 4.2, about 1.57; the factor never reaches 2.2. A group without matches
        // adds 0.
        score += query->idf_of_group[group] * ((frequency * (k1 + 1.0)) / (frequency + norm));
    }
    // Negated so that, with positive weights, the best rows come first in ascending order, as with
    // FTS5's own bm25().
    sqlite3_result_double(context, -1.0 * score);
}

// ---- zorvane_html_snippet ----

// One match of a phrase in the current row: FTS5 lists them by column and place.
struct Instance {
    int phrase;
    int column;
    // Counted in tokens from the start of the column, not in bytes.
    int offset;
};

// What window scoring and highlighting share about the current row. The matches must stay ordered
// by column and then offset, because window_score searches them by halves. phrase_sizes is indexed
// by phrase number and counts tokens.
struct SnippetRow {
    const Fts5ExtensionApi* api;
    Fts5Context* fts;
    std::vector<Instance> instances;
    std::vector<int> phrase_sizes;
};

// The score of the `tokens` tokens from `start` in `column`, as FTS5's snippet() scores
// them: 1000 for each phrase found there, 1 for each further match. `first` and `last`
// bound the matches found (last: the token after the last match).
int window_score(const SnippetRow& row, int column, std::int64_t start, int tokens,
                 std::vector<int>& seen, int stamp, int* first, int* last) {
    // Added in 64 bits, since a huge token count from the SQL call could overflow an int.
    const std::int64_t end = start + tokens;
    int score = 0;
    *first = -1;
    *last = 0;
    auto at = std::lower_bound(row.instances.begin(), row.instances.end(),
                               std::pair(column, start), [](const Instance& instance, auto key) {
                                   return std::pair<int, std::int64_t>(instance.column,
                                                                       instance.offset) < key;
                               });
    for (; at != row.instances.end() && at->column == column && at->offset < end; ++at) {
        // seen holds, for each phrase, the stamp of the last window that counted it. A new stamp
        // per window makes old marks stale without clearing the vector. Two matches of one phrase
        // and one of another score 1000 + 1 + 1000 = 2001.
        auto& mark = seen[static_cast<std::size_t>(at->phrase)];
        score += mark == stamp ? 1 : 1000;
        mark = stamp;
        if (*first < 0) {
            *first = at->offset;
        }
        *last = at->offset + row.phrase_sizes[static_cast<std::size_t>(at->phrase)];
    }
    return score;
}

// The runs of overlapping matches in one column, in order.
struct MatchRuns {
    const SnippetRow* row;
    int column;
    std::size_t next = 0;
    int start = -1;
    int end = -1;

    // Moves to the next run, or leaves start and end at -1 when none is left. Both are inclusive
    // token positions. Two-token phrases at 3 and 4 merge into the run 3 to 5, while a match at 6
    // only touches it and begins the next. next stays on that match for the following call.
    void advance() {
        start = -1;
        end = -1;
        for (; next < row->instances.size(); ++next) {
            const auto& instance = row->instances[next];
            if (instance.column != column) {
                continue;
            }
            const int last =
                instance.offset - 1 + row->phrase_sizes[static_cast<std::size_t>(instance.phrase)];
            if (start < 0) {
                start = instance.offset;
                end = last;
            } else if (instance.offset <= end) {
                end = std::max(end, last);
            } else {
                break;
            }
        }
    }
};

// Writes the chosen tokens of the text as HTML: the text escaped, each run of matches
// in <b>…</b>.
struct HtmlHighlight {
    // The window's first and last token, both included; a negative range_end means no limit.
    int range_start = 0;
    int range_end = -1;
    const char* in = nullptr;
    int in_size = 0;
    MatchRuns runs;
    int position = 0;
    int copied = 0;  // bytes of `in` written so far
    bool open = false;
    std::string out;

    void text(int from, int to) {
        for (int at = from; at < to; ++at) {
            util::append_html_escaped(out, in[at]);
        }
    }
};

// Called for each token of the column in order, with its byte range. Text is written only when a
// tag or the window's end requires it, in one piece from copied onward, which keeps the original
// spacing and punctuation between tokens.
int highlight_token(void* context, int flags, const char* /*token*/, int /*size*/, int start,
                    int end) {
    auto& h = *static_cast<HtmlHighlight*>(context);
    // A colocated token shares the place of the one before it. Counting it would shift all later
    // positions away from the matches' offsets.
    if ((flags & FTS5_TOKEN_COLOCATED) != 0) {
        return SQLITE_OK;
    }
    const int position = h.position++;
    if (h.range_end >= 0) {
        if (position < h.range_start || position > h.range_end) {
            return SQLITE_OK;
        }
        // A window from the middle drops the bytes before its first token. One from token 0 keeps
        // them, so an opening quote or bracket survives.
        if (h.range_start != 0 && position == h.range_start) {
            h.copied = start;
        }
    }
    // The closing tag waits for a later token that starts beyond the bytes written. Two runs with
    // no bytes between them therefore share one pair of tags.
    if (h.open && (position <= h.runs.start || h.runs.start < 0) && start > h.copied) {
        h.out += "</b>";
        h.open = false;
    }
    if (position == h.runs.start && !h.open) {
        h.text(h.copied, start);
        h.out += "<b>";
        h.copied = start;
        h.open = true;
    }
    if (position == h.runs.end) {
        if (!h.open) {
            h.out += "<b>";
            h.open = true;
        }
        h.text(h.copied, end);
        h.copied = end;
        h.runs.advance();
    }
    if (position == h.range_end) {
        // The window can end inside a run; the part up to this token is then written before the
        // tag closes. If the run is already complete, the tag closes first and the remaining text
        // follows outside it.
        if (h.open) {
            if (h.runs.start >= 0 && position >= h.runs.start) {
                h.text(h.copied, end);
                h.copied = end;
            }
            h.out += "</b>";
            h.open = false;
        }
        h.text(h.copied, end);
        h.copied = end;
    }
    return SQLITE_OK;
}

struct SentenceStarts {
    const char* text = nullptr;
    int position = 0;
    // Token positions where sentences begin, in rising order. The first is 0 whenever the text has
    // a token.
    std::vector<int> firsts;
};

int sentence_token(void* context, int flags, const char* /*token*/, int /*size*/, int start,
                   int /*end*/) {
    auto& finder = *static_cast<SentenceStarts*>(context);
    if ((flags & FTS5_TOKEN_COLOCATED) != 0) {
        return SQLITE_OK;
    }
    if (finder.position > 0) {
        int at = start - 1;
        char character = 0;
        for (; at >= 0; --at) {
            character = finder.text[at];
            if (character != ' ' && character != '\t' && character != '\n' && character != '\r') {
                break;
            }
        }
        // A sentence begins after a full stop or colon followed by at least one blank: "End. Next"
        // starts one at "Next", but "1.2" does not start one at "2".
        if (at != start - 1 && (character == '.' || character == ':')) {
            finder.firsts.push_back(finder.position);
        }
    } else {
        finder.firsts.push_back(0);
    }
    ++finder.position;
    return SQLITE_OK;
}

// zorvane_html_snippet(documents_fts, column, ellipsis, tokens): the excerpt FTS5's
// snippet(documents_fts, column, '<b>', '</b>', ellipsis, tokens) would choose, written as
// HTML: the document's text and the ellipsis escaped, so that <b> and </b> around the
// matches are the only markup. The excerpt is chosen in one pass over the matches where
// snippet() scores every match against every other.
void html_snippet_function(const Fts5ExtensionApi* api, Fts5Context* fts,
                           sqlite3_context* context, int count, sqlite3_value** values) {
    // FTS5 takes the table name itself, so the four arguments in SQL arrive here as three.
    if (count != 3) {
        sqlite3_result_error(context, "wrong number of arguments to zorvane_html_snippet()", -1);
        return;
    }
    const int wanted_column = sqlite3_value_int(values[0]);
    // Escaped once here, so it is appended below as it is.
    const std::string ellipsis = util::escape_html(value_text(values[1]));
    const int tokens = sqlite3_value_int(values[2]);

    SnippetRow row{api, fts, {}, {}};
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        row.phrase_sizes.push_back(api->xPhraseSize(fts, phrase));
    }
    int instances = 0;
    int result = api->xInstCount(fts, &instances);
    for (int index = 0; result == SQLITE_OK && index < instances; ++index) {
        Instance instance{};
        result = api->xInst(fts, index, &instance.phrase, &instance.column, &instance.offset);
        row.instances.push_back(instance);
    }
    // -1 differs from every stamp, as those count up from 0, so no phrase starts out as seen.
    std::vector<int> seen(static_cast<std::size_t>(phrases), -1);
    int stamp = 0;
    // Used when no window scores: the excerpt then opens the wanted column, or the first column if
    // a negative number asked for any.
    int best_column = wanted_column >= 0 ? wanted_column : 0;
    int best_start = 0;
    int best_score = 0;
    int column_size = 0;
    const int columns = api->xColumnCount(fts);
    for (int column = 0; result == SQLITE_OK && column < columns; ++column) {
        if (wanted_column >= 0 && wanted_column != column) {
            continue;
        }
        SentenceStarts finder;
        int text_size = 0;
        result = api->xColumnText(fts, column, &finder.text, &text_size);
        if (result != SQLITE_OK) {
            break;
        }
        result = api->xTokenize(fts, finder.text, text_size, &finder, sentence_token);
        int document_size = 0;
        if (result == SQLITE_OK) {
            result = api->xColumnSize(fts, column, &document_size);
        }
        for (const auto& instance : row.instances) {
            if (result != SQLITE_OK) {
                break;
            }
            if (instance.column != column) {
                continue;
            }
            // A match beyond the column's end means the index and its recorded sizes disagree, so
            // the call fails as corruption.
            if (instance.offset > document_size) {
                result = SQLITE_CORRUPT_VTAB;
                break;
            }
            int first = 0;
            int last = 0;
            int score = window_score(row, column, instance.offset, tokens, seen, stamp++,
                                     &first, &last);
            // Centres the matches by putting half the spare tokens before them. With 10 tokens and
            // matches covering 20 to 23, 6 are spare and the window starts at 17; in a column of
            // 25 tokens it moves back to 15. The clamp to 0 comes last because a column shorter
            // than the window makes the start negative.
            std::int64_t adjusted = first - (tokens - (last - first)) / 2;
            if (adjusted + tokens > document_size) {
                adjusted = document_size - tokens;
            }
            if (adjusted < 0) {
                adjusted = 0;
            }
            // Only a strictly better score replaces the window, so the earlier one wins a tie.
            if (score > best_score) {
                best_score = score;
                best_column = column;
                best_start = static_cast<int>(adjusted);
                column_size = document_size;
            }
            // Also tries a window from the start of the match's sentence, unless the whole column
            // fits into the window anyway.
            if (!finder.firsts.empty() && document_size > tokens) {
                std::size_t sentence = 0;
                for (; sentence + 1 < finder.firsts.size(); ++sentence) {
                    if (finder.firsts[sentence + 1] > instance.offset) {
                        break;
                    }
                }
                // The last sentence start not after the match: with starts 0, 8 and 21, a match at
                // 12 gives 8.
                const int sentence_start = finder.firsts[sentence];
                if (sentence_start < instance.offset) {
                    // The bonus favours a sentence start over repeated matches but not over
                    // another distinct phrase: 1000 + 100 beats 1002 and loses to 2000. The
                    // column's beginning earns slightly more.
                    score = window_score(row, column, sentence_start, tokens, seen, stamp++,
                                         &first, &last) +
                            (sentence_start == 0 ? 120 : 100);
                    if (score > best_score) {
                        best_score = score;
                        best_column = column;
                        best_start = sentence_start;
                        column_size = document_size;
                    }
                }
            }
        }
    }
    HtmlHighlight highlight{};
    highlight.runs = MatchRuns{&row, best_column};
    if (result == SQLITE_OK) {
        result = api->xColumnText(fts, best_column, &highlight.in, &highlight.in_size);
    }
    // Still 0 when no window has won; the test for the closing ellipsis needs the real size.
    if (result == SQLITE_OK && column_size == 0) {
        result = api->xColumnSize(fts, best_column, &column_size);
    }
    if (result == SQLITE_OK && highlight.in != nullptr) {
        highlight.runs.advance();
        highlight.range_start = best_start;
        highlight.range_end = best_start + tokens - 1;
        if (best_start > 0) {
            highlight.out += ellipsis;
        }
        // highlight_token leaves a run only on reaching its last token and ignores tokens before
        // the window, so an earlier run would block all later ones. A run that begins before the
        // window is skipped even if it reaches into it.
        while (highlight.runs.start >= 0 && highlight.runs.start < best_start) {
            highlight.runs.advance();
        }
        result = api->xTokenize(fts, highlight.in, highlight.in_size, &highlight,
                                highlight_token);
        // A match on the column's last token has no later token to close its tag.
        if (highlight.open) {
            highlight.out += "</b>";
        }
        // When the window reaches the last token, what follows it, such as a final full stop, is
        // written as well. Otherwise an ellipsis marks the cut.
        if (highlight.range_end >= column_size - 1) {
            highlight.text(highlight.copied, highlight.in_size);
        } else {
            highlight.out += ellipsis;
        }
    }
    if (result != SQLITE_OK) {
        sqlite3_result_error_code(context, result);
        return;
    }
    sqlite3_result_text64(context, highlight.out.data(), highlight.out.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
}

}  // namespace

// Functions belong to one connection, so each connection that searches needs this call. An engine
// without FTS5 counts as success with nothing registered.
std::expected<void, DbError> register_search_functions(sqlite3* handle) {
    fts5_api* api = fts5_api_of(handle);
    if (api == nullptr) {
        return {};
    }
    // The FTS5 interface is also passed as user data of the third function, which is where
    // search_tokens_function finds it. The chain stops at the first failure, and functions
    // registered before it stay.
    if (api->xCreateFunction(api, "zorvane_bm25", nullptr, bm25_function, nullptr) !=
            SQLITE_OK ||
        api->xCreateFunction(api, "zorvane_html_snippet", nullptr, html_snippet_function,
                             nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(handle, "zorvane_search_tokens", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, api,
                                   search_tokens_function, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
        return std::unexpected(DbError{DbErrorKind::Open, sqlite3_errmsg(handle)});
    }
    return {};
}

}  // namespace zorvane::documents
