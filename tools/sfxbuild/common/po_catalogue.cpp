// The catalogue reader of po_catalogue.h. A catalogue is read line by line:
//   #  comments: "#," flags (fuzzy), "#:" references, "#~" obsolete entries
//      (skipped whole), "#|" previous texts and the rest (ignored);
//   keyword lines: msgctxt, msgid, msgid_plural, msgstr, msgstr[N], each
//      followed by one string;
//   string lines: a string alone continues the keyword above it.
// An entry is [msgctxt] msgid [msgid_plural] msgstr... ; a keyword out of
// that order is malformed. Strings hold the C escapes msgfmt knows.
#include "tools/sfxbuild/common/po_catalogue.h"

#include <ctype.h>
#include <string.h>

#include <set>
#include <utility>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/code_page.h"

namespace {

struct Reader {
    const std::string &name;
    int line = 0;

    [[noreturn]] void fail(const std::string &why) const {
        throw BuildError(name + ":" + std::to_string(line) + ": " + why);
    }
};

// The string starting at text[at] (which is '"'), escapes resolved; at moves
// past its closing quote.
std::string readString(const Reader &r, const std::string &text, size_t &at) {
    std::string out;
    size_t i = at + 1;
    for (;;) {
        if (i >= text.size()) r.fail("a string without its closing quote");
        char c = text[i++];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size()) r.fail("a string without its closing quote");
        char e = text[i++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': case '"': case '\'': case '?': out += e; break;
        case 'x': {
            // As msgfmt reads it: every hexadecimal digit, the last byte's worth kept.
            unsigned value = 0;
            int digits = 0;
            while (i < text.size() && isxdigit((unsigned char)text[i])) {
                char d = text[i++];
                value = (value * 16 + (unsigned)(isdigit((unsigned char)d) ? d - '0' : (tolower(d) - 'a' + 10))) & 0xFF;
                digits++;
            }
            if (!digits) r.fail("\\x without hexadecimal digits");
            out += (char)value;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned value = (unsigned)(e - '0');
                for (int digits = 1; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; digits++)
                    value = value * 8 + (unsigned)(text[i++] - '0');
                if (value > 0xFF) r.fail("an octal escape beyond one byte");
                out += (char)value;
                break;
            }
            r.fail(std::string("an unknown escape \\") + e);
        }
    }
    at = i;
    return out;
}

// The one string a keyword line or a continuation line holds from at on;
// nothing but blanks may follow it.
std::string lineString(const Reader &r, const std::string &text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) at++;
    if (at >= text.size() || text[at] != '"') r.fail("a string in double quotes was expected");
    std::string value = readString(r, text, at);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) at++;
    if (at < text.size()) r.fail("text behind the closing quote");
    return value;
}

// Where an entry has got to: the keyword that may follow tells them apart.
enum class Part { None, Context, Id, Plural, Text };

struct Pending {
    PoEntry entry;
    Part part = Part::None;
    std::string *last = nullptr;   // what a continuation line extends
    std::string ignored;           // msgid_plural and msgstr[N]: read and dropped
    bool fuzzy = false;                    // from the comments before the entry
    std::vector<std::string> references;
};

bool startsWith(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

}  // namespace

PoCatalogue readPoCatalogue(const std::string &text, const std::string &name) {
    PoCatalogue catalogue;
    catalogue.name = name;
    Reader r{name};
    Pending p;
    int headerLine = 0;   // 0: the catalogue has no header entry
    std::set<std::pair<std::string, std::string>> seen;
    int entryLine = 0;

    auto finish = [&]() {
        if (p.part == Part::None) return;
        if (p.part != Part::Text) {
            r.line = entryLine;
            r.fail(p.part == Part::Context ? "msgctxt without msgid" : "msgid without msgstr");
        }
        PoEntry &e = p.entry;
        if (!seen.insert({e.hasContext ? "\x01" + e.msgctxt : std::string(), e.msgid}).second) {
            r.line = e.line;
            r.fail("the same msgid \"" + e.msgid + "\" a second time");
        }
        if (e.msgid.empty() && !e.hasContext) {
            catalogue.header = e.msgstr;
            headerLine = e.line;
        } else {
            catalogue.entries.push_back(std::move(e));
        }
        p = Pending();
    };

    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        r.line++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (r.line == 1 && startsWith(line, "\xEF\xBB\xBF")) line.erase(0, 3);   // a byte-order mark
        if (!isValidUtf8(line)) r.fail("text that is not UTF-8");
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        std::string body = line.substr(first);

        if (body[0] == '#') {
            // Comments stand between entries: one ends the entry before it,
            // and its flags and references belong to the entry after it.
            if (p.part == Part::Text) finish();
            if (p.part != Part::None) r.fail("a comment inside an entry");
            if (startsWith(body, "#~")) continue;
            if (startsWith(body, "#,")) {
                for (size_t i = 2; i < body.size();) {
                    size_t comma = body.find(',', i);
                    if (comma == std::string::npos) comma = body.size();
                    std::string flag = body.substr(i, comma - i);
                    size_t s = flag.find_first_not_of(" \t"), e = flag.find_last_not_of(" \t");
                    if (s != std::string::npos && flag.substr(s, e - s + 1) == "fuzzy") p.fuzzy = true;
                    i = comma + 1;
                }
            } else if (startsWith(body, "#:")) {
                for (size_t i = 2; i < body.size();) {
                    size_t s = body.find_first_not_of(" \t", i);
                    if (s == std::string::npos) break;
                    size_t e = body.find_first_of(" \t", s);
                    if (e == std::string::npos) e = body.size();
                    p.references.push_back(body.substr(s, e - s));
                    i = e;
                }
            }
            continue;
        }

        if (body[0] == '"') {
            if (!p.last) r.fail("a string outside an entry");
            *p.last += lineString(r, body, 0);
            continue;
        }

        size_t keywordEnd = body.find_first_of(" \t\"");
        std::string keyword = body.substr(0, keywordEnd == std::string::npos ? body.size() : keywordEnd);
        size_t valueAt = keyword.size();
        if (keyword == "msgctxt" || keyword == "msgid") {
            if (p.part == Part::Text) finish();
            if (keyword == "msgctxt") {
                if (p.part != Part::None) r.fail("msgctxt inside an entry");
                entryLine = r.line;
                p.entry.fuzzy = p.fuzzy;
                p.entry.references = p.references;
                p.entry.hasContext = true;
                p.entry.msgctxt = lineString(r, body, valueAt);
                p.part = Part::Context;
                p.last = &p.entry.msgctxt;
            } else {
                if (p.part != Part::None && p.part != Part::Context) r.fail("msgid inside an entry");
                if (p.part == Part::None) entryLine = r.line;
                p.entry.line = r.line;
                p.entry.msgid = lineString(r, body, valueAt);
                p.entry.fuzzy = p.fuzzy;
                p.entry.references = p.references;
                p.part = Part::Id;
                p.last = &p.entry.msgid;
            }
        } else if (keyword == "msgid_plural") {
            if (p.part != Part::Id) r.fail("msgid_plural without the msgid before it");
            p.entry.plural = true;
            p.ignored = lineString(r, body, valueAt);
            p.part = Part::Plural;
            p.last = &p.ignored;
        } else if (keyword == "msgstr") {
            if (p.part != Part::Id) r.fail(p.part == Part::Plural ? "a plural entry needs msgstr[N]"
                                                                  : "msgstr without the msgid before it");
            p.entry.msgstr = lineString(r, body, valueAt);
            p.part = Part::Text;
            p.last = &p.entry.msgstr;
        } else if (startsWith(keyword, "msgstr[") && keyword.back() == ']' && keyword.size() > 8 &&
                   keyword.find_first_not_of("0123456789", 7) == keyword.size() - 1) {
            if (p.part != Part::Plural && !(p.part == Part::Text && p.entry.plural))
                r.fail("msgstr[N] belongs to an entry with msgid_plural");
            p.ignored = lineString(r, body, valueAt);
            p.part = Part::Text;
            p.last = &p.ignored;
        } else {
            r.fail("\"" + keyword + "\" is no keyword of a catalogue");
        }
    }
    finish();   // comments with no entry behind them at the end are fine

    // Escapes may make bytes the lines themselves did not show.
    for (const PoEntry &e : catalogue.entries)
        for (const std::string *s : {&e.msgctxt, &e.msgid, &e.msgstr}) {
            r.line = e.line;
            if (s->find('\0') != std::string::npos) r.fail("a text with a \\0 in it, which would cut it short");
            if (!isValidUtf8(*s)) r.fail("a text whose escapes make it something other than UTF-8");
        }
    if (headerLine) {
        std::string type = poHeaderField(catalogue, "Content-Type");
        size_t charset = type.find("charset=");
        if (charset != std::string::npos) {
            std::string name = type.substr(charset + 8);
            name = name.substr(0, name.find_first_of("; \t"));
            std::string upper;
            for (char c : name) upper += (char)toupper((unsigned char)c);
            // "CHARSET" is the template's placeholder; the text is checked as UTF-8 anyway.
            if (upper != "UTF-8" && upper != "UTF8" && upper != "CHARSET" && upper != "ASCII" &&
                upper != "US-ASCII") {
                r.line = headerLine;
                r.fail("the catalogue is in " + name + "; sfxbuild reads UTF-8 catalogues (msgconv "
                       "--to-code=UTF-8 converts it)");
            }
        }
    }
    return catalogue;
}

std::string poHeaderField(const PoCatalogue &catalogue, const std::string &field) {
    const std::string &h = catalogue.header;
    for (size_t at = 0; at < h.size();) {
        size_t end = h.find('\n', at);
        if (end == std::string::npos) end = h.size();
        std::string line = h.substr(at, end - at);
        at = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos || line.substr(0, colon) != field) continue;
        std::string value = line.substr(colon + 1);
        size_t s = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t\r");
        return s == std::string::npos ? "" : value.substr(s, e - s + 1);
    }
    return "";
}
