// Reading a gettext catalogue (.po or .pot) as msgfmt takes it: comments,
// flags and references, msgctxt, msgid and msgstr with continued lines, the C
// escapes, the header entry, obsolete entries (#~, skipped) and plural
// entries (read, never used as translations). It only reads: what a
// translation is for, and which of its texts are used, is its caller's.
#pragma once
#include <string>
#include <vector>

struct PoEntry {
    std::string msgctxt;      // "" when the entry has none
    bool hasContext = false;
    std::string msgid, msgstr;
    bool fuzzy = false;
    bool plural = false;      // msgid_plural with msgstr[N]: read, never a translation
    std::vector<std::string> references;   // the "#:" file:line words
    int line = 0;             // where the entry's msgid stands
};

struct PoCatalogue {
    std::string name;         // as given to the reader, for messages
    std::vector<PoEntry> entries;   // the header entry left out
    std::string header;       // the header entry's msgstr
};

// Refuses (BuildError "NAME:LINE: ...") what msgfmt would refuse: a keyword
// it does not know, a string outside an entry, an unterminated string or an
// unknown escape, an entry without msgstr, the same msgctxt and msgid twice,
// text that is not UTF-8 or a header naming another charset.
PoCatalogue readPoCatalogue(const std::string &text, const std::string &name);

// A field of the header ("Language"), trimmed; "" when it is absent.
std::string poHeaderField(const PoCatalogue &catalogue, const std::string &field);

// Whether an entry holds a translation: not fuzzy, not plural, msgstr given.
inline bool isTranslated(const PoEntry &e) { return !e.fuzzy && !e.plural && !e.msgstr.empty(); }
